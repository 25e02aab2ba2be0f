#pragma once
// Independent reference implementations for the codec tests: a bitwise CRC, a packer and unpacker
// written from the format description, a device-to-host packet builder and a host-to-device packet
// reader. They share no code with the program's codec.

#include <QByteArray>
#include <QVector>
#include <cstdint>

namespace ref {

// Bitwise CRC-16/CCITT-FALSE step; a data byte of 80 or more additionally flips 0xEEF0 (the effect of
// entering the register sign-extended).
inline uint16_t crcStep(uint16_t crc, uint8_t b)
{
    crc ^= uint16_t(b) << 8;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    return (b & 0x80) ? uint16_t(crc ^ 0xEEF0) : crc;
}

inline uint16_t crc(const QByteArray& data, uint16_t start = 0xFFFF)
{
    uint16_t c = start;
    for (char ch : data)
        c = crcStep(c, uint8_t(ch));
    return c;
}

inline QByteArray word(uint16_t w)
{
    QByteArray out;
    out.append(char(w >> 8));
    out.append(char(w & 0xFF));
    return out;
}

// 7-bit packing, padded to whole groups of eight.
inline QByteArray pack(const QByteArray& logical)
{
    QByteArray out;
    for (int g = 0; g < logical.size(); g += 7) {
        uint8_t top = 0;
        for (int k = 0; k < 7; ++k) {
            const uint8_t b = g + k < logical.size() ? uint8_t(logical[g + k]) : 0;
            out.append(char(b & 0x7F));
            if (b & 0x80)
                top |= uint8_t(1u << k);
        }
        out.append(char(top));
    }
    return out;
}

// Unpacks whole groups of eight; returns false when the raw length is not a multiple of eight.
inline bool unpack(const QByteArray& raw, QByteArray& logical)
{
    logical.clear();
    if (raw.size() % 8 != 0)
        return false;
    for (int g = 0; g < raw.size(); g += 8)
        for (int k = 0; k < 7; ++k)
            logical.append(char(uint8_t(raw[g + k]) | (((uint8_t(raw[g + 7]) >> k) & 1) ? 0x80 : 0)));
    return true;
}

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// A device-to-host packet as the device sends it: header up to the start marker at markerIndex, then the
// packed stream category, type, length, header CRC, payload, payload CRC; then F7.
inline QByteArray devicePacket(uint8_t product, uint8_t category, uint8_t type, const QByteArray& payload,
                               int markerIndex = 11)
{
    QByteArray msg = bytes({0xF0, 0x00, 0x3C, 0x11, 0x00, product});
    while (msg.size() < markerIndex)
        msg.append(char(0));
    msg.append(char(0x01));
    QByteArray head;
    head.append(char(category));
    head.append(char(type));
    head += word(uint16_t(payload.size()));
    QByteArray stream = head + word(crc(head)) + payload + word(crc(payload));
    msg += pack(stream);
    msg.append(char(0xF7));
    return msg;
}

// Reads a host-to-device packet with at most one block. Returns false on any layout or CRC error.
struct HostPacket {
    uint8_t product = 0, category = 0, type = 0;
    QByteArray payload;
};
inline bool readHostPacket(const QByteArray& msg, HostPacket& out, QString* why = nullptr)
{
    auto fail = [&](const char* reason) {
        if (why)
            *why = QString::fromLatin1(reason);
        return false;
    };
    if (msg.size() < 13 || uint8_t(msg[0]) != 0xF0 || uint8_t(msg[msg.size() - 1]) != 0xF7)
        return fail("not a SysEx message");
    if (msg.mid(1, 4) != bytes({0x00, 0x3C, 0x11, 0x00}))
        return fail("manufacturer ID");
    if (msg.mid(6, 5) != QByteArray(5, '\0') || msg[11] != 0x01)
        return fail("padding or start marker");
    QByteArray logical;
    if (!unpack(msg.mid(12, msg.size() - 13), logical))
        return fail("stream is not whole groups");
    for (char ch : msg.mid(12, msg.size() - 13))
        if (uint8_t(ch) & 0x80)
            return fail("packed byte with top bit");
    if (logical.size() < 6)
        return fail("short header");
    const uint16_t lengthWord = uint16_t(uint8_t(logical[2]) << 8 | uint8_t(logical[3]));
    if (logical.mid(4, 2) != word(crc(logical.left(4))))
        return fail("header CRC");
    if (lengthWord < 4)
        return fail("length word below 4");
    const int n = lengthWord - 4;
    int used = 6;
    if (n > 0) {
        if (logical.size() < 6 + n + 4)
            return fail("short block");
        const QByteArray blockAndNext = logical.mid(6, n + 2);
        if (blockAndNext.right(2) != word(0))
            return fail("next length word not 0");
        if (logical.mid(6 + n + 2, 2) != word(crc(blockAndNext)))
            return fail("block CRC");
        used += n + 4;
    }
    // Only padding may follow, less than one group.
    if (logical.size() - used >= 7 || logical.mid(used) != QByteArray(logical.size() - used, '\0'))
        return fail("trailing bytes");
    out.product = uint8_t(msg[5]);
    out.category = uint8_t(logical[0]);
    out.type = uint8_t(logical[1]);
    out.payload = logical.mid(6, n);
    return true;
}

}  // namespace ref
