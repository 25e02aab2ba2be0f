#pragma once
// Reads what the program sent to the device, written from the message and record layouts alone (its own
// 7-bit unpacking and record field table, the tests' reference codec's CRC), so the send is never checked
// against the program's encoder.
//   sysexMessages(wire)      -> the SysEx messages of a byte stream (any piece boundaries)
//   decodeListMessage(msg)   -> command block and records of one list message, CRCs checked
//   presetRecordMismatches   -> the fields of a preset record that disagree with a preset map
//   settingsRecordMismatches -> the same for the settings record and a settings map
#include "support/ReferenceCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <cmath>
#include <cstdint>

namespace sendcheck {

inline QList<QByteArray> sysexMessages(const QByteArray& wire)
{
    QList<QByteArray> out;
    int start = -1;
    for (int i = 0; i < wire.size(); ++i) {
        const uint8_t b = uint8_t(wire.at(i));
        if (b == 0xF0)
            start = i;
        else if (b == 0xF7 && start >= 0) {
            out.append(wire.mid(start, i - start + 1));
            start = -1;
        }
    }
    return out;
}

// The list messages only (header F0 00 3C 11 00 14), in order.
inline QList<QByteArray> listMessages(const QByteArray& wire)
{
    QList<QByteArray> out;
    for (const QByteArray& m : sysexMessages(wire))
        if (m.startsWith(QByteArray::fromHex("F0003C110014")))
            out.append(m);
    return out;
}

// The reference codec's CRC (the data byte enters sign-extended).
inline uint16_t crc16(const QByteArray& data)
{
    return refcodec::crc(reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size()));
}

struct ListMessage {
    QString error;  // empty: well formed
    int category = -1;
    int type = -1;
    QByteArray command;
    QList<QByteArray> records;
};

inline ListMessage decodeListMessage(const QByteArray& msg)
{
    ListMessage d;
    const QByteArray header = QByteArray::fromHex("F0003C110014") + QByteArray(11, '\0') + char(0x01);
    if (msg.size() < 19 || !msg.startsWith(header) || uint8_t(msg.back()) != 0xF7) {
        d.error = "header, start marker or end";
        return d;
    }
    // Groups of eight: seven data bytes and their top bits. A last piece shorter than six bytes leaves the
    // port with ten 00 bytes before its F7; such zeros after the last group are tolerated.
    const QByteArray raw = msg.mid(18, msg.size() - 19);
    const int groups = int(raw.size() / 8);
    for (int i = groups * 8; i < raw.size(); ++i)
        if (raw.at(i) != 0) {
            d.error = "incomplete group";
            return d;
        }
    QByteArray logical;
    for (int g = 0; g < groups; ++g) {
        const uint8_t top = uint8_t(raw.at(g * 8 + 7));
        for (int k = 0; k < 7; ++k) {
            const uint8_t b = uint8_t(raw.at(g * 8 + k));
            if ((b | top) & 0x80) {
                d.error = "bit 7 set inside the packed stream";
                return d;
            }
            logical.append(char(b | (((top >> k) & 1) << 7)));
        }
    }
    auto word = [&](int i) { return i + 1 < logical.size() ? (uint8_t(logical.at(i)) << 8) | uint8_t(logical.at(i + 1)) : -1; };
    if (logical.size() < 6) {
        d.error = "too short";
        return d;
    }
    d.category = uint8_t(logical.at(0));
    d.type = uint8_t(logical.at(1));
    if (word(4) != crc16(logical.left(4))) {
        d.error = "header CRC";
        return d;
    }
    int length = word(2) - 4;
    int pos = 6;
    for (bool first = true;; first = false) {
        if (length < 0 || pos + length + 4 > logical.size()) {
            d.error = "block runs past the stream";
            return d;
        }
        const int next = word(pos + length);
        if (word(pos + length + 2) != crc16(logical.mid(pos, length + 2))) {
            d.error = QStringLiteral("block CRC at %1").arg(pos);
            return d;
        }
        if (first)
            d.command = logical.mid(pos, length);
        else
            d.records.append(logical.mid(pos, length));
        pos += length + 4;
        if (next == 0)
            break;
        length = next - 4;
    }
    if (logical.mid(pos).count('\0') != logical.size() - pos)
        d.error = "bytes after the last block";
    return d;
}

// ---- record fields ----

inline int lowByte(const QVariant& v) { return int(std::lround(v.toDouble())) & 0xFF; }

inline int fixedWord(const QByteArray& r, int at)
{
    return int(int32_t((uint32_t(uint8_t(r.at(at))) << 24) | (uint32_t(uint8_t(r.at(at + 1))) << 16) |
                       (uint32_t(uint8_t(r.at(at + 2))) << 8) | uint32_t(uint8_t(r.at(at + 3)))));
}

inline int indexIn(const QStringList& table, const QString& text)
{
    const int i = int(table.indexOf(text));
    return i < 0 ? 0 : i;
}

inline QStringList presetRecordMismatches(const QByteArray& r, const QVariantMap& p, int index)
{
    QStringList bad;
    if (r.size() != 191)
        return {QStringLiteral("record of %1 bytes").arg(r.size())};
    auto expect = [&](int at, int value, const QString& what) {
        if (uint8_t(r.at(at)) != (value & 0xFF))
            bad << QStringLiteral("%1 at %2: %3, expected %4").arg(what).arg(at).arg(uint8_t(r.at(at))).arg(value & 0xFF);
    };
    expect(0, index, "index");
    for (int c = 1; c <= 4; ++c) {
        const QString t = p.value(QStringLiteral("preset_displayname_%1").arg(c)).toString();
        expect(99 + c, t.isEmpty() ? 0x20 : t.at(0).toLatin1(), "display character");
    }
    const char* voiceKeys[] = {"bank_msb", "bank", "channel", nullptr, "programchange", "transpose"};
    for (int v = 0; v < 2; ++v)
        for (int f = 0; f < 6; ++f)
            if (voiceKeys[f])
                expect((v ? 120 : 111) + f, lowByte(p.value(QStringLiteral("voice_%1_%2").arg(v ? 'b' : 'a').arg(voiceKeys[f]))),
                       QStringLiteral("voice %1 %2").arg(v ? 'B' : 'A').arg(voiceKeys[f]));
    for (int k = 1; k <= 13; ++k)
        for (int m = 1; m <= 5; ++m)
            expect(126 + 5 * (k - 1) + (m - 1), lowByte(p.value(QStringLiteral("key%1_note%2").arg(k, 2, 10, QLatin1Char('0')).arg(m))),
                   QStringLiteral("key %1 note %2").arg(k).arg(m));
    const QStringList noteModes{"Normal", "Legato", "Toggle", "Hold"};
    if ((uint8_t(r.at(106)) & 3) != indexIn(noteModes, p.value("settings_note_mode").toString()))
        bad << "note mode";
    // The single-block destinations: the last row naming one fills its block.
    const QStringList sources{"Off", "Velocity", "Velocity (Inverted)", "Pressure", "Pressure (Inverted)", "Tilt",
                              "Tilt (Inverted)", "KeyNum", "KeyNum (Inverted)", "Pedal", "Pedal (Inverted)"};
    const QStringList curves{"Linear", "Sine", "Cosine", "Exponential", "Logarithmic", "DeadZone"};
    const QList<QPair<QString, int>> blocks{{"Channel Pressure", 1}, {"Bend", 12}, {"Poly Aftertouch", 56}, {"Note", 67}};
    for (const auto& [destination, at] : blocks) {
        int row = 0;
        for (int n = 1; n <= 6; ++n)
            if (p.value(QStringLiteral("modline%1_destination").arg(n)).toString() == destination)
                row = n;
        const QString k = QStringLiteral("modline%1_").arg(row);
        if (row == 0) {
            if (r.mid(at, 11) != QByteArray(11, '\0'))
                bad << destination + " block not empty";
            continue;
        }
        if (fixedWord(r, at) != int(std::trunc(p.value(k + "gain").toDouble() * 65536.0)))
            bad << destination + " gain";
        expect(at + 4, lowByte(p.value(k + "max")), destination + " max");
        expect(at + 5, lowByte(p.value(k + "min")), destination + " min");
        expect(at + 6, lowByte(p.value(k + "offset")), destination + " offset");
        expect(at + 7, lowByte(p.value(k + "smooth")), destination + " smooth");
        expect(at + 8, indexIn(sources, p.value(k + "source_a").toString()), destination + " source A");
        expect(at + 9, indexIn(sources, p.value(k + "source_b").toString()), destination + " source B");
        expect(at + 10, indexIn(curves, p.value(k + "table").toString()), destination + " curve");
    }
    return bad;
}

inline QStringList settingsRecordMismatches(const QByteArray& r, const QVariantMap& s)
{
    if (r.size() != 15)
        return {QStringLiteral("settings record of %1 bytes").arg(r.size())};
    QStringList bad;
    auto field = [&](const char* key, int fallback) {
        const QVariant v = s.value(key);
        return v.isValid() && !v.isNull() ? lowByte(v) : fallback;
    };
    // For a map of usable values (each inside its control's range); a missing value has its default.
    const int expected[15] = {0, 0, 0, 0, field("selectSensitivity", 10), field("offThreshold", 5), field("onThreshold", 15),
                              field("pedal_calibration_min", 20), field("pedal_calibration_max", 230),
                              field("pedal_calibration_table", 0), field("backlightBrightness", 29),
                              field("progchgRXchannel", 9), 0, 1,
                              ((field("midiVolume", 0) & 1) << 1) | ((field("velocityOverride", 0) & 1) << 2)};
    if (fixedWord(r, 0) != int(std::trunc(s.value("globalSensitivity", 1.0).toDouble() * 65536.0)))
        bad << "global sensitivity";
    for (int i = 4; i < 15; ++i)
        if (uint8_t(r.at(i)) != expected[i])
            bad << QStringLiteral("settings byte %1: %2, expected %3").arg(i).arg(uint8_t(r.at(i))).arg(expected[i]);
    return bad;
}

} // namespace sendcheck
