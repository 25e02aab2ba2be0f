#include "device/JackPortHandles.h"

#include "device/JackMidiPorts.h"
#include "device/JackSendModel.h"
#include "device/PortNames.h"

#include <QDebug>

#include <chrono>
#include <memory>

namespace {

// How long a JACK connection may take to show at the editor's own port (the graph changes at a cycle's
// start), and how long a closing output lets what it was given leave first.
constexpr int kJackConnectWaitMs = 250;
constexpr int kJackDrainMs = 1000;

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- JACK: the ports of the editor's own client (JackMidiPorts), one per connection role and direction.

// "Tavrel Editor Tavrel In" -> "Tavrel In": the port's name inside the editor's client.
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
        if (sources)
            backend->watchJackInput();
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
            ports->disconnect(id, kJackDrainMs, backend->jackGoneFlag());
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

std::unique_ptr<MidiInClient> createJackInput(RtMidiBackend* backend, const QString& clientName)
{
    return std::make_unique<JackInClient>(backend, clientName);
}

std::unique_ptr<MidiOutClient> createJackOutput(RtMidiBackend* backend, const QString& clientName)
{
    return std::make_unique<JackOutClient>(backend, clientName);
}
