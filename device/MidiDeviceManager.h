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

// One tick of the firmware update's time-out: the seconds left, rounded to the nearest whole second
// (the 1 s ticks fall a little either side of whole seconds on the update clock, so truncating would
// repeat or skip numbers), and what is due at this tick given the seconds left at the tick before.
struct FirmwareTick {
    int secondsLeft = 0;
    int countdown = 0;           // the number for "Timeout in %1...", 0 for none
    bool repeatRequest = false;  // the identity request goes out again (22, 12 and 5 seconds left)
};
FirmwareTick firmwareTick(int64_t elapsedMs, int previousSecondsLeft, int timeoutMs, int countdownFromMs);

// The states of the firmware-update machine (`fwUpdateState`). States 2, 3, 4 and 10 do not occur.
namespace FwUpdateState {
constexpr int Idle = 0;                 // no update
constexpr int Begin = 1;                // an update was asked for; it starts at the next tick
constexpr int SendBootloaderEntry = 5;  // the enter-bootloader command or the bootloader installer goes out
constexpr int WaitForBootloader = 6;    // waiting for the device to answer from its bootloader
constexpr int InBootloader = 7;         // the device answers from its bootloader
constexpr int SendFirmware = 8;         // the firmware image goes out
constexpr int WaitForRestart = 9;       // image sent, waiting for the device to restart with it
constexpr int Succeeded = 11;           // the device came back with the expected firmware
constexpr int Failed = 12;              // time-out, no output or no image: the update is reported failed
} // namespace FwUpdateState

// The phases of a bootloader install (`blInstallPhase`).
namespace BlInstallPhase {
constexpr int None = 0;        // no bootloader install
constexpr int ImageSent = 1;   // the bootloader installer image was sent
constexpr int PortClosed = 2;  // the device's output port closed after that
constexpr int Finished = 3;    // the install is over; the program relaunches
} // namespace BlInstallPhase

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
    // The last open failed because no MIDI system could be reached (not because the port was refused).
    bool noMidiSystem = false;
    bool callbackInstalled = false;
    std::atomic<bool> ioGate{true};
    QTimer* pollTimer = nullptr;

    // ---- receiving
    ShortMessageState rxState;  // running status and RPN/NRPN reassembly

    // ---- output queue (the queue itself is private: only the manager adds to it, sends and drops it)
    int sysexChunkSize = 48;
    int sysexChunkIntervalMs = 1;
    QElapsedTimer pieceClock;
    QTimer drainTimer;  // runs while the output is open and bytes wait
    const std::vector<uint8_t>& queuedOutput() const { return txBuffer; }
    bool lastPieceMarkerSet() const { return lastPieceBytes != 0; }
    // Nothing queued and no stream tail pending.
    bool outputQueueEmpty() const { return txBuffer.empty() && !lastPieceBytes; }

    // How the output closes.
    enum class OutputClose {
        Flush,      // what is queued leaves, paced and whole, while the port is open (at most
                    // timing().closeFlushMs); what cannot leave by then is dropped
        KeepQueue,  // the same port opens again at once: what is queued stays for it
        PortGone,   // the port has vanished or broken: drop the queue, send nothing more
    };
    bool closeOutput(bool sendDisconnectSignal, OutputClose mode);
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
    int fwUpdateState = FwUpdateState::Idle;      // one of FwUpdateState
    int blInstallPhase = BlInstallPhase::None;  // one of BlInstallPhase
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
    // Firmware images sent in the current update. A device that is still in its bootloader after this
    // many has not taken the image: the update fails instead of sending it again and again.
    int fwImageAttempts = 0;
    static constexpr int MaxImageAttempts = 3;
    int fwLastTickSecondsLeft = 0;  // seconds left at the previous update tick, for the countdown

    // A version request that goes out while the one before it is unanswered, and nothing at all has
    // been received on the input since that one, counts as silent. After `silentRequestLimit` silent requests
    // in a row, while both ports stand, the input is taken for deaf (its connection or its MIDI system client
    // may have stopped: seen on JACK under load) and both ports are opened again: the first round on the same
    // clients (on JACK a reconnect of the same ports), later rounds on fresh clients, each after twice as
    // many silent requests, up to MaxSilentRequests. After MaxDeafInputRounds rounds it gives up. Anything
    // received, or the ports closing (not a reopen), starts it afresh.
    int silentRequests = 0;
    int silentRequestLimit = 1;
    int deafInputRounds = 0;  // one more than MaxDeafInputRounds: given up
    bool receivedSinceRequest = false;
    static constexpr int MaxSilentRequests = 8;
    static constexpr int MaxDeafInputRounds = 6;

    // Received messages handed to the GUI thread and not yet processed; a flood beyond the limit is dropped.
    std::atomic<int> pendingInput{0};
    std::atomic<int> droppedInput{0};
    static constexpr int MaxPendingInput = 4096;
    // A drain pass that comes at most this early for the next piece waits for it on the spot instead of
    // leaving it to the next tick, so a timer that fires a little early or late costs no whole interval.
    static constexpr qint64 PieceWaitWindowNs = 500000;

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
    // The user closed the update window without a success: the update ends here, and whatever of its
    // image is still queued is dropped.
    void slotCancelFirmwareUpdate();
    void slotSetExpectedFW(QByteArray fwVer);
    bool slotOpenFirmwareFile(QString filePath);
    bool slotOpenBootloaderFile(QString filePath);
    void slotUpdatePID(int thisPID);

public:
    // A fresh look at the MIDI system's port list: true when the ports this connection has open are still
    // listed. A send counts as delivered only when this holds after its last piece has left; the port
    // poll would see a vanished device up to one poll interval later.
    bool openPortsStillListed();
    // Opens an open port again at a new index (the port list changed around it). A connected device
    // stays connected when both ports are open afterwards; otherwise signalConnected(false) reports it.
    bool reopenPort(bool output, int port);

private:
    friend struct MidiDeviceManagerTestAccess;  // tests put raw bytes into the queue

    std::vector<uint8_t> txBuffer;
    std::size_t lastPieceBytes = 0;  // the marked rest of a stream, which goes whole with the next piece (0: none)
    // A send failed: the link is closed by a queued call, never from inside the drain that failed.
    bool linkBroken = false;
    void closeBrokenLink();
    void dropQueue(const char* why);
    // MIDI-thread end of the input hand-over: the size check, the flood limit, the queued call.
    void handOver(const QByteArray& message);
    // GUI-thread end of the input hand-over.
    void processReceived(const QByteArray& message);
    void emitShortMessage(const ParsedShortMessage& parsed);
    // Starts the drain timer when the output is open and it sleeps.
    void wakeDrain();
    // Drain passes, at the queue's pace, until the queue is empty, the link fails or the close's bound has
    // run out: an output that closes sends every message it has queued whole, not a stream's first piece.
    void flushBeforeClose();
    // One paced piece; false when the pass must end (busy or failed).
    bool sendPiece();
    // True when the next send may begin now, after waiting at most PieceWaitWindowNs for it.
    bool waitForNextSendSlot();
    // Output send through the seam; on failure logs with the given text, empties the queue, closes both
    // ports with notice and refreshes the port maps; `queued` is the queue size for the log line.
    MidiSendResult sendToOutput(const QByteArray& message, const char* errorText, std::size_t queued);
    // Counts a version request about to leave; opens both ports again when the input seems deaf.
    void checkSilentInput();
    // One round of that: both ports closed and opened again at their indices, on the same clients or on
    // fresh ones, without the steps of an ordinary close and open (the queue, the connected state and the
    // round's progress stay). A port that does not open so is opened the ordinary way.
    bool reopenForDeafInput(bool freshClients);
    // Something was received, or the ports closed: the deaf-input rounds start again from the first.
    void resetDeafInputCheck();
    // A fresh client of this connection, in or out.
    std::unique_ptr<MidiInClient> newInputClient();
    std::unique_ptr<MidiOutClient> newOutputClient();
    // The input callback on midi_in, and every kind of message let through.
    void installInputCallback();
    // slotCloseMidiIn; `reopening`: the same port opens again at once (a new index), which is no real close.
    bool closeInput(bool sendDisconnectSignal, bool reopening);
    // A version reply (identity or legacy): compare and announce.
    void handleVersionReply();
    // The step of the current update state in one poll tick; false ends the tick (no version polling).
    bool stepFirmwareUpdate(const FirmwareTick& tick);
    // State 5: the enter-bootloader message or the bootloader installer, by product.
    void sendBootloaderEntry();
    // Progress while the firmware image leaves the output queue.
    void reportTransferProgress();
    // Drops what is still queued of the firmware image of the update that ends.
    void discardUnsentImage();
    QString logPrefix() const;

    // On pieceClock: when the last send call returned; no send may begin before this plus the interval.
    qint64 lastSendEndNs = -1000000000;
    std::vector<uint8_t> pieceScratch;
};
