// The MIDI tab's rules as plain functions: destination menus, the sources chosen with a destination,
// voice B's coupling, the visible rows and how preset values are read into the boxes.
#include <QtTest>

#include <limits>

#include "editor/MidiTabRules.h"
#include "presets/PresetMap.h"

using miditab::SourcePair;

// Exercises the miditab free functions with no widgets at all, which is why the file ends with
// QTEST_APPLESS_MAIN.
class TestMidiTabRules : public QObject {
    Q_OBJECT

private slots:
    void destinationMenu_data()
    {
        QTest::addColumn<QStringList>("rows"); // destinations of rows 2 to 6
        // modNum counts from 1 over the rows list, so 1 means row 2 and 5 means row 6.
        QTest::addColumn<int>("modNum");
        QTest::addColumn<QStringList>("menu");
        const QStringList all = miditab::destinations();
        const QStringList off5 = {"Off", "Off", "Off", "Off", "Off"};
        QTest::newRow("all off") << off5 << 3 << all;
        // Bend held by row 2 is removed from row 3's menu, and the remaining items keep their
        // order.
        QTest::newRow("bend taken by row 2, row 3 asks")
            << QStringList{"Bend", "Off", "Off", "Off", "Off"} << 2
            << QStringList{"Off", "CC", "Channel Pressure", "Poly Aftertouch"};
        // A row never loses the destination it already holds, even when that destination may have
        // only one holder.
        QTest::newRow("bend holder keeps bend") << QStringList{"Bend", "Off", "Off", "Off", "Off"} << 1 << all;
        // CC may have two holders, so a single CC row still leaves CC in other rows' menus.
        QTest::newRow("one CC leaves CC for others")
            << QStringList{"CC", "Off", "Off", "Off", "Off"} << 4 << all;
        // With two CC holders, every other row loses CC while Bend and the pressures stay on
        // offer.
        QTest::newRow("two CC: others lack CC")
            << QStringList{"CC", "CC", "Off", "Off", "Off"} << 3
            << QStringList{"Off", "Bend", "Channel Pressure", "Poly Aftertouch"};
        QTest::newRow("two CC: a CC row keeps CC") << QStringList{"CC", "CC", "Off", "Off", "Off"} << 2 << all;
        // Bend, Channel Pressure and Poly Aftertouch each allow one holder and are all taken. CC
        // has only one holder, so row 6 is left with Off and CC.
        QTest::newRow("every single use taken")
            << QStringList{"Bend", "Channel Pressure", "Poly Aftertouch", "CC", "Off"} << 5
            << QStringList{"Off", "CC"};
        // With Bend held twice (rows 2 and 4), row 4 keeps Bend in its own menu.
        QTest::newRow("bend twice (bad preset): both holders keep it, others lack it")
            << QStringList{"Bend", "Off", "Bend", "Off", "Off"} << 3
            << QStringList{"Off", "Bend", "CC", "Channel Pressure", "Poly Aftertouch"};
        // Row 3 holds nothing, so with two Bend holders it is not offered Bend.
        QTest::newRow("bend twice: a third row is not offered bend")
            << QStringList{"Bend", "Off", "Bend", "Off", "Off"} << 2
            << QStringList{"Off", "CC", "Channel Pressure", "Poly Aftertouch"};
        // Note is not in destinations(), so a row holding it takes nothing away from the menu and
        // is not offered Note back.
        QTest::newRow("unknown text: offered the usual menu, never Note")
            << QStringList{"Off", "Off", "Note", "Off", "Off"} << 3 << all;
        // The empty list, as it is before the first recall, removes nothing from any row.
        QTest::newRow("empty list (before any recall)") << QStringList{} << 1 << all;
    }
    void destinationMenu()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, modNum);
        QFETCH(QStringList, menu);
        QCOMPARE(miditab::destinationMenu(rows, modNum), menu);
    }

    void chooseSources_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("sourceA");
        QTest::addColumn<QString>("sourceB");
        QTest::addColumn<QString>("newA");
        QTest::addColumn<QString>("newB");
        // A set destination with both sources Off gives A a default: Tilt for Bend, Pressure for
        // CC and Channel Pressure. A source that is already set, A or B, is left alone.
        QTest::newRow("bend, nothing set") << "Bend" << "Off" << "Off" << "Tilt" << "Off";
        QTest::newRow("bend, A set") << "Bend" << "Pressure" << "Off" << "Pressure" << "Off";
        QTest::newRow("bend, only B set") << "Bend" << "Off" << "Pedal" << "Off" << "Pedal";
        QTest::newRow("CC, nothing set") << "CC" << "Off" << "Off" << "Pressure" << "Off";
        QTest::newRow("channel pressure, nothing set") << "Channel Pressure" << "Off" << "Off" << "Pressure" << "Off";
        QTest::newRow("poly aftertouch, A set") << "Poly Aftertouch" << "KeyNum" << "Off" << "KeyNum" << "Off";
        // Off as the destination resets both sources to Off, whatever they held.
        QTest::newRow("off clears both") << "Off" << "Tilt" << "Velocity" << "Off" << "Off";
        // An empty B is not "Off", so it counts as a set source: A gets no default and B stays
        // empty.
        QTest::newRow("B without a selection is not off") << "CC" << "Off" << "" << "Off" << "";
    }
    void chooseSources()
    {
        QFETCH(QString, destination);
        QFETCH(QString, sourceA);
        QFETCH(QString, sourceB);
        QFETCH(QString, newA);
        QFETCH(QString, newB);
        const SourcePair got = miditab::chooseSources(destination, {sourceA, sourceB});
        QCOMPARE(got.sourceA, newA);
        QCOMPARE(got.sourceB, newB);
    }

    // The two functions are checked separately from the same starting pair, one for each direction
    // of the coupling.
    void voiceBCoupling_data()
    {
        QTest::addColumn<QString>("rowOneSourceB");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("channelAfter");   // the channel once modline 1's source is set
        QTest::addColumn<QString>("sourceAfter"); // modline 1's source once the channel is set
        // When row 1's source B is Off, voice B's channel becomes 0. A nonzero channel turns an
        // Off source into Velocity.
        QTest::newRow("off, channel 5") << "Off" << 5 << 0 << "Velocity";
        // Channel 0 forces the source to Off, and an Off source keeps the channel at 0.
        QTest::newRow("off, channel 0") << "Off" << 0 << 0 << "Off";
        // A source other than Off lifts channel 0 to 2. Channel 0 still turns the source to Off.
        QTest::newRow("velocity, channel 0") << "Velocity" << 0 << 2 << "Off";
        QTest::newRow("inverted, channel 9") << "Velocity (Inverted)" << 9 << 9 << "Velocity (Inverted)";
        // An empty source counts as not Off, so it also lifts channel 0 to 2.
        QTest::newRow("no selection, channel 0") << "" << 0 << 2 << "Off";
        // A nonzero channel with an empty source changes neither value.
        QTest::newRow("no selection, channel 3") << "" << 3 << 3 << "";
    }
    void voiceBCoupling()
    {
        QFETCH(QString, rowOneSourceB);
        QFETCH(int, channel);
        QFETCH(int, channelAfter);
        QFETCH(QString, sourceAfter);
        QCOMPARE(miditab::voiceBChannelFor(rowOneSourceB, channel), channelAfter);
        QCOMPARE(miditab::rowOneSourceBFor(channel, rowOneSourceB), sourceAfter);
    }

    void rowsInUse_data()
    {
        QTest::addColumn<QVariantMap>("changes"); // applied to a preset whose rows 3 to 6 have no sources
        QTest::addColumn<int>("rows");
        // The result is the highest row from 3 to 6 that has a source, with 2 as the least.
        QTest::newRow("none") << QVariantMap{} << 2;
        QTest::newRow("row 4 source A") << QVariantMap{{"modline4_source_a", "Tilt"}} << 4;
        QTest::newRow("row 3 source B only") << QVariantMap{{"modline3_source_b", "Velocity"}} << 3;
        // The count follows the highest row, not the number of rows in use: rows 5 and 6 alone
        // give 6.
        QTest::newRow("rows 5 and 6, not 3 and 4")
            << QVariantMap{{"modline5_source_a", "Pedal"}, {"modline6_source_b", "Tilt"}} << 6;
        QTest::newRow("destination alone does not count") << QVariantMap{{"modline5_destination", "CC"}} << 2;
        QTest::newRow("row 2 does not count") << QVariantMap{{"modline2_source_a", "Pressure"}} << 2;
        // Text outside the source menu still counts as a source in use.
        QTest::newRow("unknown text counts") << QVariantMap{{"modline3_source_a", "Sideways"}} << 3;
        // A number counts even when it is 0.
        QTest::newRow("number counts") << QVariantMap{{"modline5_source_b", 0}} << 5;
    }
    void rowsInUse()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(int, rows);
        QVariantMap preset = presetmap::defaultPreset();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            preset.insert(it.key(), it.value());
        QCOMPARE(miditab::rowsInUse(preset), rows);
    }
    // Missing modline keys are counted as in use. Removing all of them shows six rows, and
    // removing just row 3's source B shows three.
    void missingModlineKeysShowEveryRow()
    {
        QVariantMap preset = presetmap::defaultPreset();
        for (int row = 1; row <= 6; ++row)
            for (const QString& field : presetmap::modlineFields())
                preset.remove(presetmap::modlineKey(row, field));
        QCOMPARE(miditab::rowsInUse(preset), 6);
        preset = presetmap::defaultPreset();
        preset.remove("modline3_source_b");
        QCOMPARE(miditab::rowsInUse(preset), 3);
    }

    void rowGeometry()
    {
        // boundedRowCount clamps to 2..6 and keeps 4 unchanged.
        QCOMPARE(miditab::boundedRowCount(1), 2);
        QCOMPARE(miditab::boundedRowCount(7), 6);
        QCOMPARE(miditab::boundedRowCount(-40), 2);
        QCOMPARE(miditab::boundedRowCount(4), 4);
        // Six rows fill the form; the buttons sit 7 px below the last visible row.
        QCOMPARE(miditab::tabHeight(6), 540);
        // rowTop is zero-based, so the last of n visible rows is rowTop(n - 1) and the buttons sit
        // 43 px below its top.
        for (int n = 2; n <= 6; ++n)
            QCOMPARE(miditab::rowButtonsTop(n), miditab::rowTop(n - 1) + 26 + 17);
        // The first row's top matches the 235 px seen in the widget geometry.
        QCOMPARE(miditab::rowTop(0), 235);
    }

    void keyModeShown_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Mono") << "Mono" << "Mono";
        QTest::newRow("Poly") << "Poly" << "Poly";
        // Both spellings of Single Key read as Mono, and both spellings of Multi Key read as Poly.
        QTest::newRow("Single Key") << "Single Key" << "Mono";
        QTest::newRow("SingleKey") << "SingleKey" << "Mono";
        QTest::newRow("Multi Key") << "Multi Key" << "Poly";
        QTest::newRow("MultiKey") << "MultiKey" << "Poly";
        // Matching is exact, so lower-case text is shown unchanged, as is any unknown mode.
        QTest::newRow("case matters") << "single key" << "single key";
        QTest::newRow("unknown stays") << "Duo" << "Duo";
    }
    void keyModeShown()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(miditab::keyModeShown(stored), shown);
    }

    void emptyBoxFallback_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("fallback");
        // Channel, transpose and offset boxes fall back to 0 and the other names listed fall back
        // to -1.
        QTest::newRow("voice_a_channel") << "voice_a_channel" << 0;
        QTest::newRow("voice_b_transpose") << "voice_b_transpose" << 0;
        QTest::newRow("offset") << "offset" << 0;
        QTest::newRow("voice_a_programchange") << "voice_a_programchange" << -1;
        QTest::newRow("voice_b_bank_msb") << "voice_b_bank_msb" << -1;
        QTest::newRow("cc_number") << "cc_number" << -1;
        QTest::newRow("min") << "min" << -1;
        QTest::newRow("max") << "max" << -1;
        // The lookup is case-sensitive: "Channel" falls back to -1 while the channel box names
        // give 0.
        QTest::newRow("case-sensitive") << "Channel" << -1;
    }
    void emptyBoxFallback()
    {
        QFETCH(QString, name);
        QFETCH(int, fallback);
        QCOMPARE(miditab::emptyBoxFallback(name), fallback);
    }

    void presetNumbers_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("asInt");    // in a 0..127 box
        QTest::addColumn<double>("asGain"); // in the -999..999.99 gain box
        QTest::newRow("int") << QVariant(64) << 64 << 64.0;
        QTest::newRow("64-bit int from JSON") << QVariant(qlonglong(100)) << 100 << 100.0;
        // The int box rounds 1.5 up to 2, while the gain box keeps 1.5.
        QTest::newRow("double") << QVariant(1.5) << 2 << 1.5;
        QTest::newRow("below range") << QVariant(-1) << 0 << -1.0;
        // 2^40 clamps to each box's maximum: 127 and 999.99.
        QTest::newRow("far above range") << QVariant(qlonglong(1) << 40) << 127 << 999.99;
        // -1e300 clamps to each box's minimum: 0 and -999.
        QTest::newRow("far below") << QVariant(-1e300) << 0 << -999.0;
        // Numeric text is parsed, while other text, a missing value or a list gives 0 in both
        // boxes rather than the minimum.
        QTest::newRow("numeric text") << QVariant("12") << 12 << 12.0;
        QTest::newRow("other text") << QVariant("loud") << 0 << 0.0;
        QTest::newRow("missing") << QVariant() << 0 << 0.0;
        QTest::newRow("list") << QVariant(QVariantList{1, 2}) << 0 << 0.0;
        // NaN gives 0, while infinity clamps to the maximum.
        QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 0 << 0.0;
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << 127 << 999.99;
    }
    void presetNumbers()
    {
        QFETCH(QVariant, value);
        QFETCH(int, asInt);
        QFETCH(double, asGain);
        QCOMPARE(miditab::presetInt(value, 0, 127), asInt);
        QCOMPARE(miditab::presetDouble(value, -999, 999.99), asGain);
    }
};

// No QApplication is created, since the rules under test build no widgets.
QTEST_APPLESS_MAIN(TestMidiTabRules)
#include "test_miditabrules.moc"
