// The "MIDI Parameters" tab and its modline rows in the started main window, with a recorder on every
// store the tab and the rows send through the window's own wiring: what a recall stores (only what the
// coupling rules change), the order of stores for user changes, destination menus, the "+" and "-" rows,
// emptied number boxes, saved-state display, revert and presets that break the rules.
#include "MainWindowFixture.h"

#include "common/ValueCompare.h"
#include "editor/MidiTab.h"
#include "editor/Modlines.h"
#include "editor/SelectAllSpinBox.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"
#include "ui_mainwindow.h"
#include "ui_midiTabForm.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>

namespace {

// The working presets every test starts from. voice B off agrees with modline 1's voice-B source "Off".
QVariantMap quietPreset()
{
    QVariantMap p = presetmap::defaultPreset();
    p["voice_b_channel"] = 0;
    p["modline1_cc_number"] = 0;
    p["modline2_cc_number"] = 0;
    return p;
}

// Every row in use, voice B on: what a previous preset may leave in the boxes.
QVariantMap busyPreset()
{
    // Starts from the quiet preset, so every key not set here keeps its quiet value; voice B
    // channel 4 is paired with a modline 1 source B other than "Off", which keeps the voice-B rule
    // satisfied.
    QVariantMap p = quietPreset();
    p["voice_b_channel"] = 4;
    p["modline1_source_b"] = "Velocity (Inverted)";
    // Rows 2 to 6 get Bend, CC, CC, Channel Pressure and Poly Aftertouch in turn: one Bend row and
    // two CC rows, the same numbers destinationMenusFollowTheOtherRows and
    // recalledPresetBreakingTheLimitsIsShown work with.
    const QStringList dests = {"Bend", "CC", "CC", "Channel Pressure", "Poly Aftertouch"};
    for (int row = 2; row <= 6; ++row) {
        p[presetmap::modlineKey(row, "destination")] = dests.at(row - 2);
        p[presetmap::modlineKey(row, "source_a")] = "Pedal";
        // Source B can be set on every row because voice B is on, so verifyCoupling expects those
        // boxes to be enabled.
        p[presetmap::modlineKey(row, "source_b")] = "Tilt (Inverted)";
    }
    return p;
}

// Returns a copy of `p` with each entry of `changes` applied: a valid value is inserted or
// overwritten, and an invalid QVariant removes that key. For example, with(p, {{"modline2_gain",
// QVariant()}}) drops the gain key. `p` is taken by value, so the caller's map stays as it was.
QVariantMap with(QVariantMap p, const QVariantMap& changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value().isValid())
            p.insert(it.key(), it.value());
        else
            p.remove(it.key());
    }
    return p;
}

// Walks up the parents to the first Modlines ancestor and prefixes its object name, so a child
// "gain" inside row "modline3" yields "modline3_gain", the preset key it edits; a widget outside
// every row gives its own object name, such as "voice_a_channel".
QString widgetKey(const QWidget* w)
{
    for (const QObject* o = w->parent(); o; o = o->parent()) {
        if (qobject_cast<const Modlines*>(o))
            return o->objectName() + "_" + w->objectName();
    }
    return w->objectName();
}

bool isEditingWidget(const QWidget* w)
{
    // Spin boxes are matched on their exact class name, so only those two classes count, while any
    // QComboBox or subclass counts through qobject_cast; every other child of the tab, labels and
    // buttons included, is skipped.
    const QByteArray cls = w->metaObject()->className();
    return cls == "SelectAllSpinBox" || cls == "QDoubleSpinBox" || qobject_cast<const QComboBox*>(w);
}

// A SelectAllSpinBox reads as its value, a QDoubleSpinBox as its double, and a combo as its
// current text, which is an empty string when no item is selected; any other widget gives an
// invalid QVariant.
QVariant readWidget(const QWidget* w)
{
    if (auto* s = qobject_cast<const SelectAllSpinBox*>(w))
        return s->value();
    if (auto* d = qobject_cast<const QDoubleSpinBox*>(w))
        return d->value();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    return QVariant();
}

} // namespace

// All test functions share one started window; init() loads the quiet preset before each of them,
// so no test depends on what the previous one left in the boxes.
class TestMidiTab : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedWindow> window;
    // "key=value" for each store, "check" for each saved-state check, in the order they arrive.
    QStringList trail;

    MidiTab* tab() const { return window->midiTab; }
    // Rows are numbered from 1 as in the preset keys, so row(1) is modlines.at(0).
    Modlines* row(int n) const { return tab()->modlines.at(n - 1); }
    // "voice_b_channel" or "modline3/destination"
    QWidget* editor(const QString& path) const
    {
        const QStringList parts = path.split('/');
        // "modline3/destination" first finds the row named "modline3" inside the tab and then the
        // child "destination" in it; a one-part path searches the whole tab. If the row is not
        // found, the result is nullptr.
        QObject* scope = parts.size() == 2 ? static_cast<QObject*>(tab()->findChild<Modlines*>(parts.at(0))) : tab();
        return scope ? scope->findChild<QWidget*>(parts.last()) : nullptr;
    }
    QComboBox* combo(const QString& path) const { return qobject_cast<QComboBox*>(editor(path)); }
    QStringList items(const QString& path) const
    {
        QStringList list;
        // Lists the menu entries in the order the combo shows them, so comparisons check both the
        // contents and the order.
        for (int i = 0; i < combo(path)->count(); ++i)
            list << combo(path)->itemText(i);
        return list;
    }
    // Assumes the voice B channel editor derives from QSpinBox.
    int voiceBChannel() const { return static_cast<QSpinBox*>(editor("voice_b_channel"))->value(); }

    QVariantMap working() const
    {
        // The working copy of the current preset, which the tab's stores change. An empty map
        // comes back when that preset has no entry.
        return window->presets->jsonMasterMapCopy.value(presetmap::presetKey(window->presets->currentPresetNum)).toMap();
    }
    // The save button's style sheet turning red is the window's sign of unsaved changes, used here
    // as the result of the saved-state check.
    bool saveIsRed() const { return window->ui->save->styleSheet().contains("red"); }

    // Puts `p` into the library as the saved and the working copy of preset 0 and recalls it the way the
    // program does. The trail then holds only what this recall stored.
    void load(const QVariantMap& p)
    {
        const QString key = presetmap::presetKey(0);
        // Saved and working copies are given the same map, so the saved-state check sees no
        // difference unless the recall itself stores something.
        window->presets->jsonMasterMap.insert(key, p);
        window->presets->jsonMasterMapCopy.insert(key, p);
        // The trail is cleared before the recall, so afterwards it holds only the stores and
        // checks this recall caused.
        trail.clear();
        window->presets->slotRecallPreset(0);
    }
    // Sets a widget as a user edit would (through its change signal).
    void set(const QString& path, const QVariant& value)
    {
        QWidget* w = editor(path);
        QVERIFY2(w, qPrintable(path));
        // A combo is set through its index. Asking for a text the menu lacks, or for a disabled
        // combo, fails the test, because a user could not make that choice.
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            const int index = c->findText(value.toString());
            QVERIFY2(index >= 0 && c->isEnabled(), qPrintable(path + " cannot take " + value.toString()));
            c->setCurrentIndex(index);
        } else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
            // Qt emits valueChanged and currentIndexChanged only when the value actually changes,
            // so setting the value a box already shows stores nothing.
            d->setValue(value.toDouble());
        } else {
            // Anything that is neither a combo nor a double spin box is treated as a QSpinBox.
            static_cast<QSpinBox*>(w)->setValue(value.toInt());
        }
    }

    // Keeps the "key=value" entries and drops the "check" markers.
    QStringList stores() const { return trail.filter(QRegularExpression("=")); }
    void verifyEveryStoreChecked() const
    {
        // The trail must alternate strictly between a store and a "check". For {"a=1", "check",
        // "b=2", "check"} both pairs pass; for {"a=1", "b=2", "check"} the check at index 1 fails,
        // because a store came without its own saved-state check.
        for (int i = 0; i < trail.size(); i += 2) {
            QVERIFY2(trail.at(i).contains('='), qPrintable(trail.join(", ")));
            QVERIFY2(i + 1 < trail.size() && trail.at(i + 1) == "check", qPrintable(trail.join(", ")));
        }
    }

    // The rules that hold after every recall and every change.
    void verifyCoupling() const
    {
        // Voice B is on exactly when modline 1's source B is something other than "Off"; that box
        // is always enabled and row 1's destination is always Note.
        QCOMPARE(voiceBChannel() != 0, combo("modline1/source_b")->currentText() != "Off");
        QVERIFY(combo("modline1/source_b")->isEnabled());
        QCOMPARE(combo("modline1/destination")->currentText(), QString("Note"));
        for (int n = 2; n <= 6; ++n) {
            const QString r = QString("modline%1/").arg(n);
            const QString dest = combo(r + "destination")->currentText();
            // A destination with no menu text, such as Note recalled into row 4, reads as "" and
            // so counts as active here; that is why its source A stays enabled in
            // recallShowsBadValuesLimitedOrBlank.
            const bool active = dest != "Off";
            QVERIFY2(combo(r + "source_a")->isEnabled() == active, qPrintable(r));
            // Source B is usable only on an active row while voice B has a channel other than 0.
            QVERIFY2(combo(r + "source_b")->isEnabled() == (active && voiceBChannel() != 0), qPrintable(r));
            // The destination box narrows to 70 only for CC, which uncovers the CC number box next
            // to it; every other choice gives width 120.
            QCOMPARE(combo(r + "destination")->width(), dest == "CC" ? 70 : 120);
            QCOMPARE(editor(r + "cc_number")->isEnabled(), dest == "CC");
            if (!active) {
                QCOMPARE(combo(r + "source_a")->currentText(), QString("Off"));
                QCOMPARE(combo(r + "source_b")->currentText(), QString("Off"));
            }
        }
    }
    // Every widget shows what the working preset holds (true for presets whose values are all in range).
    void verifyWidgetsShowWorkingPreset() const
    {
        const QVariantMap p = working();
        // Checks every editing widget against the key that widgetKey derives for it. A key missing
        // from the preset gives an invalid QVariant, which valuesEqual must then match against the
        // widget's reading.
        for (QWidget* w : tab()->findChildren<QWidget*>()) {
            if (!isEditingWidget(w))
                continue;
            const QString key = widgetKey(w);
            QVERIFY2(valuesEqual(readWidget(w), p.value(key)),
                     qPrintable(key + ": shows " + readWidget(w).toString() + ", preset " + p.value(key).toString()));
        }
    }

private slots:
    void initTestCase()
    {
        window = startMainWindow();
        QVERIFY(window);
        // Each sender is connected by signal and slot signatures, so the tab and each of its rows
        // add to the same trail in the order their signals fire.
        auto record = [this](QObject* sender) {
            connect(sender, SIGNAL(signalCheckSavedState()), this, SLOT(recordCheck()));
            connect(sender, SIGNAL(signalStoreValue(QString,QVariant,int)), this, SLOT(recordStore(QString,QVariant,int)));
        };
        record(tab());
        for (Modlines* r : tab()->modlines)
            record(r);
        // Index 1 is the tab these tests edit; offTheTabOnlyTheCountChanges leaves it by selecting
        // index 0.
        window->tabArea->setCurrentIndex(1);
    }
    void cleanupTestCase() { window.reset(); }
    // QtTest runs init() before every test function, so each starts with the quiet preset recalled
    // and an empty trail.
    void init() { load(quietPreset()); }

    void recordStore(QString name, QVariant value, int presetNum)
    {
        // Every store from the tab must target preset -1. The value is written as text, so a
        // double 1.5 appears as "modline2_gain=1.5".
        QCOMPARE(presetNum, -1);
        trail << name + "=" + value.toString();
    }
    void recordCheck() { trail << "check"; }

    // ---------------- recall ----------------

    void everyEditingWidgetEditsAPresetKey()
    {
        QSet<QString> keys;
        // No two widgets may edit the same key, and every key must exist in the default preset.
        for (QWidget* w : tab()->findChildren<QWidget*>()) {
            if (!isEditingWidget(w))
                continue;
            const QString key = widgetKey(w);
            QVERIFY2(presetmap::defaultPreset().contains(key), qPrintable(key));
            QVERIFY2(!keys.contains(key), qPrintable("two widgets edit " + key));
            keys.insert(key);
        }
        // And every key of the tab's part of the preset has its widget ("smooth" is kept, never shown).
        for (const QString& key : presetmap::defaultPreset().keys()) {
            // Keys of the tab's part of the preset are those starting with "voice_", "modline" or
            // "settings_".
            const bool tabKey = key.startsWith("voice_") || key.startsWith("modline") || key.startsWith("settings_");
            if (tabKey && !key.endsWith("_smooth"))
                QVERIFY2(keys.contains(key), qPrintable("no widget for " + key));
        }
    }

    void recallShowsThePresetAndStoresNothing_data()
    {
        QTest::addColumn<QVariantMap>("preset");
        QTest::newRow("quiet") << quietPreset();
        QTest::newRow("busy") << busyPreset();
        // Starts from the busy preset so that every row is in use, then moves each box away from
        // its default while staying in range, so a widget left unrefreshed would show a different
        // value.
        QVariantMap p = busyPreset();
        // Values other than the defaults in every box, each in range.
        p = with(p, {{"voice_a_channel", 16}, {"voice_b_channel", 1}, {"voice_a_programchange", 127},
                     {"voice_b_programchange", 0}, {"voice_a_bank_msb", 5}, {"voice_b_bank_msb", -1},
                     {"voice_a_bank", 126}, {"voice_b_bank", 7}, {"voice_a_transpose", -12}, {"voice_b_transpose", 12},
                     {"settings_cv1_local", "Expression Pedal"}, {"settings_cv2_local", "Disabled"},
                     {"settings_cv1_usb", "Bend / Mod"}, {"settings_cv2_usb", "Gate"}, {"settings_cv1_usb_ch", "Ch 2"},
                     {"settings_cv2_usb_ch", "Ch 2"}, {"settings_key_safety_mode", "Poly"},
                     {"settings_note_mode", "Hold"}, {"modline1_source_a", "Velocity (Inverted)"},
                     {"modline1_cc_number", 99}, {"modline1_gain", -999.0}, {"modline2_gain", 999.99},
                     {"modline3_gain", 0.25}, {"modline3_cc_number", 127}, {"modline4_offset", -999},
                     {"modline5_offset", 999}, {"modline6_table", "DeadZone"}, {"modline2_table", "Exponential"},
                     {"modline4_min", 12}, {"modline4_max", 100}, {"modline6_source_b", "Off"},
                     {"modline5_source_a", "KeyNum (Inverted)"}});
        QTest::newRow("every box away from its default") << p;
    }
    void recallShowsThePresetAndStoresNothing()
    {
        QFETCH(QVariantMap, preset);
        // Loading the busy and quiet presets first gives the widgets a different earlier state;
        // load clears the trail, so only the last recall is checked.
        load(busyPreset());
        load(quietPreset());
        load(preset);
        QCOMPARE(trail, QStringList());
        // The working copy still equals the preset that was loaded, so the recall changed no key.
        QCOMPARE(working(), preset);
        QVERIFY(!saveIsRed());
        verifyWidgetsShowWorkingPreset();
        verifyCoupling();
    }

    void factoryPresetsComeUpClean()
    {
        // The window started with the factory library; preset 0 is only replaced by the tests' own presets.
        const int count = window->presets->slotGetNumPresetsInJson();
        // Preset 0 is skipped because the tests replace it. Each factory preset is recalled
        // through the preset menu and must store nothing and obey the coupling rules.
        QVERIFY(count > 1);
        for (int n = 1; n < count; ++n) {
            trail.clear();
            window->slotSetPresetMenu(n);
            QVERIFY2(trail.isEmpty(), qPrintable(QString("preset %1: %2").arg(n).arg(trail.join(", "))));
            QVERIFY(!saveIsRed());
            verifyCoupling();
        }
        // Selects preset 0 again, so the tests that follow recall into it.
        window->slotSetPresetMenu(0);
    }

    void recallStoresOnlyWhatTheRulesChange_data()
    {
        QTest::addColumn<QVariantMap>("previous");
        // An invalid QVariant in "changes" removes that key, through with().
        QTest::addColumn<QVariantMap>("changes"); // applied to the quiet preset; an invalid value removes the key
        QTest::addColumn<QStringList>("expected");

        // Each case holds a name and a pair: the changes to the quiet preset, and the stores the
        // recall should make, in order.
        QList<QPair<QString, QPair<QVariantMap, QStringList>>> cases;
        // Voice B is off while modline 1 names a source B, so the recall switches voice B on with
        // channel 2 instead of clearing the source.
        cases << qMakePair(QString("voice B off, modline 1 source B set"),
                           qMakePair(QVariantMap{{"modline1_source_b", "Velocity"}}, QStringList{"voice_b_channel=2"}));
        // Voice B is on while modline 1's source B is "Off", so the rows' source B values are
        // switched off first, rows 3 and 5 here, and voice B is stored as 0 last. Row 4 sets no
        // source B, so it stores nothing.
        cases << qMakePair(QString("voice B on, modline 1 source B off"),
                           qMakePair(QVariantMap{{"voice_b_channel", 5},
                                                 {"modline3_destination", "CC"}, {"modline3_source_a", "Pressure"},
                                                 {"modline3_source_b", "Tilt"}, {"modline4_destination", "Bend"},
                                                 {"modline4_source_a", "Tilt"}, {"modline5_destination", "Bend"},
                                                 {"modline5_source_a", "Tilt"}, {"modline5_source_b", "Pedal"}},
                                     QStringList{"modline3_source_b=Off", "modline5_source_b=Off", "voice_b_channel=0"}));
        // Rows whose destination is Off lose their sources; the expected order goes from row 6
        // down to row 2, source A before source B within a row.
        cases << qMakePair(QString("destination off with sources set"),
                           qMakePair(QVariantMap{{"modline2_source_a", "Velocity"}, {"modline4_source_b", "Tilt"},
                                                 {"modline6_source_a", "Pedal"}, {"modline6_source_b", "Pedal"}},
                                     QStringList{"modline6_source_a=Off", "modline6_source_b=Off",
                                                 "modline4_source_b=Off", "modline2_source_a=Off"}));
        // Voice B is on and row 2's destination is Off, so only row 2's source B is cleared.
        cases << qMakePair(QString("destination off, voice B on"),
                           qMakePair(QVariantMap{{"voice_b_channel", 3}, {"modline1_source_b", "Velocity"},
                                                 {"modline2_source_b", "Velocity"}},
                                     QStringList{"modline2_source_b=Off"}));
        // A destination missing from the row's menu is left as it is: nothing is stored, and row
        // 4's source A keeps "Pressure".
        cases << qMakePair(QString("destination not in the menu (Note in row 4)"),
                           qMakePair(QVariantMap{{"modline4_destination", "Note"}, {"modline4_source_a", "Pressure"}},
                                     QStringList{}));
        // A source B text the menu lacks still counts as something other than "Off", so voice B
        // again gets channel 2.
        cases << qMakePair(QString("unknown modline 1 source B, voice B off"),
                           qMakePair(QVariantMap{{"modline1_source_b", "Sideways"}}, QStringList{"voice_b_channel=2"}));
        cases << qMakePair(QString("old key-mode text"),
                           qMakePair(QVariantMap{{"settings_key_safety_mode", "Single Key"}}, QStringList{}));
        // Out-of-range numbers, even 2^40, are only limited on display (see
        // recallShowsBadValuesLimitedOrBlank); none of them is stored.
        cases << qMakePair(QString("numbers out of range"),
                           qMakePair(QVariantMap{{"modline2_cc_number", -1}, {"voice_a_channel", 40},
                                                 {"modline3_gain", 5000}, {"voice_b_transpose", -99},
                                                 {"modline5_max", qlonglong(1) << 40}},
                                     QStringList{}));
        cases << qMakePair(QString("wrong types"),
                           qMakePair(QVariantMap{{"modline2_offset", "loud"}, {"voice_a_transpose", "3"},
                                                 {"modline2_table", 4}, {"settings_note_mode", 2},
                                                 {"modline3_gain", QVariantList{1, 2}}},
                                     QStringList{}));
        cases << qMakePair(QString("Off in row 1"),
                           qMakePair(QVariantMap{{"modline1_destination", "Off"}, {"modline1_source_a", "Off"}},
                                     QStringList{}));
        // Removes all of each row's keys for rows 1 to 6. The recall still stores voice B channel
        // 2, as it does for the unknown source B case above.
        QVariantMap noModlines;
        for (int r = 1; r <= 6; ++r)
            for (const QString& field : presetmap::modlineFields())
                noModlines.insert(presetmap::modlineKey(r, field), QVariant());
        cases << qMakePair(QString("modline keys missing"), qMakePair(noModlines, QStringList{"voice_b_channel=2"}));

        for (const auto& c : cases) {
            // Each case runs after a quiet and after a busy preset, so the expected stores must
            // not depend on what the boxes showed before.
            QTest::newRow(qPrintable(c.first + ", after a quiet preset"))
                << quietPreset() << c.second.first << c.second.second;
            QTest::newRow(qPrintable(c.first + ", after a busy preset"))
                << busyPreset() << c.second.first << c.second.second;
        }
    }
    void recallStoresOnlyWhatTheRulesChange()
    {
        QFETCH(QVariantMap, previous);
        QFETCH(QVariantMap, changes);
        QFETCH(QStringList, expected);
        load(previous);
        // The preset to check is built from the quiet one, whatever the previous preset was.
        const QVariantMap preset = with(quietPreset(), changes);
        load(preset);
        QCOMPARE(stores(), expected);
        verifyEveryStoreChecked();
        // The save button turns red exactly when the recall stored something.
        QCOMPARE(saveIsRed(), !expected.isEmpty());
        verifyCoupling();

        // The preset keeps its own values (shown limited, or not at all) except where a rule stored.
        const QVariantMap now = working();
        // Expected map: the loaded preset with each stored key taken from the current working
        // copy, so every key the rules did not touch must still hold its loaded value, even one
        // the widgets show limited or not at all.
        QVariantMap expectedPreset = preset;
        for (const QString& s : expected)
            expectedPreset.insert(s.section('=', 0, 0), now.value(s.section('=', 0, 0)));
        QCOMPARE(now, expectedPreset);
        for (const QString& s : expected)
            QCOMPARE(now.value(s.section('=', 0, 0)).toString(), s.section('=', 1));
    }

    void recallShowsBadValuesLimitedOrBlank()
    {
        // Loading the busy preset first means each blank or limited box had to change from a shown
        // value.
        load(busyPreset());
        load(with(quietPreset(), {{"modline2_cc_number", -1}, {"voice_a_channel", 40}, {"modline3_gain", 5000},
                                  {"modline2_offset", "loud"}, {"voice_a_transpose", "3"}, {"modline2_table", 4},
                                  {"modline4_destination", "Note"}, {"modline4_source_a", "Pressure"},
                                  {"modline1_destination", "Off"}, {"modline1_source_a", "Off"},
                                  {"settings_key_safety_mode", "MultiKey"}, {"settings_cv1_usb", "Sideways"}}));
        // -1 shows as 0, channel 40 as 16 and gain 5000 as 999.99: each box clamps to its limit.
        // The text "loud" gives 0, while the text "3" is read as the number 3.
        QCOMPARE(readWidget(editor("modline2/cc_number")), QVariant(0));
        QCOMPARE(readWidget(editor("voice_a_channel")), QVariant(16));
        QCOMPARE(readWidget(editor("modline3/gain")), QVariant(999.99));
        QCOMPARE(readWidget(editor("modline2/offset")), QVariant(0));
        QCOMPARE(readWidget(editor("voice_a_transpose")), QVariant(3));
        // A table value of 4 matches no item, so the curve box shows no selection.
        QCOMPARE(combo("modline2/table")->currentIndex(), -1);
        QCOMPARE(combo("modline4/destination")->currentText(), QString());
        QCOMPARE(combo("modline4/source_a")->currentText(), QString("Pressure"));
        QVERIFY(combo("modline4/source_a")->isEnabled());
        QCOMPARE(combo("modline1/destination")->currentText(), QString("Note"));
        // Row 1's destination stays Note even though the preset says Off; "Off" for its source A
        // selects nothing.
        QCOMPARE(combo("modline1/source_a")->currentIndex(), -1);
        QCOMPARE(combo("settings_key_safety_mode")->currentText(), QString("Poly"));
        // A text the tab's list lacks keeps what the box showed.
        QCOMPARE(combo("settings_cv1_usb")->currentText(), QString("Gate"));
        // The box shows "Poly", but the working copy keeps "MultiKey" because nothing was stored.
        QCOMPARE(working().value("settings_key_safety_mode").toString(), QString("MultiKey"));
        QCOMPARE(stores(), QStringList());

        // Editing a limited box stores the box's own value; the next change is stored as shown.
        set("modline2/cc_number", 5);
        // Only the edited box is stored; the other limited values stay in the preset as they were
        // recalled.
        QCOMPARE(stores(), QStringList{"modline2_cc_number=5"});
        QVERIFY(saveIsRed());
    }

    void missingCvKeysShowTheirDefaults()
    {
        // The first load puts values other than the defaults into three CV boxes, so the second
        // load, with every CV key removed, has to change what they show.
        QVariantMap p = with(quietPreset(), {{"settings_cv1_local", "Pitch"}, {"settings_cv2_usb", "Gate"},
                                             {"settings_cv2_usb_ch", "Ch 2"}});
        load(p);
        for (const char* key : {"settings_cv1_local", "settings_cv1_usb", "settings_cv1_usb_ch", "settings_cv2_local",
                                "settings_cv2_usb", "settings_cv2_usb_ch"})
            p.remove(key);
        load(p);
        // Missing keys show each box's default: "Default (Gate)" for CV1 local, "Default (Pitch)"
        // for CV2 local, "Pitch" and "Ch 1" for the CV2 USB boxes. None of this is stored.
        QCOMPARE(combo("settings_cv1_local")->currentText(), QString("Default (Gate)"));
        QCOMPARE(combo("settings_cv2_local")->currentText(), QString("Default (Pitch)"));
        QCOMPARE(combo("settings_cv2_usb")->currentText(), QString("Pitch"));
        QCOMPARE(combo("settings_cv2_usb_ch")->currentText(), QString("Ch 1"));
        QCOMPARE(stores(), QStringList());
    }

    // ---------------- user changes ----------------

    void userChangesStoreInOrder_data()
    {
        QTest::addColumn<QVariantMap>("changes"); // to the quiet preset before the edit
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("expected");
        // A minimal state with voice B on that satisfies the modline 1 rule.
        const QVariantMap voiceBOn = {{"voice_b_channel", 3}, {"modline1_source_b", "Velocity"}};

        // Choosing Bend on a row with no source stores source A "Tilt" first and the destination
        // after it, so the source is in place when the destination arrives.
        QTest::newRow("bend with no source picks tilt")
            << QVariantMap{} << "modline3/destination" << QVariant("Bend")
            << QStringList{"modline3_source_a=Tilt", "modline3_destination=Bend"};
        QTest::newRow("bend with a source keeps it")
            << QVariantMap{{"modline3_destination", "CC"}, {"modline3_source_a", "Pressure"}} << "modline3/destination"
            << QVariant("Bend") << QStringList{"modline3_destination=Bend"};
        // For CC the source chosen is "Pressure".
        QTest::newRow("CC with no source picks pressure")
            << QVariantMap{} << "modline2/destination" << QVariant("CC")
            << QStringList{"modline2_source_a=Pressure", "modline2_destination=CC"};
        // Switching a row off stores source A, then source B, then the destination.
        QTest::newRow("off switches both sources off")
            << with(voiceBOn, {{"modline4_destination", "CC"}, {"modline4_source_a", "Pedal"},
                               {"modline4_source_b", "Tilt"}})
            << "modline4/destination" << QVariant("Off")
            << QStringList{"modline4_source_a=Off", "modline4_source_b=Off", "modline4_destination=Off"};
        // Turning voice B on, 0 to 7, gives modline 1's source B "Velocity" before the channel is
        // stored.
        QTest::newRow("voice B channel 0 to 7")
            << QVariantMap{} << "voice_b_channel" << QVariant(7)
            << QStringList{"modline1_source_b=Velocity", "voice_b_channel=7"};
        QTest::newRow("voice B channel 3 to 5") << voiceBOn << "voice_b_channel" << QVariant(5)
                                               << QStringList{"voice_b_channel=5"};
        // Turning voice B off clears source B on the active rows from the lowest row up, rows 2
        // and 5 here, then modline 1's source B, and stores the channel last.
        QTest::newRow("voice B channel to 0")
            << with(voiceBOn, {{"modline2_destination", "CC"}, {"modline2_source_a", "Pressure"},
                               {"modline2_source_b", "Tilt"}, {"modline5_destination", "Bend"},
                               {"modline5_source_a", "Tilt"}, {"modline5_source_b", "Pedal"}})
            << "voice_b_channel" << QVariant(0)
            << QStringList{"modline2_source_b=Off", "modline5_source_b=Off", "modline1_source_b=Off",
                           "voice_b_channel=0"};
        // Setting modline 1's source B to "Off" clears row 4's source B, then voice B's channel,
        // and stores the edited box last.
        QTest::newRow("modline 1 source B to off")
            << with(voiceBOn, {{"modline4_destination", "Poly Aftertouch"}, {"modline4_source_a", "Pressure"},
                               {"modline4_source_b", "Pedal"}})
            << "modline1/source_b" << QVariant("Off")
            << QStringList{"modline4_source_b=Off", "voice_b_channel=0", "modline1_source_b=Off"};
        // Choosing a source from "Off" turns voice B on with channel 2 before the source is
        // stored.
        QTest::newRow("modline 1 source B from off")
            << QVariantMap{} << "modline1/source_b" << QVariant("Velocity (Inverted)")
            << QStringList{"voice_b_channel=2", "modline1_source_b=Velocity (Inverted)"};
        QTest::newRow("modline 1 source B between sources")
            << voiceBOn << "modline1/source_b" << QVariant("Velocity (Inverted)")
            << QStringList{"modline1_source_b=Velocity (Inverted)"};
        QTest::newRow("gain") << QVariantMap{} << "modline2/gain" << QVariant(1.5) << QStringList{"modline2_gain=1.5"};
        QTest::newRow("curve") << QVariantMap{} << "modline6/table" << QVariant("Sine")
                               << QStringList{"modline6_table=Sine"};
        QTest::newRow("CV mode") << QVariantMap{} << "settings_cv1_usb" << QVariant("Velocity")
                                 << QStringList{"settings_cv1_usb=Velocity"};
        QTest::newRow("key mode") << QVariantMap{} << "settings_key_safety_mode" << QVariant("Poly")
                                  << QStringList{"settings_key_safety_mode=Poly"};
        QTest::newRow("program change") << QVariantMap{} << "voice_a_programchange" << QVariant(12)
                                        << QStringList{"voice_a_programchange=12"};
    }
    void userChangesStoreInOrder()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QString, path);
        QFETCH(QVariant, value);
        QFETCH(QStringList, expected);
        load(busyPreset());
        load(with(quietPreset(), changes));
        // The recall itself must store nothing, so every store in the trail comes from the one
        // edit.
        QCOMPARE(trail, QStringList());
        set(path, value);
        QCOMPARE(stores(), expected);
        verifyEveryStoreChecked();
        QVERIFY(saveIsRed());
        verifyCoupling();
        verifyWidgetsShowWorkingPreset();
    }

    void destinationChosenFromTheOpenList()
    {
        // The row rebuilds its own menu while the list that made the choice is still closing.
        QComboBox* dest = combo("modline2/destination");
        // Opens the real popup and clicks the item; QTRY_VERIFY waits until the popup has closed
        // before the menu's state is checked.
        dest->showPopup();
        QAbstractItemView* view = dest->view();
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        const QRect item = view->visualRect(view->model()->index(dest->findText("Bend"), 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(dest->currentText(), QString("Bend"));
        QCOMPARE(stores(), (QStringList{"modline2_source_a=Tilt", "modline2_destination=Bend"}));
        verifyCoupling();
    }

    void storedValuesKeepTheirKind()
    {
        set("modline2/gain", 2.25);
        set("voice_a_transpose", -3);
        set("modline3/table", "Cosine");
        const QVariantMap p = working();
        // Stored values keep their kinds: double for a gain, int for a transpose and a string for
        // a curve.
        QCOMPARE(p.value("modline2_gain").typeId(), QMetaType::Double);
        QCOMPARE(p.value("voice_a_transpose").typeId(), QMetaType::Int);
        QCOMPARE(p.value("modline3_table").typeId(), QMetaType::QString);
    }

    void ccDestinationFreesTheNumberBox()
    {
        QWidget* number = editor("modline3/cc_number");
        QVERIFY(!number->isEnabled());
        set("modline3/destination", "CC");
        QCOMPARE(combo("modline3/destination")->width(), 70);
        QVERIFY(number->isEnabled());
        // At width 70 the number box shows beside the destination; at 120 the destination covers it.
        QVERIFY(number->geometry().left() >= combo("modline3/destination")->geometry().right());
        set("modline3/destination", "Off");
        QCOMPARE(combo("modline3/destination")->width(), 120);
        // With the wide destination, the number box lies entirely within the destination's area.
        QVERIFY(combo("modline3/destination")->geometry().contains(number->geometry()));
        QVERIFY(!number->isEnabled());
        // The destination lies above the number box.
        const QList<QObject*> order = number->parent()->children();
        // Qt paints later siblings above earlier ones, so the destination must come after the
        // number box among the parent's children.
        QVERIFY(order.indexOf(combo("modline3/destination")) > order.indexOf(number));
    }

    void destinationMenusFollowTheOtherRows()
    {
        const QStringList all = {"Off", "Bend", "CC", "Channel Pressure", "Poly Aftertouch"};
        set("modline2/destination", "Bend");
        // Once row 2 uses Bend, rows 3 to 6 have no Bend entry; the row holding Bend keeps the
        // full menu.
        for (int n = 3; n <= 6; ++n)
            QCOMPARE(items(QString("modline%1/destination").arg(n)),
                     (QStringList{"Off", "CC", "Channel Pressure", "Poly Aftertouch"}));
        QCOMPARE(items("modline2/destination"), all);

        set("modline2/destination", "CC");
        set("modline3/destination", "CC");
        // Moving row 2 to CC frees Bend again. With rows 2 and 3 both on CC, rows 4 to 6 lose CC,
        // while the two CC rows keep every entry.
        for (int n = 4; n <= 6; ++n)
            QCOMPARE(items(QString("modline%1/destination").arg(n)),
                     (QStringList{"Off", "Bend", "Channel Pressure", "Poly Aftertouch"}));
        QCOMPARE(items("modline2/destination"), all);
        QCOMPARE(items("modline3/destination"), all);
        verifyCoupling();
        verifyWidgetsShowWorkingPreset();
    }

    void recalledPresetBreakingTheLimitsIsShown()
    {
        // A recalled preset with Bend in rows 2 and 4 goes past the one-Bend limit; both rows show
        // Bend, nothing is stored, and the other rows' menus still lack Bend.
        load(with(quietPreset(), {{"modline2_destination", "Bend"}, {"modline2_source_a", "Tilt"},
                                  {"modline4_destination", "Bend"}, {"modline4_source_a", "Tilt"}}));
        QCOMPARE(combo("modline2/destination")->currentText(), QString("Bend"));
        QCOMPARE(combo("modline4/destination")->currentText(), QString("Bend"));
        for (int n : {3, 5, 6})
            QVERIFY(!items(QString("modline%1/destination").arg(n)).contains("Bend"));
        QCOMPARE(stores(), QStringList());
    }

    // ---------------- rows shown ----------------

    void rowsShownFollowTheRecall_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<int>("rows");
        QTest::newRow("two") << QVariantMap{} << 2;
        QTest::newRow("row 4 used") << QVariantMap{{"modline4_destination", "CC"}, {"modline4_source_a", "Pressure"}} << 4;
        QTest::newRow("rows 5 and 6 used, 3 and 4 not")
            << QVariantMap{{"modline5_destination", "CC"}, {"modline5_source_a", "Pressure"},
                           {"modline6_destination", "Bend"}, {"modline6_source_a", "Tilt"}}
            << 6;
        // A destination without a source A does not count as a used row, so only the two first
        // rows show.
        QTest::newRow("destination without sources is hidden") << QVariantMap{{"modline3_destination", "Bend"}} << 2;
    }
    void rowsShownFollowTheRecall()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(int, rows);
        load(with(quietPreset(), changes));
        QCOMPARE(tab()->numModlinesShowing, rows);
        // Each row shown adds 36 pixels: with 2 rows the window is 549 high and the tab 396, with
        // 6 rows 693 and 540.
        QCOMPARE(window->height(), 36 * rows + 477);
        QCOMPARE(tab()->height(), 36 * rows + 324);
        for (int n = 1; n <= 6; ++n)
            QCOMPARE(row(n)->isVisible(), n <= rows);
        // The + and - buttons sit just below the last shown row: for 2 rows their top is at 314.
        QCOMPARE(tab()->midiTabForm->addmodline->geometry(), QRect(23, 36 * rows + 242, 22, 22));
        QCOMPARE(tab()->midiTabForm->deletemodline->geometry(), QRect(51, 36 * rows + 242, 22, 22));
    }

    void offTheTabOnlyTheCountChanges()
    {
        // With another tab selected, the recall updates the row count but neither resizes the
        // window nor shows the rows.
        window->tabArea->setCurrentIndex(0);
        const QSize before = window->size();
        load(with(quietPreset(), {{"modline5_source_a", "Pressure"}, {"modline5_destination", "CC"}}));
        QCOMPARE(tab()->numModlinesShowing, 5);
        QCOMPARE(window->size(), before);
        // Turning to the tab recalls again and applies the count.
        window->tabArea->setCurrentIndex(1);
        QCOMPARE(window->height(), 36 * 5 + 477);
        QVERIFY(row(5)->isVisible());
        QVERIFY(!row(6)->isVisible());
    }

    void plusAndMinus()
    {
        QToolButton* plus = tab()->midiTabForm->addmodline;
        QToolButton* minus = tab()->midiTabForm->deletemodline;
        QCOMPARE(tab()->numModlinesShowing, 2);
        // - does nothing at two rows; of the five + clicks, four reach six rows and the fifth does
        // nothing. Showing and hiding empty rows stores nothing.
        minus->click();
        QCOMPARE(tab()->numModlinesShowing, 2);
        QCOMPARE(window->height(), 36 * 2 + 477);
        for (int i = 0; i < 5; ++i)
            plus->click();
        QCOMPARE(tab()->numModlinesShowing, 6);
        QCOMPARE(window->height(), 36 * 6 + 477);
        QVERIFY(row(6)->isVisible());
        QCOMPARE(trail, QStringList());

        // A row taken away gives up its destination and sources; one shown again keeps what it holds.
        load(with(quietPreset(), {{"modline4_destination", "CC"}, {"modline4_source_a", "Pedal"}}));
        QCOMPARE(tab()->numModlinesShowing, 4);
        minus->click();
        // Taking row 4 away stores source A Off and then its destination Off twice, each store
        // followed by its own check.
        QCOMPARE(stores(), (QStringList{"modline4_source_a=Off", "modline4_destination=Off", "modline4_destination=Off"}));
        verifyEveryStoreChecked();
        QCOMPARE(tab()->numModlinesShowing, 3);
        QVERIFY(!row(4)->isVisible());
        QCOMPARE(window->height(), 36 * 3 + 477);
        trail.clear();
        // Showing the row again stores nothing and shows the Off values the row was left with.
        plus->click();
        QVERIFY(row(4)->isVisible());
        QCOMPARE(combo("modline4/destination")->currentText(), QString("Off"));
        QCOMPARE(trail, QStringList());
        verifyCoupling();
    }

    void rowsOneAndTwoAreNeverTakenAway()
    {
        load(with(quietPreset(), {{"modline2_destination", "CC"}, {"modline2_source_a", "Pedal"}}));
        trail.clear();
        // Asking directly to delete row 2 or row 1 changes nothing, so row 2 keeps its CC
        // destination and its sources.
        emit tab()->signalDeleteModline(2, 0);
        emit tab()->signalDeleteModline(1, 0);
        QCOMPARE(trail, QStringList());
        QCOMPARE(combo("modline2/destination")->currentText(), QString("CC"));
    }

    // ---------------- emptied boxes ----------------

    void emptiedBoxGetsAValueOnLeaving_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QStringList>("expected");
        // Tab leaves the emptied channel box showing 1; in the "program change goes off" row it
        // shows -1.
        QTest::newRow("voice A channel, Tab") << QVariantMap{{"voice_a_channel", 5}} << "voice_a_channel"
                                              << int(Qt::Key_Tab) << 1 << QStringList{"voice_a_channel=1"};
        // Return also runs the spin box's own handling, which reports the value it shows once more.
        QTest::newRow("voice B channel, Return switches voice B off")
            << QVariantMap{{"voice_b_channel", 2}, {"modline1_source_b", "Velocity"}} << "voice_b_channel"
            << int(Qt::Key_Return) << 0
            << QStringList{"modline1_source_b=Off", "voice_b_channel=0", "voice_b_channel=0"};
        QTest::newRow("program change goes off") << QVariantMap{{"voice_a_programchange", 33}}
                                                 << "voice_a_programchange" << int(Qt::Key_Tab) << -1
                                                 << QStringList{"voice_a_programchange=-1"};
        QTest::newRow("row offset") << QVariantMap{{"modline2_offset", 40}} << "modline2/offset" << int(Qt::Key_Return)
                                    << 0 << QStringList{"modline2_offset=0", "modline2_offset=0"};
        // Row max is left emptied with Tab and comes back as 0.
        QTest::newRow("row max") << QVariantMap{} << "modline2/max" << int(Qt::Key_Tab) << 0
                                 << QStringList{"modline2_max=0"};
        // With keypad Enter the box shows its old 40 again and that value is stored.
        QTest::newRow("keypad Enter is not handled") << QVariantMap{{"modline2_offset", 40}} << "modline2/offset"
                                                     << int(Qt::Key_Enter) << 40 << QStringList{"modline2_offset=40"};
    }
    void emptiedBoxGetsAValueOnLeaving()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QString, path);
        QFETCH(int, key);
        QFETCH(int, shown);
        QFETCH(QStringList, expected);
        load(with(quietPreset(), changes));
        auto* box = qobject_cast<SelectAllSpinBox*>(editor(path));
        QVERIFY(box);
        // Key clicks need the window active and the box focused, or they would not reach the spin
        // box.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        box->setFocus();
        QVERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Backspace); // the focus selected everything
        QCOMPARE(box->text(), QString());
        // The key is sent while the text is empty; the box must then show `shown`, and the trail
        // must hold exactly the expected stores.
        QTest::keyClick(box, Qt::Key(key));
        QCOMPARE(box->value(), shown);
        QCOMPARE(stores(), expected);
        // Focus is dropped only after the checks, so stores that leaving the box might cause are
        // not part of this comparison.
        box->clearFocus();
        verifyCoupling();
    }

    // ---------------- saved state, revert, hardware generation ----------------

    void revertBringsTheSavedValuesBack()
    {
        // The saved preset has row 3 in use, so revert must bring back a row the edits had
        // switched off.
        const QVariantMap saved = with(quietPreset(), {{"modline3_destination", "CC"}, {"modline3_source_a", "Tilt"},
                                                       {"voice_a_transpose", 4}});
        load(saved);
        set("voice_b_channel", 6);
        set("modline3/destination", "Off");
        set("modline2/gain", -2.5);
        set("voice_a_transpose", -4);
        QVERIFY(saveIsRed());
        // Revert must store nothing itself: it brings back the saved copy, turns the save button
        // back from red and makes every widget show the saved values.
        trail.clear();
        window->ui->revert->click();
        QVERIFY(!saveIsRed());
        QCOMPARE(trail, QStringList());
        QCOMPARE(working(), saved);
        verifyWidgetsShowWorkingPreset();
        verifyCoupling();
    }

    void firstGenerationLocksTheCvBoxesOnly()
    {
        const QStringList cv = {"settings_cv1_local", "settings_cv1_usb", "settings_cv1_usb_ch",
                                "settings_cv2_local", "settings_cv2_usb", "settings_cv2_usb_ch"};
        // With false, only the six CV boxes are disabled; key mode and note mode stay usable.
        tab()->slotEnableUIforTavrel2(false);
        for (const QString& name : cv)
            QVERIFY2(!editor(name)->isEnabled(), qPrintable(name));
        QVERIFY(editor("settings_key_safety_mode")->isEnabled());
        QVERIFY(editor("settings_note_mode")->isEnabled());
        // Set back to true so that later tests find the CV boxes enabled.
        tab()->slotEnableUIforTavrel2(true);
        for (const QString& name : cv)
            QVERIFY2(editor(name)->isEnabled(), qPrintable(name));
    }
};

// QTEST_MAIN creates the application and runs every private slot as a test; the .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMidiTab)
#include "test_miditab.moc"
