#pragma once
// One MIDI connection of the computer: an input port and an output port. Received short messages become
// signals (with RPN and NRPN reassembly), received SysEx goes to the SysEx handling, and outgoing
// messages leave through an output queue that a 1 ms timer drains (short messages one by one, long
// streams in paced pieces). The device connection also identifies the device, polls its firmware
// version and runs the firmware update.
#include "common/Timing.h"
#include "device/MidiBackend.h"
#include "device/MidiMessages.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QSettings;
class Vesk_Ports;

class MidiDeviceManager : public QWidget {
    Q_OBJECT
public:
    MidiDeviceManager(QWidget* parent, int pid, QString name, Vesk_Ports* ports, MidiBackend* backend = nullptr);
    ~MidiDeviceManager() override;

    // Input callback: runs on the MIDI system's thread. Checks the size and the gate, copies the bytes and
    // hands them to the GUI thread. userData is the manager.
    static void midiInCallback(double timeStamp, const unsigned char* bytes, std::size_t size, void* userData);

    // ---- connection
    QMap<int, QString> pidNameMap;
    int productId = 0;
    QString connectionName;
    QString deviceName;
    Vesk_Ports* portWatcher = nullptr;
    QSettings* managerSettings = nullptr;
    MidiBackend* backend = nullptr;
    std::unique_ptr<MidiInClient> midi_in;
    std::unique_ptr<MidiOutClient> midi_out;
    int inPortIndex = -1;
    int outPortIndex = -1;
    QString inPortName;
    QString outPortName;
    bool inPortOpen = false;
    bool outPortOpen = false;
    bool isConnected = false;
    bool callbackInstalled = false;
    std::atomic<bool> ioGate{true};
    QTimer* pollTimer = nullptr;

    // ---- receiving
    ShortMessageState rxState;  // running status and RPN/NRPN reassembly

    // ---- output queue
    std::vector<uint8_t> txBuffer;
    int sysexChunkSize = 48;
    int sysexChunkIntervalMs = 1;
    QElapsedTimer pieceClock;
    bool lastPieceMarker = false;
    QTimer drainTimer;  // runs while the output is open and bytes wait
    uint16_t lastNrpnParameterSent[16];

    // ---- identification and firmware update
    bool pollingStatus = false;
    int PID_MIDI = 0;
    bool bootloaderMode = false;
    QByteArray fwv{3, 0};
    QByteArray blVersion{3, 0};
    QByteArray cfwv{3, 0};
    bool ignoreFwChecks = false;
    QByteArray firmwareImage;
    QByteArray bootloaderImage;
    int fwUpdateState = 0;
    int blInstallPhase = 0;
    ElapsedClock updateClock;  // on timing().clockMs, so tests move the update's time on
    int fwVerPollSkipConnectCycles = 0;
    bool fwVerRequestPending = false;
    ElapsedClock versionRequestClock;
    bool feedbackBoxOpen = false;        // the feedback-loop message box is up; one at a time
    std::size_t fwTransferTotal = 0;     // queued bytes when the firmware image was queued
    int fwTransferPercent = 0;           // last progress reported while the image leaves
    // The last update finished with the device answering the expected version. The machine goes back
    // to idle in the same tick, before the user closes the update window, so the window's close reads
    // this instead of the state. Cleared when an update starts or fails.
    bool lastUpdateSucceeded = false;

    // Received messages handed to the GUI thread and not yet processed; a flood beyond the limit is dropped.
    std::atomic<int> pendingInput{0};
    std::atomic<int> droppedInput{0};
    static constexpr int MaxPendingInput = 4096;
    // Most pieces one drain pass sends to catch up with a late timer, and the longest delay (in pieces)
    // that is caught up; after a longer stall the schedule starts again, so a burst stays small enough
    // for one cycle of the MIDI system's buffer.
    static constexpr int MaxPiecesPerPass = 4;
    static constexpr int MaxCatchUpPieces = 8;

signals:
    void signalConnected(bool);
    void signalRxMidi_raw(uchar status, uchar data1, uchar data2, uchar chan);
    void signalRxMidi_noteOff(uchar chan, uchar note, uchar velocity);
    void signalRxMidi_noteOn(uchar chan, uchar note, uchar velocity);
    void signalRxMidi_polyAT(uchar chan, uchar note, uchar pressure);
    void signalRxMidi_controlChange(uchar chan, uchar controller, uchar value);
    void signalRxMidi_progChange(uchar chan, uchar program);
    void signalRxMidi_aftertouch(uchar chan, uchar pressure);
    void signalRxMidi_pitchBend(uchar chan, int value);
    void signalRxMidi_RPN(uchar chan, int rpn, int value);
    void signalRxMidi_NRPN(uchar chan, int nrpn, int value);
    void signalRxMidi_MTC(uchar data1, uchar data2);
    void signalRxMidi_SongPosition(uchar data1, uchar data2);
    void signalRxMidi_SongSelect(uchar song);
    void signalRxMidi_TuneReq();
    void signalRxMidi_Clock();
    void signalRxMidi_Start();
    void signalRxMidi_Continue();
    void signalRxMidi_Stop();
    void signalRxMidi_ActSense();
    void signalRxMidi_SysReset();

    void signalFirmwareDetected(MidiDeviceManager* manager, bool match);
    void signalBootloaderMode(bool fwUpdateRequested);
    void signalFwConsoleMessage(QString message);
    void signalFwProgress(int thisPercent);
    void signalFirmwareUpdateComplete(bool success);
    void signalFeedbackLoopDetected(MidiDeviceManager* manager);
    void signalRxSysExBA(QByteArray sysExMessageByteArray);
    void signalRxSysEx(std::vector<uchar>* sysExMessage);

public slots:
    bool slotUpdatePortIn(int port);
    bool slotUpdatePortOut(int port);
    bool slotOpenMidiIn();
    bool slotOpenMidiOut();
    bool slotCloseMidiIn();
    bool slotCloseMidiOut();
    bool slotCloseMidiIn(bool sendDisconnectSignal);
    bool slotCloseMidiOut(bool sendDisconnectSignal);
    void slotInitNRPN();
    void slotParsePacket(QByteArray packetArray);
    void slotStartPolling(QString Caller);
    void slotStopPolling(QString caller);

    void slotSendMIDI(uchar status);
    void slotSendMIDI(uchar status, uchar data1);
    void slotSendMIDI(uchar status, uchar data1, uchar data2);
    void slotSendMIDI(uchar status, uchar data1, uchar data2, uchar chan);
    void slotSendMIDI_NRPN(int parameter_number, int value, uchar channel);
    void slotSendSysEx(uchar* sysEx, int len);
    void slotSendSysExBA(QByteArray thisSysexArray);
    void slotEmptyMIDIBuffer();

    void slotProcessSysEx(QByteArray sysExMessageByteArray, std::vector<uchar>* sysExMessage);
    void slotPollVersion();
    void slotRequestFirmwareUpdate();
    void slotFirmwareUpdateReset();
    void slotSetExpectedFW(QByteArray fwVer);
    bool slotOpenFirmwareFile(QString filePath);
    bool slotOpenBootloaderFile(QString filePath);
    void slotUpdatePID(int thisPID);

public:
    // Opens an open port again at a new index (the port list changed around it). A connected device
    // stays connected when both ports are open afterwards; otherwise signalConnected(false) reports it.
    bool reopenPort(bool output, int port);

private:
    // Closes the output; `keepQueue`: the same port is opened again at once, so what is queued stays.
    bool closeOutput(bool sendDisconnectSignal, bool keepQueue);
    // GUI-thread end of the input hand-over.
    void processReceived(const QByteArray& message);
    void emitShortMessage(const ParsedShortMessage& parsed);
    // Starts the drain timer when the output is open and it sleeps.
    void wakeDrain();
    // One paced piece; false when the pass must end (busy or failed).
    bool sendPiece();
    // Output send through the seam; on failure logs with the given text, empties the queue, closes both
    // ports with notice and refreshes the port maps; `queued` is the queue size for the log line.
    MidiSendResult sendToOutput(const QByteArray& message, const char* errorText, std::size_t queued);
    // A version reply (identity or legacy): compare and announce.
    void handleVersionReply();
    // The step of the current update state in one poll tick; false ends the tick (no version polling).
    bool stepFirmwareUpdate(int secondsLeft);
    // State 5: the enter-bootloader message or the bootloader installer, by product.
    void sendBootloaderEntry();
    // Progress while the firmware image leaves the output queue.
    void reportTransferProgress();
    QString logPrefix() const;

    qint64 nextPieceDueNs = 0;  // on pieceClock: when the next paced piece may leave
    std::vector<uint8_t> pieceScratch;
};
