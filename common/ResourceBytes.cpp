/*
 * Reads a file or Qt resource: an uncompressed resource comes as a view of its stored bytes,
 * anything else through QFile.
 */
#include "common/ResourceBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QResource>

QByteArray resourceBytes(const QString& path, bool* ok)
{
    const QResource resource(path);
    // isFile() rules out a resource folder, and a compressed resource's data() holds compressed
    // bytes, so both take the QFile path.
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
        && QFileInfo(path).isFile()) {
        if (ok)
            *ok = true;
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
    }
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? file.readAll() : QByteArray();
}

QString resourceText(const QString& path, bool* ok)
{
    return QString::fromUtf8(resourceBytes(path, ok));
}
