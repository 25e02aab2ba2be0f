// Conversion of the version-1.0 editor's presets: the walk that finds them, the key-by-key conversion,
// the choice of today's six modlines, the names of imported presets and the progress text.
#include "V1Files.h"

#include "presets/PresetMap.h"
#include "presets/V1PresetConversion.h"

#include <QtTest>

using namespace v1presets;
using v1files::leaf;

namespace {

// Every conversion in these tests starts from the current default preset, so any key that version
// 1.0 does not set keeps that default; tests that don't check the notes pass none.
QVariantMap convert(const QVariantMap& v1, QStringList* notes = nullptr)
{
    return convertPreset(v1, presetmap::defaultPreset(), notes);
}

// Sets (or, with an invalid value, removes) an entry of the preset's "Destinations::".
void setDestination(QVariantMap& v1, const QString& key, const QVariant& value)
{
    // toMap() returns a copy, so the edited map must be written back into the preset at the end,
    // or the change is lost.
    QVariantMap d = v1.value("Destinations::").toMap();
    if (value.isValid())
        d.insert(key, value);
    else
        d.remove(key);
    v1.insert("Destinations::", d);
}

} // namespace

// Data-driven slots use the Qt Test pattern: the _data function adds one row per case, and the
// slot with the same name reads the row's columns with QFETCH.
class TestV1PresetConversion : public QObject {
    Q_OBJECT
private slots:
    // Builds one preset that sets a value in each part the converter reads, then checks a sample
    // of the result key by key.
    void convertsEveryPartOfAPreset()
    {
        QVariantMap v1 = v1files::preset();
        // Judging by the modline1 values expected below, the arguments are source A, source B,
        // table, gain, offset, min and max: "-Pressure" becomes "Pressure (Inverted)", and "4
        // Exponential" loses its number to become "Exponential".
        setDestination(v1, "Velocity_Modline::", v1files::modline("-Pressure", "+Tilt", "4 Exponential", 1.5, 3, 10, 100));
        setDestination(v1, "Bend_Modline::", v1files::modline("Off", "+KeyNum", "6 DeadZone"));
        QVariantMap voiceA = v1["Voice_Settings_A::"].toMap();
        // leaf() gives these values the one-element array form that the converter reads element
        // zero from; the bank lands in both voice_a_bank and voice_a_bank_msb.
        voiceA.insert("Bank", leaf(4));
        voiceA.insert("Channel", leaf(9));
        voiceA.insert("Program_Change", leaf(17));
        voiceA.insert("Enable_Program_Change", leaf(true));
        voiceA.insert("Transpose", leaf(-12));
        v1.insert("Voice_Settings_A::", voiceA);

        const QVariantMap p = convert(v1);
        // The result has exactly the default preset's keys, so conversion neither adds nor drops a
        // key; the loop below checks values only for the keys it lists.
        QCOMPARE(p.keys(), presetmap::defaultPreset().keys());
        const QVariantMap expected{
            {"preset_displayname_1", "L"}, {"preset_displayname_2", "E"}, {"preset_displayname_3", "A"},
            {"preset_displayname_4", "D"}, {"settings_key_safety_mode", "Mono"}, {"settings_note_mode", "Legato"},
            {"key01_note1", 41}, {"key07_note1", 47}, {"key13_note1", 53}, {"key13_note5", -1},
            {"voice_a_bank", 4}, {"voice_a_bank_msb", 4}, {"voice_a_channel", 9}, {"voice_a_programchange", 17},
            {"voice_a_transpose", -12}, {"voice_b_channel", 2}, {"voice_b_programchange", -1},
            {"modline1_destination", "Note"}, {"modline1_source_a", "Pressure (Inverted)"},
            {"modline1_source_b", "Tilt"}, {"modline1_table", "Exponential"}, {"modline1_gain", 1.5},
            {"modline1_offset", 3}, {"modline1_min", 10}, {"modline1_max", 100}, {"modline1_cc_number", -1},
            {"modline1_smooth", 0},
            {"modline2_destination", "Bend"}, {"modline2_source_a", "Off"}, {"modline2_source_b", "KeyNum"},
            {"modline2_table", "DeadZone"},
            // Defaults: what version 1.0 has no counterpart for.
            {"presetVersion", 1}, {"preset_name", "DefaultPreset"}, {"settings_cv1_local", "Default (Gate)"},
            {"settings_cv1_usb", "Gate"}, {"settings_cv1_usb_ch", "Ch 1"}, {"settings_cv2_local", "Default (Pitch)"},
            {"settings_cv2_usb", "Pitch"}, {"settings_cv2_usb_ch", "Ch 1"}};
        // The failure message names the key and the value actually produced, so a failing row
        // shows which field went wrong.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(p.value(it.key()) == it.value(), qPrintable(it.key() + " = " + p.value(it.key()).toString()));
    }

    // Which version-1.0 modline lands on which of today's six, by the CC-type modlines that are active.
    void chooseTodaysSixModlines_data()
    {
        // Each row lists the version-1.0 modlines that are given a source; the Velocity modline
        // always becomes modline 1 as "Note" and the Bend modline modline 2.
        QTest::addColumn<QStringList>("active");
        QTest::addColumn<QStringList>("destinations");  // modlines 1 to 6
        QTest::addColumn<QVariantList>("controllers");  // modlines 3 and 4
        // With no CC-type modline active, modlines 3 and 4 keep the controller numbers given in
        // this row, and every later slot is "Off".
        QTest::newRow("none, aftertouch off")
            << QStringList{} << QStringList{"Note", "Bend", "Off", "Off", "Off", "Off"} << QVariantList{20, 21};
        QTest::newRow("none, both aftertouch")
            << QStringList{"AftTch_Modline::", "PlyAftTch_Modline::"}
            << QStringList{"Note", "Bend", "Channel Pressure", "Poly Aftertouch", "Off", "Off"} << QVariantList{20, 21};
        // CC-type modlines fill slots from 3 on, and the aftertouch ones follow them: here Volume
        // takes slot 3 with controller 7, so channel and poly aftertouch shift to slots 4 and 5.
        QTest::newRow("volume only")
            << QStringList{"Volume_Modline::", "AftTch_Modline::", "PlyAftTch_Modline::"}
            << QStringList{"Note", "Bend", "CC", "Channel Pressure", "Poly Aftertouch", "Off"} << QVariantList{7, 21};
        QTest::newRow("volume only, aftertouch off")
            << QStringList{"Volume_Modline::"} << QStringList{"Note", "Bend", "CC", "Off", "Off", "Off"}
            << QVariantList{7, 21};
        QTest::newRow("CC2 and pan")
            << QStringList{"CC2_Modline::", "Pan_Modline::"} << QStringList{"Note", "Bend", "CC", "CC", "Off", "Off"}
            << QVariantList{11, 10};
        // Two CC-type modlines fill slots 3 and 4, so the crossfade has no slot left; channel
        // aftertouch is inactive, which leaves slot 5 "Off", and poly aftertouch lands in slot 6.
        QTest::newRow("CC1, volume and crossfade: crossfade dropped")
            << QStringList{"CC1_Modline::", "Volume_Modline::", "XFade_Modline::", "PlyAftTch_Modline::"}
            << QStringList{"Note", "Bend", "CC", "CC", "Off", "Poly Aftertouch"} << QVariantList{1, 7};
        QTest::newRow("crossfade alone takes the volume controller")
            << QStringList{"XFade_Modline::"} << QStringList{"Note", "Bend", "CC", "Off", "Off", "Off"} << QVariantList{7, 21};
    }
    void chooseTodaysSixModlines()
    {
        QFETCH(QStringList, active);
        QFETCH(QStringList, destinations);
        QFETCH(QVariantList, controllers);
        QVariantMap v1 = v1files::preset();
        // An active Bend modline keeps slot 2 busy, so every row exercises only the choice among
        // slots 3 to 6.
        setDestination(v1, "Bend_Modline::", v1files::modline("+Pedal"));
        for (const QString& m : active)
            setDestination(v1, m, v1files::modline("Off", "+Pressure"));
        const QVariantMap p = convert(v1);
        QStringList got;
        for (int row = 1; row <= 6; ++row)
            got << p.value(presetmap::modlineKey(row, "destination")).toString();
        QCOMPARE(got, destinations);
        QVERIFY(p.value("modline3_cc_number") == controllers[0]);
        QVERIFY(p.value("modline4_cc_number") == controllers[1]);
        // An inactive modline gets "Off" and keeps its other defaults; a used one takes its sources.
        for (int row = 3; row <= 6; ++row) {
            const QString sourceB = p.value(presetmap::modlineKey(row, "source_b")).toString();
            // got is indexed from 0 while rows count from 1, hence row - 1.
            QCOMPARE(sourceB, got[row - 1] == "Off" ? QString("Off") : QString("Pressure"));
        }
        // No row places a controller in slot 6, so its CC number stays 0 in every case.
        QCOMPARE(p.value("modline6_cc_number"), QVariant(0));
    }

    // Velocity with both sources "Off" becomes destination "Off", and its gain, offset, min and
    // max of 9 are not copied; every other modline1 field equals the default.
    void velocityModlineOffKeepsItsDefaultsButTheDestination()
    {
        QVariantMap v1 = v1files::preset();
        setDestination(v1, "Velocity_Modline::", v1files::modline("Off", "Off", "3 Cos", 9, 9, 9, 9));
        const QVariantMap p = convert(v1);
        QCOMPARE(p.value("modline1_destination"), QVariant("Off"));
        for (const QString& field : presetmap::modlineFields()) {
            if (field != "destination")
                QCOMPARE(p.value(presetmap::modlineKey(1, field)), presetmap::defaultPreset().value(presetmap::modlineKey(1, field)));
        }
    }

    void keyModeAndProgramChange_data()
    {
        QTest::addColumn<QVariant>("footMode");
        QTest::addColumn<QVariant>("enable");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("programChange");
        // Program change stays at the fixture's value (5 in these rows) unless
        // Enable_Program_Change is false or 0, which turns it into -1.
        QTest::newRow("single key, enabled") << QVariant("Single Key") << QVariant(true) << "Mono" << 5;
        // Spelling without the blank is accepted too; the text match is case-sensitive, as the
        // "single key" row shows by falling to "Poly".
        QTest::newRow("one word, disabled") << QVariant("SingleKey") << QVariant(false) << "Mono" << -1;
        QTest::newRow("multi key") << QVariant("Multi Key") << QVariant(true) << "Poly" << 5;
        QTest::newRow("other case is another text") << QVariant("single key") << QVariant(true) << "Poly" << 5;
        // "NULL" reads as no value, so the key safety mode keeps its default "Mono".
        QTest::newRow("no mode given, disabled as 0") << QVariant("NULL") << QVariant(0) << "Mono" << -1;
        // A missing enable flag counts as enabled, so the program change is kept.
        QTest::newRow("enable not given") << QVariant("Single Key") << QVariant() << "Mono" << 5;
    }
    void keyModeAndProgramChange()
    {
        QFETCH(QVariant, footMode);
        QFETCH(QVariant, enable);
        QFETCH(QString, mode);
        QFETCH(int, programChange);
        QVariantMap v1 = v1files::preset();
        v1.insert("Foot_Mode", leaf(footMode));
        QVariantMap voiceB = v1["Voice_Settings_B::"].toMap();
        if (enable.isValid())
            voiceB.insert("Enable_Program_Change", leaf(enable));
        else
            voiceB.remove("Enable_Program_Change");
        v1.insert("Voice_Settings_B::", voiceB);
        const QVariantMap p = convert(v1);
        QCOMPARE(p.value("settings_key_safety_mode").toString(), mode);
        QCOMPARE(p.value("voice_b_programchange").toInt(), programChange);
    }

    // Missing levels, empty arrays, "NULL", null, wrong shapes and unknown texts leave the default in place.
    void damagedPresetsKeepDefaults()
    {
        const QVariantMap defaults = presetmap::defaultPreset();
        QVariantMap v1 = v1files::preset();
        v1.insert("Alphanum_Display::", QVariantList{1, 2});                   // not an object
        v1.insert("Note_Mode", QVariantList{});                               // empty array
        // Both the "NULL" text and a JSON null inside the array count as absent, so key 3's notes
        // stay at their defaults.
        v1.insert("Key_3::", QVariantMap{{"Note_1", leaf("NULL")}, {"Note_2", QVariantList{QVariant::fromValue(nullptr)}}});
        v1.remove("Key_4::");                                                 // missing level
        v1.insert("Key_5::", QVariantMap{{"Note_1", 61}});                    // a value, not an array
        v1.remove("Voice_Settings_B::");
        // Neither "+Sideways" nor "7 Zigzag" is in the name tables; each unknown text adds one
        // note, giving the two notes checked below.
        setDestination(v1, "Velocity_Modline::", v1files::modline("+Sideways", "Off", "7 Zigzag"));
        // CC1 is active but CtlNum1 is removed below, so modline 3 still becomes "CC" while its CC
        // number keeps the default.
        setDestination(v1, "CC1_Modline::", v1files::modline("+Tilt"));
        setDestination(v1, "CtlNum1", QVariant());
        QStringList notes;
        const QVariantMap p = convert(v1, &notes);
        QCOMPARE(p.keys(), defaults.keys());
        for (const char* k : {"preset_displayname_1", "preset_displayname_4", "settings_note_mode", "key03_note1",
                              "key03_note2", "key04_note1", "key05_note1", "voice_b_channel", "voice_b_programchange",
                              "modline1_source_a", "modline1_table", "modline3_cc_number"})
            QVERIFY2(p.value(k) == defaults.value(k), k);
        // No damage may leave an invalid or null value in the output.
        for (auto it = p.cbegin(); it != p.cend(); ++it)
            QVERIFY2(it.value().isValid() && !it.value().isNull(), qPrintable(it.key()));
        QCOMPARE(p.value("modline3_destination"), QVariant("CC"));
        QCOMPARE(notes.size(), 2);
        QVERIFY(notes.join('\n').contains("+Sideways"));
        QVERIFY(notes.join('\n').contains("7 Zigzag"));

        // Nothing of the file at all: the defaults, with the velocity modline counted as off.
        const QVariantMap empty = convert(QVariantMap());
        QVariantMap expected = defaults;
        expected.insert("modline1_destination", "Off");
        QCOMPARE(empty, expected);
    }

    // Records sit exactly three map levels below the top and need a map under "data"; C and A/y
    // are not maps, and D (too deep) and E (too shallow) give nothing.
    void walkFindsRecordsThreeLevelsDownInKeyOrder()
    {
        QVariantMap data = v1files::preset();
        QVariantMap file{
            {"B", QVariantMap{{"x", QVariantMap{{"2", QVariantMap{{"name", leaf("B2")}, {"data", data}}},
                                                {"1", QVariantMap{{"name", leaf("B1")}, {"data", data}}}}}}},
            {"A", QVariantMap{{"x", QVariantMap{{"1", QVariantMap{{"name", leaf("A1")}, {"data", data}}},
                                                {"no data", QVariantMap{{"name", leaf("skip")}}},
                                                {"bad data", QVariantMap{{"name", leaf("bad")}, {"data", leaf(1)}}},
                                                {"no name", QVariantMap{{"data", data}}},
                                                {"empty name", QVariantMap{{"name", QVariantList{}}, {"data", data}}}}},
                              {"y", "not an object"}}},
            {"C", QVariantList{1, 2}},
            {"D", QVariantMap{{"too", QVariantMap{{"deep", QVariantMap{{"r", QVariantMap{{"name", leaf("deep")}, {"data", data}}}}}}}}},
            {"E", QVariantMap{{"shallow", QVariantMap{{"name", leaf("shallow")}, {"data", data}}}}},
        };
        // Starting at -1 proves that findRecords writes the count; of the two entries without a
        // usable "data" map, one counts as skipped.
        int skipped = -1;
        const QList<Record> records = findRecords(file, &skipped);
        QStringList names;
        for (const Record& r : records)
            names << (r.name.isValid() ? r.name.toString() : "<none>");
        QCOMPARE(names, QStringList({"A1", "<none>", "<none>", "B1", "B2"}));
        QCOMPARE(skipped, 1);
        QCOMPARE(records.first().data, data);
        QVERIFY(findRecords(QVariantMap()).isEmpty());
    }

    void leafReadsElementZeroOnly_data()
    {
        QTest::addColumn<QVariant>("entry");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("array") << QVariant(QVariantList{5, 6}) << QVariant(5);
        QTest::newRow("empty array") << QVariant(QVariantList{}) << QVariant();
        QTest::newRow("NULL") << QVariant(QVariantList{"NULL"}) << QVariant();
        QTest::newRow("null") << QVariant(QVariantList{QVariant::fromValue(nullptr)}) << QVariant();
        QTest::newRow("not an array") << QVariant(5) << QVariant();
        QTest::newRow("missing") << QVariant() << QVariant();
        QTest::newRow("text") << QVariant(QVariantList{"null"}) << QVariant("null");
    }
    void leafReadsElementZeroOnly()
    {
        QFETCH(QVariant, entry);
        QFETCH(QVariant, value);
        QVariantMap object;
        // The "missing" row leaves the key out entirely instead of storing an invalid value.
        if (entry.isValid())
            object.insert("k", entry);
        QCOMPARE(leaf(object, "k"), value);
    }

    void namesOfImportedPresets_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("imported");
        QTest::addColumn<QStringList>("names");
        // A name is kept when no existing name shares its stem; the third "A" meets one "A"
        // already there and becomes "A V1.0 1".
        QTest::newRow("new names, one repeated") << QStringList{"X"} << QStringList{"A", "B", "A"}
                                                 << QStringList{"A", "B", "A V1.0 1"};
        QTest::newRow("the same file again")
            << QStringList{"A", "B", "A V1.0 1"} << QStringList{"A", "B", "A"}
            << QStringList{"A V1.0 2", "B V1.0 1", "A V1.0 3"};
        QTest::newRow("numbered name counts toward its stem")
            << QStringList{"Lead V1.0 12"} << QStringList{"Lead", "Lead V1.0 12"}
            << QStringList{"Lead V1.0 1", "Lead V1.0 2"};
        // The rows fit this rule: the number is the count of names sharing the stem, and the next
        // free number is used if that one is taken. Here two names share "Pad", "Pad V1.0 2"
        // exists, so 3 is used.
        QTest::newRow("count taken, next free number")
            << QStringList{"Pad", "Pad V1.0 2"} << QStringList{"Pad"} << QStringList{"Pad V1.0 3"};
        // Only one to three digits form a suffix, so "Lead V1.0 1234" is its own stem and plain
        // "Lead" stays free.
        QTest::newRow("four digits are no suffix")
            << QStringList{"Lead V1.0 1234"} << QStringList{"Lead V1.0 1234", "Lead"}
            << QStringList{"Lead V1.0 1234 V1.0 1", "Lead"};
        QTest::newRow("case matters") << QStringList{"lead"} << QStringList{"Lead"} << QStringList{"Lead"};
        // The "%1 %2" in the name is copied as literal text, not filled in as placeholders.
        QTest::newRow("placeholders in names stay text")
            << QStringList{"50%1 %2"} << QStringList{"50%1 %2"} << QStringList{"50%1 %2 V1.0 1"};
    }
    void namesOfImportedPresets()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, imported);
        QFETCH(QStringList, names);
        QStringList got;
        for (const QString& name : imported) {
            got << importedName(name, existing);
            // Each result joins the existing names, so later imports in the same batch count it.
            existing << got.last();
        }
        QCOMPARE(got, names);
    }

    void suffixCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cut");
        QTest::newRow("one digit") << "A V1.0 1" << "A";
        QTest::newRow("three digits") << "A V1.0 123" << "A";
        QTest::newRow("no suffix") << "A" << "A";
        // When the whole text is the suffix, nothing remains after the cut.
        QTest::newRow("suffix alone is too short") << " V1.0 1" << "";
        QTest::newRow("no blank where a number would start") << "A V1.0 Bandmorexyz" << "A V1.0 Bandmorexyz";
        QTest::newRow("only the positions count") << "A V1.0 B and more" << "A V1.0 B";
    }
    void suffixCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, cut);
        QCOMPARE(v1presets::suffixCut(text), cut);
    }

    void progressTextEscapesTheName()
    {
        // The name sits inside the HTML centre tags; an empty name switches to the plural text
        // without quotes.
        QCOMPARE(progressText("Lead"), QString("<center>Importing Preset 'Lead' Please Wait...</center>"));
        QCOMPARE(progressText(""), QString("<center>Importing Presets Please Wait...</center>"));
        // HTML special characters in the name are escaped, so a preset name cannot add markup to
        // the progress text.
        QCOMPARE(progressText("<b>A&B</b>"),
                 QString("<center>Importing Preset '&lt;b&gt;A&amp;B&lt;/b&gt;' Please Wait...</center>"));
    }

    void nameTables()
    {
        // A "-" prefix adds "(Inverted)" and a "+" prefix is dropped; a name without a prefix, or
        // a curve without its leading number, gives an empty string.
        QCOMPARE(sourceName("-KeyNum"), QString("KeyNum (Inverted)"));
        QCOMPARE(sourceName("+Pedal"), QString("Pedal"));
        QCOMPARE(sourceName("Velocity"), QString());
        QCOMPARE(curveName("2 Sin"), QString("Sine"));
        QCOMPARE(curveName("Linear"), QString());
    }
};

// A GUI-less application is enough, because these tests create no widgets.
QTEST_GUILESS_MAIN(TestV1PresetConversion)
#include "test_v1presetconversion.moc"
