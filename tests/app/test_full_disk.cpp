// The program on a full disk: every file it writes (settings.json at start and after a settings change,
// setlist.json, the presets library on save and on adding a preset, an exported preset, and the factory
// files of a first start) is left exactly as it was, the user is told why, and once there is room again
// the next change is saved. Each case runs with the preset folder on a small filesystem of its own, filled
// to the last block, and through the write() seam.
#include "MainWindowFixture.h"

#include "app/PresetFolderCheck.h"
#include "editor/Settings.h"
#include "presets/DataFile.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"
#include "setlist/Setlist.h"
#include "support/TestSupport.h"
#include "support/fulldisk/FullDisk.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSlider>

// Before any thread starts: the program's own mount namespace, for the small filesystems.
static const bool kPrivateMounts = enterPrivateMountNamespace();

namespace {

QByteArray library(const QStringList& names)
{
    QVariantMap map;
    for (int n = 0; n < names.size(); ++n) {
        QVariantMap p = presetmap::defaultPreset();
        p.insert("preset_name", names.at(n));
        p.insert("voice_a_channel", n + 1);
        map.insert(presetmap::presetKey(n), p);
    }
    return datafile::indentedJson(map);
}

QByteArray setlistFile(const QStringList& names)
{
    QVariantMap map;
    for (int i = 0; i < 64; ++i)
        map.insert(QString::number(i), i < names.size() ? names.at(i) : QString("[EMPTY]"));
    return datafile::indentedJson(map);
}

// A settings file that lacks most entries: the start fills them in and writes the file.
const QByteArray kSettings = "{\n    \"Global\": {\n        \"backlightBrightness\": 15,\n        \"name\": \"stage\",\n"
                             "        \"onThreshold\": 15\n    }\n}\n";

// Every file of a folder with its bytes, the filler left out.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name != ".filler")
            files.insert(name, readBytes(folder + "/" + name));
    return files;
}

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT
    FullDiskFolders folders;
    QList<DialogRequest> asked;
    // Whether the user was told that this file could not be written for lack of room.
    bool toldAbout(const QString& path) const
    {
        for (const DialogRequest& r : asked)
            if (r.text.contains(path) && r.text.contains("No space left on device"))
                return true;
        return false;
    }
    QString everythingAsked() const
    {
        QStringList texts;
        for (const DialogRequest& r : asked)
            texts << r.text;
        return texts.join("\n---\n");
    }
    // The main window shown and through its start-up, its texts going to `asked`; null when it does not
    // finish starting within ten seconds.
    static std::unique_ptr<StartedWindow> startWindow()
    {
        auto window = std::make_unique<StartedWindow>();
        window->show();
        if (!QTest::qWaitFor([&] { return window->startupComplete(); }, 10000))
            return nullptr;
        return window;
    }
    // Moves the backlight brightness to another value and lets the settings' save pause run out at once.
    static void changeBrightness(StartedWindow* window, QSlider* brightness)
    {
        brightness->setValue(brightness->value() == 20 ? 21 : 20);
        for (int i = 0; i < 100 && window->settingsTab->saveTimer->isActive(); ++i)
            window->settingsTab->slotSaveSettingsTimeout();
    }
    static void addDisks()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("filesystem") << int(FullDisk::Filesystem);
        QTest::newRow("seam") << int(FullDisk::Seam);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(folders.isValid(), qPrintable(folders.errorString()));
        // The settings store the window reads its preset folder from.
        QCoreApplication::setOrganizationName("VesklundInstruments");
        QCoreApplication::setApplicationName("Tavrel Editor");
        setMidiBackend(&defaultTestMidiSystem());
        setUrlOpenerOverride([](const QUrl&) { return true; });
        setDialogOverride([this](const DialogRequest& r) {
            asked << r;
            return 0;
        });
    }
    void cleanupTestCase()
    {
        setDialogOverride({});
        setFileChooserOverride({});
        setExitOverride({});
    }
    void init() { asked.clear(); }

    void everyWriteKeepsItsFileAndTellsTheUser_data() { addDisks(); }
    void everyWriteKeepsItsFileAndTellsTheUser()
    {
        QFETCH(int, kind);
        FullDisk disk(FullDisk::Kind(kind), folders.fresh());
        FULL_DISK_OR_SKIP(disk);
        const QString folder = disk.folder();
        // A library of three presets: its file stays below the 16 KiB that QSaveFile buffers.
        writeBytes(folder + "/Tavrel.json", library({"Bass", "Hold", "Lead"}));
        QVERIFY(readBytes(folder + "/Tavrel.json").size() < 16384);
        writeBytes(folder + "/Blank.tavrelpreset", readBytes(sourceDir() + "/resources/presets/Blank.tavrelpreset"));
        writeBytes(folder + "/setlist.json", setlistFile({"Bass", "Hold"}));
        writeBytes(folder + "/settings.json", kSettings);
        writeBytes(folder + "/Lead.tavrelpreset", "{\n    \"preset_name\": \"exported before\"\n}\n");
        QSettings().setValue("PRESET_DIR", folder);
        const QMap<QString, QByteArray> before = snapshot(folder);
        QVERIFY2(disk.fill(), qPrintable(disk.error()));

        // The start fills in the settings file's missing entries and tries to write it.
        auto window = startWindow();
        QVERIFY2(window, "the window did not finish starting");
        QTRY_VERIFY2(toldAbout(folder + "/settings.json"), qPrintable(everythingAsked()));

        // A setlist slot is chosen.
        QComboBox* slot = window->setlist->setlistMenus.at(4);
        slot->setCurrentIndex(slot->findText("Lead"));
        QTRY_VERIFY2(toldAbout(folder + "/setlist.json"), qPrintable(everythingAsked()));

        // The current preset is edited and saved; then a preset is added.
        window->presets->slotStoreValue("voice_a_channel", 9, -1);
        window->ui->save->click();
        QVERIFY2(toldAbout(folder + "/Tavrel.json"), qPrintable(everythingAsked()));
        QVERIFY(!window->ui->save->styleSheet().isEmpty());  // still unsaved
        asked.clear();
        window->copyPresetAction->trigger();
        window->pasteNewPresetAction->trigger();
        QVERIFY2(toldAbout(folder + "/Tavrel.json"), qPrintable(everythingAsked()));
        QCOMPARE(window->ui->presetmenu->count(), 3);

        // The current preset is exported over an earlier export (the user agrees to replace it).
        setFileChooserOverride([&](const FileRequest&) { return folder + "/Lead"; });
        window->ui->presetmenu->setCurrentIndex(2);
        window->exportPresetAction->trigger();
        QVERIFY2(toldAbout(folder + "/Lead.tavrelpreset"), qPrintable(everythingAsked()));

        // A settings change is written after its pause.
        QSlider* brightness = window->settingsTab->findChild<QSlider*>("backlightBrightness");
        QVERIFY(brightness);
        changeBrightness(window.get(), brightness);
        QVERIFY(!window->settingsTab->saveTimer->isActive());

        QCoreApplication::processEvents();
        QCOMPARE(snapshot(folder), before);

        // With room again the next changes are saved.
        disk.release();
        slot->setCurrentIndex(slot->findText("Bass"));
        QTRY_COMPARE(QJsonDocument::fromJson(readBytes(folder + "/setlist.json")).object().value("4").toString(),
                     QString("Bass"));
        window->ui->presetmenu->setCurrentIndex(0);
        window->presets->slotStoreValue("voice_a_channel", 9, -1);
        window->ui->save->click();
        const QJsonObject saved = QJsonDocument::fromJson(readBytes(folder + "/Tavrel.json")).object();
        QCOMPARE(saved.value(presetmap::presetKey(0)).toObject().value("voice_a_channel").toInt(), 9);
        changeBrightness(window.get(), brightness);
        const QJsonObject settings = QJsonDocument::fromJson(readBytes(folder + "/settings.json")).object();
        QCOMPARE(settings.value("Global").toObject().value("backlightBrightness").toInt(), brightness->value());
        window.reset();
        setFileChooserOverride({});
    }

    // Files the program cannot use as they are: before it may write them it keeps a copy beside them. On a
    // full filesystem that copy fails too, and the file is then left as it is; through the seam the copy is
    // made (the kernel copies it without write()) and the write after it fails. Either way the file's bytes
    // stay in the folder, and the user is told.
    void damagedFilesAreLeftAsTheyAre_data() { addDisks(); }
    void damagedFilesAreLeftAsTheyAre()
    {
        QFETCH(int, kind);
        FullDisk disk(FullDisk::Kind(kind), folders.fresh());
        FULL_DISK_OR_SKIP(disk);
        const QString folder = disk.folder();
        writeBytes(folder + "/Tavrel.json", library({"Bass", "Hold", "Lead"}));
        writeBytes(folder + "/Blank.tavrelpreset", readBytes(sourceDir() + "/resources/presets/Blank.tavrelpreset"));
        // A slot the setlist does not keep, and settings that are no JSON.
        QByteArray setlist = setlistFile({"Bass"});
        setlist.replace("\"0\": \"Bass\"", "\"0\": \"Bass\",\n    \"extra\": \"kept by nobody\"");
        writeBytes(folder + "/setlist.json", setlist);
        writeBytes(folder + "/settings.json", "{ \"Global\": { \"backlightBrightness\": 15, " + QByteArray(120, ' ') + "\n");
        QSettings().setValue("PRESET_DIR", folder);
        const QMap<QString, QByteArray> before = snapshot(folder);
        QVERIFY2(disk.fill(), qPrintable(disk.error()));

        auto window = startWindow();
        QVERIFY2(window, "the window did not finish starting");
        QComboBox* slot = window->setlist->setlistMenus.at(4);
        slot->setCurrentIndex(slot->findText("Lead"));
        QSlider* brightness = window->settingsTab->findChild<QSlider*>("backlightBrightness");
        changeBrightness(window.get(), brightness);
        QTest::qWait(50);  // the setlist tells its problems once the change has finished

        // Each file's bytes are in the folder: the file itself, or a whole copy of it beside it.
        const QMap<QString, QByteArray> after = snapshot(folder);
        for (const QString& name : {QString("setlist.json"), QString("settings.json")}) {
            bool kept = after.value(name) == before.value(name);
            for (auto it = after.cbegin(); !kept && it != after.cend(); ++it)
                kept = it.key().startsWith(name + ".unreadable-") && it.value() == before.value(name);
            QVERIFY2(kept, qPrintable(name));
            QVERIFY2(everythingAsked().contains(folder + "/" + name), qPrintable(everythingAsked()));
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QVERIFY2(before.contains(it.key()) || before.values().contains(it.value()), qPrintable(it.key()));
        window.reset();
    }

    // A settings file with a value the Tavrel cannot use is kept aside before the first write replaces it.
    // On a full disk no copy can be kept: the change is not saved and the user is told; once there is room
    // again the next change keeps the copy and is saved. (Through the seam the copy itself is made, so only
    // the small filesystem has this case.)
    void settingsAreSavedOnceTheirCopyCanBeKept()
    {
        FullDisk disk(FullDisk::Filesystem, folders.fresh());
        FULL_DISK_OR_SKIP(disk);
        const QString folder = disk.folder();
        writeBytes(folder + "/Tavrel.json", library({"Bass", "Hold", "Lead"}));
        writeBytes(folder + "/Blank.tavrelpreset", readBytes(sourceDir() + "/resources/presets/Blank.tavrelpreset"));
        writeBytes(folder + "/setlist.json", setlistFile({"Bass", "Hold"}));
        // Every entry the start fills in is there (nothing to write at start); the on threshold is out of range.
        const QByteArray settingsBytes = "{\n    \"Global\": {\n        \"backlightBrightness\": 15,\n"
                                         "        \"offThreshold\": 5,\n        \"onThreshold\": 99,\n"
                                         "        \"progchgRXchannel\": 9\n    }\n}\n";
        writeBytes(folder + "/settings.json", settingsBytes);
        QSettings().setValue("PRESET_DIR", folder);
        QVERIFY2(disk.fill(), qPrintable(disk.error()));

        auto window = startWindow();
        QVERIFY2(window, "the window did not finish starting");
        QTRY_VERIFY2(everythingAsked().contains("No copy of the file could be kept"), qPrintable(everythingAsked()));
        QVERIFY2(everythingAsked().contains("tries again at each settings change"), qPrintable(everythingAsked()));
        asked.clear();

        // A change on the full disk: not saved, and the user is told.
        QSlider* brightness = window->settingsTab->findChild<QSlider*>("backlightBrightness");
        QVERIFY(brightness);
        changeBrightness(window.get(), brightness);
        QCOMPARE(readBytes(folder + "/settings.json"), settingsBytes);
        QVERIFY2(everythingAsked().contains("The global settings could not be saved to " + folder + "/settings.json")
                     && everythingAsked().contains("tries again at the next settings change"),
                 qPrintable(everythingAsked()));

        // Room again: the next change keeps the copy, then saves.
        disk.release();
        changeBrightness(window.get(), brightness);
        const QJsonObject settings = QJsonDocument::fromJson(readBytes(folder + "/settings.json")).object();
        QCOMPARE(settings.value("Global").toObject().value("backlightBrightness").toInt(), brightness->value());
        QCOMPARE(settings.value("Global").toObject().value("onThreshold").toInt(), 99);  // the user's value stays
        const QStringList copies = QDir(folder).entryList({"settings.json.unreadable-*"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readBytes(folder + "/" + copies.first()), settingsBytes);
        window.reset();
    }

    // A first start that replaces the data files (one was missing) copies the factory files; on a full
    // disk the copies fail, the user is told (the folder-and-permission text, then the system's reason),
    // and the files that were there are back in place.
    void factoryCopyKeepsTheFilesThatWereThere_data() { addDisks(); }
    void factoryCopyKeepsTheFilesThatWereThere()
    {
        QFETCH(int, kind);
        FullDisk disk(FullDisk::Kind(kind), folders.fresh());
        FULL_DISK_OR_SKIP(disk);
        const QString folder = disk.folder();
        writeBytes(folder + "/Tavrel.json", library({"Mine"}));
        writeBytes(folder + "/setlist.json", setlistFile({"Mine"}));
        writeBytes(folder + "/settings.json", kSettings);  // Blank.tavrelpreset is missing
        const QMap<QString, QByteArray> before = snapshot(folder);
        QVERIFY2(disk.fill(), qPrintable(disk.error()));

        QSettings settings;
        settings.setValue("PRESET_DIR", folder);
        QList<int> exits;
        setExitOverride([&](int code) { exits << code; });
        QVERIFY(!checkPresetFolder(&settings, QByteArray("\x03\x00\x07", 3), nullptr));  // "Factory Default"
        setExitOverride({});
        QCOMPARE(exits, QList<int>{2});
        QCOMPARE(asked.last().text,
                 "Fatal Error: Could not copy Tavrel.json to (" + folder
                     + "). Please double check that this directory exists, and that the application has permission "
                       "to write to it.\n\nReason: No space left on device");
        QCOMPARE(snapshot(folder), before);
        QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_MAIN(TestFullDisk)
#include "test_full_disk.moc"
