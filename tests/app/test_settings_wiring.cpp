// The started main window with every editor built, on the in-memory MIDI system: no connection fails at
// run time, and the orders the program relies on hold when the signals really fire. A journal records,
// for one emission, which slots ran in which order and what each saw of the outside world when it began
// (the settings file, the connection display, the thru port); the tests read the orders from it. Also the
// Settings tab's round trip from a slider to the device, a device or thru port that vanishes on the way,
// and the change made just before the window closes.
#include "MainWindowFixture.h"
#include "SendStreamDecoder.h"

#include "common/Timing.h"
#include "device/FakeMidiBackend.h"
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
#include <QThread>
#include <QTimer>

#include <cmath>
#include <functional>
#include <optional>

// Qt's hook for watching signal delivery (the one QtTest's -vs option uses): called as each signal starts
// and ends and as each connected slot starts.
struct QSignalSpyCallbackSet {
    typedef void (*BeginCallback)(QObject* caller, int signal_or_method_index, void** argv);
    typedef void (*EndCallback)(QObject* caller, int signal_or_method_index);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callback_set);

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

// The signal index Qt reports for a signal: its position among all signals of the class and its bases.
int signalIndex(QObject* sender, const char* signature)
{
    const QMetaObject* mo = sender->metaObject();
    int index = 0;
    for (int m = 0; m < mo->methodCount(); ++m) {
        const QMetaMethod method = mo->method(m);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        if (method.methodSignature() == signature)
            return index;
        ++index;
    }
    qFatal("no signal %s", signature);
    return -1;
}

// Which slots one signal of one sender runs, in order, and what each saw when it began.
class Journal {
public:
    struct Step {
        QObject* receiver = nullptr;
        QByteArray slot;
        QString saw;
    };

    Journal()
    {
        active = this;
        static QSignalSpyCallbackSet set{&Journal::signalBegin, &Journal::slotBegin, &Journal::signalEnd, nullptr};
        qt_register_signal_spy_callbacks(&set);
    }
    ~Journal()
    {
        qt_register_signal_spy_callbacks(nullptr);
        active = nullptr;
    }

    void watch(QObject* sender, const char* signature)
    {
        watched.append({sender, signalIndex(sender, signature)});
    }
    // What a slot saw of the outside world as it began (empty: nothing noted).
    std::function<QString(QObject* receiver, const QByteArray& slot)> look;

    QList<Step> steps;

    // "label:slot" for the steps whose receiver has a label.
    QStringList trace(const QHash<QObject*, QString>& labels) const
    {
        QStringList out;
        for (const Step& s : steps)
            if (labels.contains(s.receiver))
                out << labels.value(s.receiver) + ":" + QString::fromLatin1(s.slot.left(s.slot.indexOf('(')));
        return out;
    }
    int indexOf(QObject* receiver, const char* slotName) const
    {
        for (int i = 0; i < steps.size(); ++i)
            if (steps.at(i).receiver == receiver && steps.at(i).slot.startsWith(QByteArray(slotName) + "("))
                return i;
        return -1;
    }
    QString sawAt(int i) const { return i >= 0 ? steps.at(i).saw : QString("(not run)"); }

private:
    struct Emission {
        QObject* sender;
        int index;
    };

    static bool onGuiThread() { return QThread::currentThread() == qApp->thread(); }
    static void signalBegin(QObject* caller, int index, void**)
    {
        if (active && onGuiThread())
            active->stack.append({caller, index});
    }
    static void signalEnd(QObject*, int)
    {
        if (active && onGuiThread() && !active->stack.isEmpty())
            active->stack.removeLast();
    }
    static void slotBegin(QObject* receiver, int methodIndex, void**)
    {
        if (!active || !onGuiThread() || active->stack.isEmpty())
            return;
        const Emission& now = active->stack.last();
        for (const Emission& w : active->watched) {
            if (w.sender != now.sender || w.index != now.index)
                continue;
            const QByteArray slot = receiver->metaObject()->method(methodIndex).methodSignature();
            active->steps.append({receiver, slot, active->look ? active->look(receiver, slot) : QString()});
            return;
        }
    }

    static Journal* active;
    QList<Emission> stack;
    QList<Emission> watched;
};
Journal* Journal::active = nullptr;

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
        QHash<QObject*, QString> labels{{w.get(), "window"}, {w->keyTab, "key tab"}, {w->midiTab, "MIDI tab"}};
        QStringList expected{"window:slotRecallPreset", "key tab:slotRecallPreset"};
        for (int k = 0; k < 13; ++k) {
            labels.insert(w->keyTab->keyEdits.at(k), QString("key %1").arg(k + 1));
            expected << QString("key %1:slotRecallPreset").arg(k + 1);
        }
        expected << "MIDI tab:slotRecallPreset";
        for (int r = 6; r >= 1; --r) {
            labels.insert(w->midiTab->modlines.at(r - 1), QString("row %1").arg(r));
            expected << QString("row %1:slotRecallPreset").arg(r);
        }
        expected << "MIDI tab:slotRecallShowingModlines";

        // Preset 0 is edited so that every editor shows something else for it than for preset 1: then
        // each step of the recall of preset 1 shows which editors have already taken it.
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

        Journal journal;
        journal.watch(w->presets, "signalRecallPreset(QVariantMap,QVariantMap)");
        // As each slot begins: which editors already show preset 1.
        journal.look = [&](QObject*, const QByteArray&) {
            QString keys, rows;  // one mark per key 1-13 and per row 1-6: 1 when it shows preset 1
            for (int k = 0; k < 13; ++k)
                keys += keyNote(k)->value() == next.value(QString("key%1_note1").arg(k + 1, 2, 10, QChar('0'))).toInt() ? '1' : '0';
            for (int r = 0; r < 6; ++r)
                rows += rowMax(r)->value() == next.value(QString("modline%1_max").arg(r + 1)).toInt() ? '1' : '0';
            const bool display = w->ui->preset_displayname_1->currentText() == next.value("preset_displayname_1").toString();
            const bool voice = voiceA->value() == next.value("voice_a_channel").toInt();
            return QString("display %1 keys %2 voice %3 rows %4").arg(int(display)).arg(keys).arg(int(voice)).arg(rows);
        };
        w->presets->slotRecallPreset(1);
        QCOMPARE(journal.trace(labels), expected);
        // Nothing else hangs on the recall.
        QCOMPARE(journal.steps.size(), expected.size());

        const auto marks = [](int ones, int size, bool fromRight) {
            const QString one(ones, '1'), zero(size - ones, '0');
            return fromRight ? zero + one : one + zero;
        };
        const QString noKeys = marks(0, 13, false), allKeys = marks(13, 13, false), noRows = marks(0, 6, true);
        QStringList sawExpected{"display 0 keys " + noKeys + " voice 0 rows " + noRows,
                                "display 1 keys " + noKeys + " voice 0 rows " + noRows};
        for (int k = 0; k < 13; ++k)
            sawExpected << "display 1 keys " + marks(k, 13, false) + " voice 0 rows " + noRows;
        sawExpected << "display 1 keys " + allKeys + " voice 0 rows " + noRows;
        for (int done = 0; done <= 6; ++done)  // rows 6 down to 1, then the row count
            sawExpected << "display 1 keys " + allKeys + " voice 1 rows " + marks(done, 6, true);
        QStringList saw;
        for (const Journal::Step& step : journal.steps)
            saw << step.saw;
        QCOMPARE(saw, sawExpected);

        w->presets->slotRecallPreset(0);
        w->presets->slotRevertPreset();
        w->presets->slotCheckSaveState();
    }

    void settingsRecallShowsTheMapAndStoresNothing()
    {
        const QByteArray fileBefore = readBytes(w->globals->settingsPath);
        Journal journal;
        journal.watch(w->globals, "signalRecallSettings(QVariantMap)");
        journal.watch(tab(), "signalStoreValue(QString,QVariant)");
        journal.watch(tab(), "signalUpdateNRPNChannel(int)");
        QVariantMap global = w->globals->settingsMap();
        global.insert("onThreshold", 33);
        global.insert("progchgRXchannel", -1);
        w->globals->slotStoreSettings("onThreshold", 33);
        w->globals->slotStoreSettings("progchgRXchannel", -1);
        w->globals->slotRecallSettings();

        const QHash<QObject*, QString> labels{{tab(), "settings tab"}, {w->pedalCalDialog.data(), "pedal dialog"},
                                              {w->globals, "store"}, {w->cvCalDialog.data(), "CV dialog"}};
        QCOMPARE(journal.trace(labels),
                 (QStringList{"settings tab:slotRecallPreset", "pedal dialog:slotLoadJSONCalibrationValues"}));
        QCOMPARE(slider("onThreshold")->value(), 33);
        QCOMPARE(tab()->progchgRXchannel->currentText(), QString("Disabled"));
        QVERIFY(!tab()->saveTimer->isActive());
        QCOMPARE(readBytes(w->globals->settingsPath), fileBefore);
    }

    void aBurstIsStoredFiveTimesWrittenOnceThenSentOnce()
    {
        plugIn(22);
        Journal journal;
        journal.watch(tab(), "signalStoreValue(QString,QVariant)");
        journal.watch(tab(), "signalWriteSettings()");
        // As each slot begins: the on threshold in the file, and how many settings records left or wait.
        journal.look = [this](QObject*, const QByteArray&) {
            return QString("file %1, queued %2")
                .arg(fileSettings().value("onThreshold").toInt())
                .arg(w->device->queuedOutput().empty() ? 0 : 1);
        };
        slider("onThreshold")->setValue(15);
        journal.steps.clear();
        for (int v : {20, 21, 22, 23, 24})
            slider("onThreshold")->setValue(v);
        QVERIFY(fileSettings().value("onThreshold").toInt() != 24);  // nothing written during the burst
        tickUntilWritten();

        const QHash<QObject*, QString> labels{{w->globals, "store"}, {w.get(), "window"}};
        QCOMPARE(journal.trace(labels),
                 (QStringList{"store:slotStoreSettings", "store:slotStoreSettings", "store:slotStoreSettings",
                              "store:slotStoreSettings", "store:slotStoreSettings", "store:slotWriteSettings",
                              "window:slotSendSettings"}));
        // The file is written before the send begins, and the send carries what the file holds.
        QCOMPARE(journal.sawAt(journal.indexOf(w->globals, "slotWriteSettings")), QString("file 15, queued 0"));
        QCOMPARE(journal.sawAt(journal.indexOf(w.get(), "slotSendSettings")), QString("file 24, queued 0"));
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

        Journal journal;
        journal.watch(w->device, "signalConnected(bool)");
        journal.look = [this](QObject*, const QByteArray&) {
            return QString("%1, thru %2").arg(indicator(), w->thru->outPortOpen ? "open" : "closed");
        };
        plugIn(22);
        int thruUpdate = journal.indexOf(w.get(), "slotUpdateMIDIaux");
        int display = journal.indexOf(w.get(), "slotShowConnection");
        QVERIFY2(thruUpdate >= 0 && display > thruUpdate, qPrintable(QString("%1 %2").arg(thruUpdate).arg(display)));
        QCOMPARE(journal.sawAt(thruUpdate), QString("Detected, thru closed"));
        // Connected: the thru port is open and the device's messages reach it.
        QCOMPARE(fake.openOutputCount("Synth"), 1);
        QCOMPARE(fake.inject("Tavrel2", hex("90 3C 64")), 1);
        QCoreApplication::processEvents();
        QTRY_VERIFY(fake.sentBytes("Synth").contains(hex("90 3C 64")));

        // Losing the device: the thru update still sees the connection, then the display goes.
        journal.steps.clear();
        unplug();
        thruUpdate = journal.indexOf(w.get(), "slotUpdateMIDIaux");
        display = journal.indexOf(w.get(), "slotShowConnection");
        QVERIFY2(thruUpdate >= 0 && display > thruUpdate, qPrintable(QString("%1 %2").arg(thruUpdate).arg(display)));
        QCOMPARE(journal.sawAt(thruUpdate), QString("CONNECTED, thru open"));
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
