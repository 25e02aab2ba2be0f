/*
 * Stands in for the MIDI system behind MidiBackend, entirely in memory. Input and output clients
 * share the FakeClient template, which reaches its direction's port list in the back end through a
 * member pointer, so clients always see the list as it is now. Each client registers a raw pointer
 * with the back end when created and removes it in its destructor; the back end asserts that none
 * remain when it is destroyed. All state sits behind one recursive mutex. inject runs input
 * callbacks while holding it, so a callback that calls back into the back end on the same thread
 * can lock it again. Sends are logged with a monotonic timestamp, and the send hook runs after the
 * lock is released.
 */
#include "FakeMidiBackend.h"

#include <QElapsedTimer>

namespace {
// The function-local static is started once, on first use, so every send timestamp is measured
// from the same origin.
qint64 monotonicNs()
{
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    return clock.nsecsElapsed();
}
} // namespace

// What the input and output clients share: the port list of their direction, opening and closing.
template <class Interface>
class FakeMidiBackend::FakeClient : public Interface {
public:
    // ports is &FakeMidiBackend::inputs or &FakeMidiBackend::outputs. Reading owner->*ports gives
    // the back end's current list, not a copy made at creation.
    FakeClient(FakeMidiBackend* owner, bool valid, QStringList FakeMidiBackend::*ports)
        : owner(owner), valid(valid), ports(ports)
    {
    }
    bool isValid() const override { return valid; }
    // Each call counts toward listCalls, even on an invalid client, which lists no ports.
    QStringList portNames() override
    {
        std::lock_guard<std::recursive_mutex> lock(owner->mutex);
        ++owner->listed;
        return valid ? owner->*ports : QStringList();
    }
    // The checks run in a fixed order: no MIDI system, then index out of range, then a configured
    // open failure. The port name argument is ignored. On success the client remembers the name at
    // that index, so later changes to the list do not move it.
    bool openPort(int index, const QString&, QString* error) override
    {
        std::lock_guard<std::recursive_mutex> lock(owner->mutex);
        const QStringList& names = owner->*ports;
        if (!valid) {
            if (error) *error = QStringLiteral("no MIDI system");
            return false;
        }
        if (index < 0 || index >= names.size()) {
            if (error) *error = QStringLiteral("invalid port index %1").arg(index);
            return false;
        }
        if (owner->openFailures.contains(names.at(index))) {
            if (error) *error = QStringLiteral("port %1 refused to open").arg(names.at(index));
            return false;
        }
        port = names.at(index);
        open = true;
        ++owner->opened;
        return true;
    }
    // The client is closed before closeFailure is checked. A close that reports an error still
    // leaves the port closed.
    bool closePort(QString* error) override
    {
        std::lock_guard<std::recursive_mutex> lock(owner->mutex);
        open = false;
        port.clear();
        if (owner->closeFailure) {
            if (error) *error = QStringLiteral("close failed");
            return false;
        }
        return true;
    }
    bool isPortOpen() const override { return open; }
    // This is used by inject and by the open counts to match clients to a port name.
    bool isOpenOn(const QString& name) const { return open && port == name; }

    FakeMidiBackend* owner;
    bool valid;
    QStringList FakeMidiBackend::*ports;
    bool open = false;
    QString port;
};

class FakeMidiBackend::FakeMidiInClient : public FakeClient<MidiInClient> {
public:
    FakeMidiInClient(FakeMidiBackend* owner, bool valid) : FakeClient(owner, valid, &FakeMidiBackend::inputs) {}
    // Unregistering under the lock keeps inject and the counts from reaching a destroyed client.
    ~FakeMidiInClient() override
    {
        std::lock_guard<std::recursive_mutex> lock(owner->mutex);
        owner->inClients.removeAll(this);
    }
    void setCallback(Callback cb) override
    {
        std::lock_guard<std::recursive_mutex> lock(owner->mutex);
        callback = std::move(cb);
    }
    void cancelCallback() override
    {
        std::lock_guard<std::recursive_mutex> lock(owner->mutex);
        callback = nullptr;
    }
    void ignoreTypes(bool sysex, bool timing, bool sense) override
    {
        ignoreSysex = sysex;
        ignoreTiming = timing;
        ignoreSense = sense;
    }
    // Only the first byte is looked at. An empty message gets first = 0, which no filter matches,
    // so it is never ignored. F0 starts SysEx, F8 and F1 are timing, and FE is active sensing.
    bool ignores(const QByteArray& bytes) const
    {
        const uint8_t first = bytes.isEmpty() ? 0 : uint8_t(bytes.at(0));
        return (ignoreSysex && first == 0xF0) || (ignoreTiming && (first == 0xF8 || first == 0xF1))
            || (ignoreSense && first == 0xFE);
    }

    Callback callback;
    // This is set only by deafenInputClients, and nothing clears it.
    bool deaf = false;
    // RtMidi's default drops SysEx, timing and active sensing until told otherwise.
    bool ignoreSysex = true, ignoreTiming = true, ignoreSense = true;
};

class FakeMidiBackend::FakeMidiOutClient : public FakeClient<MidiOutClient> {
public:
    FakeMidiOutClient(FakeMidiBackend* owner, bool valid) : FakeClient(owner, valid, &FakeMidiBackend::outputs) {}
    ~FakeMidiOutClient() override
    {
        std::lock_guard<std::recursive_mutex> lock(owner->mutex);
        owner->outClients.removeAll(this);
    }
    // The failure checks run in order: port not open, sendFailure, port gone, busy. A send that
    // fails an earlier check does not use up one of the busy sends. The port-gone check looks up
    // the opened name in the current output list.
    MidiSendResult sendMessage(const unsigned char* bytes, std::size_t size, QString* error) override
    {
        std::unique_lock<std::recursive_mutex> lock(owner->mutex);
        if (!open) {
            if (error) *error = valid ? QStringLiteral("no output port is open") : QStringLiteral("no MIDI system");
            return MidiSendResult::Failed;
        }
        if (owner->sendFailure) {
            if (error) *error = QStringLiteral("MIDI system error");
            return MidiSendResult::Failed;
        }
        if (owner->sendFailsWhenPortGone && !owner->outputs.contains(port)) {
            if (error) *error = QStringLiteral("port %1 has vanished").arg(port);
            return MidiSendResult::Failed;
        }
        if (owner->busySends > 0) {
            --owner->busySends;
            if (error) *error = QStringLiteral("buffer full");
            return MidiSendResult::Busy;
        }
        // An empty message reports Sent, but it is neither logged nor passed to the hook.
        if (size == 0)
            return MidiSendResult::Sent;
        const SentMessage message{port, QByteArray(reinterpret_cast<const char*>(bytes), int(size)), monotonicNs()};
        owner->sentLog.append(message);
        // The hook is copied while locked and called unlocked. It may then call into the back end,
        // or block, without holding the lock against other threads.
        const std::function<void(const SentMessage&)> hook = owner->sendHook;
        lock.unlock();
        if (hook)
            hook(message);
        return MidiSendResult::Sent;
    }
};

FakeMidiBackend::FakeMidiBackend() = default;

FakeMidiBackend::~FakeMidiBackend()
{
    // Clients that outlive the back end must not reach it.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // This check runs only in builds where Q_ASSERT is active.
    Q_ASSERT(inClients.isEmpty() && outClients.isEmpty());
}

PortNameStyle FakeMidiBackend::nameStyle() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return style;
}

void FakeMidiBackend::setNameStyle(PortNameStyle s)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    style = s;
}

// The client's validity is fixed here from available. A later setAvailable(false) does not affect
// clients that already exist.
std::unique_ptr<MidiInClient> FakeMidiBackend::createInput(const QString&, unsigned)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    ++created;
    auto client = std::make_unique<FakeMidiInClient>(this, available);
    inClients.append(client.get());
    return client;
}

std::unique_ptr<MidiOutClient> FakeMidiBackend::createOutput(const QString&)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    ++created;
    auto client = std::make_unique<FakeMidiOutClient>(this, available);
    outClients.append(client.get());
    return client;
}

void FakeMidiBackend::addInputPort(const QString& n) { std::lock_guard<std::recursive_mutex> l(mutex); inputs.append(n); }
void FakeMidiBackend::addOutputPort(const QString& n) { std::lock_guard<std::recursive_mutex> l(mutex); outputs.append(n); }
void FakeMidiBackend::addDevicePorts(const QString& n)
{
    addInputPort(n);
    addOutputPort(n);
}
// The index is clamped to the list. For example, index 10 with 3 ports appends at position 3, and
// -1 inserts at the front.
void FakeMidiBackend::insertInputPort(int i, const QString& n) { std::lock_guard<std::recursive_mutex> l(mutex); inputs.insert(qBound(0, i, int(inputs.size())), n); }
void FakeMidiBackend::insertOutputPort(int i, const QString& n) { std::lock_guard<std::recursive_mutex> l(mutex); outputs.insert(qBound(0, i, int(outputs.size())), n); }
// Only the first port of that name is removed. The result tells whether one was found.
bool FakeMidiBackend::removeInputPort(const QString& n) { std::lock_guard<std::recursive_mutex> l(mutex); return inputs.removeOne(n); }
bool FakeMidiBackend::removeOutputPort(const QString& n) { std::lock_guard<std::recursive_mutex> l(mutex); return outputs.removeOne(n); }
void FakeMidiBackend::removeDevicePorts(const QString& n)
{
    removeInputPort(n);
    removeOutputPort(n);
}
void FakeMidiBackend::setInputPorts(const QStringList& n) { std::lock_guard<std::recursive_mutex> l(mutex); inputs = n; }
void FakeMidiBackend::setOutputPorts(const QStringList& n) { std::lock_guard<std::recursive_mutex> l(mutex); outputs = n; }
QStringList FakeMidiBackend::inputPorts() const { std::lock_guard<std::recursive_mutex> l(mutex); return inputs; }
QStringList FakeMidiBackend::outputPorts() const { std::lock_guard<std::recursive_mutex> l(mutex); return outputs; }

void FakeMidiBackend::setAvailable(bool a) { std::lock_guard<std::recursive_mutex> l(mutex); available = a; }
// Failures are kept as a set of names. Setting the same name twice has no further effect, and
// clearing an unknown name does nothing.
void FakeMidiBackend::setOpenFailure(const QString& n, bool fail)
{
    std::lock_guard<std::recursive_mutex> l(mutex);
    if (fail)
        openFailures.insert(n);
    else
        openFailures.remove(n);
}
void FakeMidiBackend::setSendFailure(bool f) { std::lock_guard<std::recursive_mutex> l(mutex); sendFailure = f; }
// Each send that reaches the busy check uses up one of these and returns Busy.
void FakeMidiBackend::setBusySends(int c) { std::lock_guard<std::recursive_mutex> l(mutex); busySends = c; }
void FakeMidiBackend::setCloseFailure(bool f) { std::lock_guard<std::recursive_mutex> l(mutex); closeFailure = f; }
void FakeMidiBackend::setSendFailsWhenPortGone(bool f) { std::lock_guard<std::recursive_mutex> l(mutex); sendFailsWhenPortGone = f; }
void FakeMidiBackend::setSendHook(std::function<void(const SentMessage&)> hook)
{
    std::lock_guard<std::recursive_mutex> l(mutex);
    sendHook = std::move(hook);
}

QList<FakeMidiBackend::SentMessage> FakeMidiBackend::sent() const
{
    std::lock_guard<std::recursive_mutex> l(mutex);
    return sentLog;
}

QList<QByteArray> FakeMidiBackend::sentMessages(const QString& port) const
{
    std::lock_guard<std::recursive_mutex> l(mutex);
    QList<QByteArray> out;
    for (const SentMessage& m : sentLog)
        if (port.isEmpty() || m.port == port)
            out.append(m.bytes);
    return out;
}

// No lock is taken here because sentMessages takes it. The result is the bytes of all matching
// messages joined in send order.
QByteArray FakeMidiBackend::sentBytes(const QString& port) const
{
    QByteArray out;
    for (const QByteArray& m : sentMessages(port))
        out.append(m);
    return out;
}

void FakeMidiBackend::clearSent()
{
    std::lock_guard<std::recursive_mutex> l(mutex);
    sentLog.clear();
}

// Only clients that exist now are affected; new clients start not deaf.
void FakeMidiBackend::deafenInputClients()
{
    std::lock_guard<std::recursive_mutex> l(mutex);
    for (FakeMidiInClient* c : inClients)
        c->deaf = true;
}

// Clients that are closed, open on another port, without a callback, filtering this message, or
// deaf are skipped. Callbacks get timestamp 0.0 and run with the lock held. The byte pointer stays
// valid only during the call. For example, two clients open on a port, one ignoring SysEx, and an
// injected F0 message: the result is 1.
int FakeMidiBackend::inject(const QString& inputPort, const QByteArray& bytes)
{
    std::lock_guard<std::recursive_mutex> l(mutex);
    int delivered = 0;
    for (FakeMidiInClient* c : inClients) {
        if (!c->isOpenOn(inputPort) || !c->callback || c->ignores(bytes) || c->deaf)
            continue;
        c->callback(0.0, reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
        ++delivered;
    }
    return delivered;
}

namespace {
template <class Client>
int countOpenOn(const QList<Client*>& clients, const QString& port)
{
    int n = 0;
    for (const Client* c : clients)
        n += c->isOpenOn(port) ? 1 : 0;
    return n;
}
} // namespace

int FakeMidiBackend::openInputCount(const QString& port) const
{
    std::lock_guard<std::recursive_mutex> l(mutex);
    return countOpenOn(inClients, port);
}

int FakeMidiBackend::openOutputCount(const QString& port) const
{
    std::lock_guard<std::recursive_mutex> l(mutex);
    return countOpenOn(outClients, port);
}

int FakeMidiBackend::clientsCreated() const { std::lock_guard<std::recursive_mutex> l(mutex); return created; }
int FakeMidiBackend::portsOpened() const { std::lock_guard<std::recursive_mutex> l(mutex); return opened; }
int FakeMidiBackend::listCalls() const { std::lock_guard<std::recursive_mutex> l(mutex); return listed; }
