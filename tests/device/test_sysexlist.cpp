// The SysEx list message: checked against the worked settings example byte for byte, and otherwise
// taken apart by the independent test decoder.
#include "device/DeviceManager.h"
#include "device/DeviceRecords.h"
#include "device/SysexListEncoder.h"
#include "device/imageFormatter.h"
#include "test_sysexlist_decoder.h"

#include <QtTest>

namespace {

// Records with every byte value over the image, including 80..FF.
QByteArray patternRecords(int count)
{
    QByteArray image(count * 191, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 37 + i / 191) & 0xFF);
    return image;
}

const uint8_t* bytesOf(const QByteArray& a) { return reinterpret_cast<const uint8_t*>(a.constData()); }

// Collects what a DeviceManager emits (copied during the call, as the real receiver does).
struct Capture {
    QList<QByteArray> messages;
    void attach(DeviceManager& dm)
    {
        QObject::connect(&dm, &DeviceManager::sigSysex, &dm,
                         [this](uchar* p, int n) { messages.append(QByteArray(reinterpret_cast<char*>(p), n)); });
    }
};

const QByteArray factorySettingsRecord = hex("00 03 DC 28 0A 05 0F 14 E6 00 0F 09 00 01 00");
const QByteArray factorySettingsMessage =
    hex("F0 00 3C 11 00 14") + QByteArray(11, '\0') + hex("01") +
    hex("00 09 00 0A 3B 1B 00 10 / 02 00 00 00 00 00 13 00 / 73 0F 00 03 5C 28 0A 12 /"
        "05 0F 14 66 00 0F 09 08 / 00 01 00 00 00 55 70 00") +
    hex("F7");

}  // namespace

class TestSysexList : public QObject {
    Q_OBJECT
private slots:
    // The test decoder's CRC against the published check values, so the checks below stand on it.
    void referenceCrc()
    {
        QCOMPARE(crcOf(QByteArray("123456789")), uint16_t(0x29B1));
        QCOMPARE(crcOf(hex("80")), uint16_t(0x9E88));
        QCOMPARE(crcOf(hex("80"), false), uint16_t(0x7078));
        QCOMPARE(crcOf(hex("00 09 00 0A")), uint16_t(0xBB1B));
    }

    void factorySettingsMessageBytes()
    {
        QCOMPARE(factorySettingsMessage.size(), 59);
        const QByteArray pure = SysexList::encodeSettingsList(bytesOf(factorySettingsRecord), 15);
        QCOMPARE(pure.toHex(' '), factorySettingsMessage.toHex(' '));

        // Through the builder: the factory settings map gives the record and the same message.
        imageFormatter formatter;
        Capture cap;
        cap.attach(formatter.deviceManager);
        formatter.formatSettings({{"backlightBrightness", 15}, {"globalSensitivity", 3.86}, {"midiVolume", 0},
                                  {"progchgRXchannel", 9}, {"selectSensitivity", 10}, {"velocityOverride", 0},
                                  {"offThreshold", 5}, {"onThreshold", 15}});
        QCOMPARE(cap.messages.size(), 1);
        QCOMPARE(cap.messages[0].toHex(' '), factorySettingsMessage.toHex(' '));

        // The record's bytes DC and E6 enter the CRC sign-extended: a plain CCITT-FALSE reading fails.
        QVERIFY(decodeList(factorySettingsMessage).error.isEmpty());
        QVERIFY(!decodeList(factorySettingsMessage, false).error.isEmpty());
    }

    void presetMessages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::newRow("no records") << 0 << 43;
        QTest::newRow("one record") << 1 << 267;
        QTest::newRow("two records") << 2 << 18 + 8 * ((16 + 195 * 2 + 6) / 7) + 1;
        QTest::newRow("64 records") << 64 << 14307;
    }
    void presetMessages()
    {
        QFETCH(int, count);
        QFETCH(int, size);
        const QByteArray image = patternRecords(count);
        const QByteArray msg = SysexList::encodePresetList(bytesOf(image), count);
        QCOMPARE(msg.size(), size);
        QCOMPARE(SysexList::messageSize(count, 191), size);

        const DecodedList d = decodeList(msg);
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        QCOMPARE(d.category, 0);
        QCOMPARE(d.type, 9);
        QCOMPARE(d.commandBlock, hex("00 00 01 00 00") + QByteArray(1, char(count)));
        QCOMPARE(d.records.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(d.records[i], image.mid(i * 191, 191));
        QList<int> words(count, 0xC3);
        words.append(0);
        QCOMPARE(d.lengthWords, words);

        // Through DeviceManager, the static buffer carries the same message.
        DeviceManager dm;
        Capture cap;
        cap.attach(dm);
        dm.slot_sendPresets(reinterpret_cast<uchar*>(const_cast<char*>(image.constData())), count);
        QCOMPARE(cap.messages.size(), 1);
        QCOMPARE(cap.messages[0], msg);
    }

    // A one-record message in full: a record full of 80+ bytes changes the block CRC from CCITT-FALSE.
    void signExtendedRecordCrc()
    {
        QByteArray record(191, char(0xFF));
        record[0] = 0;
        const QByteArray msg = SysexList::encodePresetList(bytesOf(record), 1);
        const DecodedList d = decodeList(msg);
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        QCOMPARE(d.records.value(0), record);
        QVERIFY(decodeList(msg, false).error.startsWith("block CRC"));
    }

    void settingsAfterPresets()
    {
        DeviceManager dm;
        Capture cap;
        cap.attach(dm);
        const QByteArray image = patternRecords(3);
        dm.slot_sendPresets(reinterpret_cast<uchar*>(const_cast<char*>(image.constData())), 3);
        QByteArray record = factorySettingsRecord;
        dm.slot_sendSettings(reinterpret_cast<uchar*>(record.data()));
        QCOMPARE(cap.messages.size(), 2);
        QCOMPARE(cap.messages[1].toHex(' '), factorySettingsMessage.toHex(' '));
        const DecodedList d = decodeList(cap.messages[1]);
        QCOMPARE(d.commandBlock, hex("00 02 00 00 00 00"));
        QCOMPARE(d.lengthWords, (QList<int>{0x13, 0}));
    }

    // Counts the device cannot take, and a missing image, send nothing at all.
    void refusedLists_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("nullImage");
        QTest::newRow("65 records") << 65 << false;
        QTest::newRow("negative count") << -1 << false;
        QTest::newRow("null image") << 2 << true;
    }
    void refusedLists()
    {
        QFETCH(int, count);
        QFETCH(bool, nullImage);
        const QByteArray image = patternRecords(qMax(count, 0));
        const uint8_t* p = nullImage ? nullptr : bytesOf(image);
        QVERIFY(SysexList::encodePresetList(p, count).isEmpty());
        DeviceManager dm;
        Capture cap;
        cap.attach(dm);
        dm.slot_sendPresets(const_cast<uchar*>(p), count);
        QVERIFY(cap.messages.isEmpty());
        QVERIFY(SysexList::encodeSettingsList(nullptr, 15).isEmpty());
    }

    // The builder end to end: preset maps in, one message out, records as the layout says.
    void formatImageSendsRecords()
    {
        imageFormatter formatter;
        Capture cap;
        cap.attach(formatter.deviceManager);
        const QVariantMap first{{"preset_name", "One"},        {"voice_a_transpose", -12}, {"voice_b_channel", 2},
                                {"key01_note1", 60},           {"key01_note2", -1},        {"modline1_destination", "Note"},
                                {"modline1_gain", -0.5},       {"preset_displayname_1", "Ab"}};
        // Slot "1" is missing from the map: its record is built from defaults (no notes).
        formatter.formatImage({{"0", first}, {"2", QVariantMap{{"key13_note5", 127}}}});
        QCOMPARE(formatter.numScenes, 2);
        QCOMPARE(int(formatter.presetImage.size()), 2 * 191);
        QCOMPARE(cap.messages.size(), 1);
        const DecodedList d = decodeList(cap.messages[0]);
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        QCOMPARE(d.commandBlock, hex("00 00 01 00 00 02"));
        QCOMPARE(d.records.size(), 2);
        const QByteArray r0 = d.records[0], r1 = d.records[1];
        QCOMPARE(uint8_t(r0[0]), uint8_t(0));
        QCOMPARE(uint8_t(r1[0]), uint8_t(1));
        QCOMPARE(uint8_t(r0[116]), uint8_t(0xF4));
        QCOMPARE(uint8_t(r0[122]), uint8_t(2));
        QCOMPARE(r0.mid(67, 4), hex("FF FF 80 00"));
        QCOMPARE(uint8_t(r0[100]), uint8_t(0x41));
        QCOMPARE(uint8_t(r0[126]), uint8_t(60));
        QCOMPARE(uint8_t(r0[127]), uint8_t(0xFF));
        QCOMPARE(r1.mid(126), QByteArray(65, char(0xFF)));

        // A second build replaces the image; an empty setlist map still sends a zero-record message.
        formatter.formatImage(QVariantMap());
        QCOMPARE(formatter.numScenes, 0);
        QVERIFY(formatter.presetImage.empty());
        QCOMPARE(cap.messages.size(), 2);
        QCOMPARE(cap.messages[1].size(), 43);
        QCOMPARE(decodeList(cap.messages[1]).commandBlock, hex("00 00 01 00 00 00"));
    }

    void clearModlineBlocks()
    {
        imageFormatter formatter;
        QVariantMap p{{"modline1_destination", "Note"}, {"modline2_destination", "CC"}, {"modline2_cc_number", 9},
                      {"modline2_gain", 1}, {"key01_note1", 60}, {"voice_a_channel", 3}};
        formatter.formatImage({{"0", p}, {"1", p}});
        formatter.clearModlineBlocks(1);
        formatter.clearModlineBlocks(2);   // past the image: ignored
        formatter.clearModlineBlocks(-1);
        const uint8_t* r0 = formatter.presetImage.data();
        const uint8_t* r1 = r0 + 191;
        QCOMPARE(r0[104], uint8_t(9));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(r1 + 1), 105), QByteArray(99, '\0') + QByteArray("    ") + QByteArray(2, '\0'));
        QCOMPARE(r1[113], uint8_t(3));
        QCOMPARE(r1[126], uint8_t(60));
    }
};

QTEST_GUILESS_MAIN(TestSysexList)
#include "test_sysexlist.moc"
