#include "AsOtherUser.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
}

AsOtherUser::AsOtherUser()
{
    needed = geteuid() == 0;
    if (!needed)
        return;
    if (setegid(kNobody) != 0 || seteuid(kNobody) != 0) {
        why = QString::fromLocal8Bit(strerror(errno));
        setegid(0);
        return;
    }
    switched = true;
}

AsOtherUser::~AsOtherUser()
{
    if (switched) {
        // The real and saved ids are still root's: the switch back cannot fail.
        if (seteuid(0) != 0 || setegid(0) != 0)
            qFatal("could not become root again");
    }
}

void AsOtherUser::openTree(const QString& dir)
{
    // Only a tree a test made for itself: never the shared temporary folder, a home or the root, whose
    // other contents (and the sticky bit of /tmp) belong to everyone else on the machine.
    const QString tree = QDir(dir).canonicalPath();
    const QStringList shared{QDir::rootPath(), QDir(QDir::tempPath()).canonicalPath(), QStringLiteral("/tmp"),
                             QDir(QDir::homePath()).canonicalPath()};
    if (tree.isEmpty() || shared.contains(tree)) {
        qWarning().noquote() << "AsOtherUser::openTree: refusing to open" << dir << "for every user";
        return;
    }
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                     QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    const auto exec = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(dir, all | exec);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile::setPermissions(path, QFileInfo(path).isDir() ? all | exec : all);
    }
}
