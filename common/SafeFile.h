#pragma once
#include <QByteArray>
#include <QString>

// Writes the bytes to the path atomically (QSaveFile): either the whole new file is there afterwards,
// or the old one is untouched. Every byte is written and synced, and the new file's size confirmed, before
// it replaces the old one, so a full disk fails the write instead of leaving an empty or partial file. On
// failure returns false and puts a readable reason (the system's, such as "No space left on device") into
// *error. Once the new file has replaced the old one its folder is synced (syncFolder), so that a power cut
// after the return cannot bring the old file back; a folder sync that fails then is logged, and the write
// still counts as done (the file is in place and its bytes are on the disk).
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Syncs a folder (fsync(2) of the folder itself), so that the files made, renamed or removed in it stay so
// across a power cut. On failure returns false and puts the system's reason into *error.
bool syncFolder(const QString& folder, QString* error = nullptr);
// Syncs `folder` after `what` changed in it (a file written, moved or made there); a failure is logged, not
// returned: the change is made, only its surviving a power cut is not sure.
void syncFolderAfterChange(const QString& folder, const QString& what);

// Keeps a copy of a data file that could not be read beside it ("<name>.unreadable-<date-time>"), so that
// a later write never destroys what the user had. When an earlier copy holds the same bytes, that copy is
// kept and its path returned instead of making another. The copy's bytes and the folder are synced before
// the return, so the copy outlasts a power cut that the write after it outlasts. Returns the copy's path, or
// an empty string on failure (for example a file that cannot be read, or a copy that cannot be synced).
QString keepCopyAside(const QString& path);
