#pragma once
// What reaches the disk's folders: a test program linked with SyncRecorder.cpp has its own fsync(),
// fdatasync(), rename(), renameat(), renameat2() and linkat() standing in front of the C library's (Qt's
// calls and the program's own alike). Each passes the call on; while a recording runs, each call on a path
// below the recorded folder is noted in the order of the calls, so a test sees whether a folder was synced
// after a file was renamed or linked into it. A recording can also make the syncs of folders fail, as a
// disk that reports an error would.
#include <QList>
#include <QString>

namespace syncrecord {

struct Event {
    enum Kind { Sync, Rename, Link };
    Kind kind;
    QString path;         // the file or folder synced, or the new name of a rename or link
    bool folder = false;  // a sync of a folder
};

// Starts a recording of the calls on paths below `folder` (earlier events are dropped). The folder is
// given by its real path, absolute and without symbolic links: that is how the system names a synced file.
void start(const QString& folder);
// Ends the recording and gives its events.
QList<Event> stop();
// While the recording runs, every sync of a folder fails with this errno (0: none fails).
void failFolderSyncs(int error);

// The events of a list as text, one a line, for a failure message.
QString describe(const QList<Event>& events);
// The index of the first sync of `folder` after the event at `after` (-1: from the start); -1 when none.
int folderSyncAfter(const QList<Event>& events, const QString& folder, int after);
// The index of the last rename or link whose new name is `path`; -1 when none.
int lastPlacing(const QList<Event>& events, const QString& path);

} // namespace syncrecord
