// The JACK server-loss cleanup of RtMidiBackend and the /proc and socket readings it rests on.
#include "device/JackServerLoss.h"
#include "device/RtMidiBackend.h"
#include "device/JackMidiPorts.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <jack/jack.h>

#include <chrono>
#include <thread>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Polls in a row that must find every thread of the lost server's clients ended or parked.
constexpr int kParkedPolls = 2;
// A cleanup still waiting for the threads after this long is logged (once).
constexpr int kCleanupSlowMs = 10000;
} // namespace

void RtMidiBackend::beginJackCleanup()
{
    qDebug() << "MIDI: the JACK server has gone; the editor's client is closed once its threads have stopped";
    current = Api::None;
    cleanup = Cleanup::WaitingForThreads;
    parkedPolls = 0;
    stuckLogged = false;
    cleanupClock.start();
    lastChoice.start();  // the next look for a server counts from the loss
}

void RtMidiBackend::advanceJackCleanup()
{
    if (cleanup == Cleanup::WaitingForThreads) {
        if (!jackThreadsParked()) {
            parkedPolls = 0;
            if (!stuckLogged && cleanupClock.elapsed() >= kCleanupSlowMs) {
                stuckLogged = true;
                qDebug() << "MIDI: threads of the lost JACK server's clients are still busy after"
                         << cleanupClock.elapsed() << "ms; no JACK server is looked for until they stop";
            }
            return;
        }
        if (++parkedPolls < kParkedPolls)
            return;
        // The client closes on a thread of its own, and nothing else calls libjack until it is done (the GUI
        // thread makes no JACK call while cleanup is pending). Its ports' buffers go after the close, or
        // with the last connection handle made on them, whichever comes later.
        unwatchJackInput();
        jack_client_t* own = jackClient;
        jackClient = nullptr;
        std::shared_ptr<JackMidiPorts> ports = std::move(jackPorts);
        closed = std::make_shared<std::atomic<bool>>(false);
        qDebug() << "MIDI: closing the lost JACK server's client," << cleanupClock.elapsed() << "ms after the loss was seen";
        std::thread([own, ports = std::move(ports), done = closed]() mutable {
            if (own)
                jack_client_close(own);
            ports.reset();
            done->store(true);
        }).detach();
        cleanup = Cleanup::Closing;
        return;
    }
    if (cleanup == Cleanup::Closing && closed && closed->load()) {
        closed.reset();
        jackThreadsParked();  // forgets the threads that have ended
        cleanup = Cleanup::Idle;
        qDebug() << "MIDI: the lost JACK server's client is closed," << cleanupClock.elapsed()
                 << "ms after the loss was seen";
    }
}

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

// A thread that no longer exists has the state 0.
ThreadState readThreadState(int tid, QByteArray* name)
{
    const QString dir = QStringLiteral("/proc/self/task/%1/").arg(tid);
    ThreadState thread;
    const QByteArray stat = readSmallFile(dir + QLatin1String("stat"));
    const int close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size()) {
        thread.state = '\0';
        return thread;
    }
    thread.state = stat.at(close + 2);
    thread.wchan = QString::fromLatin1(readSmallFile(dir + QLatin1String("wchan")));
    if (name)
        *name = readSmallFile(dir + QLatin1String("comm"));
    return thread;
}

} // namespace

bool jackThreadParked(const ThreadState& thread)
{
    if (thread.state != 'S')
        return false;
    if (thread.wchan.isEmpty() || thread.wchan == QLatin1String("0"))
        return true;
    return thread.wchan.contains(QLatin1String("futex"));
}

std::set<int> RtMidiBackend::threadsNow() const
{
    std::set<int> ids;
    const QStringList entries = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const int id = entry.toInt(&ok);
        if (ok)
            ids.insert(id);
    }
    return ids;
}

void RtMidiBackend::noteJackThreads(const std::set<int>& before)
{
    // libjack's threads are started by the calling thread and keep its name; threads that other parts of
    // the program start meanwhile are named by Qt, and are not taken for libjack's.
    const QByteArray ownName = readSmallFile(QStringLiteral("/proc/thread-self/comm"));
    for (int id : threadsNow()) {
        if (before.count(id) || jackThreads.count(id))
            continue;
        QByteArray name;
        if (readThreadState(id, &name).state != '\0' && name == ownName)
            jackThreads[id] = name;
    }
}

bool RtMidiBackend::jackThreadsParked()
{
    bool parked = true;
    for (auto it = jackThreads.begin(); it != jackThreads.end();) {
        QByteArray name;
        const ThreadState thread = readThreadState(it->first, &name);
        // Ended, or its id now names another thread.
        if (thread.state == '\0' || name != it->second) {
            it = jackThreads.erase(it);
            continue;
        }
        if (!jackThreadParked(thread))
            parked = false;
        ++it;
    }
    return parked;
}

JackServerProbe probeJackServerSocket(const QString& socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return JackServerProbe::Absent;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(path.size()) >= sizeof(address.sun_path))
        return JackServerProbe::Listening;  // cannot be tried here: libjack will tell
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return JackServerProbe::Listening;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int error = errno;
    ::close(fd);
    if (result == 0)
        return JackServerProbe::Listening;
    return error == ECONNREFUSED || error == ENOENT ? JackServerProbe::Stale : JackServerProbe::Listening;
}

QString jackServerName()
{
    const QString server = qEnvironmentVariable("JACK_DEFAULT_SERVER");
    return server.isEmpty() ? QStringLiteral("default") : server;
}

QString jackServerSocketPath()
{
    // JACK 2 on Linux: the server's request socket in /dev/shm, named by server and user.
    return QStringLiteral("/dev/shm/jack_%1_%2_0").arg(jackServerName()).arg(::getuid());
}
