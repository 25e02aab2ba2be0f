// Atomic writes on a full disk: whatever the size of the new file and however much room is left, a write
// that cannot put every byte on the disk fails with the system's reason and leaves the old file as it was,
// with nothing beside it; once there is room again the same write succeeds. Each case runs on a small
// filesystem of its own, filled to the last block, and through the write() seam.
#include "common/SafeFile.h"
#include "support/TestSupport.h"
#include "support/fulldisk/FullDisk.h"

#include <QDir>
#include <QtTest>

// Before any thread starts: the program's own mount namespace, for the small filesystems.
static const bool kPrivateMounts = enterPrivateMountNamespace();

class TestSafeFile : public QObject {
    Q_OBJECT
    FullDiskFolders folders;

private slots:
    void initTestCase() { QVERIFY2(folders.isValid(), qPrintable(folders.errorString())); }

    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("fits");
        const struct {
            const char* name;
            int size, room;
            bool fits;
        } cases[] = {
            // Up to 16 KiB the bytes wait in QSaveFile's buffer: the write itself succeeds.
            {"100 bytes, no room", 100, 0, false},
            {"4,000 bytes, no room", 4000, 0, false},
            {"16,384 bytes, no room", 16384, 0, false},
            {"12,000 bytes, room for a part", 12000, 8192, false},
            // Larger writes go straight to the file.
            {"16,385 bytes, no room", 16385, 0, false},
            {"100,000 bytes, room for a part", 100000, 8192, false},
            {"4,000 bytes, room enough", 4000, 8192, true},
        };
        for (const auto& c : cases) {
            QTest::addRow("filesystem: %s", c.name) << int(FullDisk::Filesystem) << c.size << c.room << c.fits;
            QTest::addRow("seam: %s", c.name) << int(FullDisk::Seam) << c.size << c.room << c.fits;
        }
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(int, kind);
        QFETCH(int, size);
        QFETCH(int, room);
        QFETCH(bool, fits);
        FullDisk disk(FullDisk::Kind(kind), folders.fresh());
        FULL_DISK_OR_SKIP(disk);
        const QString folder = disk.folder();
        const QString path = folder + "/data.json";
        const QByteArray old = "{\n    \"as it was\": true\n}\n";
        writeBytes(path, old);
        QByteArray fresh(size, ' ');
        for (int i = 0; i < size; ++i)
            fresh[i] = char('a' + i % 26);
        QVERIFY2(disk.fill(room), qPrintable(disk.error()));

        QString error;
        const bool written = writeFileAtomically(path, fresh, &error);
        if (fits) {
            QVERIFY2(written, qPrintable(error));
            QCOMPARE(readBytes(path), fresh);
        } else {
            QVERIFY(!written);
            QVERIFY2(error.contains("No space left on device"), qPrintable(error));
            QCOMPARE(readBytes(path), old);
        }
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QStringList expected{"data.json"};
        if (kind == FullDisk::Filesystem)
            expected.prepend(".filler");
        QCOMPARE(left, expected);

        disk.release();
        QVERIFY2(writeFileAtomically(path, fresh, &error), qPrintable(error));
        QCOMPARE(readBytes(path), fresh);
    }
};

QTEST_MAIN(TestSafeFile)
#include "test_safefile.moc"
