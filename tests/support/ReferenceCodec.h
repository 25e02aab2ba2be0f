#pragma once
// The tests' own codec for the device's SysEx packets, written from the format's description and checked
// against its sample packets (the tether-on packet and the factory settings message below); it shares
// no code with the program's codec, so the program is never checked against itself. Plain C++ and
// header only: the unit tests, the simulated device, the fuzz targets and the benchmarks all use it.
//
// The format:
// - a packet is F0, the manufacturer ID 00 3C 11, 00, the product byte, zero padding up to the start
//   marker 01, a stream of 7-bit groups, F7;
// - the stream is cut into groups of seven bytes; each group leaves as its seven low-7-bit bytes followed
//   by one byte whose bit k is the top bit of byte k (a short last group is padded with 00);
// - CRC-16 with polynomial 1021h from FFFFh, most significant bit first, no final XOR; a data byte enters
//   the register sign-extended to 16 bits, which for a byte of 80h or more flips EEF0h in the result
//   of that byte's step (its eight extra one-bits meet the polynomial's taps at x^12 and x^5);
// - host to device: category, type, length word (block length + 4), header CRC over those four bytes,
//   then each block with the next block's length word after it and a CRC over both; the last length
//   word is 0000; a packet without a block ends after the header CRC;
// - device to host: category, type, length word (payload length), header CRC, payload, payload CRC.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace refcodec {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kStartMarker = 0x01;
constexpr std::size_t kMarkerIndex = 11;  // F0, 00 3C 11, 00, product, five zero bytes, then 01

// One byte's CRC step, bit by bit. signExtend false gives plain CRC-16/CCITT-FALSE.
inline uint16_t crcStep(uint16_t crc, uint8_t byte, bool signExtend = true)
{
    crc = uint16_t(crc ^ (uint16_t(byte) << 8));
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    if (signExtend && (byte & 0x80))
        crc ^= 0xEEF0;
    return crc;
}

inline uint16_t crc(const uint8_t* bytes, std::size_t size, bool signExtend = true, uint16_t start = 0xFFFF)
{
    uint16_t c = start;
    for (std::size_t i = 0; i < size; ++i)
        c = crcStep(c, bytes[i], signExtend);
    return c;
}
inline uint16_t crc(const Bytes& bytes, bool signExtend = true) { return crc(bytes.data(), bytes.size(), signExtend); }

inline void putWord(Bytes& out, uint16_t w)
{
    out.push_back(uint8_t(w >> 8));
    out.push_back(uint8_t(w & 0xFF));
}

// Seven bytes to a group of eight, the last group padded with 00.
inline Bytes pack(const Bytes& logical)
{
    Bytes out;
    for (std::size_t g = 0; g < logical.size(); g += 7) {
        uint8_t tops = 0;
        for (std::size_t k = 0; k < 7; ++k) {
            const uint8_t b = g + k < logical.size() ? logical[g + k] : 0;
            out.push_back(uint8_t(b & 0x7F));
            if (b & 0x80)
                tops = uint8_t(tops | (1u << k));
        }
        out.push_back(tops);
    }
    return out;
}

// Groups of eight back to seven bytes; false when a byte has its top bit set or the last group is short.
inline bool unpack(const uint8_t* raw, std::size_t size, Bytes& logical)
{
    logical.clear();
    if (size % 8 != 0)
        return false;
    for (std::size_t i = 0; i < size; ++i)
        if (raw[i] & 0x80)
            return false;
    for (std::size_t g = 0; g < size; g += 8)
        for (std::size_t k = 0; k < 7; ++k)
            logical.push_back(uint8_t(raw[g + k] | (((raw[g + 7] >> k) & 1) << 7)));
    return true;
}

inline Bytes head(uint8_t product, std::size_t markerIndex = kMarkerIndex)
{
    Bytes msg{0xF0, 0x00, 0x3C, 0x11, 0x00, product};
    msg.resize(markerIndex, 0);
    msg.push_back(kStartMarker);
    return msg;
}

// A host-to-device packet with one block (none when the payload is empty).
inline Bytes hostPacket(uint8_t product, uint8_t category, uint8_t type, const Bytes& block)
{
    Bytes stream{category, type};
    putWord(stream, uint16_t(block.empty() ? 4 : block.size() + 4));
    putWord(stream, crc(stream));
    if (!block.empty()) {
        Bytes chained = block;
        putWord(chained, 0);
        stream.insert(stream.end(), chained.begin(), chained.end());
        putWord(stream, crc(chained));
    }
    Bytes msg = head(product);
    const Bytes packed = pack(stream);
    msg.insert(msg.end(), packed.begin(), packed.end());
    msg.push_back(0xF7);
    return msg;
}

// A device-to-host packet.
inline Bytes devicePacket(uint8_t product, uint8_t category, uint8_t type, const Bytes& payload,
                          std::size_t markerIndex = kMarkerIndex)
{
    Bytes stream{category, type};
    putWord(stream, uint16_t(payload.size()));
    putWord(stream, crc(stream));
    stream.insert(stream.end(), payload.begin(), payload.end());
    putWord(stream, crc(payload));
    Bytes msg = head(product, markerIndex);
    const Bytes packed = pack(stream);
    msg.insert(msg.end(), packed.begin(), packed.end());
    msg.push_back(0xF7);
    return msg;
}

// A host-to-device packet with at most one block, read back; `error` names the first fault found.
struct HostPacket {
    bool ok = false;
    std::string error;
    uint8_t product = 0;
    uint8_t category = 0;
    uint8_t type = 0;
    Bytes payload;  // the block
};

inline uint16_t wordAt(const Bytes& b, std::size_t i) { return uint16_t(b[i] << 8 | b[i + 1]); }

inline HostPacket readHostPacket(const Bytes& msg)
{
    HostPacket p;
    auto fail = [&p](const char* why) {
        p.error = why;
        return p;
    };
    if (msg.size() < kMarkerIndex + 2 || msg.front() != 0xF0 || msg.back() != 0xF7)
        return fail("not a SysEx message");
    if (msg[1] != 0x00 || msg[2] != 0x3C || msg[3] != 0x11 || msg[4] != 0x00)
        return fail("manufacturer ID");
    for (std::size_t i = 6; i < kMarkerIndex; ++i)
        if (msg[i] != 0)
            return fail("padding");
    if (msg[kMarkerIndex] != kStartMarker)
        return fail("start marker");
    Bytes s;
    if (!unpack(msg.data() + kMarkerIndex + 1, msg.size() - kMarkerIndex - 2, s))
        return fail("stream is not whole 7-bit groups");
    if (s.size() < 6)
        return fail("short header");
    if (crc(s.data(), 4) != wordAt(s, 4))
        return fail("header CRC");
    const uint16_t length = wordAt(s, 2);
    if (length < 4)
        return fail("length word below 4");
    const std::size_t n = length - 4u;
    std::size_t used = 6;
    if (n > 0) {
        if (s.size() < 6 + n + 4)
            return fail("short block");
        if (wordAt(s, 6 + n) != 0)
            return fail("next length word not 0");
        if (crc(s.data() + 6, n + 2) != wordAt(s, 6 + n + 2))
            return fail("block CRC");
        used += n + 4;
    }
    // Only the padding of the last group may follow.
    if (s.size() - used >= 7)
        return fail("trailing bytes");
    for (std::size_t i = used; i < s.size(); ++i)
        if (s[i] != 0)
            return fail("trailing bytes");
    p.ok = true;
    p.product = msg[5];
    p.category = s[0];
    p.type = s[1];
    p.payload.assign(s.begin() + 6, s.begin() + 6 + long(n));
    return p;
}

// Sample packets of the format, byte for byte.
namespace samples {

// The tether-on packet: product byte 20, category 0, type 9, block 00 04 01. Header CRC 6AB6, block CRC
// ECCD.
inline Bytes tetherOn()
{
    return {0xF0, 0x00, 0x3C, 0x11, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x09, 0x00,
            0x07, 0x6A, 0x36, 0x00, 0x20, 0x04, 0x01, 0x00, 0x00, 0x6C, 0x4D, 0x00, 0x30, 0xF7};
}

// The factory settings message: product byte 20, category 0, type 9, a first block 02 00 00 00 00 00
// followed by the length word 0013 and the 15-byte settings record with the end word 0000. CRCs: BB1B
// (header), 738F (first block), 5570 (record; its bytes DC and E6 enter sign-extended: plain
// CRC-16/CCITT-FALSE would give 416E).
inline Bytes factorySettings()
{
    Bytes m{0xF0, 0x00, 0x3C, 0x11, 0x00, 0x14};
    m.resize(17, 0);
    m.push_back(0x01);
    const Bytes stream{0x00, 0x09, 0x00, 0x0A, 0x3B, 0x1B, 0x00, 0x10, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x13, 0x00, 0x73, 0x0F, 0x00, 0x03, 0x5C, 0x28, 0x0A, 0x12, 0x05, 0x0F, 0x14, 0x66,
                       0x00, 0x0F, 0x09, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x55, 0x70, 0x00};
    m.insert(m.end(), stream.begin(), stream.end());
    m.push_back(0xF7);
    return m;
}
inline Bytes factorySettingsRecord()
{
    return {0x00, 0x03, 0xDC, 0x28, 0x0A, 0x05, 0x0F, 0x14, 0xE6, 0x00, 0x0F, 0x09, 0x00, 0x01, 0x00};
}

// The universal identity request.
inline Bytes identityRequest() { return {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}; }

}  // namespace samples

}  // namespace refcodec
