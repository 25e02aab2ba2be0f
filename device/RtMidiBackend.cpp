#include "device/RtMidiBackend.h"

#include "common/Timing.h"
#include "device/JackMidiPorts.h"
#include "device/JackSendModel.h"
#include "device/PortNames.h"

#include <QDebug>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>


namespace {

// How often a missing MIDI system is looked for again; after a lost JACK server, counted from the loss.
constexpr int kChooseAgainMs = 3000;
// How long a JACK connection may take to show at the editor's own port (the graph changes at a cycle's
// start), and how long a closing output lets what it was given leave first.
constexpr int kJackConnectWaitMs = 250;
constexpr int kJackDrainMs = 200;
// A client that runs no cycle this long is reported.
constexpr int kJackStallMs = 2000;
// How often the editor's client is made at most when it keeps a gone client's wake-up file.
constexpr int kJackOpenAttempts = 3;

// The longest message handed to RtMidi's ALSA output in one call. RtMidi makes one sequencer event of a
// whole SysEx message, and a receiver's input pool (200 cells of 28 bytes by default) takes at most 5,572
// bytes at once: a longer event is dropped without an error at the sender, and RtMidi's encoder then
// loses the SysEx messages after it as well. The program's own sends are pieces of 48 bytes.
constexpr std::size_t kAlsaLongestMessage = 4096;

bool isWarning(RtMidiError::Type type)
{
    return type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING;
}

// Error state shared by the input and output wrappers. RtMidi reports through the error callback (so
// it never throws after construction); the wrapper reads what the last call reported.
struct ErrorTrap {
    bool failed = false;
    // Set around a send: RtMidi 5.0.0 reports every ALSA send error (a refused event, a parse error) as
    // a warning, so during a send a warning is a failure. The one exception is ALSA's "incomplete
    // message": its encoder keeps a message that continues in the next piece (a SysEx cut into pieces).
    bool sending = false;
    QString message;

    void clear()
    {
        failed = false;
        message.clear();
    }
    // Clears the state, then makes one RtMidi call; whatever it throws counts as a failure.
    template <typename Call>
    void run(Call&& call)
    {
        clear();
        try {
            call();
        } catch (const RtMidiError& e) {
            failed = true;
            message = QString::fromStdString(e.getMessage());
        } catch (const std::exception& e) {
            failed = true;
            message = QString::fromUtf8(e.what());
        }
    }
    static void callback(RtMidiError::Type type, const std::string& text, void* user)
    {
        auto* trap = static_cast<ErrorTrap*>(user);
        const QString message = QString::fromStdString(text);
        switch (classifyRtMidiReport(isWarning(type), message, trap->sending)) {
        case RtMidiReport::Ignored:
            return;
        case RtMidiReport::Failure:
            trap->failed = true;
            qDebug() << "RtMidi error:" << message;
            break;
        case RtMidiReport::Note:
            break;
        }
        trap->message = message;
    }
};

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

RtMidiReport classifyRtMidiReport(bool warning, const QString& text, bool sending)
{
    // ALSA's encoder keeps a message that continues in the next piece (a SysEx cut into pieces).
    if (text.contains(QLatin1String("incomplete message")))
        return RtMidiReport::Ignored;
    // RtMidi 5.0.0 reports every ALSA send error (an event refused, a parse error) as a warning.
    if (!warning || sending)
        return RtMidiReport::Failure;
    return RtMidiReport::Note;
}

namespace {

// What the input and output wrappers on RtMidi share (the ALSA sequencer, or no MIDI system): the port
// list, opening and closing a port, and the RtMidi client (RtMidiIn or RtMidiOut), made at first use. Only
// the direction differs: an input lists the sources, an output the destinations.
template <class Interface, class Rt>
class RtClient : public Interface {
public:
    bool isValid() const override { return api != RtMidiBackend::Api::None; }
    QStringList portNames() override
    {
        if (!isValid() || !ensure())
            return {};
        QStringList names;
        trap.clear();
        // ALSA checks every index against the current list: a port gone meanwhile gives an empty name.
        const unsigned count = rt->getPortCount();
        for (unsigned i = 0; i < count; ++i)
            names << QString::fromStdString(rt->getPortName(i));
        return names;
    }
    bool openPort(int index, const QString& portName, QString* error) override
    {
        if (!isValid() || index < 0) {
            if (error) *error = QStringLiteral("no MIDI system or no port");
            return false;
        }
        if (!ensure()) {
            if (error) *error = QStringLiteral("could not create the MIDI client");
            return false;
        }
        // ALSA names carry the client and port numbers, so the name finds this very port again later.
        const QString destination = portNames().value(index);
        trap.run([&] {
            beforeOpen();
            rt->openPort(unsigned(index), portName.toStdString());
        });
        if (trap.failed || !rt->isPortOpen()) {
            if (error) *error = trap.message.isEmpty() ? QStringLiteral("port did not open") : trap.message;
            return false;
        }
        openedPort = destination;
        ownPortName = portName;
        return true;
    }
    bool closePort(QString* error) override
    {
        if (!rt)
            return true;
        openedPort.clear();
        trap.run([&] { rt->closePort(); });
        if (trap.failed) {
            if (error) *error = trap.message;
            return false;
        }
        return true;
    }
    bool isPortOpen() const override { return rt && rt->isPortOpen(); }

protected:
    RtClient(RtMidiBackend::Api api, QString clientName, bool sources)
        : api(api), clientName(std::move(clientName)), sources(sources)
    {
    }
    ~RtClient() override { destroy(); }

    // Makes the RtMidi client; may throw.
    virtual std::unique_ptr<Rt> create() = 0;
    // Runs on a new client once the error callback is in place.
    virtual void prepare() {}
    // Runs just before a port opens.
    virtual void beforeOpen() {}

    const char* direction() const { return sources ? "input" : "output"; }
    bool ensure()
    {
        if (rt)
            return true;
        try {
            rt = create();
            rt->setErrorCallback(&ErrorTrap::callback, &trap);
            prepare();
        } catch (const RtMidiError& e) {
            qDebug() << "RtMidi" << direction() << "client could not be created:"
                     << QString::fromStdString(e.getMessage());
            rt.reset();
        } catch (const std::exception& e) {
            qDebug() << "RtMidi" << direction() << "client could not be created:" << e.what();
            rt.reset();
        }
        return bool(rt);
    }
    void destroy()
    {
        try {
            rt.reset();
        } catch (...) {
            qDebug() << "RtMidi" << direction() << "client failed to close";
        }
    }

    // Replaces the RtMidi client by a new one, open on the same port again if it is still there.
    void replaceClient()
    {
        const QString port = openedPort;
        destroy();
        openedPort.clear();
        if (port.isEmpty() || !ensure())
            return;
        const int index = int(portNames().indexOf(port));
        if (index < 0) {
            qDebug().noquote() << "RtMidi" << direction() << "client replaced; its port" << port << "is gone";
            return;
        }
        trap.run([&] {
            beforeOpen();
            rt->openPort(unsigned(index), ownPortName.toStdString());
        });
        if (!trap.failed && rt->isPortOpen())
            openedPort = port;
        qDebug().noquote() << "RtMidi" << direction() << "client replaced;" << port
                           << (rt->isPortOpen() ? "open again" : "did not open again");
    }

    RtMidiBackend::Api api;
    QString clientName;
    bool sources;
    std::unique_ptr<Rt> rt;
    ErrorTrap trap;
    QString openedPort;  // the library name of the open port
    QString ownPortName;
};

class RtInClient : public RtClient<MidiInClient, RtMidiIn> {
public:
    RtInClient(RtMidiBackend::Api api, QString clientName, unsigned queueLimit)
        : RtClient(api, std::move(clientName), true), queueLimit(queueLimit)
    {
    }
    ~RtInClient() override
    {
        gate.cancel();
        destroy();
    }
    void setCallback(Callback cb) override { gate.set(std::move(cb)); }
    void cancelCallback() override { gate.cancel(); }
    void ignoreTypes(bool s, bool t, bool a) override
    {
        sysex = s;
        timing = t;
        sense = a;
        if (rt)
            rt->ignoreTypes(s, t, a);
    }

private:
    std::unique_ptr<RtMidiIn> create() override
    {
        return std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, clientName.toStdString(), queueLimit);
    }
    void prepare() override
    {
        rt->ignoreTypes(sysex, timing, sense);
        rt->setCallback(&RtInClient::trampoline, &gate);
    }
    void beforeOpen() override { rt->ignoreTypes(sysex, timing, sense); }
    // RtMidi calls this on the ALSA thread with the gate it was given.
    static void trampoline(double timeStamp, std::vector<unsigned char>* message, void* user)
    {
        if (message && !message->empty())
            static_cast<MidiInputGate*>(user)->call(timeStamp, message->data(), message->size());
    }

    unsigned queueLimit;
    MidiInputGate gate;
    // Every input delivers SysEx, timing and active sensing unless told otherwise.
    bool sysex = false, timing = false, sense = false;
};

class RtOutClient : public RtClient<MidiOutClient, RtMidiOut> {
public:
    RtOutClient(RtMidiBackend::Api api, QString clientName) : RtClient(api, std::move(clientName), false) {}
    MidiSendResult sendMessage(const unsigned char* bytes, std::size_t size, QString* error) override
    {
        // RtMidi takes a message without a port and sends it nowhere: that is no send.
        if (!rt || !rt->isPortOpen()) {
            if (error) *error = isValid() ? QStringLiteral("no output port is open") : QStringLiteral("no MIDI system");
            return MidiSendResult::Failed;
        }
        if (size == 0)
            return MidiSendResult::Sent;
        if (size > kAlsaLongestMessage) {
            if (error)
                *error = QStringLiteral("a message of %1 bytes is longer than the ALSA sequencer takes at once (%2)")
                             .arg(size).arg(kAlsaLongestMessage);
            return MidiSendResult::Failed;
        }
        trap.sending = true;
        trap.run([&] { rt->sendMessage(bytes, size); });
        trap.sending = false;
        if (trap.failed) {
            if (error) *error = trap.message;
            // The ALSA library keeps an event it could not hand over at the head of the client's output
            // buffer, where it can fail every later send: a new client on the same port starts clean.
            // What the old one still held is dropped with it (the send is reported failed anyway).
            replaceClient();
            return MidiSendResult::Failed;
        }
        return MidiSendResult::Sent;
    }

private:
    std::unique_ptr<RtMidiOut> create() override
    {
        return std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, clientName.toStdString());
    }
};

// ---- JACK: the ports of the editor's own client (JackMidiPorts), one per connection role and direction.

// "Tavrel Editor Tavrel2 In" -> "Tavrel2 In": the port's name inside the editor's client.
QString jackRole(const QString& clientName)
{
    const QString prefix = ownClientPrefix() + QLatin1Char(' ');
    return clientName.startsWith(prefix) && clientName.size() > prefix.size() ? clientName.mid(prefix.size())
                                                                                : clientName;
}

// What the input and output share: a handle on the role's port, which it owns from its open on. Another
// handle of the same role that opens takes the port over; a handle that no longer owns it acts closed.
template <class Interface>
class JackClient : public Interface {
public:
    bool isValid() const override { return live(); }
    QStringList portNames() override { return live() ? backend->jackPortNames(sources) : QStringList(); }
    bool openPort(int index, const QString&, QString* error) override
    {
        if (!live() || index < 0) {
            if (error) *error = QStringLiteral("no MIDI system or no port");
            return false;
        }
        const QString peer = backend->jackPortNames(sources).value(index);
        if (peer.isEmpty()) {
            if (error) *error = QStringLiteral("port %1 does not exist").arg(index);
            return false;
        }
        if (id < 0)
            id = ports->port(role, sources, error);
        if (id < 0)
            return false;
        if (open)
            closePort(nullptr);
        ports->setOwner(id, this);
        beforeConnect();
        if (!ports->connect(id, peer, kJackConnectWaitMs, error)) {
            ports->disconnect(id, 0);
            return false;
        }
        open = true;
        afterConnect();
        return true;
    }
    bool closePort(QString*) override
    {
        if (!open)
            return true;
        open = false;
        if (!owns())
            return true;
        beforeDisconnect();
        // A server that has gone takes its connections with it; its client is closed by the back end.
        if (live())
            ports->disconnect(id, kJackDrainMs);
        return true;
    }
    bool isPortOpen() const override { return open && owns() && live(); }

protected:
    JackClient(RtMidiBackend* backend, const QString& clientName, bool sources)
        : backend(backend), ports(backend->jackMidiPorts()), role(jackRole(clientName)), sources(sources)
    {
    }
    // Called by the derived class's destructor, while its parts still stand.
    void release()
    {
        if (!owns())
            return;
        closePort(nullptr);
        ports->setOwner(id, nullptr);
    }

    // Made on the server that runs now, and that server has not gone.
    bool live() const { return ports && ports == backend->jackMidiPorts() && backend->jackAlive(); }
    bool owns() const { return ports && id >= 0 && ports->owner(id) == this; }
    bool serverGone() const { return ports && !live(); }
    virtual void beforeConnect() {}
    virtual void afterConnect() {}
    virtual void beforeDisconnect() {}

    RtMidiBackend* backend;
    std::shared_ptr<JackMidiPorts> ports;  // the client's ports, kept while this handle lives
    QString role;
    bool sources;
    int id = -1;
    bool open = false;
};

class JackInClient : public JackClient<MidiInClient> {
public:
    JackInClient(RtMidiBackend* backend, const QString& clientName) : JackClient(backend, clientName, true) {}
    ~JackInClient() override { release(); }
    void setCallback(Callback cb) override
    {
        callback = std::move(cb);
        if (open && owns())
            ports->setCallback(id, callback);
    }
    void cancelCallback() override
    {
        if (owns())
            ports->cancelCallback(id);
    }
    // The port delivers every kind of message; the program asks for all of them.
    void ignoreTypes(bool, bool, bool) override {}

private:
    void beforeConnect() override { ports->cancelCallback(id); }
    void afterConnect() override { ports->setCallback(id, callback); }
    void beforeDisconnect() override { ports->cancelCallback(id); }

    Callback callback;
};

class JackOutClient : public JackClient<MidiOutClient> {
public:
    JackOutClient(RtMidiBackend* backend, const QString& clientName) : JackClient(backend, clientName, false) {}
    ~JackOutClient() override { release(); }
    MidiSendResult sendMessage(const unsigned char* bytes, std::size_t size, QString* error) override
    {
        if (!open || !owns()) {
            if (error)
                *error = live() ? QStringLiteral("no output port is open")
                                : serverGone() ? QStringLiteral("the JACK server has gone") : QStringLiteral("no MIDI system");
            return MidiSendResult::Failed;
        }
        if (!live()) {
            if (error) *error = QStringLiteral("the JACK server has gone");
            return MidiSendResult::Failed;
        }
        if (size == 0)
            return MidiSendResult::Sent;
        if (const int dropped = ports->takeDropped(id)) {
            if (error)
                *error = QStringLiteral("%1 message(s) did not fit the JACK port's buffer of one cycle and were dropped")
                             .arg(dropped);
            return MidiSendResult::Failed;
        }
        // One event per message or SysEx part, all of a piece at once, and only what the ring takes whole.
        const JackSendModel::Cut cut = model.cut(bytes, size);
        for (const QByteArray& event : cut.events) {
            if (std::size_t(event.size()) > JackMidiPorts::MaxEventBytes) {
                if (error)
                    *error = QStringLiteral("a message of %1 bytes is longer than the JACK output takes at once (%2)")
                                 .arg(event.size()).arg(JackMidiPorts::MaxEventBytes);
                return MidiSendResult::Failed;
            }
        }
        const MidiSendResult room =
            model.admit(cut.ringBytes, true, ports->writeSpace(id), ports->cycles(), steadyNs(), error);
        if (room != MidiSendResult::Sent)
            return room;
        if (!ports->write(id, cut.events)) {
            if (error) *error = QStringLiteral("the JACK output's buffer is full");
            return MidiSendResult::Busy;
        }
        model.taken(cut);
        return MidiSendResult::Sent;
    }

private:
    void beforeConnect() override { model.reset(); }
    void beforeDisconnect() override
    {
        if (!model.held().isEmpty())
            qDebug() << "MIDI output: the head of a short message cut by the last piece is dropped with the port";
        model.reset();
    }

    JackSendModel model;
};

} // namespace

RtMidiBackend::RtMidiBackend()
{
    forced = qEnvironmentVariable("TAVREL_MIDI_BACKEND").trimmed().toLower();
    choose();
}

RtMidiBackend::~RtMidiBackend()
{
    // The client of a server that has gone is left to the process's end: closing it may wait for ever. Nor
    // is libjack called while such a client closes on its own thread. Its ports stay with it: a thread of
    // that client may still hold them.
    if (jackCleanupPending()) {
        static auto* kept = new std::vector<std::shared_ptr<JackMidiPorts>>;
        if (jackPorts)
            kept->push_back(std::move(jackPorts));
        qDebug() << "MIDI: the lost JACK server's client is left to the end of the process";
        return;
    }
    // Out of the server's graph first, then closed: the server never meets a dead client, and the other
    // clients lose no cycle. The ports' buffers go after the close, with the last handle made on them.
    if (jackClient) {
        if (jack_deactivate(jackClient) != 0)
            qDebug() << "MIDI: the editor's JACK client could not be deactivated; it is closed all the same";
        const int closed = jack_client_close(jackClient);
        jackClient = nullptr;
        qDebug() << "MIDI: the editor's JACK client is closed" << (closed == 0 ? "" : "(with an error)");
    }
}

QString RtMidiBackend::apiName() const
{
    switch (current) {
    case Api::Alsa: return QStringLiteral("ALSA");
    case Api::Jack: return QStringLiteral("JACK");
    case Api::None: break;
    }
    return QStringLiteral("none");
}

void RtMidiBackend::jackShutdown(void* arg)
{
    static_cast<RtMidiBackend*>(arg)->jackGone.store(true);
}

void RtMidiBackend::markJackPortsChanged()
{
    jackListStale[0].store(true);
    jackListStale[1].store(true);
}

bool RtMidiBackend::jackAlive() const
{
    return jackClient != nullptr && !jackGone.load();
}

void RtMidiBackend::choose()
{
    lastChoice.start();
    const bool firstChoice = !choiceMade;
    choiceMade = true;
    current = Api::None;
    if (forced == QLatin1String("none")) {
        qDebug() << "MIDI: no MIDI system (TAVREL_MIDI_BACKEND=none)";
        return;
    }
    if (forced.isEmpty() || forced == QLatin1String("alsa")) {
        try {
            RtMidiIn probe(RtMidi::LINUX_ALSA, ownClientName(QStringLiteral("Probe")).toStdString());
            current = Api::Alsa;
            qDebug() << "MIDI: using the ALSA sequencer";
            return;
        } catch (const std::exception& e) {
            qDebug() << "MIDI: the ALSA sequencer cannot be opened:" << e.what();
        }
    }
    if (forced.isEmpty() || forced == QLatin1String("jack")) {
        // Looking again, the server's socket tells first whether one runs: no libjack call while none does
        // (a killed server leaves its socket behind; nothing answers on it).
        const JackServerProbe probe =
            firstChoice || jackClient ? JackServerProbe::Listening : probeJackServerSocket(jackServerSocketPath());
        if (!jackClient && probe == JackServerProbe::Listening) {
            // A client made while another one went may keep that client's wake-up file (see
            // leftoverJackWakeFiles): it is closed at once, before any port of it is connected, and made again.
            for (int attempt = 1; attempt <= kJackOpenAttempts && openJackClient(); ++attempt) {
                const QStringList leftovers = leftoverJackWakeFiles(timing().jackLeftoverRecheckMs);
                if (leftovers.isEmpty())
                    break;
                if (attempt == kJackOpenAttempts) {
                    qDebug().noquote() << "MIDI: the editor's JACK client still keeps the wake-up file of a client"
                                       << "that has gone (" + leftovers.join(QStringLiteral(", ")) + "); it is kept";
                    break;
                }
                qDebug().noquote() << "MIDI: a JACK client went while the editor's was being made, and libjack kept its"
                                   << "wake-up file (" + leftovers.join(QStringLiteral(", ")) + "); the editor's client is"
                                   << "closed and made again";
                jack_client_close(jackClient);
                jackClient = nullptr;
                jackPorts.reset();
                jackThreadsParked();  // forgets the closed client's threads
            }
        }
        if (jackClient) {
            current = Api::Jack;
            qDebug() << "MIDI: using JACK";
            return;
        }
        qDebug() << "MIDI: no JACK server runs" << (probe == JackServerProbe::Stale ? "(only a stopped server's socket is left)" : "");
    }
    qDebug() << "MIDI: no MIDI system; the program runs without MIDI ports";
}

bool RtMidiBackend::openJackClient()
{
    jack_status_t status;
    const std::set<int> before = threadsNow();
    jackClient = jack_client_open(ownClientName(QStringLiteral("Ports")).toUtf8().constData(), JackNoStartServer, &status);
    if (jackClient) {
        jackGone.store(false);
        jack_on_shutdown(jackClient, &RtMidiBackend::jackShutdown, this);
        // The one client of the editor on this server: it lists the ports, and its own ports carry every
        // connection's MIDI (JackMidiPorts). Port and client changes arrive on JACK's notification thread,
        // and only to an activated client; listing with a client that is not activated would walk JACK's
        // whole port table at every poll. The process callback runs in every cycle, and moves nothing until
        // a connection has a port.
        markJackPortsChanged();
        jackPorts = std::make_shared<JackMidiPorts>(jackClient);
        cyclesClock.invalidate();
        cyclesStalled = false;
        auto* self = this;
        const bool processing = jack_set_process_callback(jackClient, &JackMidiPorts::process, jackPorts.get()) == 0;
        if (!jackPorts->watchConnections())
            qDebug() << "MIDI: JACK's connection notifications are not available; every close asks the server's graph";
        const bool watching =
            jack_set_port_registration_callback(
                jackClient, [](jack_port_id_t, int, void* arg) { static_cast<RtMidiBackend*>(arg)->markJackPortsChanged(); },
                self) == 0
            && jack_set_port_rename_callback(
                   jackClient,
                   [](jack_port_id_t, const char*, const char*, void* arg) {
                       static_cast<RtMidiBackend*>(arg)->markJackPortsChanged();
                   },
                   self) == 0
            && jack_set_client_registration_callback(
                   jackClient, [](const char*, int, void* arg) { static_cast<RtMidiBackend*>(arg)->markJackPortsChanged(); },
                   self) == 0;
        const bool active = jack_activate(jackClient) == 0;
        jackListWatched = watching && active;
        if (!jackListWatched)
            qDebug() << "MIDI: JACK's port notifications are not available; the ports are listed at every poll";
        if (!processing || !active)
            qDebug() << "MIDI: ERROR: the editor's JACK client does not run in the server's cycles; no MIDI moves";
    }
    noteJackThreads(before);
    return jackClient != nullptr;
}

// Making a client never looks for a MIDI system: clients are made inside opens and closes (a closing
// link makes fresh clients for the next open), where a new choice must not run. pollSystem() does that.
std::unique_ptr<MidiInClient> RtMidiBackend::createInput(const QString& clientName, unsigned queueLimit)
{
    if (current == Api::Jack)
        return std::make_unique<JackInClient>(this, clientName);
    return std::make_unique<RtInClient>(current, clientName, queueLimit);
}

std::unique_ptr<MidiOutClient> RtMidiBackend::createOutput(const QString& clientName)
{
    if (current == Api::Jack)
        return std::make_unique<JackOutClient>(this, clientName);
    return std::make_unique<RtOutClient>(current, clientName);
}

void RtMidiBackend::pollSystem()
{
    if (current == Api::Jack && jackGone.load() && cleanup == Cleanup::Idle)
        beginJackCleanup();
    if (cleanup != Cleanup::Idle) {
        advanceJackCleanup();
        if (cleanup != Cleanup::Idle)
            return;
    }
    if (current == Api::None && forced != QLatin1String("none") && lastChoice.elapsed() >= kChooseAgainMs)
        choose();
    if (current == Api::Jack && jackAlive())
        watchJackCycles();
}

void RtMidiBackend::watchJackCycles()
{
    // A client that the server does not run moves no MIDI: say so once, with what the server's clock did.
    const uint64_t cycles = jackPorts->cycles();
    if (cycles != watchedCycles || !cyclesClock.isValid()) {
        if (cyclesStalled)
            qDebug() << "MIDI: the JACK server runs the editor's client again";
        watchedCycles = cycles;
        watchedFrame = jack_frame_time(jackClient);
        cyclesClock.start();
        cyclesStalled = false;
        return;
    }
    if (!cyclesStalled && cyclesClock.elapsed() >= kJackStallMs) {
        cyclesStalled = true;
        qDebug().noquote() << "MIDI: the JACK server has run the editor's client in no cycle for" << cyclesClock.elapsed()
                           << "ms (after" << cycles << "cycles); its clock moved"
                           << jack_nframes_t(jack_frame_time(jackClient) - watchedFrame) << "frames meanwhile";
    }
}

QStringList RtMidiBackend::jackPortNames(bool sources)
{
    if (!jackAlive())
        return {};
    std::atomic<bool>& stale = jackListStale[sources ? 1 : 0];
    QStringList& cache = jackListCache[sources ? 1 : 0];
    // Cleared before listing: a change that arrives meanwhile marks the list stale again.
    if (jackListWatched && !stale.exchange(false))
        return cache;
    QStringList names;
    // Inputs listen to JACK's output ports, outputs send to its input ports: the lists RtMidi indexes.
    const char** ports = jack_get_ports(jackClient, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                        sources ? JackPortIsOutput : JackPortIsInput);
    if (ports) {
        for (int i = 0; ports[i] != nullptr; ++i)
            names << QString::fromUtf8(ports[i]);
        jack_free(ports);
    }
    cache = names;
    return names;
}

namespace {
MidiBackend*& installedBackend()
{
    static MidiBackend* backend = nullptr;
    return backend;
}
RtMidiBackend*& ownBackend()
{
    static RtMidiBackend* backend = nullptr;
    return backend;
}
} // namespace

MidiBackend* midiBackend()
{
    if (installedBackend())
        return installedBackend();
    // Made at the first call, kept until endMidiBackend().
    if (!ownBackend())
        ownBackend() = new RtMidiBackend;
    return ownBackend();
}

void endMidiBackend()
{
    delete ownBackend();
    ownBackend() = nullptr;
}

void setMidiBackend(MidiBackend* backend)
{
    installedBackend() = backend;
}

MidiBackend* installedMidiBackend()
{
    return installedBackend();
}
