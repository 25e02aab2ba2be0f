// Device connection handling: port events, the connection indicator, the firmware check, MIDI thru,
// tether, and device packets and NRPN readings passed on to the calibration dialogs.
#include "app/MainWindowDevice.h"
#include "app/MainWindow.h"

#include <QAction>
#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include "app/UserDialog.h"
#include "common/Platform.h"
#include "common/Timing.h"
#include "device/DevicePortEvents.h"
#include "device/DeviceProtocol.h"
#include "device/MidiDeviceManager.h"
#include "device/PortNames.h"
#include "device/VeskCodec.h"
#include "device/Vesk_Ports.h"
#include "editor/MidiTab.h"
#include "editor/Settings.h"
#include "tools/cvCal.h"
#include "tools/fwUpdate.h"
#include "tools/pedalCal.h"
#include "tools/troubleshoot.h"
#include "ui_aboutdialogform.h"
#include "ui_mainwindow.h"

// ------------------------------------------------------------------------------------------------
// Pure pieces

namespace {

const char* const kToolTipStyle = "QToolTip {font: 10pt 'Futura'; color: rgb(242, 242, 242);}";

const char* const kNoneText = "None";
const char* const kPortTavrel = "Tavrel";
const char* const kPortTavrel2 = "Tavrel2";

QString connectedStyle(const char* colour)
{
    return QString("QPushButton {background:transparent;font:18px 'Corbel'; color:%1;border-radius:0px;}").arg(colour)
           + kToolTipStyle;
}

QString boxStyle(const char* background)
{
    return QString("QPushButton {border: 1px solid rgb(67,67,67); background:%1; border-radius:0px;}").arg(background)
           + kToolTipStyle;
}

} // namespace

IndicatorLook indicatorLook(ConnectionIndicator state)
{
    switch (state) {
    case ConnectionIndicator::Detected:
        return {"Detected", boxStyle("rgb(255,125,0)")};
    case ConnectionIndicator::PortGone:
        // This one is written with a blank after "background:".
        return {"Not Connected",
                QString("QPushButton {border: 1px solid rgb(67,67,67); background: rgb(100,100,100); border-radius:0px;}")
                    + kToolTipStyle};
    case ConnectionIndicator::Connected:
        return {"CONNECTED", connectedStyle("rgba(0, 174, 237, 175)")};
    case ConnectionIndicator::NotConnected:
        return {"NOT CONNECTED", connectedStyle("rgba(207, 0, 18, 175)")};
    case ConnectionIndicator::FirmwareMismatch:
        return {"FIRMWARE OUT OF DATE", boxStyle("rgb(255,0,0)")};
    }
    return {};
}

bool isThruPortCandidate(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(kNoneText))
        return false;
    if (name == QLatin1String(kPortTavrel) || name == QLatin1String(kPortTavrel2))
        return false;
    // Thru into one of this program's own ports would loop the device's messages back in.
    return !name.startsWith(ownClientPrefix());
}

QByteArray tetherPacket(TetherPacket which)
{
    using namespace DeviceProtocol;
    uint8_t command = TetherCommandStandalone;
    uint8_t state = 0;  // 1 on, 0 off
    switch (which) {
    case TetherPacket::StandaloneOff: command = TetherCommandStandalone; state = 0; break;
    case TetherPacket::TetherOn: command = TetherCommandTether; state = 1; break;
    case TetherPacket::TetherOff: command = TetherCommandTether; state = 0; break;
    case TetherPacket::StandaloneOn: command = TetherCommandStandalone; state = 1; break;
    }
    const uint8_t payload[3] = {0, command, state};
    QByteArray packet(TetherPacketBytes, '\0');
    const size_t written = VeskCodec::encodePacket(TetherProduct, TetherCategory, TetherType, payload, 3,
                                                   reinterpret_cast<uint8_t*>(packet.data()), size_t(packet.size()));
    packet.resize(int(written));
    return packet;
}

// ------------------------------------------------------------------------------------------------
// Helpers of the main window

namespace {

void showIndicator(MainWindow* w, ConnectionIndicator state)
{
    const IndicatorLook look = indicatorLook(state);
    w->ui->connected->setStyleSheet(look.styleSheet);
    w->ui->connected->setText(look.text);
}

// The connection-dependent controls, indicator and About text for a connected or a lost device.
void showConnectionState(MainWindow* w, bool connectedNow)
{
    const bool secondGeneration = w->device->PID_MIDI == DeviceProtocol::SecondGenerationPid;
    if (connectedNow) {
        showIndicator(w, ConnectionIndicator::Connected);
        w->ui->update->setEnabled(true);
        if (w->updateFirmwareAction)
            w->updateFirmwareAction->setEnabled(true);
        if (w->calibratePedalAction)
            w->calibratePedalAction->setEnabled(true);
        if (secondGeneration && w->calibrateCVAction)
            w->calibrateCVAction->setEnabled(true);
        w->aboutForm->found->setTextFormat(Qt::PlainText);
        w->aboutForm->found->setText(w->deviceFirmwareVersionText());
    } else {
        showIndicator(w, ConnectionIndicator::NotConnected);
        w->ui->update->setEnabled(false);
        if (w->updateFirmwareAction)
            w->updateFirmwareAction->setEnabled(false);
        if (w->calibratePedalAction)
            w->calibratePedalAction->setEnabled(false);
        if (w->calibrateCVAction)
            w->calibrateCVAction->setEnabled(false);
        w->aboutForm->found->setText("Not Connected");
    }
}

void appendToFwConsole(MainWindow* w, const QString& text)
{
    if (w->fwUpdateDialog)
        w->fwUpdateDialog->slotAppendTextToConsole(text);
}

// After a lost device port: the pedal calibration dialog and the dim overlay go.
void endOfDeviceLoss(MainWindow* w)
{
    if (w->pedalCalDialog)
        w->pedalCalDialog->hide();
    w->dimOverlay->hide();
}

// The port could not be opened (held by another program). One notice at a time: while it is shown the
// port poll keeps retrying behind it; when it closes the maps are refreshed so the open is tried again.
void showPortBusyNotice(MainWindow* w, const QString& text)
{
    if (w->portBusyNoticeOpen) {
        qDebug().noquote() << "port still busy, notice already shown";
        return;
    }
    w->portBusyNoticeOpen = true;
    showNotice(text, {"Ok", QSize(500, 300)}, w);
    w->portBusyNoticeOpen = false;
    w->ports->slotRefreshPortMaps();
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Port events

void MainWindow::slotMIDIPortChange(QString name, uchar direction, uchar event, int index)
{
    qDebug().noquote() << "slotMIDIPortChange called - name: " + name << " direction:" << direction
                       << " event:" << event << " index:" << index;
    const bool output = direction == 1;

    // The MIDI thru list and the thru connection.
    if (output && event == 0 && isThruPortCandidate(name)) {
        // A refresh of the port maps announces every port again: the thru list keeps one entry each.
        if (settingsTab && settingsTab->findThruPort(name) < 0)
            settingsTab->addThruPort(name);
        if (appSettings && name == appSettings->value(auxPortSettingsKey).toString()) {
            recallMidiAuxPortName = name;
            QTimer::singleShot(timing().thruRecallMs, this, SLOT(slotRecallMIDIaux()));
        }
    }
    if (output && event == 1) {
        if (settingsTab) {
            if (settingsTab->thruPortText() == name)
                settingsTab->setThruPortIndex(0);
            for (int i = settingsTab->findThruPort(name); i > 0; i = settingsTab->findThruPort(name))
                settingsTab->removeThruPort(i);
        }
        // The chosen thru port is gone: close it and cut the route to it.
        if (thru && thru->outPortOpen && thru->outPortName == name) {
            disconnect(device, SIGNAL(signalRxMidi_raw(uchar,uchar,uchar,uchar)), thru,
                       SLOT(slotSendMIDI(uchar,uchar,uchar,uchar)));
            thru->closeOutput(false, MidiDeviceManager::OutputClose::PortGone);
        }
    }

    // The device's ports.
    if (event == 0 && !output && isDevicePortName(name)) {
        if (troubleshootWindow)
            troubleshootWindow->slotDetected();
        showIndicator(this, ConnectionIndicator::Detected);
    }
    switch (handleDevicePortEvent(device, name, direction, event, index, QByteArray(firmwareVersion))) {
    case DevicePortOutcome::InputOpened:
        appendToFwConsole(this, "\nTavrel Connected\n");
        break;
    case DevicePortOutcome::InputBusy:
        showPortBusyNotice(this, QString("ERROR: MIDI input port \"%1\"\nis currently being used by another program or process!").arg(name));
        break;
    case DevicePortOutcome::OutputBusy:
        showPortBusyNotice(this, QString("ERROR: MIDI output port \"%1\"\nis currently being used by another program or process!").arg(name));
        break;
    case DevicePortOutcome::NoMidiSystem:
        // Not another program's doing: the port watcher announces the port again and the open is retried.
        qDebug().noquote() << "MIDI port" << name << "not opened: no MIDI system can be reached";
        break;
    case DevicePortOutcome::OtherPortGone:
        if (troubleshootWindow)
            troubleshootWindow->slotConnected(false);
        showIndicator(this, ConnectionIndicator::PortGone);
        endOfDeviceLoss(this);
        break;
    case DevicePortOutcome::InputClosed:
        appendToFwConsole(this, "\nTavrel Disconnected\n");
        showIndicator(this, ConnectionIndicator::PortGone);
        endOfDeviceLoss(this);
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------------------------------------
// Connection display

void MainWindow::slotShowConnection(bool connection)
{
    connected = connection;
    if (!connection) {
        showConnectionState(this, false);
        if (troubleshootWindow)
            troubleshootWindow->slotConnected(false);
        return;
    }

    const bool secondGeneration = device->PID_MIDI == DeviceProtocol::SecondGenerationPid;
    midiTab->slotEnableUIforTavrel2(secondGeneration);
    if (settingsTab) {
        settingsTab->slotEnableUIforTavrel2(secondGeneration);
        if (secondGeneration)
            settingsTab->slotUpdateLabeLValues();
    }
    showConnectionState(this, true);
    if (device->fwUpdateState != FwUpdateState::Succeeded) {
        if (cvCalDialog)
            cvCalDialog->slotGetDeviceCVCalibration();
        slotSendSettings();
    }
    if (troubleshootWindow)
        troubleshootWindow->slotConnected(true);

    // The thru route follows the connection report before `connected` changes, so a connecting device
    // found no route yet: set it up now, re-selecting the stored thru port when the list shows none.
    if (settingsTab && appSettings) {
        const QString stored = appSettings->value(auxPortSettingsKey).toString();
        if (settingsTab->thruPortText() == QLatin1String(kNoneText) && isThruPortCandidate(stored)
            && settingsTab->findThruPort(stored) > 0)
            settingsTab->setThruPortText(stored);
    }
    slotUpdateMIDIaux();
}

// ------------------------------------------------------------------------------------------------
// Firmware check and update

void MainWindow::slotFirmwareDetected(MidiDeviceManager* thisMDM, bool match)
{
    qDebug() << "slotFirmwareDetected called";
    MidiDeviceManager* manager = thisMDM ? thisMDM : device;
    if (troubleshootWindow)
        troubleshootWindow->slotSetDevVersion(deviceFirmwareVersionText(), deviceBootloaderVersionText());
    if (fwUpdateRequested) {
        if (troubleshootWindow)
            troubleshootWindow->slotRequestFwUpdate();
        fwUpdateRequested = false;
    }
    if (match) {
        qDebug().noquote() << "FirmwareMatch: " << manager->PID_MIDI << "name:" << manager->deviceName;
        return;
    }
    qDebug().noquote() << "Firmware MisMatch: " << manager->PID_MIDI << "name:" << manager->deviceName;
    showIndicator(this, ConnectionIndicator::FirmwareMismatch);
    if (fwUpdateDialog) {
        fwUpdateDialog->slotClearText();
        fwUpdateDialog->slotAppendTextToConsole(deviceBootloaderVersionText());
        fwUpdateDialog->slotAppendTextToConsole(deviceFirmwareVersionText());
        fwUpdateDialog->show();
    }
}

void MainWindow::slotBootloaderMode(bool fwUpdateRequestedByUser)
{
    qDebug() << "slotBootloaderMode called - fwUpdateRequested: " << fwUpdateRequestedByUser;
    if (fwUpdateRequestedByUser)
        return;
    // Replies keep arriving while the question is open; it is asked once.
    if (bootloaderQuestionOpen)
        return;
    bootloaderQuestionOpen = true;
    DialogRequest request;
    request.kind = DialogRequest::MessageBoxKind;
    request.text = "Your device is in bootloader mode. Click OK to attempt a firmware update.";
    request.buttons = QStringList{"OK", "Cancel"};
    request.rejectButton = 1;  // Escape and the title-bar close mean Cancel
    const int answer = presentDialog(request);
    bootloaderQuestionOpen = false;
    if (answer != 0 || !device->outPortOpen)
        return;
    if (fwUpdateDialog && fwUpdateDialog->isVisible() && fwUpdateDialog->onProgressPage()) {
        // The window still shows an earlier attempt that failed: OK starts a new transfer there, and the
        // console keeps what the earlier attempt wrote.
        fwUpdateRequested = true;
        fwUpdateDialog->slotAppendTextToConsole("\n" + deviceBootloaderVersionText());
        fwUpdateDialog->slotAppendTextToConsole(deviceFirmwareVersionText());
        fwUpdateDialog->slotRequestFwUpdate();
        return;
    }
    slotFirmwareDetected(device, false);
    fwUpdateRequested = true;
}

void MainWindow::slotForceFirmwareUpdate()
{
    if (device->outPortOpen) {
        slotFirmwareDetected(device, false);
        fwUpdateRequested = true;
    } else {
        // The menu entry raised the overlay; without a device there is no window to close it.
        dimOverlay->hide();
    }
}

void MainWindow::slotFwUpdateSuccessCloseDialog(bool success)
{
    qDebug() << "slotFwUpdateSuccessCloseDialog called - success: " << success;
    if (success) {
        slotUpdateMIDIaux();
        slotShowConnection(true);
        // The update machine is back in its idle state by the time the user closes the window; the
        // manager remembers that its last update succeeded.
        if (device->fwUpdateState == FwUpdateState::Succeeded || device->lastUpdateSucceeded) {
            device->lastUpdateSucceeded = false;  // one setlist send per successful update
            slotCleanUpSetlist();  // the setlist goes out exactly as by the send button
        }
        dimOverlay->hide();
        // A quit closes this window too (a signal, the main window's close): the device still gets the
        // setlist it needs after an update, but the user asked the program to end, not to start again.
        if (quitRequested)
            qDebug() << "slotFwUpdateSuccessCloseDialog: the program is quitting; it does not start again";
        else if (relaunchHandler)
            relaunchHandler();
        else
            relaunchApplication();
        return;
    }
    device->slotFirmwareUpdateReset();
    // Closing the window without a success ends the update: nothing more is sent to the device for it.
    device->slotCancelFirmwareUpdate();
    // A cancelled reload of a device that still counts as connected keeps showing it connected.
    if (connected && device->isConnected && device->fwUpdateState == FwUpdateState::Idle)
        showConnectionState(this, true);
    else
        slotShowConnection(false);
    dimOverlay->hide();
}

// ------------------------------------------------------------------------------------------------
// MIDI thru

void MainWindow::slotUpdateMIDIaux()
{
    qDebug() << "slotUpdateMIDIaux called - connected: " << connected;
    // Only the user's own pick stores "None": a port that vanished leaves the stored choice alone.
    const bool userPick = settingsTab && sender() == settingsTab;
    disconnect(device, SIGNAL(signalRxMidi_raw(uchar,uchar,uchar,uchar)), nullptr, nullptr);
    if (!connected || !settingsTab)
        return;
    const QString text = settingsTab->thruPortText();
    if (text != QLatin1String(kNoneText) || userPick)
        appSettings->setValue(auxPortSettingsKey, text);
    if (text == QLatin1String(kNoneText)) {
        qDebug() << "close port, don't update";
        thru->slotCloseMidiOut(false);
        return;
    }
    qDebug().noquote() << "update aux port: " + text;
    const int index = ports->findOutPortIndex(text);
    if (index < 0) {
        qDebug().noquote() << "ERROR: Port \"" + text + "\" does not exist, cannot open as MIDI aux port";
        return;
    }
    thru->slotUpdatePortOut(index);
    connect(device, SIGNAL(signalRxMidi_raw(uchar,uchar,uchar,uchar)), thru, SLOT(slotSendMIDI(uchar,uchar,uchar,uchar)));
}

void MainWindow::slotRecallMIDIaux()
{
    qDebug().noquote() << "slotRecallMIDIaux called, connected: " << connected
                       << " recallMidiAuxPortName: " + recallMidiAuxPortName;
    if (!connected || recallMidiAuxPortName.isEmpty() || !settingsTab)
        return;
    settingsTab->setThruPortText(recallMidiAuxPortName);
    slotUpdateMIDIaux();
}

// ------------------------------------------------------------------------------------------------
// Tether, device packets, NRPN

void MainWindow::slotEnableTether()
{
    qDebug() << "slotEnableTether called";
    for (TetherPacket p : {TetherPacket::StandaloneOff, TetherPacket::TetherOn}) {
        QByteArray packet = tetherPacket(p);
        device->slotSendSysEx(reinterpret_cast<uchar*>(packet.data()), int(packet.size()));
    }
}

void MainWindow::slotDisableTether()
{
    qDebug() << "slotDisableTether called";
    for (TetherPacket p : {TetherPacket::TetherOff, TetherPacket::StandaloneOn}) {
        QByteArray packet = tetherPacket(p);
        device->slotSendSysEx(reinterpret_cast<uchar*>(packet.data()), int(packet.size()));
    }
}

void MainWindow::slotProcessVeskPacket(uint8_t pid, uint8_t category, uint8_t type, uint8_t* ptr, uint16_t length)
{
    qDebug() << "slotProcessVeskPacket called - PID: " << pid << " category: " << category << "type: " << type
             << "payloadLength: " << length;
    if (category == DeviceProtocol::CvCalibrationCategory && type == DeviceProtocol::CvCalibrationDataType && cvCalDialog)
        cvCalDialog->slotParseDeviceCVCalibration(ptr, length);
}

void MainWindow::slotProcessNRPN(uchar, int nrpn, int value)
{
    if (nrpn == DeviceProtocol::PedalNrpn && pedalCalDialog)
        pedalCalDialog->slotProcessInput(value);
}
