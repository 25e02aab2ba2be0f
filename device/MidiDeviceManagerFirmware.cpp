// Identification of the device, the firmware version check and the firmware update of the device
// connection: SysEx classification, the 1 s version poll and the update states it steps.
#include "device/MidiDeviceManager.h"

#include "common/Platform.h"
#include "common/ResourceBytes.h"
#include "common/Timing.h"
#include "device/DeviceIdentification.h"
#include "device/Vesk_Ports.h"

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QThread>

#include <algorithm>

using DeviceIdentification::SysExKind;

namespace {

// Sent as the version request to devices that are neither PLCOM nor on an output port named
// "Tavrel", and sent again at the 22, 12 and 5 seconds-left marks while an update waits for the
// device.
const QByteArray kIdentityRequest = QByteArray::fromHex("F07E7F0601F7");

// The 67-byte legacy version request: F0, the manufacturer ID and product, 51 zero bytes, the start
// marker and a packet of category 0, type 0, length word 0, header CRC 84C0h.
QByteArray legacyVersionRequest(const QByteArray& head)
{
    // head supplies the first six bytes, so the request is 6 + 51 + 1 + 8 + 1 = 67 bytes, the
    // length given above.
    QByteArray request = head;                                   // indices 0 to 5
    request.append(QByteArray(51, '\0'));                        // 6 to 56
    request.append(char(0x01));                                  // 57
    request.append(QByteArray::fromHex("0000000004400030"));     // 58 to 65
    request.append(char(0xF7));                                  // 66
    return request;
}

// Enter-bootloader messages, sent byte for byte as stored.
// Products 20 and 22: a device packet of product byte 20, category 0, type 5, no payload.
const QByteArray kEnterBootloaderTavrel = QByteArray::fromHex("F0003C110014000000000001000500042F340020F7");
// Products 10, 11, 13 (Plinth): category 0, type 5, length word 0013h, CRC 4D62h.
const QByteArray kEnterBootloaderPlinth = QByteArray::fromHex("F0003C117A010000000000010005" "00134D620000F7");
// Product 25 (Korrin) and product 30 (Ostrel, one more byte 10 before the F7).
const QByteArray kEnterBootloaderKorrin = QByteArray::fromHex("F0003C117A190001000211005A620030F7");
// sendBootloaderEntry picks one of these four by productId; products other than 10, 11, 13, 20,
// 22, 25 and 30 get none.
const QByteArray kEnterBootloaderOstrel = QByteArray::fromHex("F0003C117A1E0001000211005A62003010F7");

// Shown for every enter-bootloader path, and also for products that have no command configured.
const QString kEnterBootloaderText = QStringLiteral("\nSending Enter bootloader Command, device will reboot.\n");

// Each int becomes one byte through the char conversion, so only its low eight bits are kept.
QByteArray bytes3(int a, int b, int c)
{
    QByteArray v;
    v.append(char(a)).append(char(b)).append(char(c));
    return v;
}

// Each byte is read as unsigned and the values are joined with dots: the bytes 1, 4, 2 give
// "1.4.2".
QString versionText(const QByteArray& v)
{
    QStringList parts;
    for (char c : v)
        parts << QString::number(uint8_t(c));
    return parts.join(QLatin1Char('.'));
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Received SysEx

void MidiDeviceManager::slotProcessSysEx(QByteArray message, std::vector<uchar>* sysExMessage)
{
    const int length = int(message.size());
    qDebug().noquote() << logPrefix() << "slotProcessSysEx called - PID:" << productId << " deviceName:" << deviceName
                       << " length:" << length;
    // The last argument is true only while deviceName is "Ostrel"; the identity branch below tests
    // the same name again so an Ostrel keeps its product ID and name.
    const DeviceIdentification::SysExReading reading = DeviceIdentification::readSysEx(
        reinterpret_cast<const uint8_t*>(message.constData()), std::size_t(length),
        deviceName == QLatin1String("Ostrel"));

    // The probe closes both ports with notice and refreshes the port maps, but processing goes on:
    // the same message still passes the truncation and kind checks below.
    if (reading.feedbackProbe) {
        qDebug().noquote() << logPrefix() << "*** FEEDBACK LOOP DETECTED, MIDI PORTS CLOSED *** -" << message.toHex(' ');
        // Every receiver of signalRxMidi_raw is disconnected, so raw short messages reach no one
        // until something connects to the signal again.
        disconnect(this, SIGNAL(signalRxMidi_raw(uchar,uchar,uchar,uchar)), nullptr, nullptr);
        slotCloseMidiIn(true);
        slotCloseMidiOut(true);
        if (portWatcher)
            portWatcher->slotRefreshPortMaps();
        emit signalFeedbackLoopDetected(this);
        // The box is modal and the event loop runs under it: a repeated (or forged) probe meanwhile
        // closes the ports again but opens no second box.
        if (feedbackBoxOpen) {
            qDebug().noquote() << logPrefix() << "feedback loop message box already shown";
        } else {
            // The flag is set before the modal call and cleared only after the box closes, which
            // is what makes a probe arriving meanwhile skip the box.
            feedbackBoxOpen = true;
            showNotice(QStringLiteral("MIDI FEEDBACK LOOP DETECTED\nPorts Closed"), {QString()}, nullptr);
            feedbackBoxOpen = false;
        }
    }

    if (reading.truncated) {
        // Too short for the bytes a version reply is read for: nothing of it is read or changed.
        qDebug().noquote() << logPrefix() << "version reply too short, ignored - length:" << length << " bytes:"
                           << message.toHex(' ');
        return;
    }

    // Anything that is not a version reply goes on to the application twice: as a byte array and
    // as a byte vector.
    if (reading.kind == SysExKind::Other) {
        qDebug().noquote() << logPrefix() << "passing SysEx to applicaiton";
        emit signalRxSysExBA(message);
        std::vector<uchar> copy;
        // When no vector came with the message, one is built from the byte array for the second
        // signal; it lives only until this method returns.
        if (sysExMessage == nullptr) {
            copy.assign(message.cbegin(), message.cend());
            sysExMessage = &copy;
        }
        emit signalRxSysEx(sysExMessage);
        return;
    }

    // fwv is taken from every version-reply kind, even when it differs from the expected cfwv.
    const QByteArray readFw = bytes3(reading.firmwareVersion[0], reading.firmwareVersion[1], reading.firmwareVersion[2]);
    // This reply renames the device PLCOM, which makes later polls send the PLCOM legacy request;
    // bootloaderMode is left as it was and the bootloader version reads 0.0.0.
    if (reading.kind == SysExKind::PlinthLegacyReply) {
        pollingStatus = false;
        deviceName = QStringLiteral("PLCOM");
        qDebug().noquote() << logPrefix() << "Plinth old fw (no bootloader) reply:" << message.toHex(' ');
        fwv = readFw;
        blVersion = QByteArray(3, '\0');
        qDebug().noquote() << QStringLiteral("Plinth fw ver: %1").arg(versionText(fwv));
        qDebug().noquote() << QStringLiteral("Plinth bl ver: %1").arg(versionText(blVersion));
    } else if (reading.kind == SysExKind::LegacyReply) {
        // A legacy reply clears bootloaderMode and sets the bootloader version to 0.0.0.
        bootloaderMode = false;
        pollingStatus = false;
        fwv = readFw;
        blVersion = QByteArray(3, '\0');
        qDebug().noquote() << QStringLiteral("Tavrel fw ver: %1").arg(versionText(fwv));
    } else {
        // Identity reply: the bootloader version takes its length from the reading, not a fixed
        // three bytes.
        pollingStatus = false;
        blVersion = QByteArray(reinterpret_cast<const char*>(reading.bootloaderVersion),
                               reading.bootloaderVersionLength);
        fwv = readFw;
        if (deviceName == QLatin1String("Ostrel")) {
            bootloaderMode = reading.bootloaderMode;
            qDebug().noquote() << logPrefix() << "Ostrel fw reply- BL:" << versionText(blVersion) << " FW:"
                               << versionText(fwv) << " fullMsg:" << message.toHex(' ');
        } else {
            PID_MIDI = reading.productId;
            // In the bootloader the name gets " Bootloader" appended at most once and productId
            // stays; running firmware renames the device from pidNameMap through slotUpdatePID.
            if (reading.bootloaderMode) {
                bootloaderMode = true;
                if (!deviceName.contains(QLatin1String("Bootloader")))
                    deviceName += QStringLiteral(" Bootloader");
            } else {
                bootloaderMode = false;
                slotUpdatePID(PID_MIDI);
            }
            qDebug().noquote() << logPrefix() << "ID Reply - PID_MIDI:" << PID_MIDI << " BL:" << versionText(blVersion)
                               << " FW:" << versionText(fwv) << " bootloaderMode:" << bootloaderMode;
        }
    }
    // Reached by all three version-reply kinds; truncated messages and the Other kind have
    // returned before this.
    handleVersionReply();
}

void MidiDeviceManager::handleVersionReply()
{
    // The setting is read again at every reply, so a change takes effect at the next reply;
    // managerSettings must be set before the first reply arrives.
    ignoreFwChecks = managerSettings->value("IGNORE_FW_CHECKS", false).toBool();
    // A bootloader answer is neither a match nor a mismatch: during an update it moves the machine
    // to InBootloader from whatever state it is in, and outside an update it tells the window with
    // false (no update asked for).
    if (bootloaderMode) {
        if (fwUpdateState != FwUpdateState::Idle)
            fwUpdateState = FwUpdateState::InBootloader;
        else
            emit signalBootloaderMode(false);
        return;
    }
    // With the check turned off, every reply counts as a match.
    if (fwv == cfwv || ignoreFwChecks) {
        qDebug().noquote() << logPrefix() << "emit fw match - fwv:" << versionText(fwv) << "cfwv:" << versionText(cfwv);
        if (fwUpdateState == FwUpdateState::Idle) {
            isConnected = true;
            emit signalFirmwareDetected(this, true);
            emit signalConnected(true);
        } else if (fwUpdateState >= FwUpdateState::WaitForRestart) {
            // A match in WaitForRestart or any later state (Succeeded, Failed) becomes Succeeded;
            // in Begin through SendFirmware a match changes nothing.
            fwUpdateState = FwUpdateState::Succeeded;
        }
        return;
    }
    qDebug().noquote() << logPrefix() << "emit fw mismatch - fwv:" << versionText(fwv) << "cfwv:" << versionText(cfwv);
    // A mismatch is announced in every update state, even while an update runs.
    emit signalFirmwareDetected(this, false);
}

// ------------------------------------------------------------------------------------------------
// The 1 s tick: update step and version polling

FirmwareTick firmwareTick(int64_t elapsedMs, int previousSecondsLeft, int timeoutMs, int countdownFromMs)
{
    FirmwareTick tick;
    const int64_t leftMs = std::max<int64_t>(0, int64_t(timeoutMs) - elapsedMs);
    // With timeoutMs 30000 and elapsedMs 7600, 22400 ms are left and (22400 + 500) / 1000 gives
    // 22; once the time-out has passed it is 0.
    tick.secondsLeft = int((leftMs + 500) / 1000);
    // A number is due once, at the first tick that reaches it; a clock restarted since the last tick
    // (more seconds left than then) starts afresh.
    const int previous = previousSecondsLeft < tick.secondsLeft ? tick.secondsLeft + 1 : previousSecondsLeft;
    // A tick with as many seconds left as the previous one reaches nothing (22 then 22); after a
    // restart, previous is set one above secondsLeft, so the new number counts as reached.
    const bool reached = previous > tick.secondsLeft;
    // With timeoutMs 30000 and countdownFromMs 15000 this is 15, so the countdown shows 14 down to
    // 1, each number once.
    const int countdownSeconds = (timeoutMs - countdownFromMs) / 1000;
    if (reached && elapsedMs > countdownFromMs && tick.secondsLeft > 0 && tick.secondsLeft < countdownSeconds)
        tick.countdown = tick.secondsLeft;
    // A mark is crossed when the seconds left went from above it to at or below it: 23 then 21
    // crosses 22; a tick that jumps past several marks still gives one repeat.
    for (int at : {22, 12, 5})
        tick.repeatRequest = tick.repeatRequest || (previous > at && at >= tick.secondsLeft);
    return tick;
}

void MidiDeviceManager::slotPollVersion()
{
    // Taken once at the start of the tick; the update step below runs whatever this value is.
    const bool portsReady = inPortIndex != -1 && outPortIndex != -1 && inPortOpen && outPortOpen;
    // Computed from the clock before any restart below; its seconds left are kept for the next
    // tick's comparison.
    const FirmwareTick tick = firmwareTick(updateClock.elapsed(), fwLastTickSecondsLeft, timing().fwUpdateTimeoutMs,
                                           timing().fwCountdownFromMs);
    fwLastTickSecondsLeft = tick.secondsLeft;
    // The time-out counts from the moment everything has been sent. Bytes that cannot leave (the output
    // has closed, the device vanished) do not hold it off: the update then fails by time-out.
    if (!txBuffer.empty() && outPortOpen)
        updateClock.restart();
    // The restart just above makes the elapsed test fail, so no countdown shows while bytes are
    // still leaving; none shows once a bootloader install is Finished.
    if (fwUpdateState > FwUpdateState::Begin && updateClock.elapsed() > timing().fwCountdownFromMs
        && blInstallPhase != BlInstallPhase::Finished && tick.countdown > 0)
        emit signalFwConsoleMessage(QStringLiteral("\nTimeout in %1...").arg(tick.countdown));

    // False only when SendFirmware finds no image; that tick then sends no version request either.
    if (!stepFirmwareUpdate(tick))
        return;

    // Polling needs both ports indexed and open as they were at the start of the tick.
    if (!pollingStatus || !portsReady)
        return;

    // Each port whose name now lists at a different index is opened again there through reopenPort
    // before any request goes out.
    if (portWatcher) {
        const int foundIn = portWatcher->findInPortIndex(inPortName);
        if (foundIn != inPortIndex) {
            qDebug().noquote() << logPrefix() << "ERROR: input port:" << inPortIndex << " does not match RtMidi port:"
                               << foundIn << " - updating...";
            if (!reopenPort(false, foundIn))
                qDebug().noquote() << logPrefix() << "ERROR: couldn't update input port";
        }
        const int foundOut = portWatcher->findOutPortIndex(outPortName);
        if (foundOut != outPortIndex) {
            qDebug().noquote() << logPrefix() << "ERROR: output port:" << outPortIndex << " does not match RtMidi port:"
                               << foundOut << " - updating...";
            if (!reopenPort(true, foundOut))
                qDebug().noquote() << logPrefix() << "ERROR: couldn't update output port";
        }
    }

    // While a request is unanswered, the next one waits until more than versionRequestGapMs have
    // passed since it.
    if (fwVerRequestPending && versionRequestClock.elapsed() <= timing().versionRequestGapMs)
        return;
    // A skipped cycle counts as a request: it sets the pending flag and restarts the clock, so the
    // next real request still waits out the gap, and checkSilentInput does not count it.
    if (fwVerPollSkipConnectCycles > 0) {
        qDebug().noquote() << logPrefix() << "Blocking firmware version request - fwVerPollSkipConnectCycles:"
                           << fwVerPollSkipConnectCycles;
        --fwVerPollSkipConnectCycles;
        fwVerRequestPending = true;
        versionRequestClock.restart();
        return;
    }
    // Called before the request leaves; it may close and reopen both ports, and if either is not
    // back the request is not sent this tick.
    checkSilentInput();
    if (!inPortOpen || !outPortOpen)
        return;
    QByteArray request;
    if (deviceName == QLatin1String("PLCOM")) {
        qDebug().noquote() << logPrefix() << "Sending PLCOM firmware version request";
        request = legacyVersionRequest(QByteArray::fromHex("F0002E637A01"));
    } else if (outPortName == QLatin1String("Tavrel")) {
        qDebug().noquote() << logPrefix() << "Sending Tavrel legacy firmware version request";
        request = legacyVersionRequest(QByteArray::fromHex("F0003C0B7A14"));
    } else {
        qDebug().noquote() << logPrefix() << "Sending SysEx ID version request";
        request = kIdentityRequest;
    }
    // The pending flag and clock restart after the send, so the gap counts from this request.
    slotSendSysExBA(request);
    fwVerRequestPending = true;
    versionRequestClock.restart();
    emit signalFwConsoleMessage(QStringLiteral("\nRequesting firmware version from device..."));
}

void MidiDeviceManager::checkSilentInput()
{
    // A request is silent only when the one before it is still pending and nothing arrived since;
    // the received flag is cleared so each request is judged on its own.
    const bool silent = fwVerRequestPending && !receivedSinceRequest;
    receivedSinceRequest = false;
    // A request that is not silent clears only the count; the limit and the rounds stay until
    // resetDeafInputCheck.
    if (!silent) {
        silentRequests = 0;
        return;
    }
    // Once given up, the short-circuit also stops the count. Otherwise a round begins when the
    // count reaches the limit, which is 1, 2, 4, 8, 8, 8 for rounds 1 to 6.
    if (deafInputRounds > MaxDeafInputRounds || ++silentRequests < silentRequestLimit)
        return;
    // A full count after the sixth round only logs and raises the rounds to 7, which the test
    // above then blocks.
    if (deafInputRounds == MaxDeafInputRounds) {
        qDebug().noquote() << logPrefix() << "the device's input stays silent after" << deafInputRounds
                           << "rounds of opening its MIDI ports again; no more are tried until something is received"
                              " or its ports close";
        ++deafInputRounds;
        return;
    }
    ++deafInputRounds;
    // A lost connection is mended by connecting the same ports again; a client whose MIDI system thread
    // has stopped needs a fresh one.
    const bool freshClients = deafInputRounds > 1;
    qDebug().noquote() << logPrefix()
                       << QStringLiteral("nothing received on the input in reply to %1 version requests while the "
                                         "device's ports stand; %2 (round %3 of %4)")
                              .arg(silentRequests)
                              .arg(freshClients ? QStringLiteral("opening them again on fresh MIDI clients")
                                                : QStringLiteral("reconnecting them on the same MIDI clients"))
                              .arg(deafInputRounds)
                              .arg(int(MaxDeafInputRounds));
    silentRequests = 0;
    // Doubled after each round and held at MaxSilentRequests: 1, 2, 4, 8, 8.
    silentRequestLimit = std::min(silentRequestLimit * 2, int(MaxSilentRequests));
    if (!reopenForDeafInput(freshClients))
        qDebug().noquote() << logPrefix() << "ERROR: the device's ports did not open again";
}

bool MidiDeviceManager::reopenForDeafInput(bool freshClients)
{
    QString error;
    // No call of the callback may run while the port closes; the open port gets it again.
    midi_in->cancelCallback();
    callbackInstalled = false;
    // The port closes without closeInput, so the connected state, the round counters and the
    // output queue are untouched.
    midi_in->closePort(&error);
    if (freshClients)
        midi_in = newInputClient();
    // On failure inPortOpen is cleared first so reopenPort opens the port the ordinary way; the
    // output is then left alone this round.
    if (!midi_in->openPort(inPortIndex, QStringLiteral("RtMidi Input"), &error)) {
        qDebug().noquote() << logPrefix() << "the input did not open again:" << error;
        inPortOpen = false;  // closed already: the ordinary open does not close it again
        return reopenPort(false, inPortIndex);
    }
    installInputCallback();

    // What is queued stays and leaves through the port opened again.
    midi_out->closePort(&error);
    if (freshClients)
        midi_out = newOutputClient();
    // When the output does not open, the drain timer stops so nothing drains into a closed port,
    // and reopenPort takes over.
    if (!midi_out->openPort(outPortIndex, QStringLiteral("RtMidi Output"), &error)) {
        qDebug().noquote() << logPrefix() << "the output did not open again:" << error;
        outPortOpen = false;
        drainTimer.stop();
        return reopenPort(true, outPortIndex);
    }
    // slotInitNRPN runs on the output opened again, then wakeDrain starts draining what stayed
    // queued.
    slotInitNRPN();
    wakeDrain();
    return true;
}

// Back to round 1 with limit 1: the next silent request reconnects on the same clients again.
void MidiDeviceManager::resetDeafInputCheck()
{
    silentRequests = 0;
    silentRequestLimit = 1;
    deafInputRounds = 0;
}

bool MidiDeviceManager::stepFirmwareUpdate(const FirmwareTick& tick)
{
    const auto elapsedText = [this] { return QString::number(updateClock.elapsed()); };
    // Judged on the clock as it stands; slotPollVersion restarts it on every tick in which bytes
    // are still queued and the output is open.
    const bool timedOut = updateClock.elapsed() > timing().fwUpdateTimeoutMs;
    const bool repeatRequest = tick.repeatRequest;

    switch (fwUpdateState) {
    // Begin clears the counters of any earlier update and starts the clock; the first real step
    // runs on the next tick.
    case FwUpdateState::Begin:
        blInstallPhase = BlInstallPhase::None;
        qDebug().noquote() << logPrefix() << "Begin Firmware Update Process - fwSaveRestoreGlobals:" << false;
        fwVerPollSkipConnectCycles = 0;
        fwTransferTotal = 0;
        fwImageAttempts = 0;
        lastUpdateSucceeded = false;
        updateClock.restart();
        // A device already in its bootloader skips the entry step.
        fwUpdateState = bootloaderMode ? FwUpdateState::InBootloader : FwUpdateState::SendBootloaderEntry;
        break;
    // Runs once: the entry goes out, progress shows 30 and the clock restarts for the wait.
    case FwUpdateState::SendBootloaderEntry:
        qDebug().noquote() << logPrefix() << "Sending bootloader image/command...";
        sendBootloaderEntry();
        emit signalFwProgress(30);
        updateClock.restart();
        fwUpdateState = FwUpdateState::WaitForBootloader;
        break;
    case FwUpdateState::WaitForBootloader:
        qDebug().noquote() << logPrefix() << "Bootloader image/command sent, waiting..." << elapsedText();
        // The repeated identity request lets a device that has restarted in its bootloader answer;
        // that answer moves the state to InBootloader through handleVersionReply.
        if (repeatRequest) {
            qDebug().noquote() << logPrefix() << "Sending SysEx ID version request (again)";
            slotSendSysExBA(kIdentityRequest);
        }
        // A time-out only sets Failed; the failure is reported on the next tick.
        if (timedOut)
            fwUpdateState = FwUpdateState::Failed;
        break;
    case FwUpdateState::InBootloader:
        qDebug().noquote() << logPrefix() << "Device in bootloader mode";
        // While the installer's phase is ImageSent, each tick in this state shows the disconnect
        // message again and nothing else changes.
        if (blInstallPhase == BlInstallPhase::ImageSent) {
            qDebug().noquote() << logPrefix() << "Bootloader Install Successful, please disconnect your device!"
                               << elapsedText();
            emit signalFwConsoleMessage(
                QStringLiteral("\nBootloader installed successfully, please disconnect your device now!"));
        } else if (blInstallPhase == BlInstallPhase::PortClosed) {
            // PortClosed: the install is Finished and reported as a success, the device is marked
            // not connected and the machine goes back to Idle.
            blInstallPhase = BlInstallPhase::Finished;
            emit signalFwConsoleMessage(QStringLiteral(
                "\nThe application will now re-launch. Wait to reconnect your device until after the application has loaded."));
            emit signalFirmwareUpdateComplete(true);
            isConnected = false;
            fwVerPollSkipConnectCycles = 0;
            fwUpdateState = FwUpdateState::Idle;
        } else if (fwImageAttempts >= MaxImageAttempts) {
            // The device came back in its bootloader after every image: the flash does not take.
            qDebug().noquote() << logPrefix() << "device still in bootloader mode after" << fwImageAttempts
                               << "firmware images, giving up";
            emit signalFwConsoleMessage(
                QStringLiteral("\nThe device is still in bootloader mode after %1 attempts to write the firmware.\n")
                    .arg(fwImageAttempts));
            fwUpdateState = FwUpdateState::Failed;
        } else {
            // Otherwise the image goes out on the next tick; each pass here adds one attempt in
            // SendFirmware, so a device back in its bootloader after three images ends in Failed.
            emit signalFwConsoleMessage(QStringLiteral("\nDevice bootloader detected.\n"));
            emit signalFwProgress(40);
            fwVerPollSkipConnectCycles = 0;
            fwUpdateState = FwUpdateState::SendFirmware;
        }
        break;
    case FwUpdateState::SendFirmware:
        qDebug().noquote() << logPrefix() << "Sending Firmware...";
        // Without an open output the image could not leave: the update fails at once.
        if (!outPortOpen) {
            emit signalFwConsoleMessage(
                QStringLiteral("\n%1 MIDI driver not connected or unavailable.\nWindows cannot share standard USB MIDI "
                               "drivers, try\nclosing all programs, re-starting the %1 editor,\nand then reconnecting "
                               "your %1.\n")
                    .arg(deviceName));
            fwUpdateState = FwUpdateState::Failed;
            break;
        }
        emit signalFwConsoleMessage(QStringLiteral("\nUpdating Firmware...\n"));
        emit signalFwProgress(50);
        // The failure is reported on the next tick; returning false stops this tick's version
        // request.
        if (firmwareImage.isEmpty()) {
            qDebug().noquote() << logPrefix() << "Firmware file not defined!";
            emit signalFwConsoleMessage(QStringLiteral("\nERROR! Firmware file not found!\n"));
            updateClock.restart();
            fwUpdateState = FwUpdateState::Failed;
            return false;
        }
        qDebug().noquote() << logPrefix() << "sending firmware sysex";
        slotSendSysExBA(firmwareImage);
        ++fwImageAttempts;
        // The queue size just after queuing is the 100 % mark for progress, including anything
        // that was queued before the image.
        fwTransferTotal = txBuffer.size();
        fwTransferPercent = 50;
        updateClock.restart();
        fwUpdateState = FwUpdateState::WaitForRestart;
        break;
    case FwUpdateState::WaitForRestart:
        qDebug().noquote() << logPrefix() << "Firmware Image sent, waiting for device to reboot..." << elapsedText();
        // Progress, from 50 up to 90, follows what has left the queue since the image was queued.
        reportTransferProgress();
        if (repeatRequest)
            slotSendSysExBA(kIdentityRequest);
        if (timedOut)
            fwUpdateState = FwUpdateState::Failed;
        break;
    case FwUpdateState::Succeeded:
        qDebug().noquote() << logPrefix() << "Firmware Update Successful!" << elapsedText();
        lastUpdateSucceeded = true;  // before the report: its receivers may close the update window at once
        emit signalFirmwareUpdateComplete(true);
        emit signalFwConsoleMessage(QStringLiteral("\nFirmware update complete.\n"));
        emit signalFwConsoleMessage(QStringLiteral(
            "\nThe application will re-launch, please disconnect your device now and wait to reconnect until after "
            "the application has loaded. "));
        // Unlike the end of a bootloader install, a firmware success leaves the device marked
        // connected.
        isConnected = true;
        fwVerPollSkipConnectCycles = 0;
        fwTransferTotal = 0;
        fwUpdateState = FwUpdateState::Idle;
        break;
    case FwUpdateState::Failed:
        // Reached one tick after a step sets Failed: polling stops, the device is marked not
        // connected and any unsent part of the image is dropped before the failure is reported.
        qDebug().noquote() << logPrefix() << "slotFirmwareUpdateReset called";
        pollingStatus = false;
        isConnected = false;
        discardUnsentImage();
        lastUpdateSucceeded = false;
        emit signalFirmwareUpdateComplete(false);
        fwVerPollSkipConnectCycles = 0;
        fwUpdateState = FwUpdateState::Idle;
        break;
    default:
        break;
    }
    return true;
}

void MidiDeviceManager::discardUnsentImage()
{
    // Only when an image was queued in this update is the queue cleared: all of it, including
    // other messages and the stream-tail marker. fwTransferTotal is reset either way.
    if (fwTransferTotal > 0 && !txBuffer.empty()) {
        // The rest of an image that could not leave would reach a device that never saw its start.
        qDebug().noquote() << logPrefix() << "discarding the unsent rest of the firmware image:" << txBuffer.size()
                           << "bytes";
        txBuffer.clear();
        lastPieceBytes = 0;
    }
    fwTransferTotal = 0;
}

void MidiDeviceManager::reportTransferProgress()
{
    if (fwTransferTotal == 0)
        return;
    // Clamped so a queue that grew past the mark reads as nothing sent: with 10000 queued and 2500
    // left, 50 + 40 * 7500 / 10000 gives 80.
    const std::size_t left = std::min(txBuffer.size(), fwTransferTotal);
    const int percent = 50 + int(40 * (fwTransferTotal - left) / fwTransferTotal);
    // Only rising values are reported, so progress never moves backwards.
    if (percent > fwTransferPercent) {
        fwTransferPercent = percent;
        emit signalFwProgress(percent);
    }
}

void MidiDeviceManager::sendBootloaderEntry()
{
    switch (productId) {
    case 10:
    case 11:
    case 13:
    case 20:
    case 22:
        // A first firmware byte of 1 or more gets the enter-bootloader command (20 and 22 the
        // Tavrel one, 10, 11 and 13 the Plinth one); 0 or an empty version gets the bootloader
        // installer, phase ImageSent and one skipped version poll.
        if (fwv.size() > 0 && uint8_t(fwv.at(0)) >= 1) {
            blInstallPhase = BlInstallPhase::None;
            emit signalFwConsoleMessage(kEnterBootloaderText);
            slotSendSysExBA(productId >= 20 ? kEnterBootloaderTavrel : kEnterBootloaderPlinth);
        } else {
            blInstallPhase = BlInstallPhase::ImageSent;
            emit signalFwConsoleMessage(QStringLiteral("\n\n*** Installing bootloader *** - device will reboot several times!\n"));
            fwVerPollSkipConnectCycles = 1;
            // The optional pause blocks this thread before the installer is queued.
            if (timing().bootloaderInstallPauseMs > 0)
                QThread::msleep(ulong(timing().bootloaderInstallPauseMs));
            slotSendSysExBA(bootloaderImage);
        }
        // Returns so the phase and text below do not overwrite the ones set here.
        return;
    case 25:
        slotSendSysExBA(kEnterBootloaderKorrin);
        break;
    case 30:
        slotSendSysExBA(kEnterBootloaderOstrel);
        break;
    default:
        qDebug().noquote() << logPrefix() << "Bootloader command not configured for this device";
        break;
    }
    // Reached by products 25 and 30 and by every product without a command.
    blInstallPhase = BlInstallPhase::None;
    emit signalFwConsoleMessage(kEnterBootloaderText);
}

// ------------------------------------------------------------------------------------------------
// Requests from the windows and the main window

void MidiDeviceManager::slotRequestFirmwareUpdate()
{
    // Only the state is set; the next poll tick runs Begin.
    fwUpdateState = FwUpdateState::Begin;
}

void MidiDeviceManager::slotFirmwareUpdateReset()
{
    qDebug().noquote() << logPrefix() << "slotFirmwareUpdateReset called";
    // Only polling stops; the update state stays as it is.
    pollingStatus = false;
}

void MidiDeviceManager::slotCancelFirmwareUpdate()
{
    // Outside an update nothing happens. A cancel emits no completion signal and leaves
    // isConnected as it was.
    if (fwUpdateState == FwUpdateState::Idle)
        return;
    qDebug().noquote() << logPrefix() << "firmware update cancelled in state" << fwUpdateState;
    discardUnsentImage();
    fwImageAttempts = 0;
    blInstallPhase = BlInstallPhase::None;
    lastUpdateSucceeded = false;
    pollingStatus = false;
    fwUpdateState = FwUpdateState::Idle;
}

void MidiDeviceManager::slotSetExpectedFW(QByteArray fwVer)
{
    // Compared byte for byte with fwv at every version reply.
    cfwv = fwVer;
}

bool MidiDeviceManager::slotOpenFirmwareFile(QString filePath)
{
    qDebug().noquote() << logPrefix() << "slotOpenFirmwareFile called, file:" << filePath;
    // The image the program carries stays in place in the program (nothing is copied until it is sent).
    bool ok = false;
    const QByteArray image = resourceBytes(filePath, &ok);
    // On failure the previous image stays in place.
    if (!ok)
        return false;
    firmwareImage = image;
    return true;
}

bool MidiDeviceManager::slotOpenBootloaderFile(QString filePath)
{
    qDebug().noquote() << logPrefix() << "slotOpenBootloaderFile called, file:" << filePath;
    // The image the program carries stays in place in the program (nothing is copied until it is sent).
    bool ok = false;
    const QByteArray image = resourceBytes(filePath, &ok);
    if (!ok)
        return false;
    bootloaderImage = image;
    return true;
}

void MidiDeviceManager::slotUpdatePID(int thisPID)
{
    productId = thisPID;
    // A PID missing from pidNameMap gives an empty name.
    deviceName = pidNameMap.value(thisPID);
}
