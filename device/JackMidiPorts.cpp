#include "device/JackMidiPorts.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <jack/midiport.h>

#include <cerrno>

struct JackMidiPorts::Port {
    QString role;  // GUI thread only
    bool input = false;
    jack_port_t* port = nullptr;
    const void* owner = nullptr;  // GUI thread only

    // Output: the ring, the bytes the GUI thread wrote into it and the bytes the process thread took out.
    // What lies before `discardUpTo` belongs to a closed connection and is skipped, not sent.
    jack_ringbuffer_t* ring = nullptr;
    uint64_t written = 0;  // GUI thread only
    std::atomic<uint64_t> taken{0};
    std::atomic<uint64_t> discardUpTo{0};
    std::atomic<int> dropped{0};
    std::vector<char> event;  // process thread: one event out of the ring

    // Input: what the process thread calls, and a SysEx that goes on across events.
    MidiInputGate gate;
    std::vector<uint8_t> held;  // process thread only
    bool holding = false;
    std::atomic<bool> forgetHeld{false};  // a new connection: a SysEx held from the last one goes
    bool seenFrame = false;
    jack_nframes_t lastFrame = 0;

    // The port's connections as JACK's notification thread reports them made and cut, and the peer of the
    // connection that connect() asked for until its report is in: till then the count may lag the graph.
    std::atomic<int> links{0};
    std::atomic<jack_port_t*> awaitedPeer{nullptr};
};

JackMidiPorts::JackMidiPorts(jack_client_t* client) : jackClient(client) {}

JackMidiPorts::~JackMidiPorts()
{
    // The client is closed (or never ran) by now: no process cycle reads the rings.
    for (auto& p : ports)
        if (p && p->ring)
            jack_ringbuffer_free(p->ring);
}

JackMidiPorts::Port* JackMidiPorts::at(int id) const
{
    if (id < 0 || id >= published.load())
        return nullptr;
    return ports[std::size_t(id)].get();
}

int JackMidiPorts::port(const QString& role, bool input, QString* error)
{
    const int count = published.load();
    bool nameTaken = false;
    for (int i = 0; i < count; ++i) {
        const Port& p = *ports[std::size_t(i)];
        if (p.role == role && p.input == input)
            return i;
        nameTaken = nameTaken || p.role == role;
    }
    if (count >= MaxPorts) {
        if (error) *error = QStringLiteral("no room for another JACK port (%1 in use)").arg(count);
        return -1;
    }
    auto p = std::make_unique<Port>();
    p->role = role;
    p->input = input;
    // Port names are unique within a client: a role used in both directions gets them spelled out.
    const QString name = nameTaken ? role + (input ? QLatin1String(" (in)") : QLatin1String(" (out)")) : role;
    if (input) {
        p->held.reserve(MaxHeldInput);
    } else {
        p->ring = jack_ringbuffer_create(RingSize);
        if (!p->ring) {
            if (error) *error = QStringLiteral("no memory for the JACK output's buffer");
            return -1;
        }
        p->event.resize(LengthBytes + MaxEventBytes);
    }
    p->port = jack_port_register(jackClient, name.toUtf8().constData(), JACK_DEFAULT_MIDI_TYPE,
                                 input ? JackPortIsInput : JackPortIsOutput, 0);
    if (!p->port) {
        if (p->ring)
            jack_ringbuffer_free(p->ring);
        if (error) *error = QStringLiteral("JACK did not register the port %1").arg(name);
        return -1;
    }
    ports[std::size_t(count)] = std::move(p);
    published.store(count + 1);  // the process thread sees the port from its next cycle on
    return count;
}

QString JackMidiPorts::portName(int id) const
{
    const Port* p = at(id);
    const char* name = p ? jack_port_name(p->port) : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

const void* JackMidiPorts::owner(int id) const
{
    const Port* p = at(id);
    return p ? p->owner : nullptr;
}

void JackMidiPorts::setOwner(int id, const void* owner)
{
    if (Port* p = at(id))
        p->owner = owner;
}

bool JackMidiPorts::connectedTo(int id, const QString& peer) const
{
    const Port* p = at(id);
    return p && jack_port_connected_to(p->port, peer.toUtf8().constData()) > 0;
}

bool JackMidiPorts::connect(int id, const QString& peer, int timeoutMs, QString* error)
{
    Port* p = at(id);
    if (!p) {
        if (error) *error = QStringLiteral("no such JACK port");
        return false;
    }
    cutConnections(*p);
    if (p->input)
        p->forgetHeld.store(true);
    const QByteArray own = portName(id).toUtf8();
    const QByteArray other = peer.toUtf8();
    p->awaitedPeer.store(jack_port_by_name(jackClient, other.constData()));
    const char* source = p->input ? other.constData() : own.constData();
    const char* destination = p->input ? own.constData() : other.constData();
    // The server makes the connection at once; the port sees it from the next graph change on.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const int result = jack_connect(jackClient, source, destination);
        if (result != 0 && result != EEXIST) {
            if (error) *error = QStringLiteral("JACK refused the connection from %1 to %2 (%3)")
                                    .arg(QString::fromUtf8(source), QString::fromUtf8(destination)).arg(result);
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (jack_port_connected_to(p->port, other.constData()) > 0)
                return true;
            if (clock.elapsed() >= timeoutMs)
                break;
            QThread::msleep(2);
        }
        qDebug().noquote() << "MIDI: the JACK connection from" << source << "to" << destination
                           << "does not show; attempt" << attempt << "of 2";
    }
    if (error) *error = QStringLiteral("the JACK connection from %1 to %2 was not made")
                            .arg(QString::fromUtf8(source), QString::fromUtf8(destination));
    return false;
}

void JackMidiPorts::disconnect(int id, int drainMs)
{
    Port* p = at(id);
    if (!p)
        return;
    if (!p->input && p->taken.load() < p->written && hasConnections(*p)) {
        // What was sent before the close leaves first, as long as the server runs cycles. A port whose peer
        // has gone (a device that vanished) has nobody to send to: no wait then, while the server may be
        // holding its cycles for the client that died.
        QElapsedTimer clock;
        clock.start();
        uint64_t lastCycles = cycles();
        qint64 movedAt = 0;
        while (p->taken.load() < p->written && clock.elapsed() < drainMs) {
            const uint64_t now = cycles();
            if (now != lastCycles) {
                lastCycles = now;
                movedAt = clock.elapsed();
            } else if (clock.elapsed() - movedAt > 100) {
                break;  // no cycle for a while: the server is going
            }
            QThread::msleep(1);
        }
    }
    cutConnections(*p);
    if (!p->input)
        p->discardUpTo.store(p->written);
}

bool JackMidiPorts::hasConnections(const Port& p) const
{
    // The server's graph is asked only when the reports do not say that no connection stands: libjack's
    // connection queries sleep 1.1 periods whenever a graph change is pending, as one is while a peer that
    // died is being dropped (its connections went with it).
    if (connectionsWatched && !p.awaitedPeer.load() && p.links.load() <= 0)
        return false;
    return jack_port_connected(p.port) > 0;
}

void JackMidiPorts::cutConnections(Port& p)
{
    // Asked of the server only where a connection stands: a request waits for the server's cycle, and
    // while a peer that died is being dropped that cycle waits out its time-out (about 200 ms).
    if (hasConnections(p))
        jack_port_disconnect(jackClient, p.port);
    p.awaitedPeer.store(nullptr);  // none stands now; the reports of the cut ones only count down
}

bool JackMidiPorts::watchConnections()
{
    connectionsWatched = jack_set_port_connect_callback(jackClient, &JackMidiPorts::connectionChanged, this) == 0;
    return connectionsWatched;
}

// On JACK's notification thread.
void JackMidiPorts::connectionChanged(jack_port_id_t a, jack_port_id_t b, int connected, void* arg)
{
    auto* self = static_cast<JackMidiPorts*>(arg);
    jack_port_t* first = jack_port_by_id(self->jackClient, a);
    jack_port_t* second = jack_port_by_id(self->jackClient, b);
    const int count = self->published.load();
    for (int i = 0; i < count; ++i) {
        Port& p = *self->ports[std::size_t(i)];
        if (p.port != first && p.port != second)
            continue;
        p.links.fetch_add(connected ? 1 : -1);
        jack_port_t* peer = p.port == first ? second : first;
        if (connected)
            p.awaitedPeer.compare_exchange_strong(peer, nullptr);
    }
}

void JackMidiPorts::setCallback(int id, Callback callback)
{
    Port* p = at(id);
    if (!p)
        return;
    p->gate.set(std::move(callback));
}

void JackMidiPorts::cancelCallback(int id)
{
    if (Port* p = at(id))
        p->gate.cancel();
}

std::size_t JackMidiPorts::writeSpace(int id) const
{
    const Port* p = at(id);
    return p && p->ring ? jack_ringbuffer_write_space(p->ring) : 0;
}

bool JackMidiPorts::write(int id, const std::vector<QByteArray>& events)
{
    Port* p = at(id);
    if (!p || !p->ring)
        return false;
    std::size_t total = 0;
    for (const QByteArray& e : events) {
        if (std::size_t(e.size()) > MaxEventBytes)
            return false;
        total += LengthBytes + std::size_t(e.size());
    }
    if (total > jack_ringbuffer_write_space(p->ring))
        return false;
    // The length word goes in first: the process thread takes an event only once all of it is there.
    for (const QByteArray& e : events) {
        const uint32_t length = uint32_t(e.size());
        jack_ringbuffer_write(p->ring, reinterpret_cast<const char*>(&length), LengthBytes);
        jack_ringbuffer_write(p->ring, e.constData(), std::size_t(e.size()));
        p->written += LengthBytes + std::size_t(e.size());
    }
    return true;
}

int JackMidiPorts::takeDropped(int id)
{
    Port* p = at(id);
    return p ? p->dropped.exchange(0) : 0;
}

// ---- the process thread

int JackMidiPorts::process(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<JackMidiPorts*>(arg);
    const jack_nframes_t cycleStart = jack_last_frame_time(self->jackClient);
    const jack_nframes_t rate = jack_get_sample_rate(self->jackClient);
    const int count = self->published.load();
    for (int i = 0; i < count; ++i) {
        Port& p = *self->ports[std::size_t(i)];
        if (p.input)
            readInput(p, frames, cycleStart, rate);
        else
            writeOutput(p, frames);
    }
    self->cycleCount.fetch_add(1);
    return 0;
}

void JackMidiPorts::deliver(Port& p, const uint8_t* bytes, std::size_t size, jack_nframes_t at, jack_nframes_t rate)
{
    // Seconds since the previous message, as the seam's callbacks count time.
    const double delta = p.seenFrame && rate > 0 ? double(jack_nframes_t(at - p.lastFrame)) / double(rate) : 0.0;
    p.seenFrame = true;
    p.lastFrame = at;
    p.gate.call(delta, bytes, size);
}

void JackMidiPorts::readInput(Port& p, jack_nframes_t frames, jack_nframes_t cycleStart, jack_nframes_t rate)
{
    void* buffer = jack_port_get_buffer(p.port, frames);
    if (!buffer)
        return;
    if (p.forgetHeld.exchange(false))
        p.holding = false;
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0 || !event.buffer)
            continue;
        const uint8_t* bytes = event.buffer;
        const std::size_t size = event.size;
        const jack_nframes_t at = cycleStart + event.time;
        const uint8_t first = bytes[0];
        if (first >= 0xF8) {
            deliver(p, bytes, size, at, rate);  // real time: may come in the middle of a SysEx
            continue;
        }
        if (p.holding) {
            if (first < 0x80 || first == 0xF7) {
                if (p.held.size() + size > MaxHeldInput) {
                    // Too long to be anything the program reads: handed over as it stands, the rest as stray data.
                    deliver(p, p.held.data(), p.held.size(), at, rate);
                    p.holding = false;
                    deliver(p, bytes, size, at, rate);
                    continue;
                }
                p.held.insert(p.held.end(), bytes, bytes + size);
                if (bytes[size - 1] == 0xF7) {
                    p.holding = false;
                    deliver(p, p.held.data(), p.held.size(), at, rate);
                }
                continue;
            }
            // Another message begins: the open SysEx never ends.
            p.holding = false;
            deliver(p, p.held.data(), p.held.size(), at, rate);
        }
        if (first == 0xF0 && bytes[size - 1] != 0xF7 && size < MaxHeldInput) {
            p.held.assign(bytes, bytes + size);
            p.holding = true;
            continue;
        }
        deliver(p, bytes, size, at, rate);
    }
}

void JackMidiPorts::writeOutput(Port& p, jack_nframes_t frames)
{
    void* buffer = jack_port_get_buffer(p.port, frames);
    if (!buffer)
        return;
    jack_midi_clear_buffer(buffer);
    uint64_t taken = p.taken.load();
    const uint64_t discard = p.discardUpTo.load();
    bool wrote = false;
    for (;;) {
        const std::size_t available = jack_ringbuffer_read_space(p.ring);
        if (available < LengthBytes)
            break;
        uint32_t length = 0;
        jack_ringbuffer_peek(p.ring, reinterpret_cast<char*>(&length), LengthBytes);
        const std::size_t whole = LengthBytes + length;
        if (length > MaxEventBytes || available < whole)
            break;  // an event whose bytes are still being written
        if (taken < discard) {
            jack_ringbuffer_read_advance(p.ring, whole);
            taken += whole;
            continue;
        }
        jack_ringbuffer_peek(p.ring, p.event.data(), whole);
        if (jack_midi_event_write(buffer, 0, reinterpret_cast<const jack_midi_data_t*>(p.event.data() + LengthBytes),
                                  length)
            != 0) {
            if (wrote)
                break;  // the port's buffer is full for this cycle: the rest goes in the next
            // Not even an empty buffer takes it: it can never leave.
            p.dropped.fetch_add(1);
        } else {
            wrote = true;
        }
        jack_ringbuffer_read_advance(p.ring, whole);
        taken += whole;
    }
    p.taken.store(taken);
}
