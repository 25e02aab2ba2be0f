#include "AsOtherUser.h"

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
