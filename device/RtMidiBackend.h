#pragma once
// The seam on the Linux MIDI systems: the ALSA sequencer by default (through RtMidi), JACK when the ALSA
// sequencer cannot be opened and a JACK server runs, no MIDI system otherwise (then every client is invalid
// and the choice is tried again every few seconds, from the port watcher's poll only). RtMidi never chooses
// on its own. Every RtMidi call is guarded: an error or exception becomes a failed call and a log line.
//
// On JACK the editor has one client per server, made when the server is found: it lists the ports, and
// each connection's input and output are ports of its own (JackMidiPorts), registered at their first open
// and kept. A connection that closes and opens again (a device that vanishes and returns) is disconnected
// and connected again: while the server runs, no JACK client is made, closed or deactivated, and no port
// unregistered.
//
// A JACK server that goes away leaves the client behind with threads that libjack cancels
// (asynchronously) when the client is closed, or when any client is opened next. A thread cancelled while
// it prints its error or holds a lock leaves that lock held for ever. So after a loss no JACK call is made
// until the client's threads have ended or are parked in their wait; then it is closed on a thread of its
// own, and only after that, and a pause counted from the loss, is a JACK server looked for again. At the
// program's end (endMidiBackend()) a live client is deactivated and closed.
//
// Where each part lives: the choice in RtMidiBackend.cpp; the ALSA clients in AlsaMidiClients; the JACK
// client's life in JackEditorClient.cpp, its ports in JackMidiPorts and the seam's handles on them in
// JackPortHandles; what follows a lost server in JackServerLoss.cpp.
#include "device/JackServerLoss.h"
#include "device/MidiBackend.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

typedef struct _jack_client jack_client_t;
class JackMidiPorts;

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
    // JACK only: one snapshot of the MIDI ports, sources (outputs of other clients) or destinations, in the
    // order of the indices that openPort() takes. Taken in one call, so it never reads past the list.
    QStringList jackPortNames(bool sources);
    bool jackAlive() const;
    // JACK only: the ports of the editor's client on the server that runs now (null without one). A handle
    // made on a server that has gone keeps that server's ports, and makes no JACK call with them.
    const std::shared_ptr<JackMidiPorts>& jackMidiPorts() const { return jackPorts; }
    // Around every call that makes a JACK client: the threads libjack starts for it are noted.
    std::set<int> threadsNow() const;
    void noteJackThreads(const std::set<int>& before);
    // Set from JACK's thread when the server goes.
    const std::atomic<bool>* jackGoneFlag() const { return &jackGone; }
    // JACK only: the GUI thread reads what the editor's inputs received when the process thread wakes it (or
    // on a short timer where that cannot be had). Set up when the client is made, if the thread has an
    // event loop, and otherwise at an input's first open.
    void watchJackInput();
    // A JACK server has gone and its client is not closed yet: no JACK call may be made.
    bool jackCleanupPending() const { return cleanup != Cleanup::Idle || jackGone.load(); }

private:
    void choose();
    // Makes and activates the editor's client on the JACK server that runs now; false when none answers.
    bool openJackClient();
    static void jackShutdown(void* arg);
    // The steps after a lost JACK server, one per poll.
    void beginJackCleanup();
    void advanceJackCleanup();
    bool jackThreadsParked();
    void markJackPortsChanged();
    void unwatchJackInput();
    void watchJackCycles();

    // JACK's notification thread marks the listings stale whenever a port comes, goes or is renamed; a
    // listing is taken again only then, so an unchanged port list costs the poll almost nothing.
    // Index 1: sources, 0: destinations.
    std::atomic<bool> jackListStale[2] = {true, true};
    QStringList jackListCache[2];
    bool jackListWatched = false;

    Api current = Api::None;
    QString forced;
    jack_client_t* jackClient = nullptr;
    std::shared_ptr<JackMidiPorts> jackPorts;
    std::unique_ptr<QObject> jackInputWatch;  // the eventfd's notifier, or the timer
    std::atomic<bool> jackGone{false};
    QElapsedTimer lastChoice;
    bool choiceMade = false;  // the first choice opens JACK without looking at its socket first
    // The cycles of the editor's client, as the port poll last saw them.
    uint64_t watchedCycles = 0;
    uint32_t watchedFrame = 0;
    QElapsedTimer cyclesClock;
    bool cyclesStalled = false;

    enum class Cleanup { Idle, WaitingForThreads, Closing };
    Cleanup cleanup = Cleanup::Idle;
    std::map<int, QByteArray> jackThreads;  // threads libjack started for this process's client, by id: name
    int parkedPolls = 0;        // polls in a row that found every such thread ended or parked
    QElapsedTimer cleanupClock;
    bool stuckLogged = false;
    std::shared_ptr<std::atomic<bool>> closed;  // set by the closing thread when it is done
};
