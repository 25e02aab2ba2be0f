#include "device/MidiDeviceManager.h"

#include "common/Platform.h"
#include "common/Timing.h"
#include "device/PortNames.h"
#include "device/Vesk_Ports.h"

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <algorithm>

namespace {

constexpr int kMaxMessageBytes = 998;      // a received message of 999 bytes or more is dropped
constexpr int kMaxQueuedBytes = 150000;    // the output queue is bounded
constexpr int kDrainAtOnceBytes = 64;      // short messages beyond this are drained at once

} // namespace

MidiDeviceManager::MidiDeviceManager(QWidget* parent, int pid, QString name, Vesk_Ports* ports, MidiBackend* midiSystem)
    : QWidget(parent)
{
    // A carrier of signals and slots; never shown.
    setVisible(false);
    for (uint16_t& p : lastNrpnParameterSent)
        p = 0x4000;

    managerSettings = new QSettings(this);
    portWatcher = ports;
    backend = midiSystem ? midiSystem : (ports ? ports->backend : midiBackend());

    pidNameMap = {{0, "AUX"},           {1, "Corvane"},           {10, "Plinth1"},
                  {11, "Plinth2"},      {13, "Plinth3"},          {14, "Plinth Bootloader"},
                  {20, "Tavrel1"},      {21, "Tavrel Bootloader"}, {22, "Tavrel2"},
                  {25, "Korrin"},       {26, "Vellum"},           {27, "Vesk Link Cable"},
                  {30, "Ostrel"},       {31, "Marrow"},           {35, "Calder"},
                  {36, "Calder Control"}, {37, "Vellum Grand"},   {38, "VLGR Bootloader"},
                  {39, "Tambrel"},      {40, "Tambrel Bootloader"}, {117, "Thrumb"},
                  {118, "Thrumb Bootloader"}};
    productId = pid;
    deviceName = pidNameMap.value(pid);
    connectionName = name;

    ignoreFwChecks = managerSettings->value("IGNORE_FW_CHECKS", false).toBool();

    pieceClock.start();
    sysexChunkSize = 48;
    sysexChunkIntervalMs = 1;
    updateClock.start();
    versionRequestClock.start();

    midi_in = newInputClient();
    midi_out = newOutputClient();

    pollTimer = new QTimer(this);
    pollTimer->start(timing().versionPollMs);

    // The 1 ms drain must keep its pace: a coarse timer would let paced streams fall far behind.
    drainTimer.setTimerType(Qt::PreciseTimer);
    drainTimer.setInterval(timing().outputDrainMs);
    connect(&drainTimer, &QTimer::timeout, this, &MidiDeviceManager::slotEmptyMIDIBuffer);

    if (productId != 0)
        slotStartPolling(connectionName);
}

MidiDeviceManager::~MidiDeviceManager()
{
    drainTimer.stop();
    // Stop the input thread before anything it could reach goes away.
    if (midi_in) {
        midi_in->cancelCallback();
        midi_in.reset();
    }
    midi_out.reset();
}

QString MidiDeviceManager::logPrefix() const
{
    return deviceName + QLatin1Char(':');
}

// ------------------------------------------------------------------------------------------------
// Opening and closing

bool MidiDeviceManager::slotOpenMidiIn()
{
    qDebug().noquote() << logPrefix() << "slotOpenMidiIn called - port:" << inPortIndex;
    if (inPortIndex == -1) {
        qDebug().noquote() << logPrefix() << "slotOpenMidiIn: ERROR, port does not exist (-1)";
        return false;
    }
    if (inPortOpen && !closeInput(false, true))
        qDebug().noquote() << logPrefix() << "couldn't close in port:" << inPortIndex;

    // A client made while no MIDI system ran (or on one that has gone since) can never open a port: a
    // fresh one reaches the MIDI system that runs now.
    if (!midi_in->isValid())
        midi_in = newInputClient();
    noMidiSystem = !midi_in->isValid();
    QString error;
    bool ok = midi_in->openPort(inPortIndex, QStringLiteral("RtMidi Input"), &error);
    if (ok) {
        qDebug().noquote() << logPrefix() << "setting callback";
        installInputCallback();
    }
    if (!ok) {
        qDebug().noquote() << logPrefix() << "OPEN MIDI IN ERR:" << error;
        inPortOpen = false;
        inPortName.clear();
        isConnected = false;
        bootloaderMode = false;
        return false;
    }
    inPortName = portWatcher ? portWatcher->getInPortName(inPortIndex) : QString();
    inPortOpen = true;
    if (productId == 0 && !isConnected) {
        qDebug().noquote() << logPrefix() << "Connected MIDI IN";
        isConnected = true;
        emit signalConnected(true);
    }
    return true;
}

std::unique_ptr<MidiInClient> MidiDeviceManager::newInputClient()
{
    return backend->createInput(ownClientName(connectionName + QStringLiteral(" In")), 100);
}

std::unique_ptr<MidiOutClient> MidiDeviceManager::newOutputClient()
{
    return backend->createOutput(ownClientName(connectionName + QStringLiteral(" Out")));
}

void MidiDeviceManager::installInputCallback()
{
    midi_in->setCallback([this](double timeStamp, const unsigned char* bytes, std::size_t size) {
        midiInCallback(timeStamp, bytes, size, this);
    });
    callbackInstalled = true;
    midi_in->ignoreTypes(false, false, false);
}

bool MidiDeviceManager::slotOpenMidiOut()
{
    qDebug().noquote() << logPrefix() << "slotOpenMidiOut called - port:" << outPortIndex;
    if (outPortIndex == -1) {
        qDebug().noquote() << logPrefix() << "slotOpenMidiOut: ERROR, port does not exist (-1)";
        return false;
    }
    // Reopening (a new index of the same port) keeps what is queued: it goes on to the same device.
    if (outPortOpen && !closeOutput(false, OutputClose::KeepQueue))
        qDebug().noquote() << logPrefix() << "couldn't close out port:" << outPortIndex;

    if (!midi_out->isValid())
        midi_out = newOutputClient();
    noMidiSystem = !midi_out->isValid();
    QString error;
    if (!midi_out->openPort(outPortIndex, QStringLiteral("RtMidi Output"), &error)) {
        qDebug().noquote() << logPrefix() << "OPEN MIDI OUT ERR:" << error;
        outPortOpen = false;
        drainTimer.stop();
        outPortName.clear();
        isConnected = false;
        bootloaderMode = false;
        return false;
    }
    outPortName = portWatcher ? portWatcher->getOutPortName(outPortIndex) : QString();
    outPortOpen = true;
    linkBroken = false;  // a close still queued for the broken link must not close this new one
    slotInitNRPN();
    drainTimer.start();
    if (productId == 0 && !isConnected) {
        qDebug().noquote() << logPrefix() << "Connected MIDI Out";
        isConnected = true;
        emit signalConnected(true);
    }
    return true;
}

bool MidiDeviceManager::slotCloseMidiIn()
{
    return slotCloseMidiIn(false);
}

bool MidiDeviceManager::slotCloseMidiOut()
{
    return slotCloseMidiOut(false);
}

bool MidiDeviceManager::slotCloseMidiIn(bool sendDisconnectSignal)
{
    return closeInput(sendDisconnectSignal, false);
}

bool MidiDeviceManager::closeInput(bool sendDisconnectSignal, bool reopening)
{
    qDebug().noquote() << logPrefix() << "slotCloseMidiIn called, send disconnect signal:" << sendDisconnectSignal;
    inPortOpen = false;
    inPortName.clear();
    // A device that comes back is asked for its version at the next poll, not after the request gap.
    fwVerRequestPending = false;
    if (!reopening)
        resetDeafInputCheck();
    if (isConnected) {
        isConnected = false;
        if (sendDisconnectSignal)
            emit signalConnected(false);
    }
    if (callbackInstalled) {
        qDebug().noquote() << logPrefix() << "cancelling callback";
        midi_in->cancelCallback();
        callbackInstalled = false;
    }
    QString error;
    const bool ok = midi_in->closePort(&error);
    // A fresh client after every close, also after an error, so the next open starts clean.
    midi_in = newInputClient();
    if (!ok) {
        qDebug().noquote() << logPrefix() << "CLOSE MIDI IN ERR:" << error;
        return false;
    }
    return true;
}

bool MidiDeviceManager::slotCloseMidiOut(bool sendDisconnectSignal)
{
    return closeOutput(sendDisconnectSignal, OutputClose::Flush);
}

void MidiDeviceManager::dropQueue(const char* why)
{
    if (!txBuffer.empty())
        qDebug().noquote() << logPrefix() << why << txBuffer.size();
    txBuffer.clear();
    lastPieceBytes = 0;
}

void MidiDeviceManager::flushBeforeClose()
{
    // Real time: the bound guards against a port that takes nothing (a MIDI system that stays busy).
    QElapsedTimer waited;
    waited.start();
    while (outPortOpen && !linkBroken && !outputQueueEmpty() && waited.elapsed() < timing().closeFlushMs) {
        const std::size_t before = txBuffer.size();
        slotEmptyMIDIBuffer();
        // Not yet time for the next piece, or the MIDI system was busy: give it a moment.
        if (txBuffer.size() == before)
            QThread::usleep(200);
    }
}

bool MidiDeviceManager::closeOutput(bool sendDisconnectSignal, OutputClose mode)
{
    qDebug().noquote() << logPrefix() << "slotCloseMidiOut called, send disconnect signal:" << sendDisconnectSignal;
    if (mode == OutputClose::PortGone)
        dropQueue("output port gone, dropping queued bytes:");
    else if (!linkBroken)
        flushBeforeClose();
    outPortOpen = false;
    drainTimer.stop();
    outPortName.clear();
    if (mode != OutputClose::KeepQueue) {
        // What could not leave belongs to the device that has gone: a device that comes back (or another
        // one on that port) must not get the rest of a stream whose start it never saw.
        dropQueue("output closed, dropping queued bytes:");
        fwVerRequestPending = false;
        resetDeafInputCheck();
    }
    if (fwUpdateState == FwUpdateState::InBootloader && blInstallPhase == BlInstallPhase::ImageSent)
        blInstallPhase = BlInstallPhase::PortClosed;
    if (isConnected) {
        isConnected = false;
        if (sendDisconnectSignal)
            emit signalConnected(false);
    }
    QString error;
    const bool ok = midi_out->closePort(&error);
    midi_out = newOutputClient();
    if (!ok) {
        qDebug().noquote() << logPrefix() << "CLOSE MIDI OUT ERR:" << error;
        return false;
    }
    return true;
}

bool MidiDeviceManager::slotUpdatePortIn(int port)
{
    qDebug().noquote() << logPrefix() << "updatePortIn called";
    inPortIndex = port;
    if (!slotOpenMidiIn()) {
        slotCloseMidiIn(true);
        if (portWatcher)
            portWatcher->slotRefreshPortMaps();
        return false;
    }
    return true;
}

bool MidiDeviceManager::slotUpdatePortOut(int port)
{
    qDebug().noquote() << logPrefix() << "updatePortOut called";
    outPortIndex = port;
    if (!slotOpenMidiOut()) {
        slotCloseMidiOut(true);
        if (portWatcher)
            portWatcher->slotRefreshPortMaps();
        return false;
    }
    return true;
}

bool MidiDeviceManager::reopenPort(bool output, int port)
{
    // Reopening closes the port first, and that close takes the connected state away without a report
    // although the device stayed the same. A connected device stays connected when both ports are open
    // afterwards; otherwise the loss is reported once.
    const bool wasConnected = isConnected;
    isConnected = false;
    const bool opened = output ? slotUpdatePortOut(port) : slotUpdatePortIn(port);
    if (wasConnected) {
        if (opened && inPortOpen && outPortOpen)
            isConnected = true;
        else
            emit signalConnected(false);
    }
    return opened;
}

bool MidiDeviceManager::openPortsStillListed()
{
    if (!outPortOpen)
        return false;
    if (!portWatcher)
        return true;
    if (portWatcher->findOutPortIndex(outPortName) < 0)
        return false;
    return !inPortOpen || portWatcher->findInPortIndex(inPortName) >= 0;
}

void MidiDeviceManager::slotInitNRPN()
{
    resetParameterState(rxState);
    for (uint16_t& p : lastNrpnParameterSent)
        p = 0x4000;
}

void MidiDeviceManager::slotStartPolling(QString Caller)
{
    qDebug().noquote() << logPrefix() << "slotStartPolling called - caller:" << Caller << " pollingStatus:" << pollingStatus;
    connect(pollTimer, SIGNAL(timeout()), this, SLOT(slotPollVersion()), Qt::UniqueConnection);
    pollTimer->setInterval(timing().versionPollMs);
}

void MidiDeviceManager::slotStopPolling(QString caller)
{
    qDebug().noquote() << logPrefix() << "slotStopPolling called - caller:" << caller;
    disconnect(pollTimer, SIGNAL(timeout()), this, SLOT(slotPollVersion()));
}

// ------------------------------------------------------------------------------------------------
// Receiving

void MidiDeviceManager::midiInCallback(double, const unsigned char* bytes, std::size_t size, void* userData)
{
    auto* self = static_cast<MidiDeviceManager*>(userData);
    if (self == nullptr || bytes == nullptr || size == 0)
        return;
    if (!self->ioGate.load()) {
        qDebug().noquote() << self->connectionName << "ioGate stopped midiInCallback - message size:" << size;
        return;
    }
    // A SysEx that a foreign sender left unterminated would swallow the device's next messages: they are
    // taken out of it, and the unterminated SysEx is dropped.
    if (bytes[0] == 0xF0) {
        const ReceivedParts parts = splitReceivedMessage(bytes, size);
        for (const QByteArray& dropped : parts.dropped) {
            if (dropped.size() == 1 && uint8_t(dropped.at(0)) == 0xF7)
                qDebug().noquote() << self->connectionName << "input: dropped an F7 outside any SysEx";
            else
                qDebug().noquote() << self->connectionName << "input: dropped an unterminated SysEx of" << dropped.size()
                                   << "bytes, cut short by a later message - begins:" << dropped.left(8).toHex(' ');
        }
        for (const QByteArray& message : parts.messages)
            self->handOver(message);
        return;
    }
    self->handOver(QByteArray(reinterpret_cast<const char*>(bytes), int(size)));
}

void MidiDeviceManager::handOver(const QByteArray& message)
{
    if (message.size() > kMaxMessageBytes) {
        qDebug().noquote() << connectionName << "ERROR- MIDI Message greater than 999 bytes (" << message.size()
                           << " bytes) - write some more code to handle this!!";
        return;
    }
    // A flood that the GUI thread cannot keep up with is cut instead of growing without bound.
    if (pendingInput.fetch_add(1) >= MaxPendingInput) {
        pendingInput.fetch_sub(1);
        droppedInput.fetch_add(1);
        return;
    }
    QMetaObject::invokeMethod(this, [this, message] { processReceived(message); }, Qt::QueuedConnection);
}

void MidiDeviceManager::processReceived(const QByteArray& message)
{
    pendingInput.fetch_sub(1);
    if (const int dropped = droppedInput.exchange(0))
        qDebug().noquote() << connectionName << "input flood: dropped" << dropped << "messages";
    if (message.isEmpty())
        return;
    receivedSinceRequest = true;
    resetDeafInputCheck();
    if (uint8_t(message.at(0)) == 0xF0) {
        std::vector<uchar> bytes(message.cbegin(), message.cend());
        slotProcessSysEx(message, &bytes);
    } else {
        slotParsePacket(message);
    }
}

void MidiDeviceManager::slotParsePacket(QByteArray packetArray)
{
    if (packetArray.isEmpty())
        return;
    const ParsedShortMessage parsed = parseShortMessage(reinterpret_cast<const uint8_t*>(packetArray.constData()),
                                                        std::size_t(packetArray.size()), rxState);
    if (parsed.runningStatus)
        qDebug().noquote() << logPrefix() << "running status!";
    if (!parsed.valid) {
        qDebug().noquote() << logPrefix() << "data without a status byte dropped - size:" << packetArray.size();
        return;
    }
    emitShortMessage(parsed);
}

void MidiDeviceManager::emitShortMessage(const ParsedShortMessage& p)
{
    emit signalRxMidi_raw(p.type, p.data1, p.data2, p.channel);
    switch (p.type) {
    case 0x80: emit signalRxMidi_noteOff(p.channel, p.data1, p.data2); break;
    case 0x90: emit signalRxMidi_noteOn(p.channel, p.data1, p.data2); break;
    case 0xA0: emit signalRxMidi_polyAT(p.channel, p.data1, p.data2); break;
    case 0xB0:
        emit signalRxMidi_controlChange(p.channel, p.data1, p.data2);
        if (p.parameter == ParsedShortMessage::Rpn)
            emit signalRxMidi_RPN(p.channel, p.parameterNumber, p.parameterValue);
        else if (p.parameter == ParsedShortMessage::Nrpn)
            emit signalRxMidi_NRPN(p.channel, p.parameterNumber, p.parameterValue);
        break;
    case 0xC0: emit signalRxMidi_progChange(p.channel, p.data1); break;
    case 0xD0: emit signalRxMidi_aftertouch(p.channel, p.data1); break;
    case 0xE0: emit signalRxMidi_pitchBend(p.channel, p.data2 * 128 + p.data1); break;
    case 0xF0:
        switch (p.status) {
        case 0xF1: emit signalRxMidi_MTC(p.data1, p.data2); break;
        case 0xF2: emit signalRxMidi_SongPosition(p.data1, p.data2); break;
        case 0xF3: emit signalRxMidi_SongSelect(p.data1); break;
        case 0xF6: emit signalRxMidi_TuneReq(); break;
        case 0xF8: emit signalRxMidi_Clock(); break;
        case 0xFA: emit signalRxMidi_Start(); break;
        case 0xFB: emit signalRxMidi_Continue(); break;
        case 0xFC: emit signalRxMidi_Stop(); break;
        case 0xFE: emit signalRxMidi_ActSense(); break;
        case 0xFF: emit signalRxMidi_SysReset(); break;
        default: break;
        }
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------------------------------------
// Sending

void MidiDeviceManager::slotSendMIDI(uchar status)
{
    slotSendMIDI(status, 255, 255, 255);
}

void MidiDeviceManager::slotSendMIDI(uchar status, uchar data1)
{
    slotSendMIDI(status, data1, 255, 255);
}

void MidiDeviceManager::slotSendMIDI(uchar status, uchar data1, uchar data2)
{
    slotSendMIDI(status, data1, data2, 255);
}

void MidiDeviceManager::slotSendMIDI(uchar status, uchar data1, uchar data2, uchar chan)
{
    if (!isConnected)
        return;
    const uchar s = chan < 16 ? uchar(status + chan) : status;
    if (!ioGate.load()) {
        qDebug().noquote() << logPrefix() << "ioGate stopped an incomming MIDI message - status:" << s;
        return;
    }
    if (!outPortOpen) {
        qDebug().noquote() << logPrefix() << "ERROR: midi_out is not open, aborting slotSendMIDI! - Status:" << s;
        return;
    }
    const QByteArray bytes = shortMessageBytes(status, data1, data2, chan);
    if (bytes.isEmpty())
        return;
    txBuffer.insert(txBuffer.end(), bytes.cbegin(), bytes.cend());
    wakeDrain();
    if (txBuffer.size() > std::size_t(kDrainAtOnceBytes))
        slotEmptyMIDIBuffer();
}

void MidiDeviceManager::slotSendMIDI_NRPN(int parameter_number, int value, uchar channel)
{
    qDebug().noquote() << logPrefix() << "slotSendMIDI_NRPN called parameter_number:" << parameter_number
                       << " value:" << value << " channel:" << channel;
    if (channel > 15)
        return;
    // Nothing is queued without a connection; the parameter number counts as sent only when it was.
    if (!isConnected || !outPortOpen)
        return;
    if (uint16_t(parameter_number) != lastNrpnParameterSent[channel]) {
        lastNrpnParameterSent[channel] = uint16_t(parameter_number);
        slotSendMIDI(0xB0, 99, uchar((parameter_number >> 7) & 0x7F), channel);
        slotSendMIDI(0xB0, 98, uchar(parameter_number & 0x7F), channel);
    }
    slotSendMIDI(0xB0, 6, uchar((value >> 7) & 0x7F), channel);
    slotSendMIDI(0xB0, 38, uchar(value & 0x7F), channel);
}

void MidiDeviceManager::slotSendSysEx(uchar* sysEx, int len)
{
    if (sysEx == nullptr || len <= 0)
        return;
    std::vector<uint8_t> message(sysEx, sysEx + len);
    ioGate.store(false);
    if (!outPortOpen) {
        qDebug().noquote() << logPrefix() << "ERROR: midi_out is not open, aborting slotSendMIDI!";
        ioGate.store(true);
        return;
    }
    if (message.front() != 0xF0)
        message.insert(message.begin(), 0xF0);
    if (message.back() != 0xF7)
        message.push_back(0xF7);
    txBuffer.insert(txBuffer.end(), message.cbegin(), message.cend());
    ioGate.store(true);
    wakeDrain();
}

void MidiDeviceManager::wakeDrain()
{
    if (outPortOpen && !drainTimer.isActive())
        drainTimer.start();
}

void MidiDeviceManager::slotSendSysExBA(QByteArray thisSysexArray)
{
    slotSendSysEx(reinterpret_cast<uchar*>(thisSysexArray.data()), int(thisSysexArray.size()));
}

MidiSendResult MidiDeviceManager::sendToOutput(const QByteArray& message, const char* errorText, std::size_t queued)
{
    QString error;
    const MidiSendResult result = midi_out->sendMessage(reinterpret_cast<const unsigned char*>(message.constData()),
                                                        std::size_t(message.size()), &error);
    if (result == MidiSendResult::Sent)
        lastSendEndNs = pieceClock.nsecsElapsed();
    if (result == MidiSendResult::Failed) {
        qDebug().noquote() << logPrefix() << QString::fromLatin1(errorText).arg(error).arg(queued);
        // Nothing more goes out on this link. Closing it here would run inside the drain pass (or inside
        // the port watcher's announcement that led to it): the close follows as a queued call.
        txBuffer.clear();
        lastPieceBytes = 0;
        drainTimer.stop();
        if (!linkBroken) {
            linkBroken = true;
            QMetaObject::invokeMethod(this, &MidiDeviceManager::closeBrokenLink, Qt::QueuedConnection);
        }
    }
    return result;
}

void MidiDeviceManager::closeBrokenLink()
{
    if (!linkBroken)
        return;  // the output has been opened again meanwhile
    qDebug().noquote() << logPrefix() << "closing the link after a send error";
    slotCloseMidiIn(true);
    closeOutput(true, OutputClose::PortGone);
    linkBroken = false;
    if (portWatcher)
        portWatcher->slotRefreshPortMaps();
}

bool MidiDeviceManager::sendPiece()
{
    const std::size_t n = txBuffer.size();
    // The marked rest goes whole; a stream queued behind it meanwhile is paced on its own.
    const std::size_t take = lastPieceBytes ? std::min(n, lastPieceBytes) : std::min(n, std::size_t(std::max(1, sysexChunkSize)));
    const QByteArray piece = pacedPiece(txBuffer.data(), take);
    const MidiSendResult result = sendToOutput(piece, "MIDI SEND LARGE SYSEX ERR: %1 \n Size: %2", n);
    if (result != MidiSendResult::Sent)
        return false;  // busy: the piece stays queued for the next tick; failed: the queue is gone
    txBuffer.erase(txBuffer.begin(), txBuffer.begin() + std::ptrdiff_t(take));
    // The rest of a stream, at most one piece long, goes out whole with the next piece. A rest of exactly
    // one piece counts too: otherwise the tail of a stream whose length is a multiple of the piece size
    // would be split into messages like a queue of short messages.
    if (lastPieceBytes)
        lastPieceBytes = 0;
    else if (!txBuffer.empty() && txBuffer.size() <= std::size_t(sysexChunkSize))
        lastPieceBytes = txBuffer.size();
    return true;
}

void MidiDeviceManager::slotEmptyMIDIBuffer()
{
    // The drain timer sleeps while there is nothing to send, so an idle connection costs no wake-ups;
    // queuing wakes it again.
    if (txBuffer.empty() && !lastPieceBytes)
        drainTimer.stop();
    // Nothing is queued while the output is closed: closing it drops the queue.
    if (!outPortOpen || linkBroken || txBuffer.empty())
        return;
    const std::size_t n = txBuffer.size();
    if (n > std::size_t(kMaxQueuedBytes)) {
        qDebug().noquote() << logPrefix() << "ERROR: SYSEX TX BUFFER OVERFLOW, DISCARDING";
        txBuffer.clear();
        lastPieceBytes = 0;
        return;
    }

    if (n <= std::size_t(sysexChunkSize) && !lastPieceBytes) {
        // Message mode: each queued message on its own, all of them in one slot of the pace, so that short
        // messages right after a stream do not crowd its last piece.
        if (!waitForNextSendSlot())
            return;
        const std::vector<QueuedMessage> messages = splitQueuedMessages(txBuffer.data(), n);
        txBuffer.clear();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const QueuedMessage& m = messages[i];
            if (m.clearsPacket)
                qDebug().noquote() << logPrefix() << "Clear Packet1";
            const MidiSendResult result = sendToOutput(
                m.bytes, m.sysex ? "MIDI SEND SMALL SYSEX ERR: %1 \n Size: %2" : "MIDI SEND PACKET ERR: %1 \n Size: %2", n);
            if (result == MidiSendResult::Failed)
                return;
            if (result == MidiSendResult::Busy) {
                // Keep this message and the rest, in order, ahead of anything queued meanwhile.
                std::vector<uint8_t> rest;
                for (std::size_t j = i; j < messages.size(); ++j)
                    rest.insert(rest.end(), messages[j].bytes.cbegin(), messages[j].bytes.cend());
                txBuffer.insert(txBuffer.begin(), rest.cbegin(), rest.cend());
                return;
            }
        }
        return;
    }

    // Paced mode: one piece per pass, never sooner than one interval after the last send returned.
    if (!waitForNextSendSlot())
        return;
    sendPiece();
}

bool MidiDeviceManager::waitForNextSendSlot()
{
    // The device's receive buffer takes one piece per interval: pieces are never caught up in a burst.
    // A pass that is a little early waits the rest on the spot, so the stream keeps the interval's pace
    // however the timer's ticks fall; a pass that is early by more leaves the piece to a later tick.
    const qint64 interval = qint64(std::max(0, sysexChunkIntervalMs)) * 1000000;
    const qint64 due = lastSendEndNs + interval;
    qint64 now = pieceClock.nsecsElapsed();
    if (now >= due)
        return true;
    if (due - now > PieceWaitWindowNs)
        return false;
    while (now < due)
        now = pieceClock.nsecsElapsed();
    return true;
}
