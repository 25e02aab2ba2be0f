/*
 * Computes the device's packet CRC, converts between logical bytes and the 7-bit packed stream,
 * and frames or unframes whole device packets in caller-owned buffers. encodePacket drives a
 * PacketWriter: raw header bytes go straight into the buffer, then putData and putWord feed each
 * logical byte through the running CRC and the packer, while putCrc and flush go through the
 * packer only. Each writer call checks room before writing, so the fill never passes the capacity.
 * decodePacket finds the start marker, measures the packed run, reads the header and payload with
 * unpackedByteAt and checks both CRCs with crcUpdate.
 */
#include "device/VeskCodec.h"

namespace VeskCodec {

uint16_t crcUpdate(uint16_t crc, uint8_t b)
{
    // The data byte enters sign-extended: for 80..FF the high byte of x becomes FF.
    const uint16_t extended = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(b)));
    uint16_t x = static_cast<uint16_t>((crc >> 8) ^ extended);
    x = static_cast<uint16_t>(x ^ (x >> 4));
    // This is the usual byte-at-a-time form of polynomial 0x1021, MSB first; with a sign-extended
    // byte, the high bits of x also reach the result.
    return static_cast<uint16_t>((crc << 8) ^ x ^ (x << 5) ^ (x << 12));
}

uint16_t crc16(const uint8_t* data, size_t length, uint16_t crc)
{
    for (size_t i = 0; i < length; ++i)
        crc = crcUpdate(crc, data[i]);
    return crc;
}

size_t pack7(const uint8_t* in, size_t n, uint8_t* out, size_t outCapacity)
{
    PacketWriter writer(out, outCapacity);
    // The full padded size is checked before any byte goes in, so a short buffer gets nothing. For
    // example, n 3 needs 8 raw bytes: three data bytes, four 00 pads and the top-bits byte.
    if (packedSize(n) > outCapacity)
        return 0;
    for (size_t i = 0; i < n; ++i)
        writer.putPacked(in[i]);
    writer.flush();
    return writer.size();
}

size_t unpack7(const uint8_t* raw, size_t rawLength, uint8_t* out, size_t outCapacity)
{
    size_t written = 0;
    // Only complete groups pass this test; a rawLength of 13 yields one group and seven bytes.
    for (size_t group = 0; group + 8 <= rawLength; group += 8) {
        const uint8_t top = raw[group + 7];
        for (size_t k = 0; k < 7; ++k) {
            if (written >= outCapacity)
                return written;
            // Data byte k takes bit k of the group's eighth byte as its top bit, and its own top
            // bit is masked off.
            out[written++] = static_cast<uint8_t>((raw[group + k] & 0x7F) | (((top >> k) & 1) << 7));
        }
    }
    return written;
}

bool unpackedByteAt(const uint8_t* raw, size_t rawLength, size_t index, uint8_t& out)
{
    // Example: index 9 lies in the second group (raw 8..15) at k 2, so rawLength must be at least
    // 16.
    const size_t group = (index / 7) * 8;
    const size_t k = index % 7;
    // The second test catches group + 7 wrapping past the size_t maximum.
    if (group + 7 >= rawLength || group + 7 < group)
        return false;
    out = static_cast<uint8_t>((raw[group + k] & 0x7F) | (((raw[group + 7] >> k) & 1) << 7));
    return true;
}

// ---------------------------------------------------------------------------------------------------

PacketWriter::PacketWriter(uint8_t* buffer, size_t capacity)
    : m_buffer(buffer), m_capacity(buffer ? capacity : 0)
{
}

void PacketWriter::rewind()
{
    m_fill = 0;
    m_crc = CrcStart;
    m_accumulator = 0;
    m_groupCount = 0;
    m_failed = false;
}

bool PacketWriter::room(size_t n)
{
    // m_fill never exceeds m_capacity, because every write is preceded by a check here, so the
    // subtraction cannot wrap.
    if (n <= m_capacity - m_fill)
        return true;
    m_failed = true;
    return false;
}

// Example: with five bytes of the current group written, two more logical bytes cost 2 + (5 + 2) /
// 7 = 3 raw bytes.
size_t PacketWriter::rawBytesFor(size_t logical) const
{
    // Every logical byte is one raw byte; each group it completes adds its top-bits byte.
    return logical + (m_groupCount + logical) / 7;
}

void PacketWriter::pack(uint8_t b)
{
    m_buffer[m_fill++] = b & 0x7F;
    // Each top bit enters at bit 7 and moves down one place per byte, so after seven bytes the
    // first byte's bit sits at bit 0 and the seventh's at bit 6. The accumulator is not cleared
    // after a group, because the next group's seven shifts push every earlier bit out.
    m_accumulator = static_cast<uint8_t>(((b & 0x80) | m_accumulator) >> 1);
    if (++m_groupCount == 7) {
        m_buffer[m_fill++] = m_accumulator;
        m_groupCount = 0;
    }
}

bool PacketWriter::putRaw(uint8_t b)
{
    if (!room(1))
        return false;
    m_buffer[m_fill++] = b;
    return true;
}

bool PacketWriter::putPacked(uint8_t b)
{
    if (!room(rawBytesFor(1)))
        return false;
    pack(b);
    return true;
}

bool PacketWriter::putData(uint8_t b)
{
    if (!room(rawBytesFor(1)))
        return false;
    m_crc = crcUpdate(m_crc, b);
    pack(b);
    return true;
}

bool PacketWriter::putData(const uint8_t* p, size_t n)
{
    if (n == 0)
        return true;
    if (!p) {
        m_failed = true;
        return false;
    }
    // One room check for the whole run makes the call all or nothing.
    if (!room(rawBytesFor(n)))
        return false;
    for (size_t i = 0; i < n; ++i) {
        m_crc = crcUpdate(m_crc, p[i]);
        pack(p[i]);
    }
    return true;
}

bool PacketWriter::putWord(uint16_t w)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w & 0xFF)};
    return putData(bytes, 2);
}

bool PacketWriter::putCrc()
{
    if (!room(rawBytesFor(2)))
        return false;
    const uint16_t crc = m_crc;
    pack(static_cast<uint8_t>(crc >> 8));
    pack(static_cast<uint8_t>(crc & 0xFF));
    return true;
}

bool PacketWriter::flush()
{
    if (m_groupCount == 0)
        return true;
    // Padding with 7 - m_groupCount zeros costs 8 - m_groupCount raw bytes: the zeros plus the
    // top-bits byte.
    if (!room(rawBytesFor(7u - m_groupCount)))
        return false;
    while (m_groupCount != 0)
        pack(0);
    return true;
}

// ---------------------------------------------------------------------------------------------------

size_t encodePacket(uint8_t product, uint8_t category, uint8_t type, const uint8_t* payload,
                    uint16_t length, uint8_t* out, size_t capacity)
{
    // Because the whole size is checked up front, none of the writes below can run out of room.
    if (!out || (length > 0 && !payload) || encodedPacketSize(length) > capacity)
        return 0;
    PacketWriter w(out, capacity);
    w.putRaw(SysExStart);
    for (uint8_t b : ManufacturerId)
        w.putRaw(b);
    w.putRaw(0x00);
    w.putRaw(product);
    // Fills bytes 6..10 with 00 so that the start marker lands at index 11.
    while (w.size() < EncoderMarkerIndex)
        w.putRaw(0x00);
    w.putRaw(StartMarker);

    // The header CRC covers only category, type and the length word; packing continues without a
    // break into the payload block.
    w.resetCrc();
    w.resetPacker();
    w.putData(category);
    w.putData(type);
    w.putWord(static_cast<uint16_t>(length + 4));
    w.putCrc();
    if (length != 0) {
        // The block CRC starts afresh and covers the payload and the 00 00 word, but not the
        // header.
        w.resetCrc();
        w.putData(payload, length);
        w.putWord(0);
        w.putCrc();
    }
    // A single flush ends the whole stream. With no payload, the six logical bytes become six data
    // bytes, one 00 pad and one top-bits byte, which makes 21 bytes with the 12 header bytes and
    // F7.
    w.flush();
    w.putRaw(SysExEnd);
    return w.failed() ? 0 : w.size();
}

DecodeStatus decodePacket(const uint8_t* msg, size_t n, DecodedPacket& packet, uint8_t* payloadArea,
                          size_t payloadCapacity)
{
    // The packet is reset first, so after an early return headerRead is false and every field is
    // zero.
    packet = DecodedPacket();
    // F0, the manufacturer ID, byte 4, the product byte and byte 6 must be there before any is read.
    if (!msg || n < 7)
        return DecodeStatus::Ignored;
    // Bytes 0 and 4 are not compared.
    if (msg[1] != ManufacturerId[0] || msg[2] != ManufacturerId[1] || msg[3] != ManufacturerId[2])
        return DecodeStatus::Ignored;
    packet.product = msg[5];

    size_t start;
    // The marker is taken at index 6 or at the first 01 after it; a message with 00 at 6..10 and
    // 01 at 11 finds it at 11.
    if (msg[6] == StartMarker) {
        start = 7;
    } else {
        size_t i = 7;
        for (;; ++i) {
            if (i >= n)
                return DecodeStatus::NoStartMarker;
            if (msg[i] == SysExEnd)
                return DecodeStatus::UnexpectedEnd;
            if (msg[i] == StartMarker)
                break;
        }
        start = i + 1;
    }
    // A marker as the last byte leaves no stream.
    if (start >= n)
        return DecodeStatus::Ignored;
    packet.startIndex = start;

    // The packed stream runs up to the closing F7 (or any other byte with its top bit set).
    const uint8_t* raw = msg + start;
    size_t rawLength = 0;
    while (start + rawLength < n && !(raw[rawLength] & 0x80))
        ++rawLength;

    uint8_t header[6];
    // All six header bytes sit in the first group, so fewer than eight raw bytes give Incomplete.
    for (size_t i = 0; i < 6; ++i)
        if (!unpackedByteAt(raw, rawLength, i, header[i]))
            return DecodeStatus::Incomplete;
    packet.category = header[0];
    packet.type = header[1];
    packet.length = static_cast<uint16_t>((header[2] << 8) | header[3]);
    packet.headerCrc = static_cast<uint16_t>((header[4] << 8) | header[5]);
    packet.headerRead = true;
    if (packet.headerCrc != crc16(header, 4))
        return DecodeStatus::HeaderCrcFail;

    // The payload and its two CRC bytes must lie inside the stream before the payload area is touched.
    const size_t needed = 6 + size_t(packet.length) + 2;
    // Example: length 10 needs 18 logical bytes, which means three complete groups or 24 raw
    // bytes. Passing this test makes every unpackedByteAt below succeed, so their results go
    // unchecked.
    if (needed > unpackedSize(rawLength))
        return DecodeStatus::Incomplete;
    // This test comes after the completeness check, so a truncated message reports Incomplete even
    // when its length word is too large.
    if (packet.length > payloadCapacity || (packet.length > 0 && !payloadArea))
        return DecodeStatus::PayloadTooLarge;

    // The payload CRC starts afresh and covers only the payload bytes.
    uint16_t crc = CrcStart;
    for (size_t i = 0; i < packet.length; ++i) {
        uint8_t b = 0;
        unpackedByteAt(raw, rawLength, 6 + i, b);
        payloadArea[i] = b;
        crc = crcUpdate(crc, b);
    }
    uint8_t hi = 0, lo = 0;
    unpackedByteAt(raw, rawLength, 6 + packet.length, hi);
    unpackedByteAt(raw, rawLength, 7 + packet.length, lo);
    if (static_cast<uint16_t>((hi << 8) | lo) != crc)
        return DecodeStatus::PayloadCrcFail;
    return DecodeStatus::Ok;
}

}  // namespace VeskCodec
