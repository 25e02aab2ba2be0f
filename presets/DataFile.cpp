/*
 * Handles the preset folder's JSON files from path to map. A path exists only for an absolute
 * folder. readFile checks existence, kind and size before opening, and reports each failure as its
 * own status with a readable reason. parseObject first tries jsonreader's direct reader, and only
 * when that declines does it fall back to QJsonDocument, which supplies the Blank, NotJson and
 * NotObject answers and the error offset.
 */
#include "presets/DataFile.h"

#include "common/Platform.h"
#include "presets/JsonObjectReader.h"
#include "presets/JsonObjectWriter.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#ifdef __GLIBC__
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace datafile {

QString pathInPresetFolder(const QString& presetDir, const QString& fileName)
{
    // A blank or relative folder gives the empty path, which readFile answers as Missing.
    if (presetDir.trimmed().isEmpty() || !QDir::isAbsolutePath(presetDir))
        return QString();
    // cleanPath removes doubled or trailing separators: "/p/presets/" and "a.json" give
    // "/p/presets/a.json".
    return QDir::cleanPath(presetDir + QLatin1Char('/') + fileName);
}

void readAhead(const QString& path)
{
#ifdef Q_OS_LINUX
    if (path.isEmpty())
        return;
    // O_NONBLOCK keeps the open from waiting on a FIFO. The hint is given only for a regular file
    // within the size limit, and a length of 0 covers the whole file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxDataFileBytes)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

ReadResult readFile(const QString& path, qint64 maxBytes)
{
    ReadResult r;
    if (path.isEmpty()) {
        r.status = ReadResult::Missing;
        r.error = QStringLiteral("no preset folder is set");
        return r;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        r.status = ReadResult::Missing;
        r.error = QStringLiteral("the file does not exist");
        return r;
    }
    if (!info.isFile()) {
        r.status = ReadResult::NotAFile;
        r.error = QStringLiteral("the path is not a file");
        return r;
    }
    // The size is checked before opening, so an oversized file is never loaded.
    if (info.size() > maxBytes) {
        r.status = ReadResult::TooLarge;
        r.error = QStringLiteral("the file is too large (%1 bytes)").arg(info.size());
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.status = ReadResult::CannotOpen;
        r.error = file.errorString();
        return r;
    }
    r.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        r.status = ReadResult::CannotOpen;
        r.error = file.errorString();
        // Partial bytes are dropped, so bytes are filled only with status Read.
        r.bytes.clear();
        return r;
    }
    r.status = ReadResult::Read;
    return r;
}

QByteArray indentedJson(const QVariantMap& map)
{
    QByteArray bytes;
    if (jsonwriter::indentedObject(map, &bytes))
        return bytes;
    // Used only when jsonwriter declines the map.
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented);
}

namespace {

// Converts a JSON object as QJsonObject::toVariantMap() does, but with each distinct member name and short
// text held once: a library of 1,000 presets repeats the same 149 names and a few dozen value texts
// about 150,000 times, and unshared copies of them would cost tens of megabytes.
QVariantMap sharedVariantMap(const QJsonObject& object, QSet<QString>& pool)
{
    auto shared = [&pool](const QString& text) {
        // Texts over 64 characters are not pooled. insert returns the stored string, so later
        // equal texts share its data.
        if (text.size() > 64)
            return text;
        const auto found = pool.constFind(text);
        return found != pool.cend() ? *found : *pool.insert(text);
    };
    QVariantMap map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue value = it.value();
        QVariant converted;
        if (value.isObject())
            converted = sharedVariantMap(value.toObject(), pool);
        else if (value.isString())
            converted = shared(value.toString());
        else
            converted = value.toVariant();
        // QJsonObject iterates its keys in ascending order, so each insert lands at the map's end,
        // where the hint makes it cheap.
        map.insert(map.cend(), shared(it.key()), converted);
    }
    return map;
}

} // namespace

ParsedObject parseObject(const QByteArray& raw)
{
    ParsedObject p;
    const bool bom = raw.startsWith("\xEF\xBB\xBF");
    {
        // Plain well-formed files (all the editor writes) are read straight into the map.
        jsonreader::Result direct = jsonreader::readObject(raw.constData() + (bom ? 3 : 0), raw.constData() + raw.size());
        // When the direct reader does not take the bytes, the slower path below decides what is
        // wrong with them.
        if (direct.taken) {
            p.status = ParsedObject::Object;
            p.map = std::move(direct.map);
            p.topLevelNameRepeated = direct.topLevelNameRepeated;
            return p;
        }
    }
    QByteArray bytes = raw;
    if (bom)
        bytes.remove(0, 3);
    if (bytes.trimmed().isEmpty()) {
        p.status = ParsedObject::Blank;
        return p;
    }
    QJsonParseError err;
    {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        if (err.error != QJsonParseError::NoError) {
            p.status = ParsedObject::NotJson;
            // The offset is counted in the caller's bytes: an error at offset 10 after a stripped
            // BOM is reported at 13.
            p.errorOffset = err.offset + (raw.size() - bytes.size());
            p.error = QStringLiteral("%1 at byte %2").arg(err.errorString()).arg(p.errorOffset);
            return p;
        }
        if (!doc.isObject()) {
            p.status = ParsedObject::NotObject;
            p.error = doc.isArray() ? QStringLiteral("it holds a JSON array, not an object")
                                    : QStringLiteral("it holds no JSON object");
            return p;
        }
        p.status = ParsedObject::Object;
        // true is the cautious answer, since false promises that no top-level name repeats.
        p.topLevelNameRepeated = true;   // not known here
        QSet<QString> pool;
        p.map = sharedVariantMap(doc.object(), pool);
    }
    return p;
}

void tellUser(QWidget* parent, const QString& text)
{
    qWarning().noquote() << text;
    showNotice(text, {QStringLiteral("OK"), QSize(), QStringLiteral("Tavrel Editor")}, parent);
}

} // namespace datafile
