#include "device/RtMidiBackend.h"

#include "device/JackSendModel.h"
#include "device/PortNames.h"

#include <QDebug>
#include <QThread>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <memory>
#include <string>


namespace {

// How often a missing MIDI system is looked for again; after a lost JACK server, counted from the loss.
constexpr int kChooseAgainMs = 3000;
// How long an opened JACK input waits for its connection to show in the server's graph (the graph
// changes at a cycle's start), and how often the open is tried when it does not.
constexpr int kJackConnectWaitMs = 250;
constexpr int kJackConnectAttempts = 2;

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

RtMidi::Api rtApi(RtMidiBackend::Api api)
{
    return api == RtMidiBackend::Api::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

// What the input and output wrappers share: the port list, opening and closing a port, and the RtMidi
// client (RtMidiIn or RtMidiOut), made at first use. Only the direction differs: an input lists the
// sources, an output the destinations.
// RtMidi's error reports about a client of a lost JACK server, while it is closed on the closing thread.
void reportWhileClosing(RtMidiError::Type, const std::string& text, void*)
{
    qDebug() << "RtMidi, closing a client of a lost JACK server:" << QString::fromStdString(text);
}

// RtMidi's error reports about a closed JACK client while it waits to be destroyed.
void reportWhileRetired(RtMidiError::Type, const std::string& text, void*)
{
    qDebug() << "RtMidi, destroying a closed JACK client:" << QString::fromStdString(text);
}

// RtMidi 5.0.0 keeps a JACK back end's handles at the start of its private data: the client, the port (null
// while none is open) and, for an output, its ring. The build is pinned to that release
// (kRtMidiVersionModelled); the handles are reached through RtMidi's and MidiApi's protected members, and
// checked against the client's name and the port's owner before they are used.
struct RtMidiJackHandles {
    jack_client_t* client;
    jack_port_t* port;
    jack_ringbuffer_t* ring;  // outputs only: an input leaves this field unset
};
struct RtMidiAccess : RtMidi {
    static MidiApi* api(RtMidi& midi) { return midi.*(&RtMidiAccess::rtapi_); }
};
struct MidiApiAccess : MidiApi {
    static void* data(MidiApi* api) { return api->*(&MidiApiAccess::apiData_); }
};

RtMidiJackHandles* jackHandles(RtMidi& midi, const QString& clientName)
{
    MidiApi* api = RtMidiAccess::api(midi);
    if (!api || api->getCurrentApi() != RtMidi::UNIX_JACK)
        return nullptr;
    auto* handles = static_cast<RtMidiJackHandles*>(MidiApiAccess::data(api));
    if (!handles || !handles->client)
        return nullptr;
    const char* name = jack_get_client_name(handles->client);
    const QString actual = name ? QString::fromUtf8(name) : QString();
    // JACK renames a second client of the same name "<name>-01".
    if (actual != clientName && !actual.startsWith(clientName + QLatin1Char('-')))
        return nullptr;
    if (handles->port && !jack_port_is_mine(handles->client, handles->port))
        return nullptr;
    return handles;
}

template <class Interface, class Rt>
class RtClient : public Interface, public RtMidiBackend::JackUser {
public:
    bool isValid() const override
    {
        return api != RtMidiBackend::Api::None && (api != RtMidiBackend::Api::Jack || backend->jackAlive());
    }
    // The JACK server has gone: the RtMidi client goes to the back end, which closes it when that is safe.
    void surrenderJackClient() override
    {
        openedPort.clear();
        if (rt)
            bury();
    }
    QStringList portNames() override
    {
        if (!isValid())
            return {};
        if (api == RtMidiBackend::Api::Jack)
            return backend->jackPortNames(sources);
        if (!ensure())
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
        // RtMidi's JACK back end reads the port list without checking the index: check it first.
        QString jackPort;
        if (api == RtMidiBackend::Api::Jack) {
            jackPort = backend->jackPortNames(sources).value(index);
            if (jackPort.isEmpty()) {
                if (error) *error = QStringLiteral("port %1 does not exist").arg(index);
                return false;
            }
        }
        if (!ensure()) {
            if (error) *error = QStringLiteral("could not create the MIDI client");
            return false;
        }
        // ALSA names carry the client and port numbers, so the name finds this very port again later.
        const QString destination = api == RtMidiBackend::Api::Alsa ? portNames().value(index) : QString();
        trap.run([&] {
            beforeOpen();
            rt->openPort(unsigned(index), portName.toStdString());
        });
        if (trap.failed || !rt->isPortOpen()) {
            if (error) *error = trap.message.isEmpty() ? QStringLiteral("port did not open") : trap.message;
            return false;
        }
        if (!jackPort.isEmpty() && !confirmJackConnection(index, jackPort, portName, error))
            return false;
        openedPort = destination;
        ownPortName = portName;
        return true;
    }
    bool closePort(QString* error) override
    {
        if (!rt)
            return true;
        openedPort.clear();
        if (serverGone()) {
            bury();
            return true;
        }
        if (api == RtMidiBackend::Api::Jack) {
            retire();
            return true;
        }
        trap.run([&] { rt->closePort(); });
        if (trap.failed) {
            if (error) *error = trap.message;
            return false;
        }
        return true;
    }
    bool isPortOpen() const override { return rt && rt->isPortOpen(); }

protected:
    RtClient(RtMidiBackend* backend, RtMidiBackend::Api api, QString clientName, bool sources)
        : backend(backend), api(api), clientName(std::move(clientName)), sources(sources)
    {
        if (api == RtMidiBackend::Api::Jack)
            backend->addJackUser(this);
    }
    ~RtClient() override
    {
        destroy();
        if (api == RtMidiBackend::Api::Jack)
            backend->removeJackUser(this);
    }

    // Makes the RtMidi client; may throw.
    virtual std::unique_ptr<Rt> create() = 0;
    // Runs on a new client once the error callback is in place.
    virtual void prepare() {}
    // Runs just before a port opens.
    virtual void beforeOpen() {}
    // JACK: true when the port just opened is connected to `source`, the port at `index`.
    virtual bool confirmJackConnection(int, const QString&, const QString&, QString*) { return true; }
    // Runs just before the RtMidi client is handed over to be closed later.
    virtual void beforeBury() {}
    // What must live as long as a closed client that waits for its time (RtMidiBackend::retireJackClient).
    virtual std::shared_ptr<void> retiredKeepAlive() { return nullptr; }

    const char* direction() const { return sources ? "input" : "output"; }
    bool ensure()
    {
        if (rt)
            return true;
        // No JACK client is made while a lost server's clients are not closed yet: libjack would close
        // them itself, cancelling their threads wherever they are.
        if (api == RtMidiBackend::Api::Jack && (backend->jackCleanupPending() || !backend->jackAlive()))
            return false;
        const std::set<int> before = api == RtMidiBackend::Api::Jack ? backend->threadsNow() : std::set<int>();
        try {
            generation = backend->jackGeneration();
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
        if (api == RtMidiBackend::Api::Jack)
            backend->noteJackThreads(before);
        if (rt)
            lostServer = false;
        return bool(rt);
    }
    // A JACK client is handed to the back end to be closed later (retire(), or bury() once its server has
    // gone); an ALSA client is closed here.
    void destroy()
    {
        if (rt && serverGone()) {
            bury();
            return;
        }
        if (rt && api == RtMidiBackend::Api::Jack) {
            retire();
            return;
        }
        try {
            rt.reset();
        } catch (...) {
            qDebug() << "RtMidi" << direction() << "client failed to close";
        }
    }
    // A JACK client whose server has gone (stopped, or replaced by a new one) is not closed here: the
    // back end closes it once its threads have stopped.
    bool serverGone() const
    {
        return api == RtMidiBackend::Api::Jack && (!backend->jackAlive() || generation != backend->jackGeneration());
    }
    void bury()
    {
        qDebug() << "RtMidi" << direction() << "client of a JACK server that has gone is closed later";
        lostServer = true;
        beforeBury();
        // Its reports must not reach this wrapper, which may be gone by then.
        rt->setErrorCallback(&reportWhileClosing, nullptr);
        backend->buryJackClient([client = rt.release()] { delete client; });
    }

    // JACK, the server running: the RtMidi client leaves this wrapper and is destroyed later by the back end
    // (RtMidiBackend::retireJackClient). Its port stays registered until then, only its connections are cut
    // now (after an output's ring has emptied): RtMidi's own close unregisters the port, and libjack's
    // notification thread may be walking the client's list of ports at that moment (a latency
    // notification after any graph change, such as a device that vanishes), which crashes it. Destroyed,
    // the client is first deactivated, so that no cycle runs, and then closed with the port as it is.
    void retire()
    {
        RtMidiJackHandles* handles = jackHandles(*rt, clientName);
        if (handles && handles->port) {
            // An output's ring empties at the next cycle; what it held was sent before the close.
            for (int waited = 0; !sources && handles->ring && waited < 200 && jack_ringbuffer_read_space(handles->ring) > 0;
                 ++waited)
                QThread::msleep(1);
            jack_port_disconnect(handles->client, handles->port);
        } else if (!handles) {
            qDebug() << "RtMidi" << direction() << "JACK client not recognised; closing its port as RtMidi does";
            trap.run([&] { rt->closePort(); });
        }
        // Its reports must not reach this wrapper, which may be gone by then.
        rt->setErrorCallback(&reportWhileRetired, nullptr);
        backend->retireJackClient([client = rt.release(), handles, keep = retiredKeepAlive()] {
            if (handles) {
                jack_deactivate(handles->client);
                handles->port = nullptr;  // no cycle runs now; the client's close takes the port with it
            }
            delete client;
        });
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

    RtMidiBackend* backend;
    RtMidiBackend::Api api;
    QString clientName;
    bool sources;
    std::unique_ptr<Rt> rt;
    ErrorTrap trap;
    QString openedPort;  // ALSA: the library name of the open port
    QString ownPortName;
    int generation = 0;  // the JACK server the client was made on
    bool lostServer = false;  // its RtMidi client was handed over: the server it was made on has gone
};

class RtInClient : public RtClient<MidiInClient, RtMidiIn> {
public:
    RtInClient(RtMidiBackend* backend, RtMidiBackend::Api api, QString clientName, unsigned queueLimit)
        : RtClient(backend, api, std::move(clientName), true), queueLimit(queueLimit)
    {
    }
    ~RtInClient() override
    {
        gate->enabled.store(false);
        gate->waitForCallbacks();
        // Here, not in the base's destructor: a retired input keeps this gate (retiredKeepAlive()).
        destroy();
    }
    void setCallback(Callback cb) override
    {
        gate->enabled.store(false);
        gate->waitForCallbacks();
        gate->callback = std::move(cb);
        gate->enabled.store(bool(gate->callback));
    }
    void cancelCallback() override
    {
        gate->enabled.store(false);
        gate->waitForCallbacks();
    }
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
        return std::make_unique<RtMidiIn>(rtApi(api), clientName.toStdString(), queueLimit);
    }
    void prepare() override
    {
        rt->ignoreTypes(sysex, timing, sense);
        rt->setCallback(&RtInClient::trampoline, gate.get());
    }
    void beforeOpen() override { rt->ignoreTypes(sysex, timing, sense); }
    void beforeBury() override
    {
        gate->enabled.store(false);
        trap.run([&] { rt->cancelCallback(); });
    }
    // RtMidi's JACK input connects the source with jack_connect and ignores its result: the connection is
    // checked in the server's graph, and the port is opened once more when it was not made.
    bool confirmJackConnection(int index, const QString& source, const QString& portName, QString* error) override
    {
        for (int attempt = 1;; ++attempt) {
            if (backend->jackInputConnected(source, clientName, portName, kJackConnectWaitMs))
                return true;
            qDebug().noquote() << "RtMidi input: the JACK connection from" << source << "was not made (attempt"
                               << attempt << "of" << kJackConnectAttempts << ")";
            retire();
            if (attempt >= kJackConnectAttempts || backend->jackPortNames(true).value(index) != source || !ensure())
                break;
            trap.run([&] {
                beforeOpen();
                rt->openPort(unsigned(index), portName.toStdString());
            });
            if (trap.failed || !rt->isPortOpen())
                break;
        }
        if (error) *error = QStringLiteral("the JACK connection from %1 was not made").arg(source);
        return false;
    }
    // RtMidi calls this on the JACK or ALSA thread with the gate it was given.
    static void trampoline(double timeStamp, std::vector<unsigned char>* message, void* user)
    {
        auto* gate = static_cast<InputGate*>(user);
        gate->inFlight.fetch_add(1);
        if (gate->enabled.load() && message && !message->empty())
            gate->callback(timeStamp, message->data(), message->size());
        gate->inFlight.fetch_sub(1);
    }
    // A closed JACK input is destroyed later; RtMidi may call it until then, so its gate lives as long.
    std::shared_ptr<void> retiredKeepAlive() override { return gate; }

    unsigned queueLimit;
    // What RtMidi's thread calls through: shared with a closed client that waits to be destroyed.
    struct InputGate {
        Callback callback;
        std::atomic<bool> enabled{false};
        std::atomic<int> inFlight{0};
        void waitForCallbacks()
        {
            while (inFlight.load() > 0)
                QThread::yieldCurrentThread();
        }
    };
    std::shared_ptr<InputGate> gate = std::make_shared<InputGate>();
    // Every input delivers SysEx, timing and active sensing unless told otherwise.
    bool sysex = false, timing = false, sense = false;
};

class RtOutClient : public RtClient<MidiOutClient, RtMidiOut> {
public:
    RtOutClient(RtMidiBackend* backend, RtMidiBackend::Api api, QString clientName)
        : RtClient(backend, api, std::move(clientName), false)
    {
    }
    MidiSendResult sendMessage(const unsigned char* bytes, std::size_t size, QString* error) override
    {
        if (lostServer && !rt) {
            if (error) *error = QStringLiteral("the JACK server has gone");
            return MidiSendResult::Failed;
        }
        // RtMidi takes a message without a port and sends it nowhere: that is no send.
        if (!rt || !rt->isPortOpen()) {
            if (error) *error = isValid() ? QStringLiteral("no output port is open") : QStringLiteral("no MIDI system");
            return MidiSendResult::Failed;
        }
        if (size == 0)
            return MidiSendResult::Sent;
        if (api == RtMidiBackend::Api::Alsa && size > kAlsaLongestMessage) {
            if (error)
                *error = QStringLiteral("a message of %1 bytes is longer than the ALSA sequencer takes at once (%2)")
                             .arg(size).arg(kAlsaLongestMessage);
            return MidiSendResult::Failed;
        }
        if (api == RtMidiBackend::Api::Jack)
            return sendToJack(bytes, size, error);
        trap.sending = true;
        trap.run([&] { rt->sendMessage(bytes, size); });
        trap.sending = false;
        if (trap.failed) {
            if (error) *error = trap.message;
            // The ALSA library keeps an event it could not hand over at the head of the client's output
            // buffer, where it can fail every later send: a new client on the same port starts clean.
            // What the old one still held is dropped with it (the send is reported failed anyway).
            if (api == RtMidiBackend::Api::Alsa)
                replaceClient();
            return MidiSendResult::Failed;
        }
        return MidiSendResult::Sent;
    }
    bool closePort(QString* error) override
    {
        if (!jackModel.held().isEmpty())
            qDebug() << "RtMidi output: the head of a short message cut by the last piece is dropped with the port";
        jackModel.reset();
        return RtClient::closePort(error);
    }

private:
    std::unique_ptr<RtMidiOut> create() override
    {
        return std::make_unique<RtMidiOut>(rtApi(api), clientName.toStdString());
    }

    // JACK: one event per message or SysEx part, all of a piece at once, and only what the ring takes
    // without dropping it or making the send wait (JackSendModel).
    MidiSendResult sendToJack(const unsigned char* bytes, std::size_t size, QString* error)
    {
        const JackSendModel::Cut cut = jackModel.cut(bytes, size);
        JackSendModel::Cycle cycle;
        const bool haveCycle = backend->jackCycle(&cycle);
        const MidiSendResult room =
            jackModel.admit(cut.ringBytes, backend->jackAlive(), haveCycle ? &cycle : nullptr, steadyNs(), error);
        if (room != MidiSendResult::Sent)
            return room;
        trap.sending = true;
        trap.run([&] {
            for (const QByteArray& event : cut.events)
                rt->sendMessage(reinterpret_cast<const unsigned char*>(event.constData()), std::size_t(event.size()));
        });
        trap.sending = false;
        if (trap.failed) {
            if (error) *error = trap.message;
            return MidiSendResult::Failed;
        }
        jackModel.taken(cut);
        return MidiSendResult::Sent;
    }

    JackSendModel jackModel;
};

} // namespace

RtMidiBackend::RtMidiBackend()
{
    forced = qEnvironmentVariable("TAVREL_MIDI_BACKEND").trimmed().toLower();
    choose();
}

RtMidiBackend::~RtMidiBackend()
{
    // Outputs of a server that has gone are left to the process's end: closing them may wait for ever.
    if (jackAlive())
        destroyRetiredClients(true);
    if (jackClient && !jackGone.load())
        jack_client_close(jackClient);
}

bool jackRetirementDue(uint32_t closedFrame, const JackSendModel::Cycle& now, qint64 elapsedMs)
{
    // Frame times wrap around; the difference in unsigned arithmetic does not mind.
    const uint32_t frames = now.frame - closedFrame;
    return elapsedMs >= kJackRetireMinMs && frames >= uint32_t(kJackRetireCycles) * now.periodFrames;
}

void RtMidiBackend::retireJackClient(std::function<void()> destroy)
{
    Retired client;
    client.destroy = std::move(destroy);
    JackCycle cycle;
    // Without a cycle to count from, the server is going: the output then waits by time alone, unless the
    // loss is seen first and it goes with the lost server's clients.
    client.frame = jackCycle(&cycle) ? cycle.frame : 0;
    client.since.start();
    retired.push_back(std::move(client));
}

void RtMidiBackend::destroyRetiredClients(bool all)
{
    if (all) {
        // At the end: wait for the clients to come due, a little longer than they wait at the most.
        QElapsedTimer clock;
        clock.start();
        JackCycle cycle;
        while (clock.elapsed() < kJackRetireMinMs + 500 && jackCycle(&cycle)
               && std::any_of(retired.begin(), retired.end(), [&](const Retired& r) {
                      return !jackRetirementDue(r.frame, cycle, r.since.elapsed());
                  }))
            QThread::msleep(5);
    }
    JackCycle cycle;
    const bool haveCycle = jackCycle(&cycle);
    std::vector<Retired> due;
    for (auto it = retired.begin(); it != retired.end();) {
        if (all || (haveCycle && jackRetirementDue(it->frame, cycle, it->since.elapsed()))) {
            due.push_back(std::move(*it));
            it = retired.erase(it);
        } else {
            ++it;
        }
    }
    for (Retired& client : due) {
        try {
            client.destroy();
        } catch (...) {
            qDebug() << "RtMidi client failed to close";
        }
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
            jack_status_t status;
            const std::set<int> before = threadsNow();
            jackClient = jack_client_open(ownClientName(QStringLiteral("Ports")).toUtf8().constData(),
                                          JackNoStartServer, &status);
            if (jackClient) {
                ++jackServerGeneration;
                jackGone.store(false);
                jack_on_shutdown(jackClient, &RtMidiBackend::jackShutdown, this);
                // Port and client changes arrive on JACK's notification thread, and only to an activated
                // client. The client has no process callback, so activating it adds no thread that wakes every
                // cycle, and the server does not run it in its cycles either (it joins the process graph only
                // with a process callback; measured: twenty such clients cost the server nothing). Listing
                // with a client that is not activated would instead walk JACK's whole port table at every
                // poll, which costs the idle GUI thread more than all its other work together.
                markJackPortsChanged();
                auto* self = this;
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
                           self) == 0
                    && jack_activate(jackClient) == 0;
                jackListWatched = watching;
                if (!watching)
                    qDebug() << "MIDI: JACK's port notifications are not available; the ports are listed at every poll";
            }
            noteJackThreads(before);
        }
        if (jackClient) {
            current = Api::Jack;
            qDebug() << "MIDI: using JACK";
            const std::string version = RtMidi::getVersion();
            if (version != kRtMidiVersionModelled)
                qDebug().noquote() << "MIDI: WARNING: RtMidi" << QString::fromStdString(version)
                                   << "runs here, but the JACK sends are paced for the output buffer of RtMidi"
                                   << kRtMidiVersionModelled << "; long sends over JACK may be dropped or stall";
            return;
        }
        qDebug() << "MIDI: no JACK server runs" << (probe == JackServerProbe::Stale ? "(only a stopped server's socket is left)" : "");
    }
    qDebug() << "MIDI: no MIDI system; the program runs without MIDI ports";
}

// Making a client never looks for a MIDI system: clients are made inside opens and closes (a closing
// link makes fresh clients for the next open), where a new choice must not run. pollSystem() does that.
std::unique_ptr<MidiInClient> RtMidiBackend::createInput(const QString& clientName, unsigned queueLimit)
{
    return std::make_unique<RtInClient>(this, current, clientName, queueLimit);
}

std::unique_ptr<MidiOutClient> RtMidiBackend::createOutput(const QString& clientName)
{
    return std::make_unique<RtOutClient>(this, current, clientName);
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
    if (!retired.empty() && jackAlive())
        destroyRetiredClients(false);
    if (current == Api::None && forced != QLatin1String("none") && lastChoice.elapsed() >= kChooseAgainMs)
        choose();
}

bool RtMidiBackend::jackInputConnected(const QString& source, const QString& clientName, const QString& portName,
                                       int timeoutMs)
{
    const QByteArray sourceName = source.toUtf8();
    const QString suffix = QLatin1Char(':') + portName;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (!jackAlive())
            return false;
        bool found = false;
        if (jack_port_t* port = jack_port_by_name(jackClient, sourceName.constData())) {
            if (const char** names = jack_port_get_all_connections(jackClient, port)) {
                for (int i = 0; names[i] != nullptr && !found; ++i) {
                    const QString name = QString::fromUtf8(names[i]);
                    if (!name.endsWith(suffix))
                        continue;
                    const QString client = name.left(name.size() - suffix.size());
                    // JACK renames a second client of the same name "<name>-01".
                    found = client == clientName
                            || (client.startsWith(clientName + QLatin1Char('-'))
                                && client.mid(clientName.size() + 1).toInt() > 0);
                }
                jack_free(names);
            }
        }
        if (found)
            return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(2);
    }
}

bool RtMidiBackend::jackCycle(JackCycle* cycle) const
{
    if (!jackAlive())
        return false;
    jack_nframes_t frames = 0;
    jack_time_t usecs = 0, nextUsecs = 0;
    float periodUsecs = 0;
    if (jack_get_cycle_times(jackClient, &frames, &usecs, &nextUsecs, &periodUsecs) != 0)
        return false;
    cycle->frame = frames;
    cycle->periodFrames = std::max<uint32_t>(1, jack_get_buffer_size(jackClient));
    return true;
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
} // namespace

MidiBackend* midiBackend()
{
    if (installedBackend())
        return installedBackend();
    // Made once, kept for the life of the process.
    static RtMidiBackend* rtmidi = new RtMidiBackend;
    return rtmidi;
}

void setMidiBackend(MidiBackend* backend)
{
    installedBackend() = backend;
}

MidiBackend* installedMidiBackend()
{
    return installedBackend();
}
