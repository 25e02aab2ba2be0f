#pragma once
// The MIDI ports of the editor's own JACK client, one per connection role and direction ("Tavrel In",
// "Tavrel Out"), and the client's process callback that moves their MIDI.
//
// A port is registered at its role's first open and kept, with the client, for the life of the JACK server:
// opening and closing a connection only connects and disconnects the port. Clients that are closed and made
// again while a peer's ports come and go can leave the peer's libjack waking a client that has gone (its
// new namesake is then never woken), and a port unregistered by its client races libjack's notification
// thread; ports that stay meet neither.
//
// Threads: ports are added, connected, written, read and closed on the GUI thread; the process callback
// runs on JACK's process thread and sees a port once it is published, and JACK's notification thread counts
// each published port's connections as they are made and cut. Nothing is removed while the client lives:
// the whole set goes after the client is closed (with a lost server, or at exit). The process thread only
// copies MIDI between the ports and rings made before the port was published: no heap, lock, Qt call or
// log line there.
//
// Input: the process thread copies each event, with its time and the connection it came from, into the
// port's input ring and wakes the GUI thread at most once a cycle (one non-blocking write to an eventfd,
// wakeFd()). The GUI thread drains the rings (drainInput()) and reads the events as messages there
// (JackEventReader): the callback is called on the GUI thread. An event that does not fit the ring is
// dropped and counted, and the drain logs the count.
// Output: each write is one or more events, a length word in front of each, in a ring that the process
// callback empties into the port at the next cycle, as far as the port's buffer takes them.
#include "device/JackSendModel.h"
#include "device/MidiBackend.h"

#include <QString>

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class JackMidiPorts {
public:
    static constexpr int MaxPorts = 32;
    // The ring holds what the send model admits (one byte of a JACK ring always stays free).
    static constexpr std::size_t RingSize = JackSendModel::RingBytes + 1;
    static constexpr std::size_t LengthBytes = JackSendModel::LengthBytes;
    // The longest message a port takes in one write, and the longest SysEx an input holds while it goes on.
    static constexpr std::size_t MaxEventBytes = 8192;
    // What an input's ring holds: many seconds of what the device sends, and several long SysEx messages,
    // between two drains. Each event takes its bytes and a header of InputHeaderBytes.
    static constexpr std::size_t InputRingSize = std::size_t(1) << 18;
    static constexpr std::size_t InputHeaderBytes = 16;

    using Callback = MidiInClient::Callback;

    explicit JackMidiPorts(jack_client_t* client);
    ~JackMidiPorts();
    JackMidiPorts(const JackMidiPorts&) = delete;
    JackMidiPorts& operator=(const JackMidiPorts&) = delete;

    // For jack_set_process_callback, before the client is activated; `arg` is this object.
    static int process(jack_nframes_t frames, void* arg);
    // Sets the client's connection callback (before it is activated), through which JACK's notification
    // thread reports every connection made or cut; the ports count theirs. False when JACK refuses it: then
    // every close asks the server's graph.
    bool watchConnections();

    // The port of `role` in that direction, registered at the first call; -1 (and `error`) when JACK refuses
    // it or every place is taken.
    int port(const QString& role, bool input, QString* error);
    // The port's full JACK name ("Tavrel Editor Ports:Tavrel In").
    QString portName(int id) const;
    // The one object (a client wrapper) that uses the port now; the GUI thread's bookkeeping only.
    const void* owner(int id) const;
    void setOwner(int id, const void* owner);

    // Cuts every connection of the port, then connects it to `peer` (a full JACK port name: the source of an
    // input, the destination of an output) and waits up to `timeoutMs` until the port itself shows the
    // connection.
    bool connect(int id, const QString& peer, int timeoutMs, QString* error);
    // Cuts every connection of the port. A connected output first lets its ring empty: it waits up to
    // `drainMs` while the peer stays connected and the server runs (`serverGone`, when given, says it has
    // gone). What is left is dropped, never sent to a later connection.
    void disconnect(int id, int drainMs, const std::atomic<bool>* serverGone = nullptr);

    // Input: the callback, called on the GUI thread by drainInput(). Cancelling it first hands over what
    // the port received before; replacing or cancelling it returns only when no call is running.
    void setCallback(int id, Callback callback);
    void cancelCallback(int id);
    // The GUI thread: reads what every input received since the last drain and calls the callbacks. Called
    // when wakeFd() becomes readable; harmless at any other time.
    void drainInput();
    // Readable when an input received events that are not drained yet; -1 when no eventfd could be made
    // (then the owner drains on a timer).
    int wakeFd() const { return wakeDescriptor; }
    // Tests: keeps JACK's connection reports aside until released (then they are counted in order), so that
    // a close meets a connection whose report has not arrived. JACK's notification thread never waits here.
    void holdConnectionReports(bool hold);

    // Output: free bytes in the ring, and a write of whole events (the caller checked the room; false when
    // it was not there, and nothing was written).
    std::size_t writeSpace(int id) const;
    bool write(int id, const std::vector<QByteArray>& events);
    // Messages that the port could not take even into an empty cycle buffer, since the last call.
    int takeDropped(int id);

    // Process cycles run so far: stays put while the server runs none.
    uint64_t cycles() const { return cycleCount.load(); }
    jack_client_t* client() const { return jackClient; }

private:
    struct Port;
    static bool readInput(Port& p, jack_nframes_t frames, jack_nframes_t cycleStart);
    static void writeOutput(Port& p, jack_nframes_t frames);
    void drainPort(Port& p);
    Port* at(int id) const;
    bool hasConnections(const Port& p) const;
    void cutConnections(Port& p);
    static void connectionChanged(jack_port_id_t a, jack_port_id_t b, int connected, void* arg);
    void countConnection(jack_port_id_t a, jack_port_id_t b, bool connected);

    jack_client_t* jackClient;
    std::array<std::unique_ptr<Port>, MaxPorts> ports;
    std::atomic<int> published{0};
    bool connectionsWatched = false;
    std::atomic<uint64_t> cycleCount{0};
    std::atomic<uint32_t> sampleRate{0};
    int wakeDescriptor = -1;
    std::atomic<bool> wakePending{false};  // an eventfd write is out and not drained yet
    struct Report {
        jack_port_id_t a, b;
        bool connected;
    };
    std::mutex heldReportsLock;  // the notification thread and the GUI thread, never the process thread
    bool reportsHeld = false;
    std::vector<Report> heldReports;
};
