// The started main window with every editor built, on the in-memory MIDI system: no connection fails at
// run time, and the orders the program relies on hold when the signals really fire. Each order is read from
// what the user or the device would see: as each editor takes a recall, the values the others show; as the
// program logs that a slot runs, the settings file, the connection display and the thru port at that
// moment. Also the Settings tab's round trip from a slider to the device, a device or thru port that
// vanishes on the way, and the change made just before the window closes.
#include "MainWindowFixture.h"
#include "SendStreamDecoder.h"

#include "common/Timing.h"
#include "support/FakeMidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "editor/KeyEdit.h"
#include "editor/KeyTab.h"
#include "editor/MidiTab.h"
#include "editor/Modlines.h"
#include "editor/Settings.h"
#include "editor/SettingsValues.h"
#include "presets/GlobalPresetInterface.h"
#include "presets/PresetInterface.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tools/cvCal.h"
#include "tools/fwUpdate.h"
#include "tools/pedalCal.h"
#include "tools/troubleshoot.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

using namespace sendcheck;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The device's identity reply: product, normal mode, bootloader 1.0.2, firmware 1.0.7.
QByteArray identityReply(int pid)
{
    QByteArray r = hex("F0 7E 00 06 02 00 3C 11");
    r.append(char(pid)).append(char(0)).append(char(0)).append(char(0));
    r.append(hex("01 00 02 01 00 07 F7"));
    return r;
}

// Takes a look at the outside world each time the program logs, on the GUI thread, a line holding one of
// the given texts (its slots log as they begin), then passes the line on to the handler before it.
class LogProbe {
public:
    // parts: (label, text the line holds); look: what is seen then.
    LogProbe(QList<QPair<QString, QString>> parts, std::function<QString()> look)
        : parts(std::move(parts)), look(std::move(look))
    {
        outer = active;
        active = this;
        previous = qInstallMessageHandler(&LogProbe::handle);
    }
    ~LogProbe()
    {
        qInstallMessageHandler(previous);
        active = outer;
    }
    LogProbe(const LogProbe&) = delete;
    LogProbe& operator=(const LogProbe&) = delete;

    // "label: what was seen", in the order the lines were logged.
    QStringList saw;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        LogProbe* probe = active;
        if (probe && QThread::currentThread() == qApp->thread()) {
            for (const auto& [label, part] : probe->parts) {
                if (text.contains(part)) {
                    probe->saw << label + ": " + probe->look();
                    break;
                }
            }
        }
        if (probe && probe->previous)
            probe->previous(type, context, text);
    }

    static LogProbe* active;
    QList<QPair<QString, QString>> parts;
    std::function<QString()> look;
    QtMessageHandler previous = nullptr;
    LogProbe* outer = nullptr;
};
LogProbe* LogProbe::active = nullptr;

bool isConnectWarning(const QString& line)
{
    return line.contains("QObject::connect") || line.contains("QObject::disconnect")
           || line.contains("No such signal") || line.contains("No such slot");
}

} // namespace

class TestSettingsWiring : public QObject {
    Q_OBJECT
    FakeMidiBackend fake;
    std::unique_ptr<StartedWindow> w;
    std::optional<LogCapture> log;

    Settings* tab() const { return w->settingsTab; }
    QSlider* slider(const char* name) const { return tab()->findChild<QSlider*>(name); }
    QString indicator() const { return w->ui->connected->text(); }
    void poll() { w->ports->slotPollDevices(); }
    void drain()
    {
        QTRY_VERIFY_WITH_TIMEOUT(w->device->outputQueueEmpty(), 10000);
    }
    // The settings file as it is on disk now.
    QVariantMap fileSettings() const
    {
        return QJsonDocument::fromJson(readBytes(w->globals->settingsPath)).object().value("Global").toObject().toVariantMap();
    }
    QList<ListMessage> settingsSent(const QString& port = "Tavrel2")
    {
        QList<ListMessage> out;
        for (const QByteArray& m : listMessages(fake.sentBytes(port))) {
            const ListMessage d = decodeListMessage(m);
            if (d.command == QByteArray::fromHex("000200000000"))
                out << d;
        }
        return out;
    }
    // The device's ports appear, the version poll asks, the device answers as the given generation (a
    // first-generation device with the current firmware answers under the same port name).
    void plugIn(int pid)
    {
        const QString port = "Tavrel2";
        fake.addDevicePorts(port);
        poll();
        QVERIFY(w->device->inPortOpen && w->device->outPortOpen);
        w->device->slotPollVersion();
        drain();
        QCOMPARE(fake.inject(port, identityReply(pid)), 1);
        QCoreApplication::processEvents();
        QTRY_COMPARE(indicator(), QString("CONNECTED"));
        drain();  // the settings that go out on connecting
        fake.clearSent();
    }
    void unplug(const QString& port = "Tavrel2")
    {
        fake.removeDevicePorts(port);
        poll();
        QCoreApplication::processEvents();
    }
    // Ticks the Settings tab's save timer until the write request (the tests own the tick).
    void tickUntilWritten()
    {
        for (int i = 0; i < 100 && tab()->saveTimer->isActive(); ++i)
            tab()->slotSaveSettingsTimeout();
        QVERIFY(!tab()->saveTimer->isActive());
    }
    void pickThru(const QString& name)
    {
        const int i = tab()->findThruPort(name);
        QVERIFY(i >= 0);
        tab()->setThruPortIndex(i);
        emit tab()->midiThruCombo->activated(i);
    }

private slots:
    void initTestCase()
    {
        log.emplace(true);
        // The tests tick the save pause themselves and run the polls by hand.
        timing().settingsSaveTickMs = 24 * 3600 * 1000;
        timing().thruRecallMs = 1;
        setMidiBackend(&fake);
        w = startMainWindow();
        QVERIFY(w);
        w->ports->portPollTimer->stop();
        w->device->pollTimer->stop();
    }
    void cleanupTestCase()
    {
        w.reset();
        setMidiBackend(nullptr);
        QStringList bad;
        for (const QString& line : log->lines())
            if (isConnectWarning(line))
                bad << line;
        log.reset();
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join('\n')));
    }
    void cleanup()
    {
        QStringList bad;
        for (const QString& line : log->lines())
            if (isConnectWarning(line))
                bad << line;
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join('\n')));
        if (!w)
            return;
        fake.setInputPorts({});
        fake.setOutputPorts({});
        poll();
        w->device->slotCloseMidiIn(true);
        w->device->slotCloseMidiOut(true);
        w->device->pollingStatus = false;
        w->device->fwVerRequestPending = false;
        w->thru->slotCloseMidiOut(false);
        w->slotShowConnection(false);
        tab()->setThruPortIndex(0);
        QSettings().remove("midi_aux_port");
        w->recallMidiAuxPortName.clear();
        QCoreApplication::processEvents();
        fake.clearSent();
        log->clear();
    }

    void everyEditorAndDialogIsBuiltAndConnected()
    {
        QVERIFY(w->keyTab && w->midiTab && w->settingsTab && w->setlist && w->presets && w->globals);
        QCOMPARE(w->keyTab->keyEdits.size(), 13);
        QCOMPARE(w->midiTab->modlines.size(), 6);
        // The wiring skips a window that is already gone: at start-up every one must exist.
        QVERIFY(w->pedalCalDialog && w->cvCalDialog && w->fwUpdateDialog && w->troubleshootWindow);
        // The start-up itself logged no failed connection (checked again after every test).
        QVERIFY(!log->lines().isEmpty());
    }

    void presetRecallReachesEveryEditorInOrder()
    {
        QStringList expected{"window", "key tab"};
        for (int k = 1; k <= 13; ++k)
            expected << QString("key %1").arg(k);
        expected << "MIDI tab";
        for (int r = 6; r >= 1; --r)
            expected << QString("row %1").arg(r);
        expected << "MIDI tab's row count";

        // Preset 0 is edited so that every editor shows something else for it than for preset 1: then
        // as each editor takes the recall of preset 1, the others show which have already taken it.
        const QVariantMap next = w->presets->jsonMasterMap.value(w->presets->slotGetPresetStringFromInt(1)).toMap();
        const auto other = [](int v, int lo, int hi) { return v + 1 <= hi && v + 1 >= lo ? v + 1 : lo; };
        auto keyNote = [&](int k) { return w->keyTab->keyEdits.at(k)->findChild<QSpinBox*>("note1"); };
        auto rowMax = [&](int r) { return w->midiTab->modlines.at(r)->findChild<QSpinBox*>("max"); };
        QSpinBox* voiceA = w->midiTab->findChild<QSpinBox*>("voice_a_channel");
        QVERIFY(voiceA && keyNote(0) && rowMax(0));
        w->presets->slotRecallPreset(0);
        for (int k = 0; k < 13; ++k) {
            const QString key = QString("key%1_note1").arg(k + 1, 2, 10, QChar('0'));
            w->presets->slotStoreValue(key, other(next.value(key).toInt(), 0, 127), -1);
        }
        for (int r = 1; r <= 6; ++r)
            w->presets->slotStoreValue(QString("modline%1_max").arg(r), other(next.value(QString("modline%1_max").arg(r)).toInt(), 1, 127), -1);
        w->presets->slotStoreValue("voice_a_channel", other(next.value("voice_a_channel").toInt(), 1, 16), -1);
        w->presets->slotRecallPreset(0);
        QVERIFY(voiceA->value() != next.value("voice_a_channel").toInt());
        QVERIFY(w->ui->preset_displayname_1->currentText() != next.value("preset_displayname_1").toString());
        // The key tab's own part of a recall clears the keyboard: the selected key's notes are lit now.
        QVERIFY(std::any_of(w->keyTab->keyboardKeys.begin(), w->keyTab->keyboardKeys.end(),
                            [](QToolButton* key) { return key->isChecked(); }));
        // The row count is announced only while the MIDI tab is showing.
        w->tabArea->setCurrentIndex(1);

        // Which editors show preset 1 now: one mark per key 1-13 and per row 1-6.
        const auto look = [&] {
            QString keys, rows;
            for (int k = 0; k < 13; ++k)
                keys += keyNote(k)->value() == next.value(QString("key%1_note1").arg(k + 1, 2, 10, QChar('0'))).toInt() ? '1' : '0';
            for (int r = 0; r < 6; ++r)
                rows += rowMax(r)->value() == next.value(QString("modline%1_max").arg(r + 1)).toInt() ? '1' : '0';
            const bool display = w->ui->preset_displayname_1->currentText() == next.value("preset_displayname_1").toString();
            const bool voice = voiceA->value() == next.value("voice_a_channel").toInt();
            return QString("display %1 keys %2 voice %3 rows %4").arg(int(display)).arg(keys).arg(int(voice)).arg(rows);
        };
        // Each editor's first visible change during the recall, and what the editors showed then.
        QStringList order, saw;
        QObject watcher;
        const auto changed = [&](const QString& editor) {
            if (!order.contains(editor)) {
                order << editor;
                saw << look();
            }
        };
        connect(w->ui->preset_displayname_1, &QComboBox::currentIndexChanged, &watcher, [&] { changed("window"); });
        for (QToolButton* key : w->keyTab->keyboardKeys)
            connect(key, &QToolButton::toggled, &watcher, [&](bool on) {
                if (!on)
                    changed("key tab");
            });
        for (int k = 0; k < 13; ++k)
            connect(keyNote(k), &QSpinBox::valueChanged, &watcher, [&, k] { changed(QString("key %1").arg(k + 1)); });
        connect(voiceA, &QSpinBox::valueChanged, &watcher, [&] { changed("MIDI tab"); });
        for (int r = 0; r < 6; ++r)
            connect(rowMax(r), &QSpinBox::valueChanged, &watcher, [&, r] { changed(QString("row %1").arg(r + 1)); });
        connect(w->midiTab, &MidiTab::signalWindowHeight, &watcher, [&] { changed("MIDI tab's row count"); });
        w->presets->slotRecallPreset(1);
        w->tabArea->setCurrentIndex(0);
        QCOMPARE(order, expected);

        const auto marks = [](int ones, int size, bool fromRight) {
            const QString one(ones, '1'), zero(size - ones, '0');
            return fromRight ? zero + one : one + zero;
        };
        const QString noKeys = marks(0, 13, false), allKeys = marks(13, 13, false), noRows = marks(0, 6, true);
        QStringList sawExpected{"display 1 keys " + noKeys + " voice 0 rows " + noRows,
                                "display 1 keys " + noKeys + " voice 0 rows " + noRows};
        for (int k = 1; k <= 13; ++k)
            sawExpected << "display 1 keys " + marks(k, 13, false) + " voice 0 rows " + noRows;
        for (int done = 0; done <= 6; ++done)  // the MIDI tab's own values, rows 6 down to 1, then the row count
            sawExpected << "display 1 keys " + allKeys + " voice 1 rows " + marks(done, 6, true);
        sawExpected << "display 1 keys " + allKeys + " voice 1 rows " + marks(6, 6, true);
        QCOMPARE(saw, sawExpected);

        w->presets->slotRecallPreset(0);
        w->presets->slotRevertPreset();
        w->presets->slotCheckSaveState();
    }

    void settingsRecallShowsTheMapAndStoresNothing()
    {
        const QByteArray fileBefore = readBytes(w->globals->settingsPath);
        QSignalSpy stores(tab(), &Settings::signalStoreValue);
        QSignalSpy channels(tab(), &Settings::signalUpdateNRPNChannel);
        w->globals->slotStoreSettings("onThreshold", 33);
        w->globals->slotStoreSettings("progchgRXchannel", -1);
        {
            // The pedal dialog loads its values after the Settings tab shows the map.
            LogProbe probe({{"pedal dialog", "pedalCal slotLoadJSONCalibrationValues called"}},
                           [this] { return QString("on threshold %1").arg(slider("onThreshold")->value()); });
            w->globals->slotRecallSettings();
            QCOMPARE(probe.saw, QStringList{"pedal dialog: on threshold 33"});
        }
        // Showing the values stores nothing and tells the CV dialog of no channel change.
        QCOMPARE(stores.count(), 0);
        QCOMPARE(channels.count(), 0);
        QCOMPARE(slider("onThreshold")->value(), 33);
        QCOMPARE(tab()->progchgRXchannel->currentText(), QString("Disabled"));
        QVERIFY(!tab()->saveTimer->isActive());
        QCOMPARE(readBytes(w->globals->settingsPath), fileBefore);
    }

    void aBurstIsStoredFiveTimesWrittenOnceThenSentOnce()
    {
        plugIn(22);
        slider("onThreshold")->setValue(15);
        tickUntilWritten();
        drain();
        fake.clearSent();
        QCOMPARE(fileSettings().value("onThreshold").toInt(), 15);
        QSignalSpy writes(tab(), &Settings::signalWriteSettings);
        {
            // As the store, the write and the send each begin: the store's value, the file's, and whether a
            // settings record waits to go out.
            LogProbe probe({{"store", "globalpresetinterface slotStoreSettings called - name: onThreshold"},
                            {"write", "globalpresetinerface slotWriteSettings called"},
                            {"send", "slotSendSettings called"}},
                           [this] {
                               return QString("stored %1, file %2, queued %3")
                                   .arg(w->globals->settingsMap().value("onThreshold").toInt())
                                   .arg(fileSettings().value("onThreshold").toInt())
                                   .arg(w->device->queuedOutput().empty() ? 0 : 1);
                           });
            for (int v : {20, 21, 22, 23, 24})
                slider("onThreshold")->setValue(v);
            QCOMPARE(fileSettings().value("onThreshold").toInt(), 15);  // nothing written during the burst
            tickUntilWritten();
            // Each value reaches the store in turn; the file is written once, before the send begins, and the
            // send carries what the file holds.
            QCOMPARE(probe.saw, (QStringList{"store: stored 15, file 15, queued 0", "store: stored 20, file 15, queued 0",
                                             "store: stored 21, file 15, queued 0", "store: stored 22, file 15, queued 0",
                                             "store: stored 23, file 15, queued 0", "write: stored 24, file 15, queued 0",
                                             "send: stored 24, file 24, queued 0"}));
        }
        QCOMPARE(writes.count(), 1);
        drain();
        const QList<ListMessage> sent = settingsSent();
        QCOMPARE(sent.size(), 1);
        QVERIFY2(sent.at(0).error.isEmpty(), qPrintable(sent.at(0).error));
        QCOMPARE(uint8_t(sent.at(0).records.value(0).at(6)), uint8_t(24));
        const QStringList bad = settingsRecordMismatches(sent.at(0).records.at(0), fileSettings());
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join("; ")));
    }

    void firstGenerationDeviceGetsFullBacklightWrittenAndSentOnce()
    {
        w->globals->slotStoreSettings("backlightBrightness", 12);
        w->globals->slotRecallSettings();
        QCOMPARE(slider("backlightBrightness")->value(), 12);
        fake.addDevicePorts("Tavrel2");
        poll();
        w->device->slotPollVersion();
        drain();
        fake.clearSent();
        QCOMPARE(fake.inject("Tavrel2", identityReply(20)), 1);
        QTRY_COMPARE(indicator(), QString("CONNECTED"));
        QVERIFY(!slider("backlightBrightness")->isEnabled());
        QCOMPARE(slider("backlightBrightness")->value(), 29);
        QVERIFY(tab()->saveTimer->isActive());
        QCOMPARE(w->globals->settingsMap().value("backlightBrightness").toInt(), 29);
        tickUntilWritten();
        QCOMPARE(fileSettings().value("backlightBrightness").toInt(), 29);
        drain();
        // One send on connecting (still the old value in the record) and one after the pause.
        const QList<ListMessage> sent = settingsSent();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(uint8_t(sent.at(1).records.value(0).at(10)), uint8_t(29));
        QCOMPARE(tab()->findChild<QLabel*>("label_backlight_brightness")->text(), QString("BACKLIGHT BRIGHTNESS - 100%"));
        unplug();
    }

    void aDeviceThatVanishesDuringTheSendLosesNothingOnDisk()
    {
        plugIn(22);
        slider("selectSensitivity")->setValue(slider("selectSensitivity")->value() == 40 ? 41 : 40);
        const int wanted = slider("selectSensitivity")->value();
        // Gone before the pause ends: the file is still written, the send is refused, nothing crashes.
        unplug();
        QVERIFY(!w->connected);
        tickUntilWritten();
        QCOMPARE(fileSettings().value("selectSensitivity").toInt(), wanted);
        QVERIFY(settingsSent().isEmpty());

        // Gone while the record is on its way out: the queue is dropped, the file keeps the value.
        plugIn(22);
        slider("selectSensitivity")->setValue(wanted + 1);
        tickUntilWritten();
        QVERIFY(!w->device->queuedOutput().empty() || !fake.sentBytes("Tavrel2").isEmpty());
        unplug();
        QCoreApplication::processEvents();
        QTRY_VERIFY(w->device->queuedOutput().empty());
        QCOMPARE(fileSettings().value("selectSensitivity").toInt(), wanted + 1);
        QCOMPARE(w->globals->settingsMap().value("selectSensitivity").toInt(), wanted + 1);
    }

    void thruUpdateRunsBeforeTheConnectionDisplay()
    {
        fake.addOutputPort("Synth");
        poll();
        QVERIFY(tab()->findThruPort("Synth") > 0);
        pickThru("Synth");  // not connected yet: nothing opens
        QCOMPARE(fake.openOutputCount("Synth"), 0);

        // As each thru update begins: the connection display and the thru port.
        const QList<QPair<QString, QString>> thruUpdate{{"thru update", "slotUpdateMIDIaux called"}};
        const auto look = [this] { return QString("%1, thru %2").arg(indicator(), w->thru->outPortOpen ? "open" : "closed"); };
        {
            LogProbe probe(thruUpdate, look);
            plugIn(22);
            // The thru update runs before the display shows the connection (it finds no connection yet),
            // then the display's own update opens the port.
            QCOMPARE(probe.saw.mid(0, 2),
                     (QStringList{"thru update: Detected, thru closed", "thru update: CONNECTED, thru closed"}));
        }
        // Connected: the thru port is open and the device's messages reach it.
        QCOMPARE(fake.openOutputCount("Synth"), 1);
        QCOMPARE(fake.inject("Tavrel2", hex("90 3C 64")), 1);
        QCoreApplication::processEvents();
        QTRY_VERIFY(fake.sentBytes("Synth").contains(hex("90 3C 64")));

        // Losing the device: the thru update still sees the connection, then the display goes.
        {
            LogProbe probe(thruUpdate, look);
            unplug();
            QCOMPARE(probe.saw.value(0), QString("thru update: CONNECTED, thru open"));
        }
        QVERIFY(!w->connected);
        QCOMPARE(indicator().toUpper(), QString("NOT CONNECTED"));
        QCOMPARE(QSettings().value("midi_aux_port").toString(), QString("Synth"));
    }

    void aThruPortThatVanishesWhileSelectedIsDropped()
    {
        fake.addOutputPort("Synth");
        poll();
        plugIn(22);
        pickThru("Synth");
        QCOMPARE(fake.openOutputCount("Synth"), 1);
        fake.removeOutputPort("Synth");
        poll();
        QCOMPARE(tab()->thruPortText(), QString("None"));
        QCOMPARE(tab()->findThruPort("Synth"), -1);
        QVERIFY(!w->thru->outPortOpen);
        // The device keeps talking; nothing is forwarded and nothing breaks.
        QCOMPARE(fake.inject("Tavrel2", hex("90 3C 64")), 1);
        QCoreApplication::processEvents();
        QCOMPARE(indicator(), QString("CONNECTED"));
        // The stored choice stays, so the port is taken again when it comes back.
        QCOMPARE(QSettings().value("midi_aux_port").toString(), QString("Synth"));
        fake.addOutputPort("Synth");
        poll();
        QTRY_COMPARE(tab()->thruPortText(), QString("Synth"));
        QTRY_COMPARE(fake.openOutputCount("Synth"), 1);
    }

    // A settings file with values the controls cannot take: the Settings tab, the pedal dialog, the CV
    // dialog's channel and the settings record the device gets all show one value for each, and the notice
    // names each value with the one used in its place. The file keeps what the user wrote.
    void unusableFileValuesAreShownAsTheDeviceGetsThemAndNotRewritten()
    {
        const QString path = w->globals->settingsPath;
        const QByteArray good = readBytes(path);
        const QByteArray bad = R"({"Global": {"globalSensitivity": "loud", "onThreshold": 400, "offThreshold": 0,
            "progchgRXchannel": 99, "midiVolume": "yes", "velocityOverride": 7, "selectSensitivity": [10],
            "backlightBrightness": 15, "pedal_calibration_min": "x", "pedal_calibration_max": 300,
            "pedal_calibration_table": 9}})";
        writeBytes(path, bad);
        QStringList told;
        setDialogOverride([&](const DialogRequest& r) {
            told << r.text;
            return 0;
        });
        w->globals->slotReadSettings();
        w->globals->slotRecallSettings();
        setDialogOverride({});
        QCOMPARE(told.size(), 1);
        for (const char* line : {"\"onThreshold\": 400 is outside 1 to 64; 64 is used",
                                 "\"offThreshold\": 0 is outside 1 to 64; 1 is used",
                                 "\"globalSensitivity\": \"loud\" is no number; 1 is used",
                                 "\"pedal_calibration_min\": \"x\" is no number; 20 is used",
                                 "\"pedal_calibration_max\": 300 is outside 155 to 255; 255 is used",
                                 "\"pedal_calibration_table\": 9 is outside 0 to 5; 0 is used"})
            QVERIFY2(told.at(0).contains(line), qPrintable(told.at(0)));

        QCOMPARE(slider("globalSensitivity")->value(), 100);
        QCOMPARE(slider("onThreshold")->value(), 64);
        QCOMPARE(slider("offThreshold")->value(), 1);
        QCOMPARE(slider("selectSensitivity")->value(), 10);
        QCOMPARE(tab()->progchgRXchannel->currentText(), QString("Channel 16"));
        QVERIFY(!tab()->findChild<QCheckBox*>("midiVolume")->isChecked());
        QVERIFY(tab()->findChild<QCheckBox*>("velocityOverride")->isChecked());
        QCOMPARE(w->pedalCalDialog->findChild<QSlider*>("slider_min")->value(), 20);
        QCOMPARE(w->pedalCalDialog->findChild<QSlider*>("slider_max")->value(), 255);
        QCOMPARE(w->pedalCalDialog->findChild<QComboBox*>("dropdown_table")->currentIndex(), 0);
        QVERIFY(!tab()->saveTimer->isActive());
        QCOMPARE(readBytes(path), bad);

        // The record sent on connecting carries what the window shows.
        fake.addDevicePorts("Tavrel2");
        poll();
        w->device->slotPollVersion();
        drain();
        fake.clearSent();
        QCOMPARE(fake.inject("Tavrel2", identityReply(22)), 1);
        QTRY_COMPARE(indicator(), QString("CONNECTED"));
        drain();
        const QList<ListMessage> sent = settingsSent();
        QCOMPARE(sent.size(), 1);
        const QByteArray r = sent.at(0).records.value(0);
        QCOMPARE(r.size(), 15);
        const auto byte = [&r](int i) { return int(uint8_t(r.at(i))); };
        QCOMPARE(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3),
                 int(std::trunc(slider("globalSensitivity")->value() * 0.01 * 65536.0)));
        QCOMPARE(byte(4), slider("selectSensitivity")->value());
        QCOMPARE(byte(5), slider("offThreshold")->value());
        QCOMPARE(byte(6), slider("onThreshold")->value());
        QCOMPARE(byte(7), w->pedalCalDialog->findChild<QSlider*>("slider_min")->value());
        QCOMPARE(byte(8), w->pedalCalDialog->findChild<QSlider*>("slider_max")->value());
        QCOMPARE(byte(9), w->pedalCalDialog->findChild<QComboBox*>("dropdown_table")->currentIndex());
        QCOMPARE(byte(10), slider("backlightBrightness")->value());
        QCOMPARE(byte(11), tab()->progchgRXchannel->currentIndex());  // "Channel 16"
        QCOMPARE(byte(14), (tab()->findChild<QCheckBox*>("midiVolume")->isChecked() ? 2 : 0)
                               | (tab()->findChild<QCheckBox*>("velocityOverride")->isChecked() ? 4 : 0));

        // The user's change is written; the values the user did not touch stay as the file had them.
        slider("offThreshold")->setValue(6);
        tickUntilWritten();
        const QVariantMap file = fileSettings();
        QCOMPARE(file.value("offThreshold").toInt(), 6);
        QCOMPARE(file.value("onThreshold").toInt(), 400);
        QCOMPARE(file.value("globalSensitivity").toString(), QString("loud"));

        writeBytes(path, good);
        w->globals->slotReadSettings();
        w->globals->slotRecallSettings();
        QVERIFY(!tab()->saveTimer->isActive());
    }

    // Runs last: it closes the window.
    void aChangeJustBeforeClosingIsWrittenAndSent()
    {
        plugIn(22);
        const int wanted = slider("offThreshold")->value() == 9 ? 10 : 9;
        slider("offThreshold")->setValue(wanted);
        QVERIFY(tab()->saveTimer->isActive());
        QVERIFY(fileSettings().value("offThreshold").toInt() != wanted);
        QVERIFY(w->close());
        QCOMPARE(fileSettings().value("offThreshold").toInt(), wanted);
        QVERIFY(!tab()->saveTimer->isActive());
        // The record was handed to the device before its ports closed.
        QVERIFY(log->contains("slotSendSettings called"));
        w.reset();
    }

    // After the window above has closed: a window started on a settings file whose program-change channel
    // is 4 sends the CV dialog's live values on that channel from the start (the tab's recall relays none).
    void cvDialogStartsOnTheStoredChannel()
    {
        w.reset();
        const QString path = QSettings().value("PRESET_DIR").toString() + "/settings.json";
        QVERIFY(QFile::exists(path));
        QJsonObject file = QJsonDocument::fromJson(readBytes(path)).object();
        QJsonObject global = file.value("Global").toObject();
        global.insert("progchgRXchannel", 3);
        file.insert("Global", global);
        writeBytes(path, QJsonDocument(file).toJson());
        w = startMainWindow();
        QVERIFY(w);
        w->ports->portPollTimer->stop();
        QCOMPARE(tab()->progchgRXchannel->currentText(), QString("Channel 4"));

        QSignalSpy nrpn(w->cvCalDialog, SIGNAL(signalSendNRPN(int,int,uchar)));
        QVERIFY(nrpn.isValid());
        QSpinBox* box = w->cvCalDialog->findChild<QSpinBox*>();
        QVERIFY(box);
        box->setValue(box->value() == 100 ? 101 : 100);
        QVERIFY(!nrpn.isEmpty());
        QCOMPARE(int(nrpn.last().at(2).value<uchar>()), 3);
    }
};

QTEST_MAIN(TestSettingsWiring)
#include "test_settings_wiring.moc"
