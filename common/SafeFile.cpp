#include "common/SafeFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The reason a file operation failed, in words; never empty.
QString reasonOf(const QFileDevice& file, const QString& fallback)
{
    const QString text = file.errorString();
    if (file.error() == QFileDevice::NoError || text.isEmpty())
        return fallback;
    return text;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// fsync(2) of a file, or with O_DIRECTORY of a folder; false with the system's reason when that fails.
bool syncPath(const QString& path, int openFlags, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | openFlags);
    if (fd < 0) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    const int code = errno;
    ::close(fd);
    if (result != 0 && error)
        *error = systemError(code);
    return result == 0;
}

// Syncs the file's bytes to the disk; false with the system's reason when that fails.
bool syncFile(const QString& path, QString* error)
{
    return syncPath(path, 0, error);
}

} // namespace

bool syncFolder(const QString& folder, QString* error)
{
    return syncPath(folder, O_DIRECTORY, error);
}

void syncFolderAfterChange(const QString& folder, const QString& what)
{
    QString why;
    if (!syncFolder(folder, &why))
        qWarning().noquote() << "the folder" << folder << "could not be synced after" << what << "-" << why
                             << "(the change is made; a power cut now could undo it)";
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << "write failed:" << path << "-" << why;
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(reasonOf(file, QStringLiteral("the file could not be created")));
    const int fd = file.handle();
    if (fd < 0)
        return fail(QStringLiteral("the new file has no handle"));
    // QSaveFile keeps up to 16 KiB in its buffer, and its commit() renames the new file over the old one even
    // when pushing that buffer out failed (a full disk): the old file would be replaced by an empty or partial
    // one, and a short write loses the system's reason. So the bytes go to the new file here, each write
    // checked, then they are synced and the file's size confirmed; only then may the commit rename it.
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(systemError(errno));
        if (n == 0)
            return fail(QStringLiteral("only %1 of %2 bytes could be written").arg(bytes.size() - left).arg(bytes.size()));
        data += n;
        left -= n;
    }
#ifdef Q_OS_LINUX
    if (::fdatasync(fd) != 0)
#else
    if (::fsync(fd) != 0)
#endif
        return fail(systemError(errno));
    struct stat written {};
    if (::fstat(fd, &written) != 0)
        return fail(systemError(errno));
    if (qint64(written.st_size) != qint64(bytes.size()))
        return fail(QStringLiteral("only %1 of %2 bytes reached the disk").arg(written.st_size).arg(bytes.size()));
    if (!file.commit())
        return fail(reasonOf(file, QStringLiteral("the new file could not replace the old one")));
    // The rename is an entry of the folder: until the folder is synced a power cut can undo it.
    syncFolderAfterChange(QFileInfo(path).absolutePath(), path);
    return true;
}

namespace {
// A copy kept earlier that holds exactly these bytes, or the empty text. A file that is read again at
// every start while it stays as it is then gets one copy, not one per start.
QString earlierCopyOf(const QString& path, const QString& prefix)
{
    const QFileInfo info(path);
    QFile original(path);
    const QFileInfoList earlier =
        info.dir().entryInfoList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
    QByteArray bytes;
    bool read = false;
    for (const QFileInfo& copy : earlier) {
        if (copy.size() != info.size())
            continue;
        if (!read) {
            if (!original.open(QIODevice::ReadOnly))
                return {};
            bytes = original.readAll();
            read = true;
        }
        QFile candidate(copy.filePath());
        if (candidate.open(QIODevice::ReadOnly) && candidate.readAll() == bytes)
            return copy.filePath();
    }
    return {};
}
} // namespace

QString keepCopyAside(const QString& path)
{
    const QString earlier = earlierCopyOf(path, QFileInfo(path).fileName() + ".unreadable-");
    if (!earlier.isEmpty()) {
        qWarning().noquote() << "a copy of" << path << "with the same content is already kept as" << earlier;
        return earlier;
    }
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
    QString copy = path + ".unreadable-" + stamp;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = path + ".unreadable-" + stamp + "-" + QString::number(n);
    if (!QFile::copy(path, copy)) {
        qWarning().noquote() << "could not keep a copy of" << path;
        return {};
    }
    // The copy is what is left of the file once the next write has replaced it: its bytes must be on the
    // disk before that write, or a power cut could keep the write and lose the copy.
    QString why;
    if (!syncFile(copy, &why)) {
        qWarning().noquote() << "could not keep a copy of" << path << "- the copy" << copy << "could not be synced:"
                             << why;
        QFile::remove(copy);
        return {};
    }
    syncFolderAfterChange(QFileInfo(copy).absolutePath(), copy);
    qWarning().noquote() << "kept a copy of the unreadable file" << path << "as" << copy;
    return copy;
}
