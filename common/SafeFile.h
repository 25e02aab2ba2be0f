#pragma once
#include <QByteArray>
#include <QString>

// Writes the bytes to the path atomically (QSaveFile): either the whole new file is there afterwards,
// or the old one is untouched. Every byte is written and synced, and the new file's size confirmed, before
// it replaces the old one, so a full disk fails the write instead of leaving an empty or partial file. On
// failure returns false and puts a readable reason (the system's, such as "No space left on device") into
// *error.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Keeps a copy of a data file that could not be read beside it ("<name>.unreadable-<date-time>"), so that
// a later write never destroys what the user had. When an earlier copy holds the same bytes, that copy is
// kept and its path returned instead of making another. Returns the copy's path, or an empty string on
// failure (for example a file that cannot be read).
QString keepCopyAside(const QString& path);
