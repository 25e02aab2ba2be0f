#pragma once
// A decoder for the SysEx list message, written from the message layout with the tests' reference codec's
// CRC, so the list encoder is never checked against itself.
#include "support/ReferenceCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

inline QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "").replace('/', "")); }

// The reference codec's CRC; signExtend false gives plain CRC-16/CCITT-FALSE.
inline uint16_t crcOf(const QByteArray& data, bool signExtend = true)
{
    return refcodec::crc(reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size()), signExtend);
}

struct DecodedList {
    QString error;                // empty when the message is well formed
    int category = -1, type = -1;
    QByteArray commandBlock;
    QList<QByteArray> records;
    QList<int> lengthWords;       // every next-length word, in order
};

// Takes a list message apart: header, start marker, 7-bit groups, header CRC, block chain with CRCs.
inline DecodedList decodeList(const QByteArray& msg, bool signExtendCrc = true)
{
    DecodedList d;
    auto u = [&](int i) { return uint8_t(msg.at(i)); };
    if (msg.size() < 19 + 8) {
        d.error = "too short";
        return d;
    }
    const QByteArray header = hex("F0 00 3C 11 00 14") + QByteArray(11, '\0');
    if (msg.left(17) != header) {
        d.error = "header " + msg.left(17).toHex(' ');
        return d;
    }
    if (u(17) != 0x01 || u(msg.size() - 1) != 0xF7) {
        d.error = "start marker or end";
        return d;
    }
    const QByteArray raw = msg.mid(18, msg.size() - 19);
    if (raw.size() % 8 != 0) {
        d.error = "incomplete group";
        return d;
    }
    QByteArray logical;
    for (int g = 0; g < raw.size(); g += 8) {
        const uint8_t top = uint8_t(raw.at(g + 7));
        if (top & 0x80) {
            d.error = "top-bits byte with bit 7";
            return d;
        }
        for (int k = 0; k < 7; ++k) {
            const uint8_t b = uint8_t(raw.at(g + k));
            if (b & 0x80) {
                d.error = "raw data byte with bit 7";
                return d;
            }
            logical.append(char(b | (((top >> k) & 1) << 7)));
        }
    }
    auto word = [&](int i) { return (int(uint8_t(logical.at(i))) << 8) | uint8_t(logical.at(i + 1)); };
    d.category = uint8_t(logical.at(0));
    d.type = uint8_t(logical.at(1));
    int blockLength = word(2) - 4;
    if (word(4) != crcOf(logical.left(4), signExtendCrc)) {
        d.error = "header CRC";
        return d;
    }
    int pos = 6;
    bool first = true;
    while (true) {
        if (blockLength < 0 || pos + blockLength + 4 > logical.size()) {
            d.error = "block runs past the stream";
            return d;
        }
        const QByteArray block = logical.mid(pos, blockLength);
        const int next = word(pos + blockLength);
        const uint16_t crc = crcOf(logical.mid(pos, blockLength + 2), signExtendCrc);
        if (word(pos + blockLength + 2) != crc) {
            d.error = QStringLiteral("block CRC at %1").arg(pos);
            return d;
        }
        (first ? d.commandBlock : d.records.emplace_back()) = block;
        first = false;
        d.lengthWords.append(next);
        pos += blockLength + 4;
        if (next == 0)
            break;
        blockLength = next - 4;
    }
    const QByteArray rest = logical.mid(pos);
    if (rest.size() >= 7 || rest.count('\0') != rest.size())
        d.error = "trailing bytes " + rest.toHex(' ');
    return d;
}

