#pragma once
// The seam between the program and the computer's MIDI system. The connection managers and the port
// watcher talk only to these interfaces; RtMidiBackend drives RtMidi, and the tests install an in-memory
// MIDI system of their own (tests/support/FakeMidiBackend).
//
// Rules every back end keeps:
// - No call throws. A failure is reported through the bool result and the error text; a client whose
//   MIDI system is missing exists all the same, lists no ports and fails to open.
// - portNames() is one consistent snapshot of the ports, in the order of the indices that openPort() takes.
// - The input callback runs on the MIDI system's thread. It receives one message at a time.
// - sendMessage() hands the bytes to the MIDI system exactly as given, whatever their content (pieces of a
//   SysEx stream need not begin with F0 nor end with F7). A Windows back end sends every message of four
//   bytes or more as one long (system-exclusive) buffer and returns when the driver has played it, and
//   messages of one to three bytes as one short message.
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

// How the MIDI system spells its port names, which decides the name rule that normalises them.
enum class PortNameStyle {
    Linux,    // ALSA "client:port client:port" or JACK "client:port"
    Windows,  // the port name followed by a blank and the port index
};

// The outcome of one send.
enum class MidiSendResult {
    Sent,    // the MIDI system took every byte
    Busy,    // the MIDI system's buffer is full; nothing was taken, try again later
    Failed,  // an error; the error text says which
};

class MidiInClient {
public:
    // One received message; called on the MIDI system's thread. Must copy the bytes and return quickly.
    using Callback = std::function<void(double timeStamp, const unsigned char* bytes, std::size_t size)>;

    virtual ~MidiInClient() = default;
    // False when the MIDI system could not be reached; such a client lists no ports and opens none.
    virtual bool isValid() const = 0;
    // The library names of every input port (sources that this client could listen to), by index.
    virtual QStringList portNames() = 0;
    virtual bool openPort(int index, const QString& portName, QString* error) = 0;
    virtual bool closePort(QString* error) = 0;
    virtual bool isPortOpen() const = 0;
    // The callback is kept across open and close; cancelCallback() returns only when no call is running.
    virtual void setCallback(Callback callback) = 0;
    virtual void cancelCallback() = 0;
    // true drops that kind of message; the program passes false for all three.
    virtual void ignoreTypes(bool sysex, bool timing, bool activeSensing) = 0;
};

// What a MIDI system's thread calls an input's callback through: the callback is replaced or cancelled only
// while no call of it runs.
struct MidiInputGate {
    MidiInClient::Callback callback;
    std::atomic<bool> enabled{false};
    std::atomic<int> inFlight{0};

    void set(MidiInClient::Callback cb)
    {
        cancel();
        callback = std::move(cb);
        enabled.store(bool(callback));
    }
    // Returns only when no call runs.
    void cancel()
    {
        enabled.store(false);
        while (inFlight.load() > 0)
            std::this_thread::yield();
    }
    // On the MIDI system's thread.
    void call(double timeStamp, const unsigned char* bytes, std::size_t size)
    {
        inFlight.fetch_add(1);
        if (enabled.load())
            callback(timeStamp, bytes, size);
        inFlight.fetch_sub(1);
    }
};

class MidiOutClient {
public:
    virtual ~MidiOutClient() = default;
    virtual bool isValid() const = 0;
    // The library names of every output port (destinations), by index.
    virtual QStringList portNames() = 0;
    virtual bool openPort(int index, const QString& portName, QString* error) = 0;
    virtual bool closePort(QString* error) = 0;
    virtual bool isPortOpen() const = 0;
    virtual MidiSendResult sendMessage(const unsigned char* bytes, std::size_t size, QString* error) = 0;
};

class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    // "ALSA", "JACK", "none", "fake": for the log and the port report.
    virtual QString apiName() const = 0;
    virtual PortNameStyle nameStyle() const = 0;
    // Never null; an invalid client when the MIDI system is missing.
    virtual std::unique_ptr<MidiInClient> createInput(const QString& clientName, unsigned queueLimit) = 0;
    virtual std::unique_ptr<MidiOutClient> createOutput(const QString& clientName) = 0;
    // Called by the port watcher at every poll, on the GUI thread and never from inside an open or a close:
    // the one place where a back end looks for a MIDI system again or tidies up after losing one. Making
    // clients never does either.
    virtual void pollSystem() {}
};

// The back end that port watchers and connection managers use when they are given none: the one set by
// setMidiBackend(), else an RtMidiBackend made at the first call.
MidiBackend* midiBackend();
// Deletes the RtMidiBackend that midiBackend() made, if any, which closes its JACK client. For the
// program's end: called once every client made by it has been destroyed, while the application object
// still stands. A back end installed by setMidiBackend() is not touched.
void endMidiBackend();
// Tests install a fake here before creating the objects; nullptr returns to RtMidi. Not owned.
void setMidiBackend(MidiBackend* backend);
// The back end installed by setMidiBackend(), or nullptr.
MidiBackend* installedMidiBackend();
