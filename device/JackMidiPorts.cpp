#include "device/JackMidiPorts.h"

#include "device/JackEventReader.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <jack/midiport.h>

#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// One received event in an input ring, in front of its bytes.
struct InputHeader {
    uint32_t frame;  // when it arrived, in the server's frames
    uint32_t size;   // its bytes that follow
    uint32_t epoch;  // the connection it came through
    uint32_t flags;  // AfterLoss: events were dropped before it
};
static_assert(sizeof(InputHeader) == JackMidiPorts::InputHeaderBytes, "the ring's header size");
constexpr uint32_t AfterLoss = 1;
} // namespace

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

    // Input: the ring the process thread copies events into, the connection they belong to (bumped at each
    // connect: what an earlier one left is skipped), and the events that did not fit.
    jack_ringbuffer_t* inRing = nullptr;
    std::atomic<uint32_t> epoch{0};
    std::atomic<int> lostEvents{0};
    bool lossPending = false;  // process thread only: the next event follows a loss
    // The GUI thread's side: the callback, the reading of events as messages, and the time of the last one.
    MidiInputGate gate;
    JackEventReader reader{"JACK input:"};
    std::vector<uint8_t> event_in;
    bool seenFrame = false;
    jack_nframes_t lastFrame = 0;

    // The port's connections as JACK's notification thread reports them made and cut, and the peer of the
    // connection that connect() asked for until its report is in: till then the count may lag the graph.
    std::atomic<int> links{0};
    std::atomic<jack_port_t*> awaitedPeer{nullptr};
};

JackMidiPorts::JackMidiPorts(jack_client_t* client) : jackClient(client)
{
    wakeDescriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeDescriptor < 0)
        qDebug() << "MIDI: no eventfd for the JACK input (" << std::strerror(errno) << "); it is read on a timer";
}

JackMidiPorts::~JackMidiPorts()
{
    // The client is closed (or never ran) by now: no process cycle reads the rings.
    for (auto& p : ports) {
        if (p && p->ring)
            jack_ringbuffer_free(p->ring);
        if (p && p->inRing)
            jack_ringbuffer_free(p->inRing);
    }
    if (wakeDescriptor >= 0)
        ::close(wakeDescriptor);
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
        p->inRing = jack_ringbuffer_create(InputRingSize);
        if (!p->inRing) {
            if (error) *error = QStringLiteral("no memory for the JACK input's buffer");
            return -1;
        }
        // Written through once now, so that the process thread never meets a page the kernel has still to find.
        const std::vector<char> zeros(InputRingSize);
        jack_ringbuffer_write(p->inRing, zeros.data(), jack_ringbuffer_write_space(p->inRing));
        jack_ringbuffer_reset(p->inRing);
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
        if (p->inRing)
            jack_ringbuffer_free(p->inRing);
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

bool JackMidiPorts::connect(int id, const QString& peer, int timeoutMs, QString* error)
{
    Port* p = at(id);
    if (!p) {
        if (error) *error = QStringLiteral("no such JACK port");
        return false;
    }
    cutConnections(*p);
    if (p->input) {
        // What the last connection left in the ring, and a SysEx it left open, are not this one's.
        p->epoch.fetch_add(1);
        p->reader.reset();
        p->seenFrame = false;
    }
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

void JackMidiPorts::disconnect(int id, int drainMs, const std::atomic<bool>* serverGone)
{
    Port* p = at(id);
    if (!p)
        return;
    if (!p->input && p->taken.load() < p->written && hasConnections(*p)) {
        // What was sent before the close leaves first, however slowly the server runs its cycles, as long
        // as the peer is connected and the server has not gone. A port whose peer has gone (a device that
        // vanished) has nobody to send to: no wait then, while the server may be holding its cycles for the
        // client that died.
        QElapsedTimer clock;
        clock.start();
        qint64 askedAt = 0;
        while (p->taken.load() < p->written && clock.elapsed() < drainMs) {
            if (serverGone && serverGone->load())
                break;
            // The counted connections cost nothing to read; the server's graph is asked at most every 10 ms.
            if (clock.elapsed() - askedAt >= 10) {
                askedAt = clock.elapsed();
                if (!hasConnections(*p))
                    break;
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
    {
        std::lock_guard<std::mutex> hold(self->heldReportsLock);
        if (self->reportsHeld) {
            self->heldReports.push_back({a, b, connected != 0});
            return;
        }
    }
    self->countConnection(a, b, connected != 0);
}

void JackMidiPorts::holdConnectionReports(bool hold)
{
    std::vector<Report> reports;
    {
        std::lock_guard<std::mutex> lock(heldReportsLock);
        reportsHeld = hold;
        if (!hold)
            reports.swap(heldReports);
    }
    for (const Report& r : reports)
        countConnection(r.a, r.b, r.connected);
}

void JackMidiPorts::countConnection(jack_port_id_t a, jack_port_id_t b, bool connected)
{
    jack_port_t* first = jack_port_by_id(jackClient, a);
    jack_port_t* second = jack_port_by_id(jackClient, b);
    const int count = published.load();
    for (int i = 0; i < count; ++i) {
        Port& p = *ports[std::size_t(i)];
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
    if (Port* p = at(id)) {
        if (p->input)
            drainPort(*p);  // what arrived before the cancel is handed over, as it was received
        p->gate.cancel();
    }
}

void JackMidiPorts::drainInput()
{
    if (wakeDescriptor >= 0) {
        uint64_t count = 0;
        const ssize_t ignored = ::read(wakeDescriptor, &count, sizeof count);
        (void)ignored;
    }
    // Cleared before the rings are read: an event that arrives meanwhile wakes the GUI thread again.
    wakePending.store(false);
    const int count = published.load();
    for (int i = 0; i < count; ++i) {
        Port& p = *ports[std::size_t(i)];
        if (p.input)
            drainPort(p);
    }
}

void JackMidiPorts::drainPort(Port& p)
{
    if (const int lost = p.lostEvents.exchange(0))
        qDebug().noquote() << "MIDI: JACK input" << p.role << "- its buffer was full;" << lost
                           << "event(s) were dropped";
    const uint32_t rate = sampleRate.load();
    const uint32_t epoch = p.epoch.load();
    for (;;) {
        InputHeader header;
        const std::size_t available = jack_ringbuffer_read_space(p.inRing);
        if (available < sizeof header)
            break;
        jack_ringbuffer_peek(p.inRing, reinterpret_cast<char*>(&header), sizeof header);
        if (available < sizeof header + header.size)
            break;  // its bytes are still being written
        jack_ringbuffer_read_advance(p.inRing, sizeof header);
        p.event_in.resize(header.size);
        jack_ringbuffer_read(p.inRing, reinterpret_cast<char*>(p.event_in.data()), header.size);
        if (header.epoch != epoch)
            continue;  // a closed connection's
        if (header.flags & AfterLoss)
            p.reader.gap();
        p.reader.read(p.event_in.data(), p.event_in.size(), [&](const uint8_t* bytes, std::size_t size) {
            // Seconds since the previous message, as the seam's callbacks count time.
            const double delta =
                p.seenFrame && rate > 0 ? double(jack_nframes_t(header.frame - p.lastFrame)) / double(rate) : 0.0;
            p.seenFrame = true;
            p.lastFrame = header.frame;
            p.gate.call(delta, bytes, size);
        });
    }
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
    self->sampleRate.store(jack_get_sample_rate(self->jackClient), std::memory_order_relaxed);
    const int count = self->published.load();
    bool received = false;
    for (int i = 0; i < count; ++i) {
        Port& p = *self->ports[std::size_t(i)];
        if (p.input)
            received = readInput(p, frames, cycleStart) || received;
        else
            writeOutput(p, frames);
    }
    // One wake-up until the GUI thread has drained: never more than one a cycle, and none while it is due.
    if (received && self->wakeDescriptor >= 0 && !self->wakePending.exchange(true)) {
        const uint64_t one = 1;
        const ssize_t ignored = ::write(self->wakeDescriptor, &one, sizeof one);
        (void)ignored;
    }
    self->cycleCount.fetch_add(1);
    return 0;
}

bool JackMidiPorts::readInput(Port& p, jack_nframes_t frames, jack_nframes_t cycleStart)
{
    void* buffer = jack_port_get_buffer(p.port, frames);
    if (!buffer)
        return false;
    const uint32_t epoch = p.epoch.load();
    const uint32_t count = jack_midi_get_event_count(buffer);
    bool copied = false;
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0 || !event.buffer)
            continue;
        if (jack_ringbuffer_write_space(p.inRing) < sizeof(InputHeader) + event.size) {
            p.lostEvents.fetch_add(1, std::memory_order_relaxed);
            p.lossPending = true;
            continue;
        }
        const InputHeader header{cycleStart + event.time, uint32_t(event.size), epoch, p.lossPending ? AfterLoss : 0};
        p.lossPending = false;
        // The header goes in first; the GUI thread takes an event only once its bytes are there too.
        jack_ringbuffer_write(p.inRing, reinterpret_cast<const char*>(&header), sizeof header);
        jack_ringbuffer_write(p.inRing, reinterpret_cast<const char*>(event.buffer), event.size);
        copied = true;
    }
    return copied;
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
