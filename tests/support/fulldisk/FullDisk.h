#pragma once
// A disk with no room left, for the files of one folder, in two forms:
// - Filesystem: a small tmpfs mounted on the folder, in a mount namespace private to the test program, then
//   filled to the last block by a filler file. What the program meets there is what it meets on a user's
//   full disk. Needs a private mount namespace: call enterPrivateMountNamespace() before any thread starts
//   (a test program does it in a static initializer); where the machine refuses one, the reason is kept and
//   tests skip with it.
// - Seam: the folder stays on the disk it is on; write(2) to any file below it stores at most the room that
//   is left and then fails with ENOSPC, as a full filesystem does. The test program's own write() stands in
//   front of the C library's, so Qt's buffering and error handling run exactly as on a full disk.
#include <QString>
#include <QTemporaryDir>

// Puts the process into a mount namespace of its own (as root; otherwise in a user namespace of its own
// as well), so that it may mount a tmpfs that nobody else sees and that goes with the process. Returns
// true on success; on failure the reason is what realDiskUnavailable() gives.
bool enterPrivateMountNamespace();

class FullDisk {
public:
    enum Kind { Filesystem, Seam };

    // Empty when a real small filesystem can be mounted, else why not.
    static QString realDiskUnavailable();

    // Prepares `folder` (an existing, empty folder) as a disk of `size` bytes; nothing is full yet. Check ok()
    // (FULL_DISK_OR_SKIP does in a test). An empty `folder` gives no disk.
    FullDisk(Kind kind, const QString& folder, qint64 size = 256 * 1024);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool ok() const { return why.isEmpty(); }
    QString error() const { return why; }
    Kind kind() const { return diskKind; }
    // The disk's folder, absolute; empty when it was given none.
    QString folder() const { return path; }

    // Takes the disk's room, all but about `room` bytes (a filesystem leaves whole pages).
    bool fill(qint64 room = 0);
    // Gives all the room back.
    void release();

private:
    Kind diskKind;
    QString path;
    QString why;
    bool mounted = false;
};

// Fresh empty folders for the cases of one test program, one for each disk, below a temporary folder that
// goes with the program.
class FullDiskFolders {
public:
    bool isValid() const { return root.isValid(); }
    QString errorString() const { return root.errorString(); }
    // A new empty folder; empty when none could be made.
    QString fresh();

private:
    QTemporaryDir root;
    int made = 0;
};

// In a test function, for a FullDisk just made: fails the test where the disk was given no folder, and
// skips it, with the reason, where this machine cannot give a disk of that kind.
#define FULL_DISK_OR_SKIP(disk)                                                                                   \
    do {                                                                                                          \
        QVERIFY2(!(disk).folder().isEmpty(), "no fresh folder for the disk");                                     \
        if (!(disk).ok())                                                                                         \
            QSKIP(qPrintable("no small filesystem of its own can be mounted on this machine: " + (disk).error())); \
    } while (false)
