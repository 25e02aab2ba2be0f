#include "common/SafeFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size())
        return fail(file.errorString());
    if (!file.commit())
        return fail(file.errorString());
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
    qWarning().noquote() << "kept a copy of the unreadable file" << path << "as" << copy;
    return copy;
}
