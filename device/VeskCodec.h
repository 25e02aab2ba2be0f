#pragma once
// Device packet building blocks: the CRC-16 of the device's packets, the 7-bit packing of the logical
// stream, and pure functions that frame and unframe a whole device packet.
//
// Nothing here uses Qt or allocates: every function works on caller-owned buffers and checks their
// bounds, so the same code serves Vesk_Encode, Vesk_Decode, the SysEx list sender and the fuzz targets.
//
// CRC: 16 bits, polynomial 0x1021, start 0xFFFF, MSB first, no reflection, no final XOR, byte by byte,
// with each data byte sign-extended to 16 bits before it meets the register. For bytes 00..7F this is
// CRC-16/CCITT-FALSE; bytes 80..FF give a different result (the CRC of the single byte 80 is 0x9E88).
//
// 7-bit packing: logical bytes go in groups of seven; each is written as its low seven bits, and after
// the seventh comes one byte holding the group's top bits (bit 0 = first byte's top bit ... bit 6 =
// seventh's; bit 7 always 0). A short last group is completed with 00 bytes before its top-bits byte,
// so n logical bytes take packedSize(n) = 8 * ceil(n / 7) raw bytes.

#include <cstddef>
#include <cstdint>

namespace VeskCodec {

// ---------------------------------------------------------------------------------------------------
// CRC-16

constexpr uint16_t CrcStart = 0xFFFF;

// One CRC step: feeds the data byte b (sign-extended) into the register crc and returns the new value.
uint16_t crcUpdate(uint16_t crc, uint8_t b);

// CRC over length bytes at data, continuing from crc. Incremental use: the CRC over A then B is
// crc16(B, nB, crc16(A, nA)). data may be null when length is 0.
uint16_t crc16(const uint8_t* data, size_t length, uint16_t crc = CrcStart);

// ---------------------------------------------------------------------------------------------------
// 7-bit packing

// Raw bytes taken by n logical bytes (the last group padded).
constexpr size_t packedSize(size_t logicalBytes) { return 8 * ((logicalBytes + 6) / 7); }

// Packs n logical bytes at in into out (short last group padded). Returns the raw bytes written, or 0
// (writing nothing) when out cannot hold packedSize(n) bytes.
size_t pack7(const uint8_t* in, size_t n, uint8_t* out, size_t outCapacity);

// Logical bytes that the complete eight-byte groups of rawLength raw bytes hold (a trailing partial
// group holds none).
constexpr size_t unpackedSize(size_t rawLength) { return 7 * (rawLength / 8); }

// Unpacks the complete groups of rawLength raw bytes at raw into out; a trailing partial group is
// ignored. Writes at most outCapacity bytes and returns the count written. The top bit of every raw data
// byte is ignored (a valid packed stream has none).
size_t unpack7(const uint8_t* raw, size_t rawLength, uint8_t* out, size_t outCapacity);

// Random access into a packed stream: logical byte index of the rawLength raw bytes at raw. Returns false
// (out untouched) when the group that holds it is not complete.
bool unpackedByteAt(const uint8_t* raw, size_t rawLength, size_t index, uint8_t& out);

// ---------------------------------------------------------------------------------------------------
// Incremental writer of a device packet: raw header bytes, then the packed logical stream with its
// running CRC, then F7. It never writes past its buffer: a call that does not fit writes nothing, leaves
// the state unchanged, returns false and marks the writer failed().
class PacketWriter {
public:
    PacketWriter(uint8_t* buffer, size_t capacity);

    // Empties the buffer and resets the CRC, the packer and the failed flag.
    void rewind();

    // One byte written as is (F0, header, start marker, F7).
    bool putRaw(uint8_t b);

    // Starts a fresh CRC (0xFFFF) / reads the running CRC.
    void resetCrc() { m_crc = CrcStart; }
    uint16_t crc() const { return m_crc; }

    // Starts a fresh packing group (accumulator and group count 0).
    void resetPacker() { m_accumulator = 0; m_groupCount = 0; }

    // One logical byte through the packer only (no CRC).
    bool putPacked(uint8_t b);
    // One logical byte through the CRC and the packer.
    bool putData(uint8_t b);
    // n logical bytes through the CRC and the packer; all or nothing.
    bool putData(const uint8_t* p, size_t n);
    // A big-endian word through the CRC and the packer (high byte first).
    bool putWord(uint16_t w);
    // The running CRC, high byte then low byte, through the packer only.
    bool putCrc();
    // Completes the current group with 00 bytes (packer only) so its top-bits byte is written.
    bool flush();

    const uint8_t* data() const { return m_buffer; }
    size_t size() const { return m_fill; }
    size_t capacity() const { return m_capacity; }
    uint8_t groupCount() const { return m_groupCount; }
    bool failed() const { return m_failed; }

    // Raw bytes that packing `logical` more logical bytes would write from the current group position.
    size_t rawBytesFor(size_t logical) const;

private:
    bool room(size_t n);
    void pack(uint8_t b);

    uint8_t* m_buffer;
    size_t m_capacity;
    size_t m_fill = 0;
    uint16_t m_crc = CrcStart;
    uint8_t m_accumulator = 0;
    uint8_t m_groupCount = 0;
    bool m_failed = false;
};

// ---------------------------------------------------------------------------------------------------
// Device packets

constexpr uint8_t SysExStart = 0xF0;
constexpr uint8_t SysExEnd = 0xF7;
constexpr uint8_t ManufacturerId[3] = {0x00, 0x3C, 0x11};
constexpr uint8_t StartMarker = 0x01;
constexpr size_t EncoderMarkerIndex = 11;  // start marker index of single packets (header 0..10 before it)

// Bytes of a host-to-device packet with one block of payloadLength bytes (0: no block), F7 included:
// 12 + 8 * ceil((n + 10) / 7) + 1, or 21 without payload.
constexpr size_t encodedPacketSize(size_t payloadLength)
{
    return EncoderMarkerIndex + 1 + packedSize(payloadLength ? payloadLength + 10 : 6) + 1;
}

// Frames one host-to-device packet: F0 00 3C 11 00 product 00x5 01, the packed stream (category, type,
// length + 4, header CRC; if length > 0 the payload, next length word 0 and the block CRC), F7.
// Returns the bytes written including F7, or 0 (nothing written) when the packet does not fit into
// capacity or payload is null with a length above 0.
size_t encodePacket(uint8_t product, uint8_t category, uint8_t type, const uint8_t* payload,
                    uint16_t length, uint8_t* out, size_t capacity);

enum class DecodeStatus {
    Ok,               // packet decoded; the payload is in the caller's area
    Ignored,          // too short, another manufacturer, or the stream starts past the end (silent)
    NoStartMarker,    // the message ended while looking for the start marker
    UnexpectedEnd,    // F7 before the start marker
    Incomplete,       // the stream ends before the payload CRC (silent)
    HeaderCrcFail,    // received header CRC differs
    PayloadTooLarge,  // the length word exceeds the caller's payload area (message long enough)
    PayloadCrcFail,   // received payload CRC differs
};

struct DecodedPacket {
    uint8_t product = 0;
    uint8_t category = 0;
    uint8_t type = 0;
    uint16_t length = 0;          // the length word: payload bytes
    uint16_t headerCrc = 0;       // received header CRC
    bool headerRead = false;      // the six header bytes were all present
    size_t startIndex = 0;        // index of the first packed byte
};

// Unframes one received device-to-host SysEx message (F0 .. F7, n bytes): category, type, length word
// (the payload length), header CRC over those four, the payload, the payload CRC over the payload.
// The packed stream is read from after the start marker up to the first byte with its top bit set (the
// closing F7) or the end of the message; bytes after the payload CRC are not read. On Ok the payload is
// in payloadArea[0 .. packet.length). Every byte is bounds-checked; any input is safe.
DecodeStatus decodePacket(const uint8_t* msg, size_t n, DecodedPacket& packet, uint8_t* payloadArea,
                          size_t payloadCapacity);

}  // namespace VeskCodec
