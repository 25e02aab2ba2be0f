#include "device/AlsaMidiClients.h"

#include <QDebug>

#include <rtmidi/RtMidi.h>

#include <memory>
#include <string>

namespace {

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

} // namespace

std::unique_ptr<MidiInClient> createAlsaInput(RtMidiBackend::Api api, const QString& clientName, unsigned queueLimit)
{
    return std::make_unique<RtInClient>(api, clientName, queueLimit);
}

std::unique_ptr<MidiOutClient> createAlsaOutput(RtMidiBackend::Api api, const QString& clientName)
{
    return std::make_unique<RtOutClient>(api, clientName);
}
