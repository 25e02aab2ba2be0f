#pragma once
// Reading and writing the JSON data files of the preset folder.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

class QWidget;

namespace datafile {

// Files beyond this size are not read at all: no data file of the editor comes near it.
constexpr qint64 kMaxDataFileBytes = 256ll * 1024 * 1024;

// The path of a data file in the preset folder, or the empty text when the folder setting is empty or
// not an absolute path (such a setting names no usable folder: nothing is read or written for it).
QString pathInPresetFolder(const QString& presetDir, const QString& fileName);

// Asks the system to start reading a file from the disk in the background, so that a read of it a
// little later finds it in memory. Does nothing for an empty path or a file that cannot be opened.
void readAhead(const QString& path);

struct ReadResult {
    enum Status { Read, Missing, NotAFile, CannotOpen, TooLarge };
    Status status = Missing;
    QByteArray bytes;  // the whole file (status Read only)
    QString error;     // readable reason for every other status
    bool ok() const { return status == Read; }
};
ReadResult readFile(const QString& path, qint64 maxBytes = kMaxDataFileBytes);

// The bytes of a data file: Qt's indented JSON (four spaces, members in ascending key order).
QByteArray indentedJson(const QVariantMap& map);

struct ParsedObject {
    enum Status { Object, Blank, NotJson, NotObject };
    Status status = Blank;
    QVariantMap map;   // the object (status Object only)
    QString error;     // parser message and offset (status NotJson)
    int errorOffset = -1;
    // Some top-level member name may occur more than once (status Object; when false, none does).
    bool topLevelNameRepeated = false;
};
// Parses bytes that should hold one JSON object, with the values QJsonDocument and toVariantMap() give.
// A UTF-8 byte-order mark is skipped; bytes that are only white space count as Blank.
ParsedObject parseObject(const QByteArray& bytes);

// Tells the user what happened to a data file: a warning in the log and a message box with OK.
void tellUser(QWidget* parent, const QString& text);

} // namespace datafile
