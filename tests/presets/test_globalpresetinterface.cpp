// The global settings store: start-up completion of settings.json, stores, writes, recall, and damaged
// or unwritable files.
#include "PresetFolder.h"

#include "presets/GlobalPresetInterface.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A temporary preset folder whose log lines are kept.
struct Folder : PresetFolder {
    // Collects log output while the Folder lives, so tests can filter for the lines the store
    // writes at start.
    LogCapture log;

    // The settings file the store reads and writes inside the temporary preset folder.
    QString file() const { return dir() + "/settings.json"; }
    // Reads the file and returns only its "Global" member as a map. A missing, unparsable or
    // non-object member gives an empty map. Whole numbers come back as qlonglong.
    QVariantMap fileGlobal() const { return QJsonDocument::fromJson(readBytes(file())).object().value("Global").toObject().toVariantMap(); }
    // The backup copies the store makes of a file it cannot use, matched by their name prefix.
    QStringList copies() const { return QDir(dir()).entryList({"settings.json.unreadable-*"}); }
};

// A settings file like the shipped one: a "Global" object without offThreshold and onThreshold,
// already in Qt's indented layout with sorted keys.
const QByteArray kFactory = "{\n"
                            "    \"Global\": {\n"
                            "        \"backlightBrightness\": 15,\n"
                            "        \"globalSensitivity\": 3.86,\n"
                            "        \"midiVolume\": 0,\n"
                            "        \"progchgRXchannel\": 9,\n"
                            "        \"selectSensitivity\": 10,\n"
                            "        \"velocityOverride\": 0\n"
                            "    }\n"
                            "}\n";

} // namespace

class TestGlobalPresetInterface : public QObject {
    Q_OBJECT
private slots:
    // A file lacking some default entries gets them added and is written back, keeping the values
    // it had.
    void factoryFileIsCompleted()
    {
        Folder f;
        writeBytes(f.file(), kFactory);
        // The constructor reads and completes the file. No later call is needed for the file to be
        // written.
        GlobalPresetInterface globals(nullptr, &f.settings);
        // The store's path must be the settings.json inside the configured preset folder.
        QCOMPARE(globals.settingsPath, f.file());
        // Exactly the two missing entries are logged, in name order.
        const QStringList filled = f.log.lines().filter("entry missing, setting to default");
        QCOMPARE(filled, (QStringList{"global settings: offThreshold entry missing, setting to default",
                                      "global settings: onThreshold entry missing, setting to default"}));
        // The rewritten file: the same values (3.86 and the factory backlight of 15 stay), plus
        // offThreshold 5 and onThreshold 15, in sorted order with four-space indents.
        const QByteArray expected = "{\n"
                                    "    \"Global\": {\n"
                                    "        \"backlightBrightness\": 15,\n"
                                    "        \"globalSensitivity\": 3.86,\n"
                                    "        \"midiVolume\": 0,\n"
                                    "        \"offThreshold\": 5,\n"
                                    "        \"onThreshold\": 15,\n"
                                    "        \"progchgRXchannel\": 9,\n"
                                    "        \"selectSensitivity\": 10,\n"
                                    "        \"velocityOverride\": 0\n"
                                    "    }\n"
                                    "}\n";
        // Compared byte for byte, so any change in layout or order fails.
        QCOMPARE(readBytes(f.file()), expected);
        // Completing a file is not an error: no dialog and no backup copy.
        QVERIFY(f.dialogs.isEmpty());
        QVERIFY(f.copies().isEmpty());
    }

    // A file that already holds every default entry is left as it is.
    void completeFileIsNotWritten()
    {
        Folder f;
        // Compact layout: a rewrite would show as the indented form.
        const QByteArray compact = "{\"Global\":{\"backlightBrightness\":20,\"offThreshold\":4,\"onThreshold\":12,"
                                   "\"progchgRXchannel\":-1,\"globalSensitivity\":1}}";
        // progchgRXchannel -1 is kept as a usable value, not replaced by the default 9.
        writeBytes(f.file(), compact);
        GlobalPresetInterface globals(nullptr, &f.settings);
        // The file still has its compact layout, so the constructor did not rewrite it.
        QCOMPARE(readBytes(f.file()), compact);
        QCOMPARE(globals.settingsMap().value("progchgRXchannel").toInt(), -1);
    }

    // With no settings.json, the store writes one holding exactly the four default entries.
    void missingFileIsCreatedWithTheDefaults()
    {
        Folder f;
        GlobalPresetInterface globals(nullptr, &f.settings);
        // The default values: backlight 29, offThreshold 5, onThreshold 15, program change channel
        // 9. qlonglong is what fileGlobal returns for whole JSON numbers.
        const QVariantMap expected{{"backlightBrightness", qlonglong(29)}, {"offThreshold", qlonglong(5)},
                                   {"onThreshold", qlonglong(15)}, {"progchgRXchannel", qlonglong(9)}};
        QCOMPARE(f.fileGlobal(), expected);
        // A missing file is not reported to the user.
        QVERIFY(f.dialogs.isEmpty());
    }

    // Stores go to memory, a write puts them in the file with other top-level members kept, and
    // recall and read hand out or reload the "Global" map.
    void storeWriteAndRecall()
    {
        Folder f;
        // "Other" is a top-level member beside "Global" that a write must not drop.
        writeBytes(f.file(), "{\"Other\": [1, 2], \"Global\": {\"backlightBrightness\": 1, \"offThreshold\": 2, "
                             "\"onThreshold\": 3, \"progchgRXchannel\": 4}}");
        GlobalPresetInterface globals(nullptr, &f.settings);
        // Both a known name and an unknown name are accepted by the store.
        globals.slotStoreSettings("pedal_calibration_max", 200);
        globals.slotStoreSettings("somethingNew", "kept");
        QCOMPARE(f.fileGlobal().value("pedal_calibration_max"), QVariant()); // memory only until written
        // slotWriteSettings returns whether the write succeeded.
        QVERIFY(globals.slotWriteSettings());
        QCOMPARE(f.fileGlobal().value("pedal_calibration_max").toInt(), 200);
        QCOMPARE(f.fileGlobal().value("somethingNew"), QVariant("kept"));
        const QJsonObject top = QJsonDocument::fromJson(readBytes(f.file())).object();
        // The array under "Other" is still there with both items after the write.
        QCOMPARE(top.value("Other").toArray().size(), 2);

        // Records each map that signalRecallSettings hands out.
        QSignalSpy recalled(&globals, &GlobalPresetInterface::signalRecallSettings);
        globals.slotRecallSettings();
        // The recalled map holds the file's onThreshold of 3 and the newly stored name.
        QCOMPARE(recalled.last().at(0).toMap().value("onThreshold").toInt(), 3);
        QCOMPARE(recalled.last().at(0).toMap().value("somethingNew"), QVariant("kept"));

        // Read again: the file content is replaced by what the file holds now.
        globals.slotStoreSettings("onThreshold", 40);
        // Reading again drops the in-memory 40 that was stored but never written.
        globals.slotReadSettings();
        QCOMPARE(globals.settingsMap().value("onThreshold").toInt(), 3);

        // Without "Global" the recall hands out an empty map.
        globals.jsonSettings.remove("Global");
        globals.slotRecallSettings();
        // The recall still fires, with an empty map.
        QCOMPARE(recalled.last().at(0).toMap(), QVariantMap());
    }

    // Rows of damaged file contents, and whether a backup copy of them is expected.
    void unreadableFilesAreKeptAndReported_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("copyKept");
        // An empty file is reported but not copied: there is no content to keep.
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not json") << QByteArray("backlight=15") << true;
        // The first 40 bytes of the factory file stop partway through the JSON.
        QTest::newRow("truncated") << kFactory.left(40) << true;
        // Valid JSON, but an array at the top level, not an object.
        QTest::newRow("json array") << QByteArray("[{\"Global\": {}}]") << true;
        // An object whose "Global" is not an object. The whole file counts as unusable, "Other"
        // included.
        QTest::newRow("global is no object") << QByteArray("{\"Global\": [15, 5], \"Other\": 1}") << true;
    }
    // Every damaged file leads to exactly one dialog, a copy when the row expects one, and a fresh
    // file with the defaults.
    void unreadableFilesAreKeptAndReported()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, copyKept);
        Folder f;
        writeBytes(f.file(), bytes);
        GlobalPresetInterface globals(nullptr, &f.settings);
        // At most one copy is made per start.
        QCOMPARE(f.copies().size(), copyKept ? 1 : 0);
        QCOMPARE(f.dialogs.size(), 1);
        if (copyKept) {
            // The copy holds the original bytes unchanged, and the dialog names the copy's file.
            QCOMPARE(readBytes(f.dir() + "/" + f.copies()[0]), bytes);
            QVERIFY(f.dialogs[0].text.contains(f.copies()[0]));
        }
        // The store goes on with the defaults and writes them.
        QCOMPARE(f.fileGlobal().value("onThreshold").toInt(), 15);
        // Only the four default entries remain, the same set a missing file gets.
        QCOMPARE(f.fileGlobal().size(), 4);
    }

    // Values the Tavrel cannot use are the user's: the start neither removes nor changes them (the settings
    // record and the Settings tab bound them where they are used). The user is told which, and a copy of
    // the file is kept before any later write could replace it.
    void unusableValuesStayInTheFile_data()
    {
        // Rows give the inside of "Global" and the names the dialog must mention.
        QTest::addColumn<QByteArray>("global");
        QTest::addColumn<QStringList>("named");
        // The four default entries with values that are accepted, so that only the added entries
        // are reported.
        const QByteArray fill = "\"backlightBrightness\": 10, \"offThreshold\": 5, \"onThreshold\": 15, \"progchgRXchannel\": 9";
        // A text where backlightBrightness needs a number is reported.
        QTest::newRow("text") << QByteArray("\"backlightBrightness\": \"bright\", \"offThreshold\": 5, \"onThreshold\": 15, "
                                            "\"progchgRXchannel\": 9")
                              << QStringList{"backlightBrightness"};
        // An array, a boolean and null under three names are all reported by name.
        QTest::newRow("list, null and true")
            << fill + ", \"globalSensitivity\": [15], \"midiVolume\": true, \"pedal_calibration_table\": null"
            << QStringList{"globalSensitivity", "midiVolume", "pedal_calibration_table"};
        // Values outside the accepted ranges for each of the four entries.
        // usableValuesAreNotReported accepts 0, 64, 1 and -1 for these same names.
        QTest::newRow("out of range")
            << QByteArray("\"backlightBrightness\": 99, \"offThreshold\": 1e12, \"onThreshold\": 99999999999999, "
                          "\"progchgRXchannel\": 16")
            << QStringList{"backlightBrightness", "offThreshold", "onThreshold", "progchgRXchannel"};
        // A fraction is rejected for this entry, while 127.0 is accepted in
        // usableValuesAreNotReported.
        QTest::newRow("fraction of a whole-number entry") << fill + ", \"selectSensitivity\": 10.6"
                                                          << QStringList{"selectSensitivity"};
    }
    // Unusable values are reported once, kept in the file and in a copy, and survive the next
    // write. A second start does not add another copy.
    void unusableValuesStayInTheFile()
    {
        QFETCH(QByteArray, global);
        QFETCH(QStringList, named);
        Folder f;
        // "Other" sits beside "Global" so the test also shows the top level is left alone.
        const QByteArray bytes = "{\"Global\": {" + global + "}, \"Other\": 1}";
        writeBytes(f.file(), bytes);
        GlobalPresetInterface globals(nullptr, &f.settings);
        QCOMPARE(readBytes(f.file()), bytes);  // every default entry is there: nothing to write
        // One dialog lists every unusable name of the row.
        QCOMPARE(f.dialogs.size(), 1);
        for (const QString& name : named)
            QVERIFY2(f.dialogs[0].text.contains(name), qPrintable(name));
        // The copy holds the exact original bytes, and the dialog names it.
        QCOMPARE(f.copies().size(), 1);
        QCOMPARE(readBytes(f.dir() + "/" + f.copies()[0]), bytes);
        QVERIFY(f.dialogs[0].text.contains(f.copies()[0]));

        // A change by the user writes the file with the other values as they were; the copy stays.
        const QVariantMap before = f.fileGlobal();
        globals.slotStoreSettings("velocityOverride", 1);
        // The write must succeed even though the map holds values the store cannot use.
        QVERIFY(globals.slotWriteSettings());
        QVariantMap expected = before;
        expected.insert("velocityOverride", 1);
        // After the write, "Global" is the old content plus velocityOverride and nothing else.
        QCOMPARE(f.fileGlobal(), expected);
        // The write leaves the backup copy untouched.
        QCOMPARE(readBytes(f.dir() + "/" + f.copies()[0]), bytes);

        // A second start with the same file keeps no second copy.
        writeBytes(f.file(), bytes);
        // A second store over the same folder and the same file content.
        GlobalPresetInterface again(nullptr, &f.settings);
        QCOMPARE(f.copies().size(), 1);
    }

    // Boundary and unknown values that are accepted produce no dialog, no copy and no rewrite.
    void usableValuesAreNotReported()
    {
        Folder f;
        // Covers the low and high ends the store accepts (0, 64, 1, -1), a small fraction, a whole
        // number written as 127.0, and an unknown "future" text entry.
        const QByteArray bytes = "{\"Global\": {\"backlightBrightness\": 0, \"offThreshold\": 64, \"onThreshold\": 1, "
                                 "\"progchgRXchannel\": -1, \"globalSensitivity\": 0.01, \"selectSensitivity\": 127.0, "
                                 "\"pedal_calibration_table\": 5, \"future\": \"x\"}}";
        writeBytes(f.file(), bytes);
        GlobalPresetInterface globals(nullptr, &f.settings);
        QVERIFY(f.dialogs.isEmpty());
        QVERIFY(f.copies().isEmpty());
        QCOMPARE(readBytes(f.file()), bytes);
    }

    // Rows give a PRESET_DIR setting that cannot be used as the preset folder.
    void unusableFoldersAndFailedWrites_data()
    {
        QTest::addColumn<QString>("setting"); // "%1" stands for the temporary folder
        // An empty setting.
        QTest::newRow("empty setting") << "";
        // A relative path, which would resolve against the current directory.
        QTest::newRow("relative setting") << "presets";
        // An absolute path to a folder that does not exist.
        QTest::newRow("folder missing") << "%1/nowhere";
        // An absolute path that names a regular file.
        QTest::newRow("folder is a file") << "%1/afile";
    }
    // Whatever the unusable setting, the store keeps its defaults in memory, reports the failed
    // write, and creates nothing anywhere.
    void unusableFoldersAndFailedWrites()
    {
        QFETCH(QString, setting);
        Folder f;
        // Creates the regular file that the "folder is a file" row points at, in every row.
        writeBytes(f.tmp.filePath("afile"), "not a folder");
        // Rows without "%1" are used as they stand.
        f.settings.setValue("PRESET_DIR", setting.arg(f.tmp.path()));
        // The current directory is switched to the temporary folder during construction, so a
        // relative setting would land inside it, where the check at the end can see it. The
        // directory is restored right after.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(f.tmp.path());
        GlobalPresetInterface globals(nullptr, &f.settings);
        QDir::setCurrent(cwd);

        // At most one message for the start (unset folder) and one for the failed write at start.
        QVERIFY(!f.dialogs.isEmpty());
        // The last dialog is always the failed write, whatever came before it.
        QVERIFY(f.dialogs.last().text.contains("could not be saved"));
        // The in-memory defaults are still in place.
        QCOMPARE(globals.settingsMap().value("onThreshold").toInt(), 15);
        // Remembers the dialog count so further failures can be checked for silence.
        const int shown = int(f.dialogs.size());
        // Repeated failing writes (one per settings change) report once.
        globals.slotStoreSettings("onThreshold", 20);
        // A failed write returns false and adds no dialog, however often it is tried.
        QVERIFY(!globals.slotWriteSettings());
        QVERIFY(!globals.slotWriteSettings());
        QCOMPARE(f.dialogs.size(), shown);
        // No settings.json appears under the relative path, at the filesystem root, or in place of
        // the regular file.
        QVERIFY(!QFile::exists(f.tmp.filePath("presets/settings.json")));
        QVERIFY(!QFile::exists("/settings.json"));
        QCOMPARE(readBytes(f.tmp.filePath("afile")), QByteArray("not a folder"));
    }

    // A write failure is reported once. After a successful write, the next failure is reported
    // again.
    void writeFailureIsReportedAgainAfterASuccess()
    {
        Folder f;
        GlobalPresetInterface globals(nullptr, &f.settings);
        QVERIFY(f.dialogs.isEmpty());
        // Renaming the preset folder away makes the next writes fail.
        QVERIFY(QDir(f.dir()).rename(f.dir(), f.dir() + "-gone"));
        QVERIFY(!globals.slotWriteSettings());
        QVERIFY(!globals.slotWriteSettings());
        // Two failures in a row give one dialog.
        QCOMPARE(f.dialogs.size(), 1);
        QVERIFY(QDir(f.dir()).rename(f.dir() + "-gone", f.dir()));
        // The folder is back, so this write succeeds and resets the once-only report.
        QVERIFY(globals.slotWriteSettings());
        QVERIFY(QDir(f.dir()).rename(f.dir(), f.dir() + "-gone"));
        QVERIFY(!globals.slotWriteSettings());
        // The failure after the success gives a second dialog.
        QCOMPARE(f.dialogs.size(), 2);
    }
};

QTEST_MAIN(TestGlobalPresetInterface)
#include "test_globalpresetinterface.moc"
