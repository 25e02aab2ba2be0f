// The main window's device connection handling, driven through the in-memory MIDI system: port events,
// the connection indicator, the firmware check, the bootloader question, the forced reload, the MIDI thru
// list and route, tether packets and the calibration pass-through.
#include "MainWindowFixture.h"

#include "app/MainWindowDevice.h"
#include "common/Timing.h"
#include "support/FakeMidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "editor/Settings.h"
#include "support/LogCapture.h"
#include "tools/fwUpdate.h"
#include "tools/pedalCal.h"
#include "tools/troubleshoot.h"
#include "ui_aboutdialogform.h"
#include "ui_fwUpdate.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QToolButton>

#include <optional>

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

const QByteArray kIdentityRequest = hex("F0 7E 7F 06 01 F7");

// Identity reply: product, bootloader-mode byte, bootloader 1.0.2, firmware as given.
QByteArray identityReply(int pid, int fwMinor = 0, int fwPatch = 7, int mode = 0)
{
    QByteArray r = hex("F0 7E 00 06 02 00 3C 11");
    r.append(char(pid)).append(char(mode)).append(char(0)).append(char(0));
    r.append(hex("01 00 02 01")).append(char(fwMinor)).append(char(fwPatch)).append(char(0xF7));
    return r;
}

const char* const kToolTip = "QToolTip {font: 10pt 'Futura'; color: rgb(242, 242, 242);}";
QString styleDetected() { return QString("QPushButton {border: 1px solid rgb(67,67,67); background:rgb(255,125,0); border-radius:0px;}") + kToolTip; }
QString stylePortGone() { return QString("QPushButton {border: 1px solid rgb(67,67,67); background: rgb(100,100,100); border-radius:0px;}") + kToolTip; }
QString styleConnected() { return QString("QPushButton {background:transparent;font:18px 'Corbel'; color:rgba(0, 174, 237, 175);border-radius:0px;}") + kToolTip; }
QString styleNotConnected() { return QString("QPushButton {background:transparent;font:18px 'Corbel'; color:rgba(207, 0, 18, 175);border-radius:0px;}") + kToolTip; }
QString styleMismatch() { return QString("QPushButton {border: 1px solid rgb(67,67,67); background:rgb(255,0,0); border-radius:0px;}") + kToolTip; }

} // namespace

class TestDeviceConnection : public QObject {
    Q_OBJECT
    FakeMidiBackend* fake = nullptr;
    std::unique_ptr<StartedWindow> w;
    QList<DialogRequest> dialogs;
    std::function<int(const DialogRequest&)> answer;
    int relaunches = 0;
    std::optional<LogCapture> log;

    // ---- helpers

    QString indicatorText() const { return w->ui->connected->text(); }
    QString indicatorStyle() const { return w->ui->connected->styleSheet(); }
    QStringList thruList() const
    {
        QStringList items;
        for (int i = 0; i < w->settingsTab->midiThruCombo->count(); ++i)
            items << w->settingsTab->midiThruCombo->itemText(i);
        return items;
    }
    QString fwConsole() const { return w->fwUpdateDialog->ui->console->toPlainText(); }

    // One port poll and the events it announces.
    void poll() { w->ports->slotPollDevices(); }
    // Sends whatever the device connection has queued.
    void drain()
    {
        for (int i = 0; i < 50 && !w->device->queuedOutput().empty(); ++i) {
            w->device->slotEmptyMIDIBuffer();
            QTest::qWait(2);
        }
        QCoreApplication::processEvents();
    }
    // The device's ports appear and are opened; the version poll asks; the device answers.
    void plugIn(const QString& name, const QByteArray& reply)
    {
        fake->addDevicePorts(name);
        poll();
        QVERIFY(w->device->inPortOpen);
        QVERIFY(w->device->outPortOpen);
        QVERIFY(w->device->pollingStatus);
        w->device->slotPollVersion();
        drain();
        QVERIFY(fake->sentMessages(name).contains(kIdentityRequest) || fake->sentBytes(name).contains(kIdentityRequest));
        QCOMPARE(fake->inject(name, reply), 1);
        QCoreApplication::processEvents();
    }
    void plugInMatching(int pid = 22) { plugIn("Tavrel2", identityReply(pid)); }
    void userPicksThru(const QString& name)
    {
        QComboBox* combo = w->settingsTab->midiThruCombo;
        const int i = combo->findText(name);
        QVERIFY(i >= 0);
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }
    QString storedThru() const { return QSettings().value("midi_aux_port").toString(); }

private slots:
    void initTestCase()
    {
        log.emplace(true);
        fake = new FakeMidiBackend;
        setMidiBackend(fake);
        timing().thruRecallMs = 1;
        w = startMainWindow();
        QVERIFY(w);
        // The tests drive the port poll and the version poll themselves.
        w->ports->portPollTimer->stop();
        w->device->pollTimer->stop();
        w->relaunchHandler = [this] { ++relaunches; };
        setDialogOverride([this](const DialogRequest& r) {
            dialogs << r;
            return answer ? answer(r) : 0;
        });
    }
    void cleanupTestCase()
    {
        setDialogOverride({});
        w.reset();
        setMidiBackend(nullptr);
        delete fake;
        log.reset();
    }
    void init()
    {
        dialogs.clear();
        answer = {};
        relaunches = 0;
        log->clear();
    }
    // Every test ends with no ports at all and the window as after start-up.
    void cleanup()
    {
        // A first-generation device forces the backlight, which the Settings tab sends after its pause:
        // it goes out now rather than in a later test.
        w->settingsTab->slotSavePendingSettings();
        drain();
        fake->setOpenFailure("Tavrel2", false);
        fake->setOpenFailure("Tavrel", false);
        fake->setInputPorts({});
        fake->setOutputPorts({});
        poll();
        w->device->slotCloseMidiIn(true);
        w->device->slotCloseMidiOut(true);
        w->device->fwUpdateState = 0;
        w->device->blInstallPhase = 0;
        w->device->PID_MIDI = 0;
        w->device->pollingStatus = false;
        w->device->fwVerRequestPending = false;
        w->thru->slotCloseMidiOut(false);
        w->slotShowConnection(false);
        w->fwUpdateRequested = false;
        if (w->fwUpdateDialog->isVisible())
            w->fwUpdateDialog->close();
        w->dimOverlay->hide();
        QSettings().remove("midi_aux_port");
        w->recallMidiAuxPortName.clear();
        w->settingsTab->setThruPortIndex(0);
        fake->clearSent();
        QCoreApplication::processEvents();
    }

    // ---- arrival and identification

    void connectShowsGenerationAndControls_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<bool>("cvEntry");
        QTest::newRow("second generation") << 22 << true;
        QTest::newRow("first generation") << 20 << false;
    }
    void connectShowsGenerationAndControls()
    {
        QFETCH(int, pid);
        QFETCH(bool, cvEntry);
        QCOMPARE(indicatorText(), QString("NOT CONNECTED"));
        QVERIFY(!w->ui->update->isEnabled());

        fake->addDevicePorts("Tavrel2");
        poll();
        QCOMPARE(indicatorText(), QString("Detected"));
        QCOMPARE(indicatorStyle(), styleDetected());
        QCOMPARE(w->device->cfwv, QByteArray("\x01\x00\x07", 3));
        QCOMPARE(w->device->sysexChunkSize, 48);
        QVERIFY(fwConsole().contains("Tavrel Connected"));
        QVERIFY(!w->connected);

        w->device->slotPollVersion();
        drain();
        fake->clearSent();
        QCOMPARE(fake->inject("Tavrel2", identityReply(pid)), 1);
        QCoreApplication::processEvents();

        QVERIFY(w->connected);
        QCOMPARE(indicatorText(), QString("CONNECTED"));
        QCOMPARE(indicatorStyle(), styleConnected());
        QVERIFY(w->ui->update->isEnabled());
        QVERIFY(w->updateFirmwareAction->isEnabled());
        QVERIFY(w->calibratePedalAction->isEnabled());
        QCOMPARE(w->calibrateCVAction->isEnabled(), cvEntry);
        QCOMPARE(w->settingsTab->isTavrel2, cvEntry);
        QCOMPARE(w->aboutForm->found->text(), QString("Device Firmware Version: 1.0.7"));
        QVERIFY(w->troubleshootWindow->connectionState);
        // The CV calibration is asked for: a packet of category 1, type 4 from the encoder (product 22).
        drain();
        bool askedForCv = false;
        for (const QByteArray& m : fake->sentMessages("Tavrel2"))
            askedForCv |= m.startsWith(hex("F0 00 3C 11 00 16"));
        QVERIFY(askedForCv || fake->sentBytes("Tavrel2").contains(hex("F0 00 3C 11 00 16")));

        // Losing the device's input: the connection report first, then the port's own state.
        fake->removeDevicePorts("Tavrel2");
        poll();
        QVERIFY(!w->connected);
        QCOMPARE(indicatorText(), QString("Not Connected"));
        QCOMPARE(indicatorStyle(), stylePortGone());
        QVERIFY(!w->ui->update->isEnabled());
        QVERIFY(!w->updateFirmwareAction->isEnabled());
        QVERIFY(!w->calibratePedalAction->isEnabled());
        QVERIFY(!w->calibrateCVAction->isEnabled());
        QCOMPARE(w->aboutForm->found->text(), QString("Not Connected"));
        QVERIFY(!w->device->inPortOpen);
        QVERIFY(!w->device->outPortOpen);
        QVERIFY(!w->device->pollingStatus);
    }

    void firstGenerationDoesNotEnableWhatASecondOneLeftOff()
    {
        // "Calibrate CV Outs" stays as it was for a first-generation device.
        w->calibrateCVAction->setEnabled(true);
        plugInMatching(20);
        QVERIFY(w->connected);
        QVERIFY(w->calibrateCVAction->isEnabled());
    }

    void notConnectedLookAndDeviceLossHidesDialogs()
    {
        plugInMatching();
        w->pedalCalDialog->show();
        w->dimOverlay->show();
        QSignalSpy spy(w->device, SIGNAL(signalConnected(bool)));
        // A device-named output that is not the open one: look only, nothing closed.
        w->slotMIDIPortChange("Tavrel Bootloader", 1, 1, 3);
        QCOMPARE(indicatorText(), QString("Not Connected"));
        QVERIFY(!w->pedalCalDialog->isVisible());
        QVERIFY(w->dimOverlay->isHidden());
        QVERIFY(w->device->inPortOpen && w->device->outPortOpen);
        QCOMPARE(spy.count(), 0);

        // The connection report alone shows the red text.
        w->slotShowConnection(false);
        QCOMPARE(indicatorText(), QString("NOT CONNECTED"));
        QCOMPARE(indicatorStyle(), styleNotConnected());

        // The device's output vanishing closes it with notice and stops the polling.
        w->slotShowConnection(true);
        fake->removeOutputPort("Tavrel2");
        poll();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!w->device->outPortOpen);
        QVERIFY(!w->device->pollingStatus);
        QCOMPARE(indicatorText(), QString("NOT CONNECTED"));
        QVERIFY(w->device->inPortOpen);
    }

    void firmwareMismatchOpensUpdateWindow()
    {
        plugIn("Tavrel2", identityReply(22, 0, 6));
        QVERIFY(!w->connected);
        QCOMPARE(indicatorText(), QString("FIRMWARE OUT OF DATE"));
        QCOMPARE(indicatorStyle(), styleMismatch());
        QVERIFY(w->fwUpdateDialog->isVisible());
        QCOMPARE(fwConsole(), QString("Device Bootloader Version: 1.0.2\n\nDevice Firmware Version: pending"));
        QVERIFY(!w->ui->update->isEnabled());

        // Cancelling a real mismatch leaves the device unconnected.
        w->fwUpdateDialog->reject();
        QCOMPARE(indicatorText(), QString("NOT CONNECTED"));
        QVERIFY(!w->connected);
        QVERIFY(!w->device->pollingStatus);
    }

    void cancelledReloadKeepsMatchingDeviceConnected()
    {
        plugInMatching();
        drain();
        fake->clearSent();
        w->updateFirmwareAction->trigger();
        QVERIFY(w->dimOverlay->isVisible());
        QCOMPARE(indicatorText(), QString("FIRMWARE OUT OF DATE"));
        QVERIFY(w->fwUpdateDialog->isVisible());
        QVERIFY(w->fwUpdateRequested);

        w->fwUpdateDialog->reject();  // Cancel on the confirmation page
        QVERIFY(w->connected);
        QCOMPARE(indicatorText(), QString("CONNECTED"));
        QCOMPARE(indicatorStyle(), styleConnected());
        QVERIFY(w->ui->update->isEnabled());
        QVERIFY(w->updateFirmwareAction->isEnabled());
        QVERIFY(w->calibrateCVAction->isEnabled());
        QCOMPARE(w->aboutForm->found->text(), QString("Device Firmware Version: 1.0.7"));
        QVERIFY(w->dimOverlay->isHidden());
        // Nothing is sent again for a connection that never ended.
        drain();
        QCOMPARE(fake->sentBytes("Tavrel2"), QByteArray());

        // The request flag is taken by the next firmware report.
        w->slotFirmwareDetected(w->device, true);
        QVERIFY(!w->fwUpdateRequested);
    }

    void forcedReloadWithoutDeviceDoesNothing()
    {
        w->updateFirmwareAction->setEnabled(true);
        w->updateFirmwareAction->trigger();
        QVERIFY(!w->fwUpdateDialog->isVisible());
        QVERIFY(w->dimOverlay->isHidden());
        QVERIFY(!w->fwUpdateRequested);
    }

    void successfulUpdateCloseRelaunches_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("asksCv");
        QTest::newRow("idle") << 0 << true;
        QTest::newRow("finished") << 11 << false;
    }
    void successfulUpdateCloseRelaunches()
    {
        QFETCH(int, state);
        QFETCH(bool, asksCv);
        plugInMatching();
        drain();
        fake->clearSent();
        w->dimOverlay->show();
        w->device->fwUpdateState = state;
        w->slotFwUpdateSuccessCloseDialog(true);
        QCOMPARE(relaunches, 1);
        QVERIFY(w->connected);
        QCOMPARE(indicatorText(), QString("CONNECTED"));
        QVERIFY(w->dimOverlay->isHidden());
        drain();
        QCOMPARE(fake->sentBytes("Tavrel2").contains(hex("F0 00 3C 11 00 16")), asksCv);
    }

    // ---- bootloader

    void bootloaderQuestion_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("updateShown");
        QTest::newRow("OK") << 0 << true;
        QTest::newRow("Cancel") << 1 << false;
        QTest::newRow("closed") << -1 << false;
    }
    void bootloaderQuestion()
    {
        QFETCH(int, button);
        QFETCH(bool, updateShown);
        int depth = 0, deepest = 0, injected = 0;
        answer = [&](const DialogRequest&) -> int {
            deepest = qMax(deepest, ++depth);
            // Further bootloader replies while the question is open ask nothing more.
            injected += fake->inject("Tavrel2", identityReply(22, 0, 7, 1));
            QCoreApplication::processEvents();
            --depth;
            return button;
        };
        plugIn("Tavrel2", identityReply(22, 0, 7, 1));
        QCOMPARE(injected, 1);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(deepest, 1);
        QCOMPARE(int(dialogs.at(0).kind), int(DialogRequest::MessageBoxKind));
        QCOMPARE(dialogs.at(0).text, QString("Your device is in bootloader mode. Click OK to attempt a firmware update."));
        QCOMPARE(dialogs.at(0).buttons, QStringList({"OK", "Cancel"}));
        QCOMPARE(dialogs.at(0).rejectButton, 1);  // Escape and the title-bar close mean Cancel
        QVERIFY(dialogs.at(0).parent == nullptr);
        QCOMPARE(w->fwUpdateDialog->isVisible(), updateShown);
        QCOMPARE(w->fwUpdateRequested, updateShown);

        // A bootloader report that the update itself caused asks nothing.
        w->slotBootloaderMode(true);
        QCOMPARE(dialogs.size(), 1);
    }

    // After a failed update the window shows the failure and "Abort". The device comes back in its
    // bootloader and the user answers OK: a new transfer starts in the same window and shows its
    // progress, and the console keeps the earlier failure text.
    void okAfterAFailedUpdateStartsANewTransfer()
    {
        plugIn("Tavrel2", identityReply(22, 0, 6));
        QVERIFY(w->fwUpdateDialog->isVisible());
        w->fwUpdateDialog->slotPressButtOk();
        QCOMPARE(w->device->fwUpdateState, 1);
        w->device->fwUpdateState = 12;  // the attempt fails
        w->device->slotPollVersion();
        QVERIFY(fwConsole().contains("Firmware update failed."));
        QVERIFY(w->fwUpdateDialog->ui->butt_done->isVisible());
        QCOMPARE(w->fwUpdateDialog->ui->butt_done->text(), QString("Abort"));

        fake->removeDevicePorts("Tavrel2");
        poll();
        answer = [](const DialogRequest&) { return 0; };
        plugIn("Tavrel Bootloader", identityReply(21, 0, 6, 1));
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(w->fwUpdateDialog->isVisible());
        QCOMPARE(w->fwUpdateDialog->ui->stack->currentIndex(), 1);
        QVERIFY(w->fwUpdateDialog->ui->butt_done->isHidden());
        QVERIFY(w->fwUpdateDialog->ui->interrupt_warning->isVisible());
        QVERIFY(fwConsole().contains("Firmware update failed."));
        QCOMPARE(w->device->fwUpdateState, 1);
        // The new transfer runs: bootloader found, image queued, progress shown.
        for (int i = 0; i < 3 && w->device->fwUpdateState != 9; ++i)
            w->device->slotPollVersion();
        QCOMPARE(w->device->fwUpdateState, 9);
        QVERIFY(fwConsole().contains("Updating Firmware..."));
        QCOMPARE(w->fwUpdateDialog->ui->progressBar->value(), 50);
        QVERIFY(!w->device->queuedOutput().empty());
    }

    // Closing the update window while the update runs ends it: the machine is idle and later polls
    // send nothing for it.
    void closingTheWindowEndsTheUpdate()
    {
        plugIn("Tavrel2", identityReply(22, 0, 6));
        w->fwUpdateDialog->slotPressButtOk();
        w->device->slotPollVersion();  // 1 -> 5
        w->device->slotPollVersion();  // 5: enter-bootloader packet, waiting in 6
        QCOMPARE(w->device->fwUpdateState, 6);
        w->fwUpdateDialog->close();
        QCOMPARE(w->device->fwUpdateState, 0);
        drain();
        fake->clearSent();
        for (int i = 0; i < 40; ++i)
            w->device->slotPollVersion();
        drain();
        QCOMPARE(fake->sentBytes("Tavrel2"), QByteArray());
        QCOMPARE(w->device->fwUpdateState, 0);
    }

    void portsDuringBootloaderInstallAndUpdate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("blPhase");
        QTest::addColumn<int>("fwState");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<int>("fwStateAfter");
        QTest::newRow("first generation during install") << "Tavrel" << 1 << 7 << false << 7;
        QTest::newRow("bootloader during install") << "Tavrel Bootloader" << 1 << 7 << true << 7;
        QTest::newRow("first generation after image") << "Tavrel" << 0 << 9 << true << 11;
        QTest::newRow("second generation after image") << "Tavrel2" << 0 << 9 << true << 9;
    }
    void portsDuringBootloaderInstallAndUpdate()
    {
        QFETCH(QString, name);
        QFETCH(int, blPhase);
        QFETCH(int, fwState);
        QFETCH(bool, opened);
        QFETCH(int, fwStateAfter);
        w->device->blInstallPhase = blPhase;
        w->device->fwUpdateState = fwState;
        fake->addInputPort(name);
        poll();
        QCOMPARE(indicatorText(), QString("Detected"));
        QCOMPARE(w->device->inPortOpen, opened);
        QCOMPARE(w->device->fwUpdateState, fwStateAfter);
    }

    void indexChangesReopenTheDevicePorts()
    {
        plugInMatching();
        fake->insertInputPort(0, "Keyboard");
        fake->insertOutputPort(0, "Keyboard");
        poll();
        QCOMPARE(w->device->inPortIndex, 1);
        QCOMPARE(w->device->outPortIndex, 1);
        QVERIFY(w->device->inPortOpen && w->device->outPortOpen);
        // The device is still the same one: it stays connected and keeps taking messages.
        QVERIFY(w->device->isConnected);
        QVERIFY(w->connected);
        drain();
        fake->clearSent();
        w->device->slotSendMIDI(0xB0, 7, 100, 0);
        drain();
        QCOMPARE(fake->sentBytes("Tavrel2"), hex("B0 07 64"));

        // Not while the bootloader installer waits for the device to restart.
        w->device->blInstallPhase = 1;
        fake->removeInputPort("Keyboard");
        poll();
        QCOMPARE(w->device->inPortIndex, 1);
    }

    void busyPortShowsOneNoticeAtATime()
    {
        fake->setOpenFailure("Tavrel2", true);
        int depth = 0, deepest = 0;
        answer = [&](const DialogRequest&) -> int {
            deepest = qMax(deepest, ++depth);
            poll();  // the port poll keeps running under the modal notice
            --depth;
            return 0;
        };
        fake->addDevicePorts("Tavrel2");
        poll();
        QCOMPARE(deepest, 1);
        QVERIFY(!dialogs.isEmpty());
        const DialogRequest& first = dialogs.first();
        QCOMPARE(int(first.kind), int(DialogRequest::UserDialogKind));
        QCOMPARE(first.text, QString("ERROR: MIDI input port \"Tavrel2\"\nis currently being used by another program or process!"));
        QCOMPARE(first.buttons, QStringList({"Ok"}));
        QCOMPARE(first.minimumSize, QSize(500, 300));
        QVERIFY(!w->device->inPortOpen);

        // Once the port is free the next poll opens it.
        fake->setOpenFailure("Tavrel2", false);
        answer = {};
        poll();
        QVERIFY(w->device->inPortOpen);
        QVERIFY(w->device->outPortOpen);
    }

    // ---- MIDI thru

    void thruListOffersOtherOutputsOnce()
    {
        // Announced in name order: "Tavrel" is opened first, then the bootloader's output.
        fake->setOutputPorts({"Synth", "Tavrel Bootloader", "Tavrel", "Tavrel Editor MIDI Thru Out:out"});
        poll();
        QCOMPARE(thruList(), QStringList({"None", "Synth", "Tavrel Bootloader"}));
        QCOMPARE(w->device->outPortName, QString("Tavrel Bootloader"));
        fake->addOutputPort("Tavrel2");
        poll();
        QCOMPARE(w->device->outPortName, QString("Tavrel2"));

        // Every refresh announces all ports again; the list keeps one entry per port.
        for (int i = 0; i < 3; ++i) {
            w->ports->slotRefreshPortMaps();
            poll();
        }
        QCOMPARE(thruList(), QStringList({"None", "Synth", "Tavrel Bootloader"}));
        // A port of this program announced directly is not offered either.
        w->slotMIDIPortChange("Tavrel Editor MIDI Thru Out", 1, 0, 7);
        QCOMPARE(thruList(), QStringList({"None", "Synth", "Tavrel Bootloader"}));

        // The current choice vanishing selects "None" and drops the entry.
        w->settingsTab->setThruPortText("Synth");
        fake->removeOutputPort("Synth");
        poll();
        QCOMPARE(w->settingsTab->thruPortText(), QString("None"));
        QCOMPARE(thruList(), QStringList({"None", "Tavrel Bootloader"}));
    }

    void rememberedThruPortForwardsAfterConnect()
    {
        QSettings().setValue("midi_aux_port", "Synth");
        fake->addOutputPort("Synth");
        poll();
        QCOMPARE(w->recallMidiAuxPortName, QString("Synth"));
        QTest::qWait(20);  // the recall runs while the device is not connected: nothing happens
        QCOMPARE(w->settingsTab->thruPortText(), QString("None"));
        QVERIFY(!w->thru->outPortOpen);

        plugInMatching();
        QCOMPARE(w->settingsTab->thruPortText(), QString("Synth"));
        QVERIFY(w->thru->outPortOpen);
        QCOMPARE(storedThru(), QString("Synth"));

        fake->clearSent();
        QCOMPARE(fake->inject("Tavrel2", hex("90 3C 64")), 1);
        QCOMPARE(fake->inject("Tavrel2", hex("B1 07 7F")), 1);
        QCOMPARE(fake->inject("Tavrel2", hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 00 00 00 00 00 00 00 F7")), 1);
        QCoreApplication::processEvents();
        for (int i = 0; i < 20 && fake->sentBytes("Synth").size() < 6; ++i)
            QTest::qWait(2);
        QCOMPARE(fake->sentBytes("Synth"), hex("90 3C 64 B1 07 7F"));  // SysEx is not forwarded
    }

    void lostPortsNeverOverwriteTheStoredChoice()
    {
        fake->addOutputPort("Synth");
        fake->addOutputPort("Monitor");
        poll();
        plugInMatching();
        userPicksThru("Synth");
        QCOMPARE(storedThru(), QString("Synth"));
        QVERIFY(w->thru->outPortOpen);

        // The thru port vanishes: the list shows "None", the route goes, the choice stays.
        fake->removeOutputPort("Synth");
        poll();
        QCOMPARE(w->settingsTab->thruPortText(), QString("None"));
        QVERIFY(!w->thru->outPortOpen);
        QCOMPARE(storedThru(), QString("Synth"));
        // Then the device goes too.
        fake->removeDevicePorts("Tavrel2");
        poll();
        QVERIFY(!w->connected);
        QCOMPARE(storedThru(), QString("Synth"));

        // Both come back: the stored port is selected and used again.
        fake->addOutputPort("Synth");
        poll();
        plugInMatching();
        QCOMPARE(w->settingsTab->thruPortText(), QString("Synth"));
        QVERIFY(w->thru->outPortOpen);

        // The user's own "None" is stored and closes the route.
        userPicksThru("None");
        QCOMPARE(storedThru(), QString("None"));
        QVERIFY(!w->thru->outPortOpen);
        // A pick of another port while connected is stored as picked.
        userPicksThru("Monitor");
        QCOMPARE(storedThru(), QString("Monitor"));
        QVERIFY(w->thru->outPortOpen);
    }

    void thruPortThatDoesNotExistOnlyLogs()
    {
        plugInMatching();
        w->settingsTab->addThruPort("Ghost");
        userPicksThru("Ghost");
        QVERIFY(log->contains("ERROR: Port \"Ghost\" does not exist, cannot open as MIDI aux port"));
        QVERIFY(!w->thru->outPortOpen);
        w->settingsTab->removeThruPort(w->settingsTab->findThruPort("Ghost"));
    }

    // ---- tether, packets, NRPN

    void tetherPacketsMatchTheTable_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("standalone off") << int(TetherPacket::StandaloneOff)
            << hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 09 00 07 6A 36 00 20 03 00 00 00 0A 50 00 30 F7");
        QTest::newRow("tether on") << int(TetherPacket::TetherOn)
            << hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 09 00 07 6A 36 00 20 04 01 00 00 6C 4D 00 30 F7");
        QTest::newRow("tether off") << int(TetherPacket::TetherOff)
            << hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 09 00 07 6A 36 00 20 04 00 00 00 5B 7D 00 30 F7");
        QTest::newRow("standalone on") << int(TetherPacket::StandaloneOn)
            << hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 09 00 07 6A 36 00 20 03 01 00 00 3D 60 00 30 F7");
    }
    void tetherPacketsMatchTheTable()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, bytes);
        QCOMPARE(tetherPacket(TetherPacket(which)).toHex(' '), bytes.toHex(' '));
    }

    void tetherAroundPedalCalibration()
    {
        plugInMatching();
        drain();
        fake->clearSent();
        w->calibratePedalAction->trigger();  // opens the dialog and enables tether
        drain();
        QCOMPARE(fake->sentBytes("Tavrel2").toHex(' '),
                 hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 09 00 07 6A 36 00 20 03 00 00 00 0A 50 00 30 F7"
                     "F0 00 3C 11 00 14 00 00 00 00 00 01 00 09 00 07 6A 36 00 20 04 01 00 00 6C 4D 00 30 F7").toHex(' '));
        fake->clearSent();
        w->pedalCalDialog->close();  // closing it disables tether
        drain();
        QCOMPARE(fake->sentBytes("Tavrel2").toHex(' '),
                 hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 09 00 07 6A 36 00 20 04 00 00 00 5B 7D 00 30 F7"
                     "F0 00 3C 11 00 14 00 00 00 00 00 01 00 09 00 07 6A 36 00 20 03 01 00 00 3D 60 00 30 F7").toHex(' '));
    }

    void onlyCvCalibrationDataReachesTheCvDialog()
    {
        uint8_t payload[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        w->slotProcessVeskPacket(22, 1, 4, payload, 10);
        QVERIFY(!log->contains("slotParseDeviceCVCalibration called"));
        w->slotProcessVeskPacket(22, 1, 5, payload, 10);
        QVERIFY(log->contains("slotParseDeviceCVCalibration called"));
        QVERIFY(log->contains("SysEx payload does not match CV_CALIBRATION struct, halting"));
    }
};

QTEST_MAIN(TestDeviceConnection)
#include "test_device_connection.moc"
