// The "Settings" tab on its own: what each control stores and how its label reads, the round trip of the
// stored values through the settings file, recall (which stores nothing), the resets, the channel menu,
// the switches, the first- and second-generation backlight, the thru list, and the save pause driven
// tick by tick.
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>

#include "common/GlobalSettingsValues.h"
#include "common/Timing.h"
#include "editor/Settings.h"
#include "editor/SettingsValues.h"

namespace {

// One stored value as the tab emitted it.
struct Store {
    // The setting's name as emitted, used to match it against the control's object name.
    QString name;
    QVariant value;
};

// Each spy entry holds signalStoreValue's two arguments: the name first, then the value.
QList<Store> stores(const QSignalSpy& spy)
{
    QList<Store> out;
    for (const QList<QVariant>& args : spy)
        out.append({args.at(0).toString(), args.at(1)});
    return out;
}

// Builds failure messages as name=value(type), so a value stored with the wrong type is visible at
// a glance.
QString describe(const QList<Store>& list)
{
    QStringList parts;
    for (const Store& s : list)
        parts << QString("%1=%2(%3)").arg(s.name, s.value.toString(), s.value.typeName());
    return parts.join(", ");
}

// Exact equality: same type and, for doubles, the same bits.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // Types are compared first so that, for instance, an int 1 and a double 1.0 are told apart,
    // since the stored type is what reaches the settings file.
    if (a.typeId() != b.typeId())
        return false;
    // Doubles must match exactly: 35 × 0.01 has to come back as 0.35000000000000003, not 0.35.
    if (a.typeId() == QMetaType::Double)
        return a.toDouble() == b.toDouble();
    return a == b;
}

// The settings file holds the map as JSON: what a value reads back as after a write and a read.
QVariant throughFile(const QString& key, const QVariant& value)
{
    QVariantMap global{{key, value}};
    // The value is wrapped under "Global", serialised to JSON text and parsed back, so it returns
    // with whatever type JSON parsing gives it.
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap({{"Global", global}})).toJson();
    return QJsonDocument::fromJson(text).object().value("Global").toObject().toVariantMap().value(key);
}

} // namespace

// Builds a parentless Settings tab and spies on its store, write, channel and aux signals. Tests
// check what each control emits and when the save pause ends in a write.
class TestSettings : public QObject {
    Q_OBJECT

    Settings* tab = nullptr;
    // The spies are created after the tab is built, so anything emitted during construction is not
    // counted.
    QSignalSpy* storeSpy = nullptr;
    QSignalSpy* writeSpy = nullptr;
    QSignalSpy* nrpnSpy = nullptr;
    QSignalSpy* auxSpy = nullptr;

    // Controls are looked up by object name. A missing one stops the whole run through qFatal
    // instead of leading to a null dereference.
    template <class W>
    W* widget(const char* name)
    {
        W* w = tab->findChild<W*>(name);
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QSlider* slider(const char* name) { return widget<QSlider>(name); }
    QString label(const char* name) { return widget<QLabel>(name)->text(); }
    void clearSpies()
    {
        storeSpy->clear();
        writeSpy->clear();
        nrpnSpy->clear();
        auxSpy->clear();
    }
    // Shows a settings map without storing it, as the start-up recall does.
    void recall(const QVariantMap& map)
    {
        // Recall tests call slotRecallPreset directly to prove it emits nothing, while this helper
        // just clears the spies so later checks see only what follows.
        tab->slotRecallPreset(map);
        clearSpies();
    }
    // Ticks the save timer until it stops; how many ticks it took.
    int ticksUntilStopped(int limit = 100)
    {
        // The limit keeps a timer that never stops from looping forever. The count lets tests
        // check that a change takes exactly 11 ticks.
        int n = 0;
        while (tab->saveTimer->isActive() && n < limit) {
            tab->slotSaveSettingsTimeout();
            ++n;
        }
        return n;
    }

private slots:
    void init()
    {
        // The save timer never fires by itself: the tests tick it.
        timing().settingsSaveTickMs = 24 * 3600 * 1000;
        // Built with no parent, so cleanup deletes it explicitly.
        tab = new Settings(nullptr, nullptr);
        storeSpy = new QSignalSpy(tab, SIGNAL(signalStoreValue(QString,QVariant)));
        writeSpy = new QSignalSpy(tab, SIGNAL(signalWriteSettings()));
        nrpnSpy = new QSignalSpy(tab, SIGNAL(signalUpdateNRPNChannel(int)));
        auxSpy = new QSignalSpy(tab, SIGNAL(signalUpdateMIDIaux()));
    }
    void cleanup()
    {
        delete storeSpy;
        delete writeSpy;
        delete nrpnSpy;
        delete auxSpy;
        delete tab;
        // timing() is shared state, so the day-long tick set in init is undone before the next
        // test.
        timing() = TimingConfig();
    }

    void formHoldsTheControlsAndTheirRanges()
    {
        QCOMPARE(tab->objectName(), QString("Settings"));
        QCOMPARE(tab->geometry(), QRect(0, 0, 745, 330));
        QCOMPARE(tab->formHost->size(), QSize(745, 300));
        // Each slider's range is checked against the bounds rule that the device's settings record
        // also uses.
        const struct {
            const char* name;
            int min, max;
        } ranges[] = {{"globalSensitivity", 1, 500}, {"selectSensitivity", 1, 127}, {"onThreshold", 1, 64},
                      {"offThreshold", 1, 64},       {"backlightBrightness", 0, 29}};
        for (const auto& r : ranges) {
            QCOMPARE(slider(r.name)->minimum(), r.min);
            QCOMPARE(slider(r.name)->maximum(), r.max);
            QCOMPARE(slider(r.name)->orientation(), Qt::Horizontal);
            // The reading the tab and the device's settings record share bounds each value to its slider.
            const globalvalues::Rule* rule = globalvalues::ruleFor(r.name);
            QVERIFY(rule);
            // Global sensitivity moves in 0.01 steps, so its rule of 0.01..5.0 is multiplied by
            // 100 to match slider 1..500. lround keeps a product like 0.01 × 100 from landing just
            // under 1.
            const double steps = QByteArray(r.name) == "globalSensitivity" ? 100.0 : 1.0;
            QCOMPARE(int(std::lround(rule->min * steps)), slider(r.name)->minimum());
            QCOMPARE(int(std::lround(rule->max * steps)), slider(r.name)->maximum());
        }
        // The backlight starts at full, position 29.
        QCOMPARE(slider("backlightBrightness")->value(), 29);
        QComboBox* channel = widget<QComboBox>("progchgRXchannel");
        QCOMPARE(channel, tab->progchgRXchannel);
        // The 16 channels come first, at indices 0 to 15, and Disabled is last at index 16.
        QCOMPARE(channel->count(), 17);
        QCOMPARE(channel->itemText(0), QString("Channel 1"));
        QCOMPARE(channel->itemText(15), QString("Channel 16"));
        QCOMPARE(channel->itemText(16), QString("Disabled"));
        QCOMPARE(channel->currentIndex(), 0);
        QCOMPARE(tab->midiThruCombo->count(), 1);
        QCOMPARE(tab->midiThruCombo->itemText(0), QString("None"));
        // The labels show live values from the start; nothing is pending.
        QCOMPARE(label("label_key_sensitivity"), QString("GLOBAL KEY SENSITIVITY - 0.2%"));
        // The sensitivity percentage is the position divided by 5, and at start the slider sits at
        // 1 of 500, which reads 0.2%. The backlight reads full before any device connects.
        QCOMPARE(label("label_backlight_brightness"), QString("BACKLIGHT BRIGHTNESS - 100%"));
        QVERIFY(!tab->saveTimer->isActive());
        QCOMPARE(tab->saveTicks, 0);
        QVERIFY(!tab->isTavrel2);
    }

    // ---------------- what a slider stores and how its label reads ----------------

    void sliderStoresAndLabels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("position");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("labelName");
        QTest::addColumn<QString>("labelText");
        // The stored value is written as a product so the expected double is exactly what position
        // × 0.01 gives. 386 reads 77.2% and 100 reads 20%.
        QTest::newRow("sensitivity 386") << "globalSensitivity" << 386 << QVariant(386 * 0.01)
                                         << "label_key_sensitivity" << "GLOBAL KEY SENSITIVITY - 77.2%";
        QTest::newRow("sensitivity 100") << "globalSensitivity" << 100 << QVariant(1.0) << "label_key_sensitivity"
                                         << "GLOBAL KEY SENSITIVITY - 20%";
        QTest::newRow("sensitivity 35") << "globalSensitivity" << 35 << QVariant(0.35000000000000003)
                                        << "label_key_sensitivity" << "GLOBAL KEY SENSITIVITY - 7%";
        QTest::newRow("sensitivity 500") << "globalSensitivity" << 500 << QVariant(5.0) << "label_key_sensitivity"
                                         << "GLOBAL KEY SENSITIVITY - 100%";
        // The hold time is the position × 0.05 s: 10 gives 0.5, 127 gives 6.35 and 3 gives 0.15.
        QTest::newRow("select 10") << "selectSensitivity" << 10 << QVariant(10) << "label_select"
                                   << "SELECT BUTTON HOLD TIME - 0.5 Seconds";
        QTest::newRow("select 127") << "selectSensitivity" << 127 << QVariant(127) << "label_select"
                                    << "SELECT BUTTON HOLD TIME - 6.35 Seconds";
        QTest::newRow("select 3") << "selectSensitivity" << 3 << QVariant(3) << "label_select"
                                  << "SELECT BUTTON HOLD TIME - 0.15 Seconds";
        QTest::newRow("on 64") << "onThreshold" << 64 << QVariant(64) << "label_onThresh" << "ON THRESH - 64";
        QTest::newRow("off 7") << "offThreshold" << 7 << QVariant(7) << "label_offThresh" << "OFF THRESH - 7";
        // Before any device has connected, the backlight reads full whatever the slider shows.
        QTest::newRow("backlight 15") << "backlightBrightness" << 15 << QVariant(15) << "label_backlight_brightness"
                                      << "BACKLIGHT BRIGHTNESS - 100%";
    }
    void sliderStoresAndLabels()
    {
        QFETCH(QString, name);
        QFETCH(int, position);
        QFETCH(QVariant, stored);
        QFETCH(QString, labelName);
        QFETCH(QString, labelText);
        QSlider* s = slider(qPrintable(name));
        // The slider has to move, because setting the value it already has emits nothing.
        QVERIFY(s->value() != position);
        s->setValue(position);
        const QList<Store> got = stores(*storeSpy);
        // One move stores exactly one value, under the slider's own name.
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.at(0).name, name);
        QVERIFY2(sameValue(got.at(0).value, stored), qPrintable(describe(got)));
        QCOMPARE(label(qPrintable(labelName)), labelText);
        // Any store starts the save pause.
        QVERIFY(tab->saveTimer->isActive());
    }

    void sensitivityRoundTripsThroughTheFile()
    {
        // Every position stores slider x 0.01; written and read back it must bring back the same position.
        // Cutting off instead of rounding loses a step for 0.29 (x 100 = 28.999999999999996) and many others.
        using namespace settingsvalues;
        // Every position is sent through the file and read back. Positions that come back
        // different are listed in the failure message.
        QStringList lost;
        for (int position = 1; position <= 500; ++position) {
            const QVariant back = throughFile("globalSensitivity", storedSliderValue("globalSensitivity", position));
            const int recalled = sliderPosition({{"globalSensitivity", back}}, "globalSensitivity");
            if (recalled != position)
                lost << QString("%1 -> %2").arg(position).arg(recalled);
        }
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(", ")));

        // And through the widget: the factory value and a value that truncation would get wrong.
        for (const auto& [stored, position] : {std::pair{3.86, 386}, {0.29, 29}, {0.57, 57}, {1.0, 100}}) {
            // Each recall goes through the widget, so the slider shows the rounded position: 0.29
            // must give 29, not 28.
            recall({{"globalSensitivity", stored}});
            QCOMPARE(slider("globalSensitivity")->value(), position);
        }
        // The last recall was 1.0, position 100, which is 20%.
        QCOMPARE(label("label_key_sensitivity"), QString("GLOBAL KEY SENSITIVITY - 20%"));
    }

    // ---------------- recall ----------------

    void recallShowsValuesClampedAndStoresNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("shown");  // slider value, check state or combo index
        // An integer as JSON parsing returns it, as a qlonglong.
        QTest::newRow("select in range") << "selectSensitivity" << QVariant(qlonglong(40)) << QVariant(40);
        // 15.6 rounds to 16.
        QTest::newRow("select as double") << "selectSensitivity" << QVariant(15.6) << QVariant(16);
        // Out-of-range values clamp: 9999 gives 127, and -3 gives the minimum of 1.
        QTest::newRow("select above range") << "selectSensitivity" << QVariant(9999) << QVariant(127);
        QTest::newRow("select negative") << "selectSensitivity" << QVariant(-3) << QVariant(1);
        // A missing value, text or a list gives the default hold of 10. Text holding digits is not
        // parsed.
        QTest::newRow("select missing: the default") << "selectSensitivity" << QVariant() << QVariant(10);
        QTest::newRow("select text: the default") << "selectSensitivity" << QVariant("40") << QVariant(10);
        QTest::newRow("select list: the default") << "selectSensitivity" << QVariant(QVariantList{40}) << QVariant(10);
        // 1e300 clamps to 500, and 0.001 is position 0.1, which clamps to 1. The default is 100,
        // that is 1.0.
        QTest::newRow("sensitivity huge") << "globalSensitivity" << QVariant(1e300) << QVariant(500);
        QTest::newRow("sensitivity tiny") << "globalSensitivity" << QVariant(0.001) << QVariant(1);
        QTest::newRow("sensitivity text: the default") << "globalSensitivity" << QVariant("loud") << QVariant(100);
        QTest::newRow("sensitivity missing: the default") << "globalSensitivity" << QVariant() << QVariant(100);
        // A missing backlight reads as full, 29.
        QTest::newRow("backlight missing: full") << "backlightBrightness" << QVariant() << QVariant(29);
        QTest::newRow("backlight 15") << "backlightBrightness" << QVariant(15) << QVariant(15);
        // 80 clamps to the threshold maximum of 64.
        QTest::newRow("on threshold 80") << "onThreshold" << QVariant(80) << QVariant(64);
        // A switch is on only for a number above 0. The bool true, text, a missing value and
        // negative numbers all leave it off.
        QTest::newRow("switch 1") << "midiVolume" << QVariant(1) << QVariant(true);
        QTest::newRow("switch 0") << "midiVolume" << QVariant(0) << QVariant(false);
        QTest::newRow("switch true is no number") << "velocityOverride" << QVariant(true) << QVariant(false);
        QTest::newRow("switch 5") << "velocityOverride" << QVariant(5) << QVariant(true);
        QTest::newRow("switch -3") << "velocityOverride" << QVariant(-3) << QVariant(false);
        QTest::newRow("switch text") << "velocityOverride" << QVariant("yes") << QVariant(false);
        QTest::newRow("switch missing") << "velocityOverride" << QVariant() << QVariant(false);
        // The channel is stored as its zero-based menu index, so 9 is Channel 10.
        QTest::newRow("channel 9") << "progchgRXchannel" << QVariant(qlonglong(9)) << QVariant(9);
        // -1 stands for Disabled, the last index, 16.
        QTest::newRow("channel disabled") << "progchgRXchannel" << QVariant(-1) << QVariant(16);
        // 40 clamps to the last channel, index 15, while -7 is nearest to -1 and so shows
        // Disabled.
        QTest::newRow("channel 40") << "progchgRXchannel" << QVariant(40) << QVariant(15);
        QTest::newRow("channel -7: disabled, the nearest") << "progchgRXchannel" << QVariant(-7) << QVariant(16);
        // Text or a missing value gives the default index 9.
        QTest::newRow("channel text: the default") << "progchgRXchannel" << QVariant("Channel 3") << QVariant(9);
        QTest::newRow("channel missing: the default") << "progchgRXchannel" << QVariant() << QVariant(9);
    }
    void recallShowsValuesClampedAndStoresNothing()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, shown);
        // Start from values that differ from what the recall shows, so each recall really moves a control.
        recall({{"selectSensitivity", 64}, {"globalSensitivity", 2.5}, {"backlightBrightness", 7},
                {"onThreshold", 30}, {"midiVolume", shown.toBool() ? 0 : 1},
                {"velocityOverride", shown.toBool() ? 0 : 1}, {"progchgRXchannel", 5}});

        // An invalid QVariant leaves the key out of the map entirely rather than storing a null
        // under it.
        QVariantMap map;
        if (stored.isValid())
            map.insert(key, stored);
        tab->slotRecallPreset(map);

        // The check depends on the kind of control that carries the key's name.
        QWidget* w = widget<QWidget>(qPrintable(key));
        if (auto* s = qobject_cast<QSlider*>(w))
            QCOMPARE(s->value(), shown.toInt());
        else if (auto* b = qobject_cast<QCheckBox*>(w))
            QCOMPARE(b->isChecked(), shown.toBool());
        else
            QCOMPARE(qobject_cast<QComboBox*>(w)->currentIndex(), shown.toInt());

        // Recall only shows values: it emits no store, no channel relay and no aux update, and it
        // does not start the save pause.
        QVERIFY2(storeSpy->isEmpty(), qPrintable(describe(stores(*storeSpy))));
        QVERIFY(nrpnSpy->isEmpty());
        QVERIFY(auxSpy->isEmpty());
        QVERIFY(!tab->saveTimer->isActive());
        QVERIFY(writeSpy->isEmpty());
    }

    void recallRefreshesLabelsAndLeavesTheControlsLive()
    {
        // After recall every label reflects the recalled positions. Backlight 15 still reads 100%
        // because no second-generation device has connected.
        recall({{"globalSensitivity", 3.86}, {"selectSensitivity", 10}, {"onThreshold", 15}, {"offThreshold", 5},
                {"backlightBrightness", 15}, {"progchgRXchannel", 9}});
        QCOMPARE(label("label_key_sensitivity"), QString("GLOBAL KEY SENSITIVITY - 77.2%"));
        QCOMPARE(label("label_select"), QString("SELECT BUTTON HOLD TIME - 0.5 Seconds"));
        QCOMPARE(label("label_onThresh"), QString("ON THRESH - 15"));
        QCOMPARE(label("label_offThresh"), QString("OFF THRESH - 5"));
        QCOMPARE(label("label_backlight_brightness"), QString("BACKLIGHT BRIGHTNESS - 100%"));
        // The switches' texts are set by the user's changes only.
        QCOMPARE(widget<QCheckBox>("midiVolume")->text(), QString());

        // A second recall, then a user change: every connection is back exactly once.
        tab->slotRecallPreset({{"progchgRXchannel", 2}});
        // Only the user changes after this second recall are counted.
        clearSpies();
        tab->progchgRXchannel->setCurrentIndex(4);
        slider("offThreshold")->setValue(9);
        // One store for each change. If a recall had left a connection doubled, this would be 4.
        QCOMPARE(storeSpy->size(), 2);
        QCOMPARE(nrpnSpy->size(), 1);
        // The relay carries the new menu index, 4.
        QCOMPARE(nrpnSpy->at(0).at(0).toInt(), 4);
    }

    // ---------------- resets ----------------

    void resetsStoreOnlyWhatChanges_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QVariantMap>("before");
        QTest::addColumn<QStringList>("expected");  // "name=value" in the order stored
        // The defaults are 15 and 5, and they are stored in on-then-off order.
        QTest::newRow("thresholds, both off") << "resetThresholds" << QVariantMap{{"onThreshold", 40}, {"offThreshold", 20}}
                                              << QStringList{"onThreshold=15", "offThreshold=5"};
        // A value already at its default is not stored again.
        QTest::newRow("thresholds, on already 15") << "resetThresholds"
                                                   << QVariantMap{{"onThreshold", 15}, {"offThreshold", 9}}
                                                   << QStringList{"offThreshold=5"};
        // With nothing to change, nothing is stored and the pause does not start.
        QTest::newRow("thresholds, both at default") << "resetThresholds"
                                                     << QVariantMap{{"onThreshold", 15}, {"offThreshold", 5}}
                                                     << QStringList{};
        // The reset value 1.0 prints as "1", which is position 100.
        QTest::newRow("sensitivity") << "resetGlobal" << QVariantMap{{"globalSensitivity", 3.86}}
                                     << QStringList{"globalSensitivity=1"};
        QTest::newRow("sensitivity at default") << "resetGlobal" << QVariantMap{{"globalSensitivity", 1.0}}
                                                << QStringList{};
        QTest::newRow("select") << "resetSelect" << QVariantMap{{"selectSensitivity", 50}}
                                << QStringList{"selectSensitivity=10"};
    }
    void resetsStoreOnlyWhatChanges()
    {
        QFETCH(QString, button);
        QFETCH(QVariantMap, before);
        QFETCH(QStringList, expected);
        recall(before);
        QTest::mouseClick(widget<QToolButton>(qPrintable(button)), Qt::LeftButton);
        QStringList got;
        for (const Store& s : stores(*storeSpy))
            got << s.name + "=" + s.value.toString();
        QCOMPARE(got, expected);
        // The save pause runs only when something was stored.
        QCOMPARE(tab->saveTimer->isActive(), !expected.isEmpty());

        // Pressed again, nothing is left to change.
        storeSpy->clear();
        // A second press finds every value at its default and stores nothing.
        QTest::mouseClick(widget<QToolButton>(qPrintable(button)), Qt::LeftButton);
        QVERIFY(storeSpy->isEmpty());
    }

    // ---------------- channel menu and switches ----------------

    void channelMenuStoresAndRelays_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("relayed");
        // Disabled is stored as -1 but relayed as its index, 16. Channels are stored and relayed
        // as the same zero-based index.
        QTest::newRow("disabled") << "Disabled" << -1 << 16;
        QTest::newRow("channel 10") << "Channel 10" << 9 << 9;
        QTest::newRow("channel 1") << "Channel 1" << 0 << 0;
        QTest::newRow("channel 16") << "Channel 16" << 15 << 15;
    }
    void channelMenuStoresAndRelays()
    {
        QFETCH(QString, item);
        QFETCH(int, stored);
        QFETCH(int, relayed);
        // The recall picks a different index first so that setCurrentText really changes it:
        // Channel 1 is index 0, so its row starts at 5.
        recall({{"progchgRXchannel", item == "Channel 1" ? 5 : 0}});
        tab->progchgRXchannel->setCurrentText(item);
        // A single change stores once and relays once.
        QCOMPARE(storeSpy->size(), 1);
        QCOMPARE(storeSpy->at(0).at(0).toString(), QString("progchgRXchannel"));
        QVERIFY(sameValue(storeSpy->at(0).at(1), QVariant(stored)));
        QCOMPARE(nrpnSpy->size(), 1);
        QCOMPARE(nrpnSpy->at(0).at(0).toInt(), relayed);
    }

    void switchesStoreOneOrZeroAndShowTheirState_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("full volume") << "midiVolume";
        QTest::newRow("velocity override") << "velocityOverride";
    }
    void switchesStoreOneOrZeroAndShowTheirState()
    {
        QFETCH(QString, name);
        QCheckBox* box = widget<QCheckBox>(qPrintable(name));
        // Two clicks toggle the switch on and then off again.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(45, 12));
        QVERIFY(box->isChecked());
        // The text follows the check state, ENABLED or DISABLED.
        QCOMPARE(box->text(), QString("ENABLED"));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(45, 12));
        QCOMPARE(box->text(), QString("DISABLED"));
        const QList<Store> got = stores(*storeSpy);
        QCOMPARE(got.size(), 2);
        // Each switch stores ints, 1 when on and 0 when off, not bools.
        QVERIFY(sameValue(got.at(0).value, QVariant(1)));
        QVERIFY(sameValue(got.at(1).value, QVariant(0)));
        QCOMPARE(got.at(1).name, name);
    }

    // ---------------- hardware generation ----------------

    void backlightFollowsTheGeneration_data()
    {
        QTest::addColumn<bool>("secondGeneration");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<QStringList>("expectedStores");
        QTest::addColumn<QString>("labelText");
        // A first-generation device forces the backlight to 29 and stores it unless it is already
        // there. The label then reads 100%.
        QTest::newRow("first generation, dimmed") << false << 15 << 29 << QStringList{"backlightBrightness=29"}
                                                  << "BACKLIGHT BRIGHTNESS - 100%";
        QTest::newRow("first generation, already full") << false << 29 << 29 << QStringList{}
                                                        << "BACKLIGHT BRIGHTNESS - 100%";
        // A second-generation device keeps the value: 15 of 29 is 51.7%, shown as 51%, and 0 shows
        // 0%.
        QTest::newRow("second generation") << true << 15 << 15 << QStringList{} << "BACKLIGHT BRIGHTNESS - 51%";
        QTest::newRow("second generation, off") << true << 0 << 0 << QStringList{} << "BACKLIGHT BRIGHTNESS - 0%";
    }
    void backlightFollowsTheGeneration()
    {
        QFETCH(bool, secondGeneration);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QStringList, expectedStores);
        QFETCH(QString, labelText);
        recall({{"backlightBrightness", before}});
        // The window refreshes the labels after a second-generation device connects.
        tab->slotEnableUIforTavrel2(secondGeneration);
        // The labels are refreshed after the generation is set, so they reflect the new state.
        tab->slotUpdateLabeLValues();

        QSlider* s = slider("backlightBrightness");
        QCOMPARE(tab->isTavrel2, secondGeneration);
        // The slider is enabled only for the second generation. Only the first generation gives it
        // a style sheet.
        QCOMPARE(s->isEnabled(), secondGeneration);
        QCOMPARE(s->value(), after);
        QCOMPARE(s->styleSheet().isEmpty(), secondGeneration);
        QStringList got;
        for (const Store& st : stores(*storeSpy))
            got << st.name + "=" + st.value.toString();
        QCOMPARE(got, expectedStores);
        // A forced value is written and sent like a user change: once, after the pause.
        QCOMPARE(tab->saveTimer->isActive(), !expectedStores.isEmpty());
        // The pause is run to its end so the test can count the writes: one after a forced store,
        // none otherwise.
        ticksUntilStopped();
        QCOMPARE(writeSpy->size(), expectedStores.size());
        QCOMPARE(label("label_backlight_brightness"), labelText);
    }

    void generationSwitchesBothWays()
    {
        recall({{"backlightBrightness", 10}});
        tab->slotEnableUIforTavrel2(true);
        QVERIFY(slider("backlightBrightness")->isEnabled());
        tab->slotEnableUIforTavrel2(false);
        QVERIFY(!slider("backlightBrightness")->isEnabled());
        // Switching back to the first generation forces full brightness again.
        QCOMPARE(slider("backlightBrightness")->value(), 29);
        QCOMPARE(label("label_backlight_brightness"), QString("BACKLIGHT BRIGHTNESS - 100%"));
        tab->slotEnableUIforTavrel2(true);
        slider("backlightBrightness")->setValue(15);
        QCOMPARE(label("label_backlight_brightness"), QString("BACKLIGHT BRIGHTNESS - 51%"));
        QCOMPARE(slider("backlightBrightness")->styleSheet(), QString());
    }

    // ---------------- thru list ----------------

    void thruListChangesAreSilentAndAPickAlwaysSignals()
    {
        tab->addThruPort("Synth A");
        tab->addThruPort("Synth B");
        tab->addThruPort("synth b");
        // Index 0 is "None", so Synth A is at 1, Synth B at 2 and synth b at 3. The lookup is
        // exact and case-sensitive, so "Synth" alone is not found.
        QCOMPARE(tab->findThruPort("Synth B"), 2);
        QCOMPARE(tab->findThruPort("synth b"), 3);
        QCOMPARE(tab->findThruPort("Synth"), -1);
        tab->setThruPortText("Synth B");
        QCOMPARE(tab->thruPortText(), QString("Synth B"));
        tab->setThruPortIndex(1);
        QCOMPARE(tab->thruPortText(), QString("Synth A"));
        tab->removeThruPort(1);
        // Removing index 1 (Synth A) leaves None, Synth B and synth b.
        QCOMPARE(tab->midiThruCombo->count(), 3);
        // Changes to the list made through code emit nothing.
        QVERIFY(auxSpy->isEmpty());
        QVERIFY(storeSpy->isEmpty());
        QVERIFY(nrpnSpy->isEmpty());

        // The user's pick signals every time, the same item again included; it stores nothing.
        emit tab->midiThruCombo->activated(1);
        // activated is the signal for a user's pick, and the same index picked twice signals
        // twice.
        emit tab->midiThruCombo->activated(1);
        QCOMPARE(auxSpy->size(), 2);
        QVERIFY(storeSpy->isEmpty());
        // A thru pick stores nothing and starts no save pause.
        QVERIFY(!tab->saveTimer->isActive());
    }

    // ---------------- the save pause ----------------

    void aBurstGivesOneWriteAfterTheQuietTicks()
    {
        // Five quick changes: five stores, one write request.
        for (int v : {20, 21, 22, 23, 24})
            slider("onThreshold")->setValue(v);
        // Each change stores at once, while the write waits for the pause to end.
        QCOMPARE(storeSpy->size(), 5);
        QVERIFY(tab->saveTimer->isActive());
        // Each tick lasts timing().settingsSaveTickMs, which init set to a day so the timer never
        // fires on its own.
        QCOMPARE(tab->saveTimer->interval(), timing().settingsSaveTickMs);
        // Ten quiet ticks are not yet enough to write.
        for (int t = 0; t < 10; ++t)
            tab->slotSaveSettingsTimeout();
        QVERIFY(writeSpy->isEmpty());
        tab->slotSaveSettingsTimeout();  // the eleventh quiet tick
        QCOMPARE(writeSpy->size(), 1);
        QVERIFY(!tab->saveTimer->isActive());

        // A change within the pause starts the count again.
        slider("onThreshold")->setValue(30);
        // Seven ticks into the new pause, the switch change sets saveTicks back to 0, so the full
        // 11 ticks are needed again.
        for (int t = 0; t < 7; ++t)
            tab->slotSaveSettingsTimeout();
        widget<QCheckBox>("midiVolume")->setChecked(true);
        QCOMPARE(tab->saveTicks, 0);
        QCOMPARE(ticksUntilStopped(), 11);
        QCOMPARE(writeSpy->size(), 2);
        // Five burst stores, one slider store and one switch store make 7.
        QCOMPARE(storeSpy->size(), 7);
    }

    void theRealTimerWritesOnceAndStops()
    {
        // With a 1 ms tick the real timer runs, and QTRY_COMPARE spins the event loop until the
        // write arrives.
        timing().settingsSaveTickMs = 1;
        for (int v : {40, 41, 42, 43, 44})
            slider("selectSensitivity")->setValue(v);
        QTRY_COMPARE(writeSpy->size(), 1);
        QVERIFY(!tab->saveTimer->isActive());
        // After a further 30 ms there is still one write, because the timer stopped itself.
        QTest::qWait(30);
        QCOMPARE(writeSpy->size(), 1);
    }

    void aPendingChangeIsWrittenOnRequestAndOnlyOnce()
    {
        // slotSavePendingSettings writes only when a change is pending. It stops the pause, so a
        // second call finds nothing left to write.
        tab->slotSavePendingSettings();
        QVERIFY(writeSpy->isEmpty());  // nothing pending, nothing written
        slider("offThreshold")->setValue(12);
        tab->slotSavePendingSettings();
        QCOMPARE(writeSpy->size(), 1);
        QVERIFY(!tab->saveTimer->isActive());
        tab->slotSavePendingSettings();
        QCOMPARE(writeSpy->size(), 1);
    }
};

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
