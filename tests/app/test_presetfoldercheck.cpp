/*
 * Tests the start-up check of the preset folder: the rule that decides whether a preset file
 * counts as missing, and the questions, copies, imports and exits of checkPresetFolder. Each test
 * drives the check through the dialog, file chooser and exit overrides, all backed by one Script
 * that init resets and fills before the run. The overrides answer from the script, record what was
 * asked, and record exit codes so the test process keeps running. Every test function and data row
 * gets a fresh numbered folder under one temporary root, so files left by an earlier test cannot
 * make a later one pass.
 */
#include "app/PresetFolderCheck.h"
#include "common/Platform.h"
#include "support/syncrecord/SyncRecorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes size copies of fill; the QVERIFY returns from this helper on failure, so the calling test
// goes on with the file unwritten.
void writeBytes(const QString& path, int size, char fill = 'x')
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, fill));
}

// Scripted answers for the modal questions, recording what was asked.
struct Script {
    // Taken front first by the dialog override; once empty, each further question gets -1, the
    // answer the escape test uses for a closed dialog.
    QList<int> answers;
    // Every request in the order asked, so tests can check a question's text, buttons and size by
    // position.
    QList<DialogRequest> asked;
    // Taken front first by the file chooser; once empty, it returns an empty string, which the
    // cancelled-import test treats as no folder chosen.
    QStringList chosenDirs;
    // Codes the program asked to exit with; a test that expects no exit checks this stays empty.
    QList<int> exits;
};

} // namespace

class TestPresetFolderCheck : public QObject {
    Q_OBJECT

    Script script;
    // Shared by all tests and removed when the test object is destroyed.
    QTemporaryDir root;
    QString presetDir;

    // Makes the folder and writes every preset file name at the given size; the default 200 is
    // above the 100-byte limit the missing-file rows pin down.
    void fillFolder(const QString& dir, int size = 200)
    {
        QDir().mkpath(dir);
        for (const QString& n : presetFileNames())
            writeBytes(dir + "/" + n, size);
    }
    // The version is given with an explicit length of 3 because the embedded zero byte would
    // otherwise end it; the tests expect it stored as {3, 0, 7}.
    bool run(QSettings& s) { return checkPresetFolder(&s, QByteArray("\x03\x00\x07", 3), nullptr); }

private slots:
    void init()
    {
        script = Script();
        QSettings().clear();
        // Counts every init call, so each data row also gets its own folder.
        static int run = 0;
        presetDir = root.path() + "/data/" + QString::number(++run);
        setDialogOverride([this](const DialogRequest& r) {
            script.asked << r;
            return script.answers.isEmpty() ? -1 : script.answers.takeFirst();
        });
        setFileChooserOverride([this](const FileRequest&) {
            return script.chosenDirs.isEmpty() ? QString() : script.chosenDirs.takeFirst();
        });
        // Records the code instead of ending the process.
        setExitOverride([this](int code) { script.exits << code; });
    }
    // Removes the overrides so no later test object answers through this script.
    void cleanup()
    {
        setDialogOverride({});
        setFileChooserOverride({});
        setExitOverride({});
    }

    // Files at exactly 100 bytes pass and at 99 bytes count as missing; when several are wrong,
    // only the first in presetFileNames order is named.
    void missingFileRule_data()
    {
        QTest::addColumn<int>("presetsSize");
        QTest::addColumn<bool>("blankPresent");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all present") << 200 << true << QString();
        QTest::newRow("exactly 100 bytes passes") << 100 << true << QString();
        QTest::newRow("99 bytes counts as missing") << 99 << true << QString("Tavrel.json");
        QTest::newRow("first missing in list order") << 200 << false << QString("Blank.tavrelpreset");
        // Tavrel.json is named here although Blank.tavrelpreset is absent too, so Tavrel.json
        // comes before it in the list.
        QTest::newRow("both wrong: the first is named") << 10 << false << QString("Tavrel.json");
    }
    void missingFileRule()
    {
        QFETCH(int, presetsSize);
        QFETCH(bool, blankPresent);
        QFETCH(QString, expected);
        fillFolder(presetDir);
        // Overwrites the full-size copy that fillFolder wrote with the row's size.
        writeBytes(presetDir + "/Tavrel.json", presetsSize);
        if (!blankPresent)
            QFile::remove(presetDir + "/Blank.tavrelpreset");
        QCOMPARE(findMissingPresetFile(presetFileNames(), presetDir), expected);
    }

    // A directory holding a 500-byte file under a preset file's name still counts as missing, so
    // only a regular file satisfies the rule.
    void directoryNamedLikeAFileDoesNotPass()
    {
        fillFolder(presetDir);
        QFile::remove(presetDir + "/setlist.json");
        QDir().mkpath(presetDir + "/setlist.json/inner");
        writeBytes(presetDir + "/setlist.json/inner/pad", 500);
        QCOMPARE(findMissingPresetFile(presetFileNames(), presetDir), QString("setlist.json"));
    }

    // With every file present, no question is asked and APP_VERSION stays unset.
    void completeFolderAsksNothing()
    {
        fillFolder(presetDir);
        QSettings s;
        s.setValue("PRESET_DIR", presetDir);
        QVERIFY(run(s));
        QVERIFY(script.asked.isEmpty());
        QVERIFY(!s.contains("APP_VERSION"));
    }

    // Without APP_VERSION the new-installation question is asked; answer 2 is its third button,
    // "Exit Application", which exits with code 2, yet the version is stored first.
    void firstRunWritesVersionEvenWhenExiting()
    {
        QSettings s;
        s.setValue("PRESET_DIR", presetDir);
        script.answers = {2};
        QVERIFY(!run(s));
        QCOMPARE(script.exits, QList<int>{2});
        QCOMPARE(script.asked.size(), 1);
        QVERIFY(script.asked.first().text.startsWith("This is a new installation of the editor."));
        QCOMPARE(script.asked.first().buttons, (QStringList{"Factory Default", "Import Presets", "Exit Application"}));
        QCOMPARE(script.asked.first().minimumSize, QSize(500, 300));
        QCOMPARE(s.value("APP_VERSION").toList(), (QVariantList{3, 0, 7}));
    }

    // An answer of -1 also exits with code 2, and no factory file is copied.
    void escapeEndsTheProgramAndCopiesNothing()
    {
        QSettings s;
        s.setValue("PRESET_DIR", presetDir);
        script.answers = {-1};
        QVERIFY(!run(s));
        QCOMPARE(script.exits, QList<int>{2});
        QVERIFY(!QFile::exists(presetDir + "/Tavrel.json"));
    }

    // With APP_VERSION already set, the question is the error text that names the first missing
    // file; the damaged 99-byte Tavrel.json counts as missing, and answer 0 picks the factory
    // files.
    void factoryCopyReplacesDataFilesAndKeepsTheOldOnes()
    {
        fillFolder(presetDir, 150);
        writeBytes(presetDir + "/Tavrel.json", 99, 'o');  // damaged
        writeBytes(presetDir + "/notes.txt", 5);
        QSettings s;
        s.setValue("PRESET_DIR", presetDir);
        s.setValue("APP_VERSION", QVariantList{3, 0, 7});
        script.answers = {0};
        QVERIFY(run(s));
        QVERIFY(script.exits.isEmpty());
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked.first().text,
                 "ERROR: Could not locate preset file: \n \n" + presetDir + "/Tavrel.json"
                     + "\n \nDo you want to use the factory default presets, or import presets from a previous editor install?");
        for (const QString& n : presetFileNames()) {
            QFile copied(presetDir + "/" + n);
            QFile factory(":/presets/" + n);
            QVERIFY2(copied.open(QIODevice::ReadOnly), qPrintable(n));
            QVERIFY2(factory.open(QIODevice::ReadOnly), qPrintable(n));
            QCOMPARE(copied.readAll(), factory.readAll());
            // The copies are opened for reading and compared with the resources, and each copy
            // must also be writable by the user.
            QVERIFY(copied.permissions() & QFileDevice::WriteUser);
        }
        // Files that are not preset files stay in place.
        QVERIFY(QFile::exists(presetDir + "/notes.txt"));
        // The replaced files are kept, not deleted.
        const QStringList kept = QDir(presetDir).entryList(QStringList{"replaced-*"}, QDir::Dirs);
        QCOMPARE(kept.size(), 1);
        QFile old(presetDir + "/" + kept.first() + "/Tavrel.json");
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray(99, 'o'));
    }

    // A first start's moves and copies outlast a power cut: after the old files were moved aside, the folder
    // they went to and the preset folder are synced; after each factory file took its name, the preset
    // folder is synced (tests/support/syncrecord records the program's syncs, renames and links).
    void factoryCopySyncsTheFoldersItChanged()
    {
        fillFolder(presetDir, 150);
        writeBytes(presetDir + "/Tavrel.json", 99, 'o');  // damaged
        // The resolved path is used both in PRESET_DIR and for the recorder, so the paths looked
        // up in the events match.
        const QString folder = QFileInfo(presetDir).canonicalFilePath();
        QSettings s;
        s.setValue("PRESET_DIR", folder);
        s.setValue("APP_VERSION", QVariantList{3, 0, 7});
        script.answers = {0};
        syncrecord::start(folder);
        QVERIFY(run(s));
        const QList<syncrecord::Event> events = syncrecord::stop();
        const QString described = syncrecord::describe(events);

        const QStringList kept = QDir(folder).entryList(QStringList{"replaced-*"}, QDir::Dirs);
        QCOMPARE(kept.size(), 1);
        const QString backup = folder + "/" + kept.first();
        // Becomes the index of the latest move into the backup folder; every later check must come
        // after it.
        int moved = -1;
        for (const QString& n : presetFileNames()) {
            const int at = syncrecord::lastPlacing(events, backup + "/" + n);
            QVERIFY2(at >= 0, qPrintable(n + "\n" + described));
            moved = std::max(moved, at);
        }
        // Both folders that the moves changed must be synced after the last move.
        QVERIFY2(syncrecord::folderSyncAfter(events, backup, moved) > moved, qPrintable(described));
        QVERIFY2(syncrecord::folderSyncAfter(events, folder, moved) > moved, qPrintable(described));
        // Each factory file must take its name after all moves, and a sync of the preset folder
        // must follow it.
        for (const QString& n : presetFileNames()) {
            const int placed = syncrecord::lastPlacing(events, folder + "/" + n);
            QVERIFY2(placed > moved, qPrintable(n + "\n" + described));
            QVERIFY2(syncrecord::folderSyncAfter(events, folder, placed) > placed, qPrintable(n + "\n" + described));
        }
    }

    // A preset folder that the first start makes: each folder made is synced in the one above it.
    void madePresetFolderIsSyncedInItsParent()
    {
        // The base folder exists before the run; the name taken from the numbered folder keeps it
        // unique per test.
        const QString base = QFileInfo(root.path()).canonicalFilePath() + "/made-" + QFileInfo(presetDir).fileName();
        QVERIFY(QDir().mkpath(base));
        const QString folder = base + "/new/deeper";
        QSettings s;
        s.setValue("PRESET_DIR", folder);
        s.setValue("APP_VERSION", QVariantList{3, 0, 7});
        script.answers = {0};
        syncrecord::start(base);
        QVERIFY(run(s));
        const QList<syncrecord::Event> events = syncrecord::stop();
        QVERIFY(findMissingPresetFile(presetFileNames(), folder).isEmpty());
        // An index of -1 accepts any sync: base must be synced for "new" and base/new for
        // "deeper".
        QVERIFY2(syncrecord::folderSyncAfter(events, base, -1) >= 0, qPrintable(syncrecord::describe(events)));
        QVERIFY2(syncrecord::folderSyncAfter(events, base + "/new", -1) >= 0, qPrintable(syncrecord::describe(events)));
        QVERIFY2(syncrecord::folderSyncAfter(events, folder, syncrecord::lastPlacing(events, folder + "/settings.json")) >= 0,
                 qPrintable(syncrecord::describe(events)));
    }

    // Answers: 1 for import, an empty chooser result counts as cancelled, 0 for Retry on the
    // notice, then 0 for factory; the missing deep/er folder is made.
    void cancelledImportThenFactory()
    {
        QSettings s;
        s.setValue("PRESET_DIR", presetDir + "/deep/er");
        script.answers = {1, 0, 0};   // import, Retry on the notice, then factory
        script.chosenDirs = {QString()};
        QVERIFY(run(s));
        QCOMPARE(script.asked.size(), 3);
        QCOMPARE(script.asked.at(1).text, QString("ERROR - Source file corrupt or does not exist: Tavrel.json"));
        QCOMPARE(script.asked.at(1).buttons, QStringList{"Retry"});
        // The version was written by the first question, so the second shows the error text.
        QVERIFY(script.asked.at(2).text.startsWith("ERROR: Could not locate preset file:"));
        QVERIFY(findMissingPresetFile(presetFileNames(), presetDir + "/deep/er").isEmpty());
    }

    // The 321-byte size proves that the files came from the chosen folder and not from the factory
    // set, and default_dir remembers that folder.
    void importFromEarlierInstall()
    {
        const QString source = root.path() + "/old-install";
        fillFolder(source, 321);
        QSettings s;
        s.setValue("PRESET_DIR", presetDir);
        script.answers = {1};
        script.chosenDirs = {source};
        QVERIFY(run(s));
        QCOMPARE(s.value("default_dir").toString(), source);
        QCOMPARE(QFileInfo(presetDir + "/settings.json").size(), 321);
    }

    // The 20-byte settings.json fails the size rule: the notice names it, Retry returns to the
    // question, and 2 exits without storing the folder as default_dir.
    void importFolderWithShortFileAsksAgain()
    {
        const QString source = root.path() + "/short-install";
        fillFolder(source, 321);
        writeBytes(source + "/settings.json", 20);
        QSettings s;
        s.setValue("PRESET_DIR", presetDir);
        script.answers = {1, 0, 2};
        script.chosenDirs = {source};
        QVERIFY(!run(s));
        QCOMPARE(script.asked.at(1).text, QString("ERROR - Source file corrupt or does not exist: settings.json"));
        QCOMPARE(script.exits, QList<int>{2});
        QVERIFY(!s.contains("default_dir") || s.value("default_dir").toString() != source);
    }

    void unusablePresetDirIsReplaced_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        QTest::newRow("relative") << QString("presets");
        QTest::newRow("root") << QString("/");
    }
    // Whatever the run returns, an empty, relative or root PRESET_DIR is replaced by the
    // application data location.
    void unusablePresetDirIsReplaced()
    {
        QFETCH(QString, value);
        QSettings s;
        s.setValue("PRESET_DIR", value);
        script.answers = {2};
        run(s);
        const QString now = s.value("PRESET_DIR").toString();
        QCOMPARE(now, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        QVERIFY(QDir::isAbsolutePath(now));
        QVERIFY(!QDir(now).isRoot());
    }

    // PRESET_DIR names a regular file: the factory copy fails, the fatal question offers only
    // EXIT, the program exits with code 2, and the file keeps its 10 bytes.
    void presetDirThatIsAFileEndsWithTheFatalMessage()
    {
        QDir().mkpath(root.path() + "/f");
        const QString file = root.path() + "/f/plainfile";
        writeBytes(file, 10);
        QSettings s;
        s.setValue("PRESET_DIR", file);
        s.setValue("APP_VERSION", QVariantList{3, 0, 7});
        script.answers = {0, 0};
        QVERIFY(!run(s));
        QCOMPARE(script.exits, QList<int>{2});
        QVERIFY(script.asked.last().text.startsWith("Fatal Error: Could not copy Tavrel.json to (" + file + ")."));
        QCOMPARE(script.asked.last().buttons, QStringList{"EXIT"});
        QCOMPARE(QFileInfo(file).size(), 10);
    }

    // A preset folder that cannot be made: the fatal message gives the system's reason after its text.
    void presetDirBelowAFileGivesTheSystemsReason()
    {
        // The folder cannot be made below a regular file, so the system reports ENOTDIR; its text
        // follows "Reason: " in the fatal message.
        QDir().mkpath(root.path() + "/g");
        const QString file = root.path() + "/g/plainfile";
        writeBytes(file, 10);
        QSettings s;
        s.setValue("PRESET_DIR", file + "/presets");
        s.setValue("APP_VERSION", QVariantList{3, 0, 7});
        script.answers = {0, 0};
        QVERIFY(!run(s));
        QCOMPARE(script.exits, QList<int>{2});
        QCOMPARE(script.asked.last().text,
                 "Fatal Error: Could not copy Tavrel.json to (" + file
                     + "/presets). Please double check that this directory exists, and that the application has "
                       "permission to write to it.\n\nReason: "
                     + QString::fromLocal8Bit(strerror(ENOTDIR)));
        QCOMPARE(QFileInfo(file).size(), 10);
    }
};

QTEST_MAIN(TestPresetFolderCheck)
#include "test_presetfoldercheck.moc"
