// No class of this name: RtMidiBackend's members for its JACK client (making and activating it, its
// notifications, the port listing, the input's wake-up and the cycle watch) and the leftover check's
// reading of /proc/self/maps.
#include "device/JackEditorClient.h"
#include "device/JackMidiPorts.h"
#include "device/JackServerLoss.h"
#include "device/PortNames.h"
#include "device/RtMidiBackend.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <jack/jack.h>

#include <chrono>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {
// Where no eventfd can be had, how often the GUI thread reads the JACK inputs.
constexpr int kJackInputPollMs = 2;
// A client that runs no cycle this long is reported.
constexpr int kJackStallMs = 2000;
} // namespace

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

QStringList deletedJackWakeFiles(const QByteArray& maps, const QString& server, int uid)
{
    static const QByteArray deleted(" (deleted)");
    const QByteArray prefix = QFile::encodeName(uid < 0 ? QStringLiteral("jack_sem.%1_").arg(server)
                                                        : QStringLiteral("jack_sem.%1_%2_").arg(uid).arg(server));
    QStringList files;
    for (const QByteArray& line : maps.split('\n')) {
        // address, permissions, offset, device, inode, then the path (which may hold spaces).
        const int path = line.indexOf('/');
        if (path < 0 || !line.endsWith(deleted))
            continue;
        const QByteArray file = line.mid(path, line.size() - path - deleted.size());
        const int slash = file.lastIndexOf('/');
        if (!file.mid(slash + 1).startsWith(prefix))
            continue;
        const QString name = QFile::decodeName(file);
        if (!files.contains(name))
            files << name;
    }
    return files;
}

QStringList leftoverJackWakeFiles(int recheckMs)
{
    const QString server = jackServerName();
    // libjack leaves the user out of the names while JACK_PROMISCUOUS_SERVER is set, even empty.
    const int uid = qEnvironmentVariableIsSet("JACK_PROMISCUOUS_SERVER") ? -1 : int(::getuid());
    const QStringList first = deletedJackWakeFiles(ownMemoryMaps(), server, uid);
    if (first.isEmpty())
        return first;
    // A client that went just before the read may be in the middle of being unmapped by libjack's
    // notification thread: only what is still there a moment later was left behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(recheckMs));
    const QStringList again = deletedJackWakeFiles(ownMemoryMaps(), server, uid);
    QStringList lasting;
    for (const QString& file : first)
        if (again.contains(file))
            lasting << file;
    return lasting;
}

QByteArray ownMemoryMaps()
{
    // /proc files show no size: read until the end.
    QFile file(QStringLiteral("/proc/self/maps"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
