#include "device/RtMidiBackend.h"

#include "common/Timing.h"
#include "device/AlsaMidiClients.h"
#include "device/JackMidiPorts.h"
#include "device/JackPortHandles.h"
#include "device/PortNames.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// How often a missing MIDI system is looked for again; after a lost JACK server, counted from the loss.
constexpr int kChooseAgainMs = 3000;
// Where no eventfd can be had, how often the GUI thread reads the JACK inputs.
constexpr int kJackInputPollMs = 2;
// A client that runs no cycle this long is reported.
constexpr int kJackStallMs = 2000;
// How often the editor's client is made at most when it keeps a gone client's wake-up file.
constexpr int kJackOpenAttempts = 3;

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
                unwatchJackInput();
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
        watchJackInput();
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

void RtMidiBackend::watchJackInput()
{
    if (jackInputWatch || !jackPorts || !QAbstractEventDispatcher::instance())
        return;
    std::weak_ptr<JackMidiPorts> weak = jackPorts;
    const auto drain = [weak] {
        if (const std::shared_ptr<JackMidiPorts> ports = weak.lock())
            ports->drainInput();
    };
    if (jackPorts->wakeFd() >= 0) {
        auto* notifier = new QSocketNotifier(jackPorts->wakeFd(), QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, drain);
        jackInputWatch.reset(notifier);
    } else {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, timer, drain);
        timer->start(kJackInputPollMs);
        jackInputWatch.reset(timer);
    }
}

void RtMidiBackend::unwatchJackInput()
{
    jackInputWatch.reset();
}

// Making a client never looks for a MIDI system: clients are made inside opens and closes (a closing
// link makes fresh clients for the next open), where a new choice must not run. pollSystem() does that.
std::unique_ptr<MidiInClient> RtMidiBackend::createInput(const QString& clientName, unsigned queueLimit)
{
    if (current == Api::Jack)
        return createJackInput(this, clientName);
    return createAlsaInput(current, clientName, queueLimit);
}

std::unique_ptr<MidiOutClient> RtMidiBackend::createOutput(const QString& clientName)
{
    if (current == Api::Jack)
        return createJackOutput(this, clientName);
    return createAlsaOutput(current, clientName);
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
