#pragma once
// The reference codec for the codec tests on QByteArray: a bitwise CRC, a packer and unpacker, a
// device-to-host packet builder and a host-to-device packet reader. They share no code with the
// program's codec.

#include "support/ReferenceCodec.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>

namespace ref {

// Everything here is the tests' reference codec (support/ReferenceCodec.h) on QByteArray.
inline refcodec::Bytes toBytes(const QByteArray& a) { return refcodec::Bytes(a.cbegin(), a.cend()); }
inline QByteArray toArray(const refcodec::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

inline uint16_t crcStep(uint16_t crc, uint8_t b) { return refcodec::crcStep(crc, b); }

inline uint16_t crc(const QByteArray& data, uint16_t start = 0xFFFF)
{
    return refcodec::crc(reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size()), true, start);
}

inline QByteArray word(uint16_t w)
{
    QByteArray out;
    out.append(char(w >> 8));
    out.append(char(w & 0xFF));
    return out;
}

// 7-bit packing, padded to whole groups of eight.
inline QByteArray pack(const QByteArray& logical) { return toArray(refcodec::pack(toBytes(logical))); }

// Unpacks whole groups of eight; returns false when the raw length is not a multiple of eight.
inline bool unpack(const QByteArray& raw, QByteArray& logical)
{
    QByteArray masked = raw;
    for (char& c : masked)
        c = char(c & 0x7F);  // the reader below checks the top bits itself
    refcodec::Bytes out;
    const bool ok = refcodec::unpack(reinterpret_cast<const uint8_t*>(masked.constData()), std::size_t(masked.size()), out);
    logical = toArray(out);
    return ok;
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
    return toArray(refcodec::devicePacket(product, category, type, toBytes(payload), std::size_t(markerIndex)));
}

// Reads a host-to-device packet with at most one block. Returns false on any layout or CRC error.
struct HostPacket {
    uint8_t product = 0, category = 0, type = 0;
    QByteArray payload;
};
inline bool readHostPacket(const QByteArray& msg, HostPacket& out, QString* why = nullptr)
{
    const refcodec::HostPacket p = refcodec::readHostPacket(toBytes(msg));
    if (!p.ok) {
        if (why)
            *why = QString::fromStdString(p.error);
        return false;
    }
    out.product = p.product;
    out.category = p.category;
    out.type = p.type;
    out.payload = toArray(p.payload);
    return true;
}

}  // namespace ref
