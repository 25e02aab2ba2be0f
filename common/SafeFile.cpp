#include "common/SafeFile.h"

#include <QDateTime>
#include <QDebug>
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

QString keepCopyAside(const QString& path)
{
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
