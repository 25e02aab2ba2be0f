// Atomic writes outlast a power cut: once the new file has replaced the old one, its folder is synced, so
// the rename is on the disk when the write returns; a kept-aside copy has its bytes and its folder synced
// before it is returned. A folder sync that fails after the rename is logged and the write still counts as
// done. The files lie on the build folder's disk (a real file system, not a tmpfs), and the program's own
// fsync(), rename() and link calls (tests/support/syncrecord) record what happened in which order.
#include "common/SafeFile.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/syncrecord/SyncRecorder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/vfs.h>

namespace {
constexpr long kTmpfsMagic = 0x01021994;
} // namespace

class TestSafeFileSync : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> root;
    QString folder;  // the case's folder, by its real path

private slots:
    void initTestCase()
    {
        // The build folder is on the worktree's disk; a test run by hand without it uses the temporary folder.
        const QString base = qEnvironmentVariableIsSet("TAVREL_BINARY_DIR") ? qEnvironmentVariable("TAVREL_BINARY_DIR")
                                                                          : QDir::tempPath();
        root = std::make_unique<QTemporaryDir>(base + "/safefile-sync-XXXXXX");
        QVERIFY2(root->isValid(), qPrintable(root->errorString()));
        struct statfs fs {};
        QVERIFY(::statfs(QFile::encodeName(root->path()).constData(), &fs) == 0);
        if (long(fs.f_type) == kTmpfsMagic)
            QSKIP("the build folder is on a tmpfs: no real file system to sync");
    }
    void init()
    {
        static int n = 0;
        const QString made = root->filePath(QString::number(++n));
        QVERIFY(QDir().mkpath(made));
        folder = QFileInfo(made).canonicalFilePath();
    }
    void cleanup() { syncrecord::stop(); }

    // A new file and a replaced one alike: the folder is synced after the file took its name.
    void theFolderIsSyncedAfterTheReplacement_data()
    {
        QTest::addColumn<bool>("replaces");
        QTest::newRow("replaces a file") << true;
        QTest::newRow("new file") << false;
    }
    void theFolderIsSyncedAfterTheReplacement()
    {
        QFETCH(bool, replaces);
        const QString path = folder + "/settings.json";
        if (replaces)
            writeBytes(path, "{\n    \"as it was\": true\n}\n");
        syncrecord::start(folder);
        QString error;
        QVERIFY2(writeFileAtomically(path, "{\n    \"new\": true\n}\n", &error), qPrintable(error));
        const QList<syncrecord::Event> events = syncrecord::stop();

        QCOMPARE(readBytes(path), QByteArray("{\n    \"new\": true\n}\n"));
        const int placed = syncrecord::lastPlacing(events, path);
        QVERIFY2(placed >= 0, qPrintable(syncrecord::describe(events)));
        QVERIFY2(syncrecord::folderSyncAfter(events, folder, placed) > placed, qPrintable(syncrecord::describe(events)));
        // The bytes were synced before the file took its name.
        bool bytesFirst = false;
        for (int i = 0; i < placed; ++i)
            bytesFirst = bytesFirst || (events.at(i).kind == syncrecord::Event::Sync && !events.at(i).folder);
        QVERIFY2(bytesFirst, qPrintable(syncrecord::describe(events)));
    }

    // The disk reports an error on the folder's sync: the file is in place with its new bytes, so the
    // write is done; the log says that the folder could not be synced.
    void aFailedFolderSyncIsLoggedAndTheWriteIsDone()
    {
        const QString path = folder + "/Tavrel.json";
        writeBytes(path, "old");
        LogCapture log;
        syncrecord::start(folder);
        syncrecord::failFolderSyncs(EIO);
        QString error;
        const bool written = writeFileAtomically(path, "new", &error);
        const QList<syncrecord::Event> events = syncrecord::stop();

        QVERIFY2(written, qPrintable(error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(readBytes(path), QByteArray("new"));
        QVERIFY2(syncrecord::folderSyncAfter(events, folder, syncrecord::lastPlacing(events, path)) >= 0,
                 qPrintable(syncrecord::describe(events)));
        QVERIFY2(log.contains("could not be synced") && log.contains(folder) && log.contains(strerror(EIO)),
                 qPrintable(log.lines().join('\n')));
    }

    // The copy kept aside of a file that is about to be written over: its bytes and its folder are synced
    // before its path is returned.
    void aKeptCopyIsSyncedBeforeItIsReturned()
    {
        const QString path = folder + "/setlist.json";
        writeBytes(path, "{ damaged");
        syncrecord::start(folder);
        const QString copy = keepCopyAside(path);
        const QList<syncrecord::Event> events = syncrecord::stop();

        QVERIFY(!copy.isEmpty());
        QCOMPARE(readBytes(copy), QByteArray("{ damaged"));
        int bytes = -1;
        for (int i = 0; i < events.size() && bytes < 0; ++i)
            if (events.at(i).kind == syncrecord::Event::Sync && !events.at(i).folder && events.at(i).path == copy)
                bytes = i;
        QVERIFY2(bytes >= 0, qPrintable(syncrecord::describe(events)));
        QVERIFY2(syncrecord::folderSyncAfter(events, folder, std::max(bytes, syncrecord::lastPlacing(events, copy))) >= 0,
                 qPrintable(syncrecord::describe(events)));
    }

    void syncFolderGivesTheSystemsReason()
    {
        QString error;
        QVERIFY2(syncFolder(folder, &error), qPrintable(error));
        QVERIFY(!syncFolder(folder + "/missing", &error));
        QCOMPARE(error, QString::fromLocal8Bit(strerror(ENOENT)));
    }
};

QTEST_MAIN(TestSafeFileSync)
#include "test_safefile_sync.moc"
