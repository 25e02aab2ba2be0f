// The preset key set, its defaults and the numbered library keys.
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

class TestPresetMap : public QObject {
    Q_OBJECT
private slots:
    // Numbers 0 to 999 map to Preset_ plus three padded digits, and any number outside that range
    // maps to an empty string.
    void presetKeys_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("key");
        QTest::newRow("0") << 0 << "Preset_000";
        QTest::newRow("9") << 9 << "Preset_009";
        QTest::newRow("10") << 10 << "Preset_010";
        QTest::newRow("99") << 99 << "Preset_099";
        QTest::newRow("100") << 100 << "Preset_100";
        QTest::newRow("999") << 999 << "Preset_999";
        QTest::newRow("1000 has no key") << 1000 << "";
        QTest::newRow("-1 has no key") << -1 << "";
        QTest::newRow("far negative") << -123 << "";
    }
    void presetKeys()
    {
        QFETCH(int, number);
        QFETCH(QString, key);
        // Both constructor arguments are null; the test only calls the key and default-map
        // methods.
        PresetInterface presets(nullptr, nullptr);
        QCOMPARE(presets.slotGetPresetStringFromInt(number), key);
        // Only numbers that have a key are checked for the round trip back through
        // presetNumberFromKey.
        if (!key.isEmpty())
            QCOMPARE(presetmap::presetNumberFromKey(key), number);
    }

    // After the exact, case-sensitive prefix Preset_, any number of digits is read as the number,
    // with leading zeros ignored. Anything else gives -1.
    void keyNumbers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("number");
        QTest::newRow("unpadded") << "Preset_7" << 7;
        QTest::newRow("four digits") << "Preset_0012" << 12;
        QTest::newRow("no digits") << "Preset_" << -1;
        QTest::newRow("letters") << "Preset_01a" << -1;
        QTest::newRow("other prefix") << "MyPreset_001" << -1;
        QTest::newRow("lower case") << "preset_001" << -1;
    }
    void keyNumbers()
    {
        QFETCH(QString, key);
        QFETCH(int, number);
        QCOMPARE(presetmap::presetNumberFromKey(key), number);
    }

    void defaultKeySet()
    {
        const QVariantMap d = presetmap::defaultPreset();
        // 149 keys split as 24 top-level keys, 60 modline keys (6 rows of 10 fields) and 65 note
        // keys (13 keys of 5 notes each).
        QCOMPARE(d.size(), 149);
        const QStringList top{"presetVersion", "preset_name", "preset_displayname_1", "preset_displayname_2",
                              "preset_displayname_3", "preset_displayname_4", "settings_key_safety_mode",
                              "settings_note_mode", "settings_cv1_local", "settings_cv1_usb", "settings_cv1_usb_ch",
                              "settings_cv2_local", "settings_cv2_usb", "settings_cv2_usb_ch", "voice_a_bank",
                              "voice_a_bank_msb", "voice_a_channel", "voice_a_programchange", "voice_a_transpose",
                              "voice_b_bank", "voice_b_bank_msb", "voice_b_channel", "voice_b_programchange",
                              "voice_b_transpose"};
        for (const QString& k : top)
            QVERIFY2(d.contains(k), qPrintable(k));
        const QRegularExpression modline("^modline[1-6]_(cc_number|destination|gain|max|min|offset|smooth|"
                                         "source_a|source_b|table)$");
        // Key numbers run from 01 to 13, always two digits, and note numbers from 1 to 5.
        const QRegularExpression note("^key(0[1-9]|1[0-3])_note[1-5]$");
        int modlines = 0, notes = 0;
        // Every key must match exactly one group. A key outside all three groups fails with its
        // name shown.
        for (auto it = d.cbegin(); it != d.cend(); ++it) {
            if (modline.match(it.key()).hasMatch())
                ++modlines;
            else if (note.match(it.key()).hasMatch())
                ++notes;
            else
                QVERIFY2(top.contains(it.key()), qPrintable(it.key()));
        }
        // These counts, together with the total of 149 above, rule out both missing and extra
        // keys.
        QCOMPARE(modlines, 60);
        QCOMPARE(notes, 65);
    }

    void defaultValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("version") << "presetVersion" << QVariant(1);
        QTest::newRow("name") << "preset_name" << QVariant("DefaultPreset");
        QTest::newRow("display 1") << "preset_displayname_1" << QVariant("D");
        QTest::newRow("display 4") << "preset_displayname_4" << QVariant("T");
        QTest::newRow("cv1 local") << "settings_cv1_local" << QVariant("Default (Gate)");
        QTest::newRow("cv2 local") << "settings_cv2_local" << QVariant("Default (Pitch)");
        QTest::newRow("cv2 usb") << "settings_cv2_usb" << QVariant("Pitch");
        QTest::newRow("cv1 usb ch") << "settings_cv1_usb_ch" << QVariant("Ch 1");
        QTest::newRow("voice a channel") << "voice_a_channel" << QVariant(1);
        QTest::newRow("voice b channel is 2") << "voice_b_channel" << QVariant(2);
        QTest::newRow("voice b bank msb") << "voice_b_bank_msb" << QVariant(-1);
        QTest::newRow("voice a transpose") << "voice_a_transpose" << QVariant(0);
        QTest::newRow("cc row 1") << "modline1_cc_number" << QVariant(-1);
        QTest::newRow("cc row 2") << "modline2_cc_number" << QVariant(-1);
        QTest::newRow("cc row 3") << "modline3_cc_number" << QVariant(20);
        QTest::newRow("cc row 4") << "modline4_cc_number" << QVariant(21);
        QTest::newRow("cc row 5") << "modline5_cc_number" << QVariant(0);
        QTest::newRow("cc row 6") << "modline6_cc_number" << QVariant(0);
        QTest::newRow("row 1 destination") << "modline1_destination" << QVariant("Note");
        QTest::newRow("row 2 destination") << "modline2_destination" << QVariant("Off");
        QTest::newRow("row 1 source a") << "modline1_source_a" << QVariant("Velocity");
        QTest::newRow("row 6 source a") << "modline6_source_a" << QVariant("Off");
        QTest::newRow("row 1 source b") << "modline1_source_b" << QVariant("Off");
        QTest::newRow("row 4 max") << "modline4_max" << QVariant(127);
        QTest::newRow("row 5 table") << "modline5_table" << QVariant("Linear");
        QTest::newRow("key 1 note 1") << "key01_note1" << QVariant(60);
        QTest::newRow("key 12 note 1") << "key12_note1" << QVariant(71);
        QTest::newRow("key 13 note 1 is 60") << "key13_note1" << QVariant(60);
        QTest::newRow("key 7 note 5") << "key07_note5" << QVariant(-1);
    }
    void defaultValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        const QVariant actual = presetmap::defaultPreset().value(key);
        // QVariant equality can treat values of different numeric types as equal, so the type is
        // compared on its own first.
        QCOMPARE(actual.typeId(), value.typeId());
        QCOMPARE(actual, value);
    }

    // Serialises the defaults through Qt's JSON writer and checks that each row's gain appears as
    // a bare 1, and that no fraction or exponent form appears anywhere.
    void defaultPresetJsonHasWholeNumbers()
    {
        const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(presetmap::defaultPreset())).toJson();
        for (int row = 1; row <= 6; ++row)
            QVERIFY(json.contains(QStringLiteral("\"modline%1_gain\": 1,").arg(row).toUtf8()));
        QVERIFY(!json.contains(".0"));
        QVERIFY(!json.contains("e+"));
    }

    // The rebuild must restore every default key and value, including ones that were changed or
    // removed, while leaving keys outside the default set alone: 149 defaults plus "extra" gives
    // 150.
    void constructDefaultMapReplacesDefaultsAndKeepsOtherKeys()
    {
        PresetInterface presets(nullptr, nullptr);
        QCOMPARE(presets.defaultPresetMap.size(), 149);
        presets.defaultPresetMap["voice_b_channel"] = 9;
        presets.defaultPresetMap.remove("key13_note1");
        presets.defaultPresetMap["extra"] = "kept";
        presets.slotConstructDefaultMap();
        QCOMPARE(presets.defaultPresetMap.value("voice_b_channel"), QVariant(2));
        QCOMPARE(presets.defaultPresetMap.value("key13_note1"), QVariant(60));
        QCOMPARE(presets.defaultPresetMap.value("extra"), QVariant("kept"));
        QCOMPARE(presets.defaultPresetMap.size(), 150);
    }
};

QTEST_MAIN(TestPresetMap)
#include "test_presetmap.moc"
