/*
 * Records the syncs, renames and links on paths below one folder, in call order. It does this by
 * defining fsync, fdatasync, rename, renameat, renameat2 and linkat in the program, each of which
 * calls the C library's version found through dlsym. One locked State holds the folder, the events
 * and the errno used to fail folder syncs, and an atomic flag lets calls skip State while nothing
 * records. start() arms the recording, stop() disarms it and hands back the events, and the search
 * helpers read that list.
 */
#include "SyncRecorder.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

struct State {
    std::mutex lock;
    std::string folder;  // with a trailing slash
    QList<syncrecord::Event> events;
    // The errno given to failing folder syncs; 0 lets them through.
    int failError = 0;
};
std::atomic<bool> recording{false};

State& state()
{
    static State s;
    return s;
}

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::string pathOfFd(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    // Empty when the descriptor's link cannot be read.
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// The absolute path of `path` taken relative to the folder `dirfd` (AT_FDCWD: the working folder).
std::string absolute(int dirfd, const char* path)
{
    if (!path)
        return {};
    if (path[0] == '/')
        return path;
    std::string base;
    if (dirfd == AT_FDCWD) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            base = cwd;
    } else {
        base = pathOfFd(dirfd);
    }
    // The path is joined, not normalized: a dirfd on /tmp/x with "f.tmp" gives /tmp/x/f.tmp, and a
    // failed getcwd leaves just /f.tmp.
    return base + "/" + path;
}

bool below(const std::string& path, const std::string& folder)
{
    // The folder itself counts as below it.
    return path.rfind(folder, 0) == 0 || path + "/" == folder;
}

void note(syncrecord::Event::Kind kind, const std::string& path, bool folder = false)
{
    // Checked before the lock, so calls made while nothing records cost no locking.
    if (!recording.load(std::memory_order_acquire))
        return;
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.folder.empty() && below(path, s.folder))
        s.events.append({kind, QFile::decodeName(path.c_str()), folder});
}

// A sync: noted, and for a folder failed when the recording asks for that.
int sync(int fd, int (*call)(int))
{
    if (recording.load(std::memory_order_acquire)) {
        struct stat st {};
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        const std::string path = pathOfFd(fd);
        note(syncrecord::Event::Sync, path, folder);
        State& s = state();
        std::unique_lock<std::mutex> hold(s.lock);
        // The lock is taken again after note() released it. A failing sync returns -1 without
        // calling the real sync, so nothing reaches the disk.
        if (folder && s.failError != 0 && below(path, s.folder)) {
            errno = s.failError;
            return -1;
        }
    }
    return call(fd);
}

} // namespace

extern "C" {

int fsync(int fd)
{
    static const auto call = real<int (*)(int)>("fsync");
    return sync(fd, call);
}

int fdatasync(int fd)
{
    static const auto call = real<int (*)(int)>("fdatasync");
    return sync(fd, call);
}

int rename(const char* from, const char* to)
{
    static const auto call = real<int (*)(const char*, const char*)>("rename");
    const int result = call(from, to);
    // Only a successful rename is noted, under its new name; the old name is not recorded.
    if (result == 0)
        note(syncrecord::Event::Rename, absolute(AT_FDCWD, to));
    return result;
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    static const auto call = real<int (*)(int, const char*, int, const char*)>("renameat");
    const int result = call(fromDir, from, toDir, to);
    if (result == 0)
        note(syncrecord::Event::Rename, absolute(toDir, to));
    return result;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    static const auto call = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    const int result = call(fromDir, from, toDir, to, flags);
    if (result == 0)
        note(syncrecord::Event::Rename, absolute(toDir, to));
    return result;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    static const auto call = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    const int result = call(fromDir, from, toDir, to, flags);
    if (result == 0)
        note(syncrecord::Event::Link, absolute(toDir, to));
    return result;
}

} // extern "C"

namespace syncrecord {

void start(const QString& folder)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.folder = QFile::encodeName(folder).toStdString() + "/";
    s.events.clear();
    s.failError = 0;
    // Set last, once the folder and the list are in place, so a call that sees the flag finds a
    // complete recording.
    recording.store(true, std::memory_order_release);
}

QList<Event> stop()
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    recording.store(false, std::memory_order_release);
    s.folder.clear();
    s.failError = 0;
    // Hands back the events and leaves an empty list for the next recording.
    return std::exchange(s.events, {});
}

void failFolderSyncs(int error)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // Takes effect only while a recording runs, since sync() tests the flag first; start() and
    // stop() both reset it to 0.
    s.failError = error;
}

QString describe(const QList<Event>& events)
{
    QStringList lines;
    for (const Event& e : events) {
        const char* kind = e.kind == Event::Sync ? (e.folder ? "sync folder" : "sync file")
                           : e.kind == Event::Rename ? "rename to"
                                                     : "link to";
        lines << QStringLiteral("%1 %2").arg(QLatin1String(kind), e.path);
    }
    // "(no events)" keeps an empty recording visible in a failure message.
    return lines.isEmpty() ? QStringLiteral("(no events)") : lines.join(QLatin1Char('\n'));
}

int folderSyncAfter(const QList<Event>& events, const QString& folder, int after)
{
    // cleanPath drops a trailing slash, so "/tmp/x/" matches the "/tmp/x" that the fd link gives;
    // an `after` of -1 starts the search at index 0.
    const QString wanted = QDir::cleanPath(folder);
    for (int i = after + 1; i < events.size(); ++i)
        if (events.at(i).kind == Event::Sync && events.at(i).folder && events.at(i).path == wanted)
            return i;
    return -1;
}

int lastPlacing(const QList<Event>& events, const QString& path)
{
    const QString wanted = QDir::cleanPath(path);
    // Scans from the end, so among several placings of one path the latest wins; syncs never
    // match.
    for (int i = int(events.size()) - 1; i >= 0; --i)
        if (events.at(i).kind != Event::Sync && events.at(i).path == wanted)
            return i;
    return -1;
}

} // namespace syncrecord
