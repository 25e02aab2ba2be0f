// Identification of the device, the firmware version check and the firmware update of the device
// connection: SysEx classification, the 1 s version poll and the update states it steps.
#include "device/MidiDeviceManager.h"

#include "common/Platform.h"
#include "common/Timing.h"
#include "device/Vesk_Ports.h"

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QStringList>

namespace {

const QByteArray kIdentityRequest = QByteArray::fromHex("F07E7F0601F7");
const QByteArray kIdentityReplyPrefix = QByteArray::fromHex("F07E000602");
const QByteArray kFeedbackProbe = QByteArray::fromHex("F07E7F7F24F7");
const QByteArray kLegacySignature = QByteArray::fromHex("003C0B7A14");       // bytes 1 to 5
const QByteArray kOtherLegacySignature = QByteArray::fromHex("2E637A01");    // bytes 2 to 5

// The 67-byte legacy version request: F0, the manufacturer ID and product, 51 zero bytes, the start
// marker and a packet of category 0, type 0, length word 0, header CRC 84C0h.
QByteArray legacyVersionRequest(const QByteArray& head)
{
    QByteArray request = head;                                   // indices 0 to 5
    request.append(QByteArray(51, '\0'));                        // 6 to 56
    request.append(char(0x01));                                  // 57
    request.append(QByteArray::fromHex("0000000004400030"));     // 58 to 65
    request.append(char(0xF7));                                  // 66
    return request;
}

constexpr int kIdentityReplyMinBytes = 18; // bytes 0 to 17 are read
constexpr int kLegacyReplyMinBytes = 69;   // byte 68 is read

QByteArray bytes3(int a, int b, int c)
{
    QByteArray v;
    v.append(char(a)).append(char(b)).append(char(c));
    return v;
}

QString versionText(const QByteArray& v)
{
    QStringList parts;
    for (char c : v)
        parts << QString::number(uint8_t(c));
    return parts.join(QLatin1Char('.'));
}

} // namespace

void MidiDeviceManager::slotProcessSysEx(QByteArray message, std::vector<uchar>* sysExMessage)
{
    const int length = int(message.size());
    qDebug().noquote() << logPrefix() << "slotProcessSysEx called - PID:" << productId << " deviceName:" << deviceName
                       << " length:" << length;
    auto bytesAt = [&](int pos, const QByteArray& expected) {
        return pos >= 0 && length >= pos + expected.size() && message.mid(pos, expected.size()) == expected;
    };

    if (message.startsWith(kFeedbackProbe)) {
        qDebug().noquote() << logPrefix() << "*** FEEDBACK LOOP DETECTED, MIDI PORTS CLOSED *** -" << message.toHex(' ');
        disconnect(this, SIGNAL(signalRxMidi_raw(uchar,uchar,uchar,uchar)), nullptr, nullptr);
        slotCloseMidiIn(true);
        slotCloseMidiOut(true);
        if (portWatcher)
            portWatcher->slotRefreshPortMaps();
        emit signalFeedbackLoopDetected(this);
        DialogRequest box;
        box.kind = DialogRequest::MessageBoxKind;
        box.text = QStringLiteral("MIDI FEEDBACK LOOP DETECTED\nPorts Closed");
        presentDialog(box);
    }

    enum Kind { OtherLegacy, Legacy, Identity, Other } kind = Other;
    if (bytesAt(2, kOtherLegacySignature))
        kind = OtherLegacy;
    else if (bytesAt(1, kLegacySignature))
        kind = Legacy;
    else if (bytesAt(0, kIdentityReplyPrefix))
        kind = Identity;

    if (kind == Other) {
        qDebug().noquote() << logPrefix() << "passing SysEx to applicaiton";
        emit signalRxSysExBA(message);
        std::vector<uchar> copy;
        if (sysExMessage == nullptr) {
            copy.assign(message.cbegin(), message.cend());
            sysExMessage = &copy;
        }
        emit signalRxSysEx(sysExMessage);
        return;
    }

    // A version reply too short for the bytes it is read for is dropped before any of them is read.
    const int needed = kind == Identity ? kIdentityReplyMinBytes : kLegacyReplyMinBytes;
    if (length < needed) {
        qDebug().noquote() << logPrefix() << "version reply too short, ignored - length:" << length;
        return;
    }
    auto byte = [&](int i) { return uint8_t(message.at(i)); };

    if (kind == OtherLegacy) {
        pollingStatus = false;
        deviceName = QStringLiteral("PLCOM");
        qDebug().noquote() << logPrefix() << "Plinth old fw (no bootloader) reply:" << message.toHex(' ');
        const uint8_t v = byte(68);
        fwv = bytes3(0, v / 10, v % 10);
        blVersion = QByteArray(3, '\0');
        qDebug().noquote() << QStringLiteral("Plinth fw ver: %1").arg(versionText(fwv));
        qDebug().noquote() << QStringLiteral("Plinth bl ver: %1").arg(versionText(blVersion));
    } else if (kind == Legacy) {
        bootloaderMode = false;
        pollingStatus = false;
        const uint8_t v = byte(68);
        fwv = bytes3(0, v / 10, v % 10);
        blVersion = QByteArray(3, '\0');
        qDebug().noquote() << QStringLiteral("Tavrel fw ver: %1").arg(versionText(fwv));
    } else {
        pollingStatus = false;
        if (deviceName == QLatin1String("Ostrel")) {
            blVersion = QByteArray().append(char(byte(13))).append(char(byte(12)));
            fwv = bytes3(byte(15) >> 4, byte(15) & 0x0F, byte(14));
            bootloaderMode = byte(9) == 1;
            qDebug().noquote() << logPrefix() << "Ostrel fw reply- BL:" << versionText(blVersion) << " FW:"
                               << versionText(fwv) << " fullMsg:" << message.toHex(' ');
        } else {
            blVersion = message.mid(12, 3);
            fwv = message.mid(15, 3);
            PID_MIDI = byte(8);
            if (byte(9) == 1) {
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
    handleVersionReply();
}

void MidiDeviceManager::handleVersionReply()
{
    ignoreFwChecks = managerSettings->value("IGNORE_FW_CHECKS", false).toBool();
    if (bootloaderMode) {
        if (fwUpdateState != 0)
            fwUpdateState = 7;
        else
            emit signalBootloaderMode(false);
        return;
    }
    if (fwv == cfwv || ignoreFwChecks) {
        qDebug().noquote() << logPrefix() << "emit fw match - fwv:" << versionText(fwv) << "cfwv:" << versionText(cfwv);
        if (fwUpdateState == 0) {
            isConnected = true;
            emit signalFirmwareDetected(this, true);
            emit signalConnected(true);
        } else if (fwUpdateState >= 9) {
            fwUpdateState = 11;
        }
        return;
    }
    qDebug().noquote() << logPrefix() << "emit fw mismatch - fwv:" << versionText(fwv) << "cfwv:" << versionText(cfwv);
    emit signalFirmwareDetected(this, false);
}

// ------------------------------------------------------------------------------------------------
// Identification and firmware update

void MidiDeviceManager::slotPollVersion()
{
    const bool portsReady = inPortIndex != -1 && outPortIndex != -1 && inPortOpen && outPortOpen;
    const int secondsLeft = int((35000 - updateClock.elapsed()) / 1000);
    if (!txBuffer.empty())
        updateClock.restart();  // the time-out counts from the moment everything has been sent
    if (fwUpdateState > 1 && updateClock.elapsed() > 25000 && blInstallPhase != 3 && secondsLeft > 0)
        emit signalFwConsoleMessage(QStringLiteral("\nTimeout in %1...").arg(secondsLeft));

    // The firmware-update states step here, before the version polling.

    if (!pollingStatus || !portsReady)
        return;

    if (portWatcher) {
        const int foundIn = portWatcher->findInPortIndex(inPortName);
        if (foundIn != inPortIndex) {
            qDebug().noquote() << logPrefix() << "ERROR: input port:" << inPortIndex << " does not match RtMidi port:"
                               << foundIn << " - updating...";
            if (!slotUpdatePortIn(foundIn))
                qDebug().noquote() << logPrefix() << "ERROR: couldn't update input port";
        }
        const int foundOut = portWatcher->findOutPortIndex(outPortName);
        if (foundOut != outPortIndex) {
            qDebug().noquote() << logPrefix() << "ERROR: output port:" << outPortIndex << " does not match RtMidi port:"
                               << foundOut << " - updating...";
            if (!slotUpdatePortOut(foundOut))
                qDebug().noquote() << logPrefix() << "ERROR: couldn't update output port";
        }
    }

    if (fwVerRequestPending && versionRequestClock.elapsed() <= 5000)
        return;
    if (fwVerPollSkipConnectCycles > 0) {
        qDebug().noquote() << logPrefix() << "Blocking firmware version request - fwVerPollSkipConnectCycles:"
                           << fwVerPollSkipConnectCycles;
        --fwVerPollSkipConnectCycles;
        fwVerRequestPending = true;
        versionRequestClock.restart();
        return;
    }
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
    slotSendSysExBA(request);
    fwVerRequestPending = true;
    versionRequestClock.restart();
    emit signalFwConsoleMessage(QStringLiteral("\nRequesting firmware version from device..."));
}

void MidiDeviceManager::slotRequestFirmwareUpdate()
{
    fwUpdateState = 1;
}

void MidiDeviceManager::slotFirmwareUpdateReset()
{
    qDebug().noquote() << logPrefix() << "slotFirmwareUpdateReset called";
    pollingStatus = false;
}

void MidiDeviceManager::slotSetExpectedFW(QByteArray fwVer)
{
    cfwv = fwVer;
}

bool MidiDeviceManager::slotOpenFirmwareFile(QString filePath)
{
    qDebug().noquote() << logPrefix() << "slotOpenFirmwareFile called, file:" << filePath;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    firmwareImage = file.readAll();
    return true;
}

bool MidiDeviceManager::slotOpenBootloaderFile(QString filePath)
{
    qDebug().noquote() << logPrefix() << "slotOpenBootloaderFile called, file:" << filePath;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bootloaderImage = file.readAll();
    return true;
}

void MidiDeviceManager::slotUpdatePID(int thisPID)
{
    productId = thisPID;
    deviceName = pidNameMap.value(thisPID);
}
