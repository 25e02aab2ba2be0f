#pragma once
// The seam on RtMidi's Linux back ends: the ALSA sequencer by default, JACK when the ALSA sequencer
// cannot be opened and a JACK server runs, no MIDI system otherwise (then every client is invalid and
// the choice is tried again every few seconds, from the port watcher's poll only). RtMidi never chooses
// on its own. Every RtMidi call is guarded: an error or exception becomes a failed call and a log line.
//
// A JACK server that goes away leaves every JACK client of the process behind with threads that libjack
// cancels (asynchronously) when the client is closed, or when any client is opened next. A thread
// cancelled while it prints its error or holds a lock leaves that lock held for ever. So after a loss no
// JACK call is made until the dead clients' threads have ended or are parked in their wait; then the
// dead clients are closed on a thread of their own (RtMidi's JACK output waits up to a second for each),
// and only after that, and a pause counted from the loss, is a JACK server looked for again.
#include "device/JackSendModel.h"
#include "device/JackServerLoss.h"
#include "device/MidiBackend.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

typedef struct _jack_client jack_client_t;

// What one report of RtMidi's error callback means for the call that caused it.
enum class RtMidiReport {
    Ignored,  // not a fault ("incomplete message": the rest of the message follows in the next piece)
    Failure,  // the call failed
    Note,     // a warning outside a send: logged by the caller only
};
// `warning`: RtMidi's WARNING or DEBUG_WARNING type; `sending`: the report came during a send.
RtMidiReport classifyRtMidiReport(bool warning, const QString& text, bool sending);

// The RtMidi release whose JACK output JackSendModel copies (its ring, length words and drain). The build
// refuses another release unless told otherwise (TAVREL_ALLOW_OTHER_RTMIDI); the program logs it at start.
inline constexpr const char* kRtMidiVersionModelled = "5.0.0";

class RtMidiBackend : public MidiBackend {
public:
    enum class Api { None, Alsa, Jack };

    // The environment variable TAVREL_MIDI_BACKEND ("alsa", "jack" or "none") forces a choice.
    RtMidiBackend();
    ~RtMidiBackend() override;

    QString apiName() const override;
    PortNameStyle nameStyle() const override { return PortNameStyle::Linux; }
    std::unique_ptr<MidiInClient> createInput(const QString& clientName, unsigned queueLimit) override;
    std::unique_ptr<MidiOutClient> createOutput(const QString& clientName) override;
    void pollSystem() override;

    Api api() const { return current; }
    // JACK only: one snapshot of the MIDI ports, sources (inputs) or destinations (outputs), in the order
    // that RtMidi's JACK back end indexes them. Taken in one call, so it never reads past the list.
    QStringList jackPortNames(bool sources);
    bool jackAlive() const;
    // Counts the JACK servers met: a client made under an earlier count belongs to a server that has gone.
    int jackGeneration() const { return jackServerGeneration; }
    // JACK only: the frame time at which the current cycle began, and the frames per cycle. The frame
    // time stops moving while the server runs no cycles. False without a server.
    using JackCycle = JackSendModel::Cycle;
    bool jackCycle(JackCycle* cycle) const;
    // JACK only: waits up to `timeoutMs` until the source port `source` is connected to an input port
    // `portName` of a client named `clientName` (JACK may have added "-NN" to it). RtMidi's JACK input
    // does not check that its connection was made.
    bool jackInputConnected(const QString& source, const QString& clientName, const QString& portName, int timeoutMs);

    // The seam's clients of a JACK server: they give up their RtMidi client when the server is lost.
    class JackUser {
    public:
        virtual ~JackUser() = default;
        // Hands the RtMidi client (if any) to buryJackClient().
        virtual void surrenderJackClient() = 0;
    };
    void addJackUser(JackUser* user) { jackUsers.insert(user); }
    void removeJackUser(JackUser* user) { jackUsers.erase(user); }
    // A client of a JACK server that has gone: `close` closes it later, when that is safe.
    void buryJackClient(std::function<void()> close);
    // A JACK client whose port has just closed. It is destroyed later, from the port poll, once
    // jackRetirementDue() holds, for two reasons. RtMidi's output frees its ring before it closes its client,
    // while a process cycle that began before the port closed may still read that ring. And a client closed
    // while its server is going away, before the loss is seen (the device's ports can vanish first), can
    // leave libjack's lock held for good: a client whose server goes away meanwhile is closed with the lost
    // server's clients instead.
    void retireJackClient(std::function<void()> destroy);
    std::size_t retiredJackClients() const { return retired.size(); }
    // Around every call that makes a JACK client: the threads libjack starts for it are noted.
    std::set<int> threadsNow() const;
    void noteJackThreads(const std::set<int>& before);
    // A JACK server has gone and its clients are not closed yet: no JACK call may be made.
    bool jackCleanupPending() const { return cleanup != Cleanup::Idle || jackGone.load(); }

private:
    void choose();
    static void jackShutdown(void* arg);
    // The steps after a lost JACK server, one per poll.
    void beginJackCleanup();
    void advanceJackCleanup();
    bool jackThreadsParked();
    void markJackPortsChanged();

    // JACK's notification thread marks the listings stale whenever a port comes, goes or is renamed; a
    // listing is taken again only then, so an unchanged port list costs the poll almost nothing.
    // Index 1: sources, 0: destinations.
    std::atomic<bool> jackListStale[2] = {true, true};
    QStringList jackListCache[2];
    bool jackListWatched = false;

    Api current = Api::None;
    QString forced;
    jack_client_t* jackClient = nullptr;
    std::atomic<bool> jackGone{false};
    int jackServerGeneration = 0;
    QElapsedTimer lastChoice;
    bool choiceMade = false;  // the first choice opens JACK without looking at its socket first

    enum class Cleanup { Idle, WaitingForThreads, Closing };
    Cleanup cleanup = Cleanup::Idle;
    std::set<JackUser*> jackUsers;
    std::vector<std::function<void()>> deadClients;
    std::map<int, QByteArray> jackThreads;  // threads libjack started for this process's clients, by id: name
    int parkedPolls = 0;        // polls in a row that found every such thread ended or parked
    QElapsedTimer cleanupClock;
    bool stuckLogged = false;
    std::shared_ptr<std::atomic<bool>> closed;  // set by the closing thread when it is done

    struct Retired {
        std::function<void()> destroy;
        uint32_t frame = 0;  // the server's cycle when the port closed
        QElapsedTimer since;
    };
    std::vector<Retired> retired;
    void destroyRetiredClients(bool all);
};

// Whether a JACK client whose port closed during the cycle that began at `closedFrame` may be destroyed
// now: the server has begun at least kJackRetireCycles more cycles (the client's process thread runs one
// cycle at a time, so the cycle it may have been in at the close is over, and every later one found the
// port closed), and at least kJackRetireMinMs have passed: long enough for a server that is going away to
// have said so, and for a process thread that the machine's load keeps from running.
inline constexpr int kJackRetireCycles = 2;
inline constexpr int kJackRetireMinMs = 1000;
bool jackRetirementDue(uint32_t closedFrame, const JackSendModel::Cycle& now, qint64 elapsedMs);
