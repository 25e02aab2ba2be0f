/*
 * Simulates a full disk below one folder in one of two ways. The first mounts a tmpfs in a private
 * mount namespace and fills it with a filler file. The second is this program's own write(), which
 * rations the bytes written to descriptors below the folder. The tmpfs form needs
 * enterPrivateMountNamespace() to run first; its outcome is kept in one shared string that every
 * disk of that form checks. The seam form keeps its folder and remaining room in one locked
 * SeamState; fill() switches it on, release() switches it off, and write() consults it on every
 * call.
 */
#include "FullDisk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString& namespaceFailure()
{
    // Starts out holding a failure, so until enterPrivateMountNamespace() succeeds every
    // Filesystem disk reports this reason.
    static QString text = QStringLiteral("the test program did not enter a private mount namespace");
    return text;
}

bool writeProcFile(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

QString systemError(const char* what)
{
    // Reads errno, so it must be called straight after the failing system call, before anything
    // else can change errno.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// ---- the seam -----------------------------------------------------------------------------------------

struct SeamState {
    std::mutex lock;
    std::string folder;  // with a trailing slash; empty while no disk is full
    // Bytes still allowed below folder; write() lowers it by what each real write stores.
    long long room = 0;
};
// Read by write() before it takes the lock, so writes made while no seam is armed never touch the
// mutex.
std::atomic<bool> seamArmed{false};

SeamState& seam()
{
    static SeamState state;
    return state;
}

bool isBelow(int fd, const std::string& folder)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    // A prefix test on the descriptor's resolved path. The trailing slash keeps /a/bc from
    // counting as below /a/b/, and a pipe or socket, whose link text is not a path, never matches.
    return std::string(target, size_t(n)).rfind(folder, 0) == 0;
}

using WriteFunction = ssize_t (*)(int, const void*, size_t);

WriteFunction realWrite()
{
    // RTLD_NEXT finds the next write after this program's own, which is the C library's; it is
    // looked up once and kept.
    static const WriteFunction real = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
    return real;
}

} // namespace

// Stands in front of the C library's write() for the whole test program; passes everything through while
// no seam disk is full.
extern "C" ssize_t write(int fd, const void* buffer, size_t count)
{
    // Descriptors 0 to 2 always go straight through.
    if (seamArmed.load(std::memory_order_acquire) && fd > 2) {
        SeamState& s = seam();
        std::unique_lock<std::mutex> hold(s.lock);
        if (!s.folder.empty() && isBelow(fd, s.folder)) {
            if (count > 0 && s.room <= 0) {
                errno = ENOSPC;
                return -1;
            }
            // Example: with room 100, a 4096-byte write stores at most 100 bytes and leaves room
            // 0, so the next nonempty write fails with ENOSPC; a zero-byte write still reaches the
            // real call.
            const size_t allowed = std::min<size_t>(count, size_t(s.room));
            const ssize_t written = realWrite()(fd, buffer, allowed);
            if (written > 0)
                s.room -= written;
            return written;
        }
    }
    return realWrite()(fd, buffer, count);
}

bool enterPrivateMountNamespace()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root enters a mount namespace alone; anyone else (and root without the right to) with a user
    // namespace of its own, in which it may mount a tmpfs.
    if (uid != 0 || ::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            namespaceFailure() = systemError("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
            return false;
        }
        // The kernel lets an unprivileged process write gid_map only after setgroups is denied;
        // the result of this write is not checked.
        writeProcFile("/proc/self/setgroups", "deny");
        // Maps root inside the new namespace to the caller alone; for example, uid 1000 gives "0
        // 1000 1".
        if (!writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
            namespaceFailure() = systemError("mapping the user into its own namespace");
            return false;
        }
    }
    // Mounts made here must not reach the machine's own namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        namespaceFailure() = systemError("making the mounts private");
        return false;
    }
    namespaceFailure().clear();
    return true;
}

QString FullDisk::realDiskUnavailable()
{
    return namespaceFailure();
}

FullDisk::FullDisk(Kind kind, const QString& folder, qint64 size)
    : diskKind(kind), path(folder.isEmpty() ? QString() : QDir(folder).absolutePath())
{
    // No folder: nothing is mounted (QDir would make the working folder of it).
    if (path.isEmpty()) {
        why = QStringLiteral("no folder for the disk");
        return;
    }
    // A seam needs neither a mount nor a namespace, so it works wherever the folder exists.
    if (kind == Seam)
        return;
    if (!namespaceFailure().isEmpty()) {
        why = namespaceFailure();
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        why = systemError("mounting a tmpfs");
        return;
    }
    mounted = true;
}

FullDisk::~FullDisk()
{
    release();
    // MNT_DETACH unmounts lazily, so the tmpfs goes even while a file in it is still open.
    if (mounted)
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
}

bool FullDisk::fill(qint64 room)
{
    if (!ok())
        return false;
    if (diskKind == Seam) {
        SeamState& s = seam();
        std::lock_guard<std::mutex> hold(s.lock);
        s.folder = QFile::encodeName(path).toStdString() + "/";
        s.room = room;
        seamArmed.store(true, std::memory_order_release);
        return true;
    }
    // Write the filler until the filesystem refuses, then give back the room asked for.
    const QByteArray filler = QFile::encodeName(path + "/.filler");
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = systemError("creating the filler");
        return false;
    }
    static const char block[4096] = {};
    off_t total = 0;
    for (;;) {
        // These writes go through this file's write(). The loop ends on any error other than
        // EINTR, or on a zero-byte write, and only ENOSPC counts as full.
        const ssize_t n = ::write(fd, block, sizeof block);
        if (n > 0) {
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    const bool full = errno == ENOSPC;
    if (full && room > 0)
        ::ftruncate(fd, std::max<off_t>(0, total - off_t(room)));
    ::close(fd);
    if (!full)
        why = systemError("filling the disk");
    return full;
}

void FullDisk::release()
{
    if (diskKind == Seam) {
        SeamState& s = seam();
        std::lock_guard<std::mutex> hold(s.lock);
        seamArmed.store(false, std::memory_order_release);
        s.folder.clear();
        return;
    }
    if (mounted)
        QFile::remove(path + "/.filler");
}

QString FullDiskFolders::fresh()
{
    if (!root.isValid())
        return QString();
    // Names the folders 1, 2, 3 and so on, in the order they are asked for, so no two cases share
    // a folder.
    const QString folder = root.filePath(QString::number(++made));
    return QDir().mkpath(folder) ? folder : QString();
}
