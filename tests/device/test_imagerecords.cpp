// Preset and settings records, checked byte by byte against the record layout (offsets written out here,
// not taken from the code), and the setlist-to-records lookup.
#include "device/DeviceRecords.h"
#include "device/imageFormatter.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace DeviceRecords;

namespace {

// Copies exactly n bytes from the record's storage into a QByteArray, so a record can be sliced
// with mid() and compared against expected byte strings.
QByteArray bytes(const uint8_t* p, int n) { return QByteArray(reinterpret_cast<const char*>(p), n); }
// Spaces are stripped before decoding, so expected bytes can be written in groups per field, e.g.
// "00010000 78 03" becomes the seven bytes 00 01 00 00 78 03.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Builds the ten keys of one modline row. The destination picks which block of the record the row
// fills, and row only picks the key prefix.
QVariantMap modline(const QString& destination, double gain, int max, int min, int offset, int smooth,
                    const QString& sourceA, const QString& sourceB, const QString& table, int cc, int row)
{
    // Row 3 gives keys such as "modline3_destination" and "modline3_cc_number".
    const QString p = QStringLiteral("modline%1_").arg(row);
    return {{p + "destination", destination}, {p + "gain", gain},      {p + "max", max},
            {p + "min", min},                 {p + "offset", offset},  {p + "smooth", smooth},
            {p + "source_a", sourceA},        {p + "source_b", sourceB}, {p + "table", table},
            {p + "cc_number", cc}};
}

// QVariantMap::insert replaces an existing key, so merging a modline over basePreset() overwrites
// that row's defaults rather than adding to them.
void merge(QVariantMap& into, const QVariantMap& from)
{
    for (auto it = from.begin(); it != from.end(); ++it)
        into.insert(it.key(), it.value());
}

// A preset with every modline "Off" and all notes set, so single tests change only what they look at.
QVariantMap basePreset()
{
    // Voice A and voice B differ only in channel (1 and 2). The value -1 is used as "none" for
    // bank, bank MSB and program change.
    QVariantMap p{{"preset_name", "Base"},
                  {"preset_displayname_1", "B"},
                  {"preset_displayname_2", "A"},
                  {"preset_displayname_3", "S"},
                  {"preset_displayname_4", "E"},
                  {"settings_key_safety_mode", "Mono"},
                  {"settings_note_mode", "Normal"},
                  {"settings_cv1_local", "Default (Gate)"},
                  {"settings_cv1_usb", "Gate"},
                  {"settings_cv1_usb_ch", "Ch 1"},
                  {"settings_cv2_local", "Default (Pitch)"},
                  {"settings_cv2_usb", "Pitch"},
                  {"settings_cv2_usb_ch", "Ch 1"},
                  {"voice_a_bank", -1},
                  {"voice_a_bank_msb", -1},
                  {"voice_a_channel", 1},
                  {"voice_a_programchange", -1},
                  {"voice_a_transpose", 0},
                  {"voice_b_bank", -1},
                  {"voice_b_bank_msb", -1},
                  {"voice_b_channel", 2},
                  {"voice_b_programchange", -1},
                  {"voice_b_transpose", 0}};
    // Each row is "Off" with gain 1, full range 0..127, sources "Off" and curve "Linear", so no
    // block is written until a test sets a destination.
    for (int row = 1; row <= 6; ++row)
        merge(p, modline("Off", 1, 127, 0, 0, 0, "Off", "Off", "Linear", 0, row));
    // Keys are zero-padded to two digits ("key01_note1" to "key13_note5"). Note 1 of key k is 59 +
    // k (key 1 gives 60, key 13 gives 72), and notes 2 to 5 are -1.
    for (int k = 1; k <= 13; ++k)
        for (int m = 1; m <= 5; ++m)
            p.insert(QStringLiteral("key%1_note%2").arg(k, 2, 10, QLatin1Char('0')).arg(m), m == 1 ? 59 + k : -1);
    return p;
}

// Builds the preset record for slot index and copies PresetRecordSize bytes. presetRecordLayout
// checks that this size is 191.
QByteArray record(const QVariantMap& preset, int index = 0)
{
    const PresetRecord r = buildPresetRecord(preset, index);
    return bytes(r.data(), PresetRecordSize);
}

QByteArray settings(const QVariantMap& map)
{
    const SettingsRecord r = buildSettingsRecord(map);
    return bytes(r.data(), SettingsRecordSize);
}

// Casts to uint8_t so bytes of 0x80 and above compare as 128..255 instead of as negative chars.
uint8_t at(const QByteArray& r, int i) { return static_cast<uint8_t>(r.at(i)); }

}  // namespace

// Each private slot is run as one test by QtTest. A slot named x_data supplies the rows that slot
// x fetches with QFETCH.
class TestImageRecords : public QObject {
    Q_OBJECT
private slots:
    // Every field of the record at its place, with values that are distinct and include bytes >= 0x80.
    void presetRecordLayout()
    {
        // Rows are filled out of order below, so the checks show that blocks are placed by
        // destination, not by row number.
        QVariantMap p = basePreset();
        merge(p, modline("Channel Pressure", 1.0, 120, 3, -5, 7, "Pressure", "Tilt", "Sine", 0, 2));
        merge(p, modline("Bend", -0.5, 110, 4, 6, 0, "Tilt (Inverted)", "Off", "Cosine", 0, 3));
        merge(p, modline("CC", 2.25, 100, 5, 7, 1, "KeyNum", "Pedal", "Exponential", 74, 4));
        merge(p, modline("Poly Aftertouch", 0.75, 90, 6, 8, 2, "Pedal (Inverted)", "Velocity", "Logarithmic", 0, 5));
        merge(p, modline("CC", 3.86, 80, 7, 9, 3, "Velocity (Inverted)", "Pressure (Inverted)", "DeadZone", 11, 6));
        // CC number -1 belongs to a Note row, so it is not expected anywhere in the record; only
        // CC rows fill bytes 104 and 105.
        merge(p, modline("Note", 1.0, 127, 0, 0, 0, "Velocity", "KeyNum (Inverted)", "Linear", -1, 1));
        p["voice_a_bank_msb"] = 3;
        p["voice_a_bank"] = 4;
        p["voice_a_channel"] = 16;
        p["voice_a_programchange"] = 127;
        p["voice_a_transpose"] = -12;
        // Voice B uses the edge values: bank MSB -1 (expected as FF), channel 0 and a positive
        // transpose.
        p["voice_b_bank_msb"] = -1;
        p["voice_b_bank"] = 0;
        p["voice_b_channel"] = 0;
        p["voice_b_programchange"] = 42;
        p["voice_b_transpose"] = 7;
        p["preset_displayname_1"] = "A";
        // An empty display character is expected as a space, giving "A 9-" at bytes 100 to 103.
        p["preset_displayname_2"] = "";
        p["preset_displayname_3"] = "9";
        p["preset_displayname_4"] = "-";
        p["settings_note_mode"] = "Hold";
        p["settings_key_safety_mode"] = "Poly";
        p["settings_cv1_local"] = "Tilt";
        p["settings_cv1_usb"] = "Bend / Mod";
        p["settings_cv1_usb_ch"] = "Ch 2";
        p["settings_cv2_local"] = "Expression Pedal";
        p["settings_cv2_usb"] = "Velocity";
        p["settings_cv2_usb_ch"] = "Ch 1";
        p["key13_note5"] = 127;
        p["key01_note1"] = 0;

        // Index 5 is chosen so that byte 0 cannot pass by being left at zero.
        const QByteArray r = record(p, 5);
        // 191 bytes are 1 index byte, 6 used blocks plus 1 spare block of 11 bytes (77), 22 zero
        // bytes, 4 display bytes, 2 CC numbers, 2 mode bytes, 3 zero bytes, 2 voices of 9 bytes
        // and 13 keys times 5 notes (65).
        QCOMPARE(r.size(), 191);
        QCOMPARE(at(r, 0), uint8_t(5));
        // Channel Pressure block at 1 (row 2): gain 1, max, min, offset -5, smooth, sources, curve.
        QCOMPARE(r.mid(1, 11), hex("00010000 78 03 FB 07 03 05 01"));
        // Bend block at 12 (row 3): gain -0.5.
        QCOMPARE(r.mid(12, 11), hex("FFFF8000 6E 04 06 00 06 00 02"));
        // First CC block at 23 (row 4): 2.25 = 0x00024000; CC number at 104.
        QCOMPARE(r.mid(23, 11), hex("00024000 64 05 07 01 07 09 03"));
        QCOMPARE(at(r, 104), uint8_t(74));
        // Later CC block at 34 (row 6): 3.86 -> 00 03 DC 28; CC number at 105.
        QCOMPARE(r.mid(34, 11), hex("0003DC28 50 07 09 03 02 04 05"));
        QCOMPARE(at(r, 105), uint8_t(11));
        // Block 45 to 55 lies between the second CC block and the Poly Aftertouch block, and no
        // destination writes it.
        QCOMPARE(r.mid(45, 11), QByteArray(11, '\0'));
        // Poly Aftertouch block at 56 (row 5): 0.75 = 0x0000C000.
        QCOMPARE(r.mid(56, 11), hex("0000C000 5A 06 08 02 0A 01 04"));
        // Note block at 67 (row 1).
        QCOMPARE(r.mid(67, 11), hex("00010000 7F 00 00 00 01 08 00"));
        // Bytes 78 to 99 follow the Note block and stay zero for every preset.
        QCOMPARE(r.mid(78, 22), QByteArray(22, '\0'));
        QCOMPARE(r.mid(100, 4), QByteArray("A 9-"));
        // 106: note mode Hold 3, CV1 local Tilt 5 << 2, USB Bend / Mod 3 << 5, channel Ch 2 -> bit 7.
        QCOMPARE(at(r, 106), uint8_t(3 | (5 << 2) | (3 << 5) | 0x80));
        // 107: key mode Poly 0, CV2 local Expression Pedal 6 << 2, USB Velocity 2 << 5, Ch 1.
        QCOMPARE(at(r, 107), uint8_t((6 << 2) | (2 << 5)));
        // Bytes 108 to 110 separate the mode bytes from voice A and are expected as zero.
        QCOMPARE(r.mid(108, 3), QByteArray(3, '\0'));
        // Voice A is bank MSB 3, bank 4, channel 16 (0x10), a zero byte, program 127 (7F),
        // transpose -12 (F4 as a signed byte) and three zero bytes.
        QCOMPARE(r.mid(111, 9), hex("03 04 10 00 7F F4 00 00 00"));
        // Voice B starts at 120 with the same order. Bank MSB -1 becomes FF, and program 42 and
        // transpose 7 come out as 2A and 07.
        QCOMPARE(r.mid(120, 6), hex("FF 00 00 00 2A 07"));
        // Notes start at 126. Key k note m is at 126 + 5 (k - 1) + (m - 1), and -1 is expected as
        // FF.
        QCOMPARE(at(r, 126), uint8_t(0));        // key 1 note 1
        QCOMPARE(at(r, 127), uint8_t(0xFF));     // key 1 note 2
        QCOMPARE(at(r, 131), uint8_t(61));       // key 2 note 1
        QCOMPARE(at(r, 186), uint8_t(60 + 12));  // key 13 note 1 (basePreset: 59 + 13)
        QCOMPARE(at(r, 190), uint8_t(127));      // key 13 note 5
    }

    // Each row lists the destinations of modline rows 1 to 6 and, for each block, which row is
    // expected to fill it.
    void modlineDestinations_data()
    {
        QTest::addColumn<QStringList>("destinations");  // rows 1 to 6
        QTest::addColumn<QList<int>>("blocksWithRow");  // per block offset 1,12,23,34,56,67: writing row or 0
        QTest::newRow("only row 6 Note") << QStringList{"Off", "Off", "Off", "Off", "Off", "Note"}
                                         << QList<int>{0, 0, 0, 0, 0, 6};
        // Row 2 takes the first CC block. Rows 4 and 5 both go to the second CC block, and row 5
        // overwrites row 4.
        QTest::newRow("three CC rows: later ones share the second block, last wins")
            << QStringList{"Off", "CC", "Off", "CC", "CC", "Off"} << QList<int>{0, 0, 2, 5, 0, 0};
        QTest::newRow("same destination twice: later row wins")
            << QStringList{"Off", "Bend", "Bend", "Off", "Off", "Off"} << QList<int>{0, 3, 0, 0, 0, 0};
        // "cc" differs from "CC" only in case and still writes nothing, like the empty string.
        QTest::newRow("Volume XFade Pan and unknown write nothing")
            << QStringList{"Volume", "XFade", "Pan", "cc", "", "Off"} << QList<int>{0, 0, 0, 0, 0, 0};
        // Note goes to 67, Channel Pressure to 1, Bend to 12, the first CC to 23, Poly Aftertouch
        // to 56 and the second CC to 34.
        QTest::newRow("each destination once")
            << QStringList{"Note", "Channel Pressure", "Bend", "CC", "Poly Aftertouch", "CC"}
            << QList<int>{2, 3, 4, 6, 5, 1};
    }
    // Gain -row makes every block's gain bytes identify the writer too: row 2 gives -131072, that
    // is FF FE 00 00.
    void modlineDestinations()
    {
        QFETCH(QStringList, destinations);
        QFETCH(QList<int>, blocksWithRow);
        QVariantMap p = basePreset();
        // Row n gets max = 10 n, min = n, CC number 20 + n, so each block shows which row wrote it.
        for (int row = 1; row <= 6; ++row)
            merge(p, modline(destinations[row - 1], -row, 10 * row, row, 0, 0, "Pressure", "Off", "Sine", 20 + row, row));
        // Index defaults to 0 here, so byte 0 is zero and is not checked.
        const QByteArray r = record(p);
        const int offsets[] = {1, 12, 23, 34, 56, 67};
        for (int b = 0; b < 6; ++b) {
            const int row = blocksWithRow[b];
            const QByteArray block = r.mid(offsets[b], 11);
            if (row == 0) {
                QCOMPARE(block, QByteArray(11, '\0'));
            } else {
                // The expected gain is the 16.16 fixed-point value of -row, which is always a
                // whole number, so no truncation is involved.
                const int32_t gain = -row * 65536;
                QByteArray expected;
                // Splits the gain big-endian, most significant byte first, as the record stores
                // it.
                for (int s = 24; s >= 0; s -= 8)
                    expected.append(char((uint32_t(gain) >> s) & 0xFF));
                // Offset and smooth are 0 in every row of this test.
                expected.append(char(10 * row)).append(char(row)).append('\0').append('\0');
                // The codes 3, 0 and 1 are those of source "Pressure", source "Off" and curve
                // "Sine" in valueCodes.
                expected.append(char(3)).append('\0').append(char(1));
                QCOMPARE(block, expected);
            }
        }
        QCOMPARE(r.mid(45, 11), QByteArray(11, '\0'));
        QCOMPARE(r.mid(78, 22), QByteArray(22, '\0'));
        // Byte 104 holds the CC number of the row that filled the first CC block and byte 105 that
        // of the second. For "three CC rows" these are 22 and 25, and both are 0 when no CC row
        // exists.
        QCOMPARE(at(r, 104), uint8_t(blocksWithRow[2] ? 20 + blocksWithRow[2] : 0));
        QCOMPARE(at(r, 105), uint8_t(blocksWithRow[3] ? 20 + blocksWithRow[3] : 0));
    }

    // Gain is expected as signed 16.16 fixed point: value times 65536, truncated toward zero,
    // limited to the int32 range, and 0 for NaN, non-numeric text or a missing key.
    void gainBytes_data()
    {
        QTest::addColumn<QVariant>("gain");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("1") << QVariant(1) << hex("00010000");
        QTest::newRow("1 as longlong") << QVariant(qlonglong(1)) << hex("00010000");
        QTest::newRow("-0.5") << QVariant(-0.5) << hex("FFFF8000");
        QTest::newRow("3.86 truncated") << QVariant(3.86) << hex("0003DC28");
        // -3.86 times 65536 is -252968.96, which truncates to -252968, the two's complement of
        // 0x0003DC28.
        QTest::newRow("-3.86 truncated toward zero") << QVariant(-3.86) << hex("FFFC23D8");
        // -0.000001 times 65536 is about -0.066. Truncation gives 0, whereas rounding down would
        // give -1, that is FFFFFFFF.
        QTest::newRow("tiny negative is zero, not -1") << QVariant(-0.000001) << hex("00000000");
        QTest::newRow("editor maximum 999.99") << QVariant(999.99) << hex("03E7FD70");
        // -999 times 65536 is -65470464, which is 0xFC190000.
        QTest::newRow("editor minimum -999") << QVariant(-999) << hex("FC190000");
        QTest::newRow("too large clamps") << QVariant(1e12) << hex("7FFFFFFF");
        QTest::newRow("too small clamps") << QVariant(-1e12) << hex("80000000");
        QTest::newRow("infinity clamps") << QVariant(std::numeric_limits<double>::infinity()) << hex("7FFFFFFF");
        QTest::newRow("NaN is 0") << QVariant(std::nan("")) << hex("00000000");
        QTest::newRow("numeric text") << QVariant("2") << hex("00020000");
        QTest::newRow("text is 0") << QVariant("x") << hex("00000000");
        QTest::newRow("missing is 0") << QVariant() << hex("00000000");
    }
    // Row 1 gets destination Note, so its gain lands at bytes 67 to 70 of the Note block.
    void gainBytes()
    {
        QFETCH(QVariant, gain);
        QFETCH(QByteArray, expected);
        QVariantMap p = basePreset();
        p["modline1_destination"] = "Note";
        // An invalid QVariant in the data means that the key is removed, to test a missing value
        // rather than a stored null.
        if (gain.isValid())
            p["modline1_gain"] = gain;
        else
            p.remove("modline1_gain");
        QCOMPARE(record(p).mid(67, 4), expected);
    }

    // Values from files: missing, wrongly typed or out of range, each with a defined result.
    void fieldValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");  // invalid: key removed
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("expected");
        // Key 7 note 3 is at 126 + 30 + 2 = 158.
        QTest::newRow("key07_note3 -1") << "key07_note3" << QVariant(-1) << 158 << 0xFF;
        QTest::newRow("missing note is no note") << "key07_note3" << QVariant() << 158 << 0xFF;
        QTest::newRow("text note is no note") << "key07_note3" << QVariant("x") << 158 << 0xFF;
        QTest::newRow("null note is no note") << "key07_note3" << QVariant::fromValue(nullptr) << 158 << 0xFF;
        QTest::newRow("note 1000 clamps") << "key07_note3" << QVariant(1000) << 158 << 127;
        QTest::newRow("note -50 clamps to none") << "key07_note3" << QVariant(-50) << 158 << 0xFF;
        // 64.6 is rounded to the nearest whole note, not truncated, unlike the gain.
        QTest::newRow("note as double rounds") << "key07_note3" << QVariant(64.6) << 158 << 65;
        QTest::newRow("note as numeric text") << "key07_note3" << QVariant("64") << 158 << 64;
        QTest::newRow("note as list is no note") << "key07_note3" << QVariant(QVariantList{1}) << 158 << 0xFF;
        QTest::newRow("transpose -12") << "voice_a_transpose" << QVariant(-12) << 116 << 0xF4;
        // Transpose is a signed byte, so -200 is limited to -128 (0x80) and 1e9 to 127.
        QTest::newRow("transpose -200 clamps") << "voice_a_transpose" << QVariant(-200) << 116 << 0x80;
        QTest::newRow("transpose 1e9 clamps") << "voice_b_transpose" << QVariant(1e9) << 125 << 0x7F;
        QTest::newRow("channel text") << "voice_a_channel" << QVariant("x") << 113 << 0;
        // Channel is limited to 0..16, and a non-numeric value gives 0.
        QTest::newRow("channel 99 clamps") << "voice_b_channel" << QVariant(99) << 122 << 16;
        QTest::newRow("channel -3 clamps") << "voice_b_channel" << QVariant(-3) << 122 << 0;
        QTest::newRow("missing channel") << "voice_a_channel" << QVariant() << 113 << 0;
        QTest::newRow("program change -1") << "voice_b_programchange" << QVariant(-1) << 124 << 0xFF;
        QTest::newRow("program change 300 clamps") << "voice_b_programchange" << QVariant(300) << 124 << 127;
        QTest::newRow("bank -7 clamps to none") << "voice_a_bank" << QVariant(-7) << 112 << 0xFF;
        // true counts as 1 here, unlike in the settings record, where true/false are treated as no
        // number.
        QTest::newRow("bank msb as bool") << "voice_a_bank_msb" << QVariant(true) << 111 << 1;
        // Bytes 67 to 77 of the Note block hold gain, max (71), min (72), offset (73), smooth
        // (74), source A (75), source B (76) and curve (77). Offset is limited to the signed byte
        // range.
        QTest::newRow("offset 500 clamps") << "modline1_offset" << QVariant(500) << 73 << 0x7F;
        QTest::newRow("offset -999 clamps") << "modline1_offset" << QVariant(-999) << 73 << 0x80;
        QTest::newRow("offset -12") << "modline1_offset" << QVariant(-12) << 73 << 0xF4;
        QTest::newRow("max 200 clamps") << "modline1_max" << QVariant(200) << 71 << 127;
        QTest::newRow("min -4 clamps") << "modline1_min" << QVariant(-4) << 72 << 0;
        // Smooth is an unsigned byte, 0..255, unlike max and min, which are limited to 0..127.
        QTest::newRow("smooth 200 carried") << "modline1_smooth" << QVariant(200) << 74 << 200;
        QTest::newRow("smooth 5000 clamps") << "modline1_smooth" << QVariant(5000) << 74 << 255;
        // Source names are matched exactly, and a number is not taken as a code, so both give 0
        // ("Off").
        QTest::newRow("source text outside table") << "modline1_source_a" << QVariant("velocity") << 75 << 0;
        QTest::newRow("source as number") << "modline1_source_a" << QVariant(3) << 75 << 0;
        QTest::newRow("curve missing") << "modline1_table" << QVariant() << 77 << 0;
        // Only the first character of each display name is used. Empty, missing or non-Latin-1
        // text gives a space, and Latin-1 text keeps its code.
        QTest::newRow("display empty") << "preset_displayname_1" << QVariant("") << 100 << 0x20;
        QTest::newRow("display Ab") << "preset_displayname_2" << QVariant("Ab") << 101 << 0x41;
        QTest::newRow("display missing") << "preset_displayname_3" << QVariant() << 102 << 0x20;
        QTest::newRow("display Latin-1") << "preset_displayname_4" << QVariant(QString(QChar(0xC4))) << 103 << 0xC4;
        QTest::newRow("display outside Latin-1") << "preset_displayname_4" << QVariant(QString(QChar(0x20AC))) << 103 << 0x20;
        // With note mode, CV1 local and CV1 USB all at code 0, Ch 2 leaves only bit 7 of byte 106
        // set.
        QTest::newRow("cv1 usb ch Ch 2 sets bit 7") << "settings_cv1_usb_ch" << QVariant("Ch 2") << 106 << 0x80;
        // Disabled (7) sits in bits 2 to 4 of byte 107, and the 1 is basePreset's key mode "Mono"
        // in bit 0.
        QTest::newRow("cv2 local Disabled") << "settings_cv2_local" << QVariant("Disabled") << 107 << ((7 << 2) | 1);
        QTest::newRow("old key mode Single Key") << "settings_key_safety_mode" << QVariant("Single Key") << 107 << 1;
        QTest::newRow("old key mode MultiKey") << "settings_key_safety_mode" << QVariant("MultiKey") << 107 << 0;
        QTest::newRow("note mode Legato") << "settings_note_mode" << QVariant("Legato") << 106 << 1;
        // "Mono" is a key mode name, not a note mode, so it falls back to 0.
        QTest::newRow("note mode unknown") << "settings_note_mode" << QVariant("Mono") << 106 << 0;
    }
    void fieldValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, offset);
        QFETCH(int, expected);
        QVariantMap p = basePreset();
        // Destination Note puts modline row 1 at 67, where the modline offsets in the data expect
        // it.
        p["modline1_destination"] = "Note";
        // Keep the neighbouring bit fields of 106 and 107 at 0 except what the row sets.
        p["settings_cv1_local"] = "Default (Gate)";
        p["settings_cv2_local"] = "Default (Pitch)";
        // basePreset's CV2 USB "Pitch" has code 1 and would set bit 5 of byte 107. "Gate" has code
        // 0.
        p["settings_cv2_usb"] = "Gate";
        if (value.isValid())
            p[key] = value;
        else
            p.remove(key);
        QCOMPARE(int(at(record(p), offset)), expected);
    }

    // Each row names one lookup function, a text and the code it must return. Unknown texts are
    // expected to give 0.
    void valueCodes_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        const char* sources[] = {"Off", "Velocity", "Velocity (Inverted)", "Pressure", "Pressure (Inverted)", "Tilt",
                                 "Tilt (Inverted)", "KeyNum", "KeyNum (Inverted)", "Pedal", "Pedal (Inverted)"};
        for (int i = 0; i < 11; ++i)
            QTest::addRow("source %s", sources[i]) << "source" << sources[i] << i;
        const char* curves[] = {"Linear", "Sine", "Cosine", "Exponential", "Logarithmic", "DeadZone"};
        for (int i = 0; i < 6; ++i)
            QTest::addRow("curve %s", curves[i]) << "curve" << curves[i] << i;
        // Lookups are case-sensitive: "sine" is unknown and gives 0, not the code 1 of "Sine".
        QTest::newRow("curve lower case") << "curve" << "sine" << 0;
        // Both defaults share code 0. "Off" is not a CV local name and also gives 0.
        const char* cvLocal[][2] = {{"Default (Gate)", "0"}, {"Default (Pitch)", "0"}, {"Gate", "1"},
                                    {"Pitch", "2"}, {"Velocity", "3"}, {"Pressure", "4"}, {"Tilt", "5"},
                                    {"Expression Pedal", "6"}, {"Disabled", "7"}, {"Off", "0"}};
        for (auto& e : cvLocal)
            QTest::addRow("cv local %s", e[0]) << "cvLocal" << e[0] << QByteArray(e[1]).toInt();
        // One function codes both USB sources and channel names. "Bend/Mod" without spaces is
        // unknown and gives 0.
        const char* cvUsb[][2] = {{"Gate", "0"}, {"Pitch", "1"}, {"Velocity", "2"}, {"Bend / Mod", "3"},
                                  {"Ch 1", "0"}, {"Ch 2", "1"}, {"Bend/Mod", "0"}};
        for (auto& e : cvUsb)
            QTest::addRow("cv usb %s", e[0]) << "cvUsb" << e[0] << QByteArray(e[1]).toInt();
        // Mono and both spellings of single key give 1. Poly, both multi-key spellings and the
        // empty string give 0.
        const char* keyModes[][2] = {{"Mono", "1"}, {"Poly", "0"}, {"SingleKey", "1"}, {"Single Key", "1"},
                                     {"MultiKey", "0"}, {"Multi Key", "0"}, {"", "0"}};
        for (auto& e : keyModes)
            QTest::addRow("key mode '%s'", e[0]) << "keyMode" << e[0] << QByteArray(e[1]).toInt();
        const char* noteModes[] = {"Normal", "Legato", "Toggle", "Hold"};
        for (int i = 0; i < 4; ++i)
            QTest::addRow("note mode %s", noteModes[i]) << "noteMode" << noteModes[i] << i;
    }
    void valueCodes()
    {
        QFETCH(QString, table);
        QFETCH(QString, text);
        QFETCH(int, code);
        // Starting at -1 makes a misspelt table name fail the comparison, since every expected
        // code is 0 or more.
        int got = -1;
        if (table == "source")
            got = imageFormatter::modlineSourceCode(text);
        else if (table == "curve")
            got = imageFormatter::modlineTableCode(text);
        else if (table == "cvLocal")
            got = cvLocalSourceCode(text);
        else if (table == "cvUsb")
            got = cvUsbCode(text);
        else if (table == "keyMode")
            got = keyModeCode(text);
        else if (table == "noteMode")
            got = noteModeCode(text);
        QCOMPARE(got, code);
    }

    // An empty preset map (a slot without a preset) still gives a usable record: notes off, index set.
    void emptyPresetRecord()
    {
        // Every field is missing, so each byte shows the value used for a missing key.
        const QByteArray r = record(QVariantMap(), 3);
        QCOMPARE(at(r, 0), uint8_t(3));
        // 125 bytes from byte 1 cover bytes 1 to 125: all blocks, CC numbers, mode bytes and both
        // voices are zero.
        QCOMPARE(r.mid(1, 125 - 1 + 1), [] {
            QByteArray e(125, '\0');
            // Index 99 of this slice is record byte 100, since the slice starts at byte 1.
            e[99] = e[100] = e[101] = e[102] = 0x20;  // bytes 100-103: blank display
            return e;
        }());
        // All 65 note bytes from 126 on are FF, meaning no note.
        QCOMPARE(r.mid(126), QByteArray(65, char(0xFF)));
    }

    // The settings record is the sensitivity as 4 bytes of 16.16 fixed point, then bytes for
    // select sensitivity, off threshold, on threshold, pedal minimum, pedal maximum, pedal curve,
    // backlight and program-change channel, the fixed bytes 00 01, and a flag byte with MIDI
    // volume in bit 1 and velocity override in bit 2.
    void settingsRecord_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QByteArray>("expected");
        const QVariantMap factory{{"backlightBrightness", 15}, {"globalSensitivity", 3.86}, {"midiVolume", 0},
                                  {"progchgRXchannel", 9},     {"selectSensitivity", 10},   {"velocityOverride", 0},
                                  {"offThreshold", 5},         {"onThreshold", 15}};
        // Missing pedal values come out as minimum 20 (14), maximum 230 (E6) and curve 0.
        QTest::newRow("factory file after start-up fill") << factory << hex("0003DC28 0A 05 0F 14 E6 00 0F 09 00 01 00");
        // Missing values: the defaults the Settings tab and the pedal dialog show (sensitivity 1.0, hold 10,
        // full backlight), which the device gets too.
        QTest::newRow("empty map: defaults") << QVariantMap() << hex("00010000 0A 05 0F 14 E6 00 1D 09 00 01 00");
        QVariantMap m = factory;
        m["pedal_calibration_min"] = QVariant::fromValue(nullptr);
        m["pedal_calibration_max"] = QVariant::fromValue(nullptr);
        m["pedal_calibration_table"] = QVariant::fromValue(nullptr);
        // A null QVariant is treated like a missing key, so the record equals the factory one.
        QTest::newRow("null pedal values: defaults") << m << hex("0003DC28 0A 05 0F 14 E6 00 0F 09 00 01 00");
        m = factory;
        m["pedal_calibration_min"] = 3;
        m["pedal_calibration_max"] = 250;
        m["pedal_calibration_table"] = 5;
        m["progchgRXchannel"] = -1;
        m["midiVolume"] = 1;
        m["velocityOverride"] = 1;
        m["globalSensitivity"] = 0.01;
        QTest::newRow("pedal, disabled program change, both switches")
            << m << hex("0000028F 0A 05 0F 03 FA 05 0F FF 00 01 06");
        m = factory;
        m["velocityOverride"] = 1;
        QTest::newRow("velocity override alone is bit 2") << m << hex("0003DC28 0A 05 0F 14 E6 00 0F 09 00 01 04");
        m = factory;
        m["globalSensitivity"] = 1e10;
        m["selectSensitivity"] = 300;
        m["onThreshold"] = -4;
        m["offThreshold"] = "x";
        m["pedal_calibration_table"] = 9;
        m["progchgRXchannel"] = 40;
        m["backlightBrightness"] = 29.4;
        m["midiVolume"] = 7;
        // Values the controls cannot show reach the device as the controls show them: the nearest end of
        // the range, a rounded whole number, or the default for what is no number.
        QTest::newRow("out of range and wrongly typed values: the controls' values")
            << m << hex("00050000 7F 05 01 14 E6 00 1D 0F 00 01 02");
        m = factory;
        m["globalSensitivity"] = -1e10;
        m["progchgRXchannel"] = "Channel 3";
        m["pedal_calibration_max"] = 1000;
        // Sensitivity -1e10 becomes the smallest step 0.01 (0x28F), text channel keeps the default
        // 09, and pedal maximum 1000 becomes FF.
        QTest::newRow("negative sensitivity, text channel, large pedal max")
            << m << hex("0000028F 0A 05 0F 14 FF 00 0F 09 00 01 00");
        m = factory;
        m["onThreshold"] = 400;
        m["offThreshold"] = 0;
        m["globalSensitivity"] = 9.0;
        m["pedal_calibration_min"] = 150;
        m["pedal_calibration_max"] = 100;
        m["progchgRXchannel"] = -7;
        // Off threshold 0 becomes 01 and on threshold 400 becomes 0x40. Pedal minimum 150 comes
        // out as 0x64 (100), and maximum 100 as 0x9B (155).
        QTest::newRow("thresholds, sensitivity and pedal beyond their sliders")
            << m << hex("00050000 0A 01 40 64 9B 00 0F FF 00 01 00");
        m = factory;
        m["globalSensitivity"] = "loud";
        m["pedal_calibration_min"] = "20";
        m["midiVolume"] = true;
        m["velocityOverride"] = -3;
        m["selectSensitivity"] = 10.5;
        // "20" gives the default pedal minimum 20, true and -3 set no flag, and select sensitivity
        // 10.5 rounds up to 0B.
        QTest::newRow("texts and true/false are no numbers, fractions round")
            << m << hex("00010000 0B 05 0F 14 E6 00 0F 09 00 01 00");
        m = factory;
        m["globalSensitivity"] = 3.864;
        m["velocityOverride"] = 0.6;
        // 3.864 gives the same bytes as 3.86, and velocity override 0.6 rounds to 1 and sets bit
        // 2.
        QTest::newRow("sensitivity between steps: the slider's step")
            << m << hex("0003DC28 0A 05 0F 14 E6 00 0F 09 00 01 04");
    }
    void settingsRecord()
    {
        QFETCH(QVariantMap, map);
        QFETCH(QByteArray, expected);
        // Comparing spaced hex text makes a failure show which byte differs, not just that the
        // arrays differ.
        QCOMPARE(settings(map).toHex(' '), expected.toHex(' '));
    }

    // Every value the sensitivity slider stores (position x 0.01), and the same value as a file with two
    // decimals holds it, reaches the device as before: truncated 16.16 fixed point, unchanged by the reading
    // that bounds the values.
    void everySensitivityStepIsSentAsStored()
    {
        QStringList wrong;
        for (int position = 1; position <= 500; ++position) {
            // The product position * 0.01 and the parsed two-decimal text can differ in their last
            // bit, so both are checked against truncation of their own value.
            for (const double value : {position * 0.01, QString::number(position / 100.0, 'f', 2).toDouble()}) {
                const QByteArray r = settings({{"globalSensitivity", value}});
                // For example, position 386 gives 3.86 times 65536 = 252968.96, which is expected
                // as 252968 = 0x0003DC28.
                const auto expected = uint32_t(int32_t(std::trunc(value * 65536.0)));
                const auto got = uint32_t(uint8_t(r[0])) << 24 | uint32_t(uint8_t(r[1])) << 16
                                 | uint32_t(uint8_t(r[2])) << 8 | uint32_t(uint8_t(r[3]));
                if (got != expected)
                    wrong << QString("%1: %2, expected %3").arg(value, 0, 'g', 17).arg(got).arg(expected);
            }
        }
        // All mismatches are collected before failing, so one run lists every wrong step.
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    void setlistPlan()
    {
        // The marker is stored as voice A transpose, so each result shows which master preset was
        // picked.
        auto preset = [](const QString& name, int marker) {
            return QVariantMap{{"preset_name", name}, {"voice_a_transpose", marker}};
        };
        const QVariantMap master{{"Preset_000", preset("Chromatic", 0)}, {"Preset_001", preset("Bass", 1)},
                                 {"Preset_002", preset("Fifths", 2)},    {"Preset_003", preset("Bass", 3)},
                                 {"Preset_010", preset("Bass", 10)},     {"Preset_011", preset("Lead", 11)}};
        QVariantMap setlist;
        // Slots are keyed by decimal text "0" to "63". In a QVariantMap "10" sorts before "2",
        // which is why numeric order needs its own test.
        for (int s = 0; s < 64; ++s)
            setlist.insert(QString::number(s), "[EMPTY]");

        // Slot order is numeric (slot 2 before slot 10), unmatched names are skipped and the slots after
        // them move up, and of several presets with one name the highest-numbered one is taken.
        setlist["2"] = "Fifths";
        setlist["10"] = "Renamed";
        // "Bass" matches Preset_001, Preset_003 and Preset_010, and the marker 10 of the highest
        // number is expected.
        setlist["11"] = "Bass";
        setlist["30"] = "chromatic";
        setlist["63"] = "Chromatic";
        SetlistSendPlan plan = planSetlistSend(setlist, master);
        // Slots 2, 11 and 63 are renumbered "0", "1" and "2". Slots 10 and 30 are left out because
        // their names do not match.
        QCOMPARE(plan.sendMap.keys(), (QStringList{"0", "1", "2"}));
        QCOMPARE(plan.sendMap["0"].toMap()["voice_a_transpose"].toInt(), 2);
        QCOMPARE(plan.sendMap["1"].toMap()["voice_a_transpose"].toInt(), 10);
        QCOMPARE(plan.sendMap["2"].toMap()["voice_a_transpose"].toInt(), 0);
        // "chromatic" is skipped because names are matched with case, and skipped names are listed
        // in slot order.
        QCOMPARE(plan.skippedNames, (QStringList{"Renamed", "chromatic"}));

        // No slot matches: nothing to send, every name reported.
        QVariantMap none = setlist;
        // Renames the five non-empty slots. "[EMPTY]" slots are neither sent nor reported.
        for (auto it = none.begin(); it != none.end(); ++it)
            if (it.value().toString() != "[EMPTY]")
                it.value() = "Nowhere";
        plan = planSetlistSend(none, master);
        QVERIFY(plan.sendMap.isEmpty());
        // All five slots hold "Nowhere" and each is counted, so repeated names are reported once
        // per slot.
        QCOMPARE(plan.skippedNames.size(), 5);

        // Empty setlist: nothing to send, nothing skipped.
        plan = planSetlistSend(QVariantMap{{"0", "[EMPTY]"}}, master);
        QVERIFY(plan.sendMap.isEmpty());
        QVERIFY(plan.skippedNames.isEmpty());

        // The resolved map builds records numbered 0, 1, ... in slot order.
        plan = planSetlistSend(setlist, master);
        // Byte 116 of the record is voice A transpose, so 10 confirms that sendMap "1" is
        // Preset_010.
        QCOMPARE(at(record(plan.sendMap["1"].toMap(), 1), 116), uint8_t(10));
    }
};

// The tests need no GUI, so they run with a QCoreApplication.
QTEST_GUILESS_MAIN(TestImageRecords)
#include "test_imagerecords.moc"
