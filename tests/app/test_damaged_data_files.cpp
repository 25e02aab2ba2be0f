// The three data files of the preset folder, damaged in every way a user has met: each store starts,
// goes on working and is asked to write once. Nothing crashes, the user is told, and the bytes the file
// held are still in the preset folder afterwards (the file itself, or a copy kept beside it). The stores
// run as a user who cannot read every file, so that "unreadable" means unreadable.
#include "MainWindowFixture.h"
#include "support/AsOtherUser.h"
#include "support/TestSupport.h"
#include "presets/PresetFolder.h"
#include "setlist/SetlistFixture.h"

#include "presets/DataFile.h"
#include "presets/GlobalPresetInterface.h"
#include "presets/PresetInterface.h"

#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <functional>

namespace {

// How a case damages the file: Bytes writes the row's bytes as they stand, Unreadable leaves them
// write-only, DirectoryInPlace puts a folder where the file belongs, ReadOnlyFolder shuts the
// folder against writes, and Huge makes a file one byte over the stores' size limit. Rows carry it
// as an int and the tests cast it back.
enum Damage { Bytes, Unreadable, DirectoryInPlace, ReadOnlyFolder, Huge };

// The file as the case leaves it before the store starts.
void prepare(const QString& dir, const QString& name, Damage damage, const QByteArray& bytes)
{
    const QString path = dir + "/" + name;
    if (damage == DirectoryInPlace) {
        // A note inside the folder holds the row's bytes, so originalKept can tell the folder
        // survived whole rather than being replaced by a fresh one.
        QVERIFY(QDir(dir).mkpath(name + "/inside"));
        writeBytes(path + "/inside/note.txt", bytes);
    } else if (damage == Huge) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(datafile::kMaxDataFileBytes + 1));  // sparse: costs no disk
    } else {
        // Unreadable and ReadOnlyFolder also come through here: their bytes are written first and
        // narrowed below.
        writeBytes(path, bytes);
    }
    // The folder, and the test's own folder around it where there is one (the other user must pass it).
    const QString parent = QFileInfo(dir).path();
    // When the folder sits straight under the system temporary folder, only the folder itself is
    // opened, never the shared temporary root.
    const bool parentIsTemporaryRoot =
        QDir(parent).canonicalPath() == QDir(QDir::tempPath()).canonicalPath() || QDir(parent).canonicalPath() == "/tmp";
    AsOtherUser::openTree(parentIsTemporaryRoot ? dir : parent);
    // The narrowing comes only after the tree is opened, as the last change before the store
    // starts.
    if (damage == Unreadable)
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    if (damage == ReadOnlyFolder)
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther));
}

// The bytes of a file the case may have made unreadable (write-only): read permission first, which only
// root could do without.
QByteArray readBack(const QString& path)
{
    // Adds the owner's read bit to whatever bits the file has.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOwner);
    return readBytes(path);
}

// Whether the bytes the file held are still in the folder.
bool originalKept(const QString& dir, const QString& name, Damage damage, const QByteArray& bytes)
{
    const QString path = dir + "/" + name;
    // Gives the owner back full access to the folder, as the read-only case took away writes, so
    // its entries can be listed and read.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A directory or an oversized file is judged by itself: the directory with its note unchanged,
    // or the file still exactly one byte over the limit.
    switch (damage) {
    case DirectoryInPlace:
        return QFileInfo(path).isDir() && readBytes(path + "/inside/note.txt") == bytes;
    case Huge:
        return QFileInfo(path).size() == datafile::kMaxDataFileBytes + 1;
    default:
        break;
    }
    if (bytes.isEmpty())
        return true;  // an empty file held nothing to lose
    // Kept in place: still a regular file with the same bytes.
    if (QFileInfo(path).isFile() && readBack(path) == bytes)
        return true;
    // Otherwise any file named after the original plus a dot and a suffix, such as Tavrel.json.x,
    // counts if its bytes match.
    const QStringList copies = QDir(dir).entryList({name + ".*"}, QDir::Files);
    for (const QString& copy : copies) {
        if (readBack(dir + "/" + copy) == bytes)
            return true;
    }
    return false;
}

// The nine damages shared by all three files, built from the file's valid content `good`.
void addCommonRows(const QByteArray& good)
{
    QTest::newRow("empty") << int(Bytes) << QByteArray();
    // Integer arithmetic: a 90-byte file keeps its first 60 bytes, which cuts the JSON mid-way.
    QTest::newRow("truncated") << int(Bytes) << good.left(good.size() * 2 / 3);
    QTest::newRow("not json") << int(Bytes) << QByteArray("this is no JSON at all\n");
    QByteArray badUtf8 = good;
    // The first key followed by a text value; +4 is the text's first character, +5 its second. In
    // kPresets that is the "a" of "Bass", in kSettings the "t" of "stage", in kSetlist the "a" of
    // "Bass".
    badUtf8[badUtf8.indexOf("\": \"") + 5] = char(0xff);  // one invalid UTF-8 byte inside a text
    QTest::newRow("invalid utf-8 byte") << int(Bytes) << badUtf8;
    // Valid JSON whose top level is an array, not the object the stores expect.
    QTest::newRow("array") << int(Bytes) << QByteArray("[" + good + "]");
    QTest::newRow("huge") << int(Huge) << QByteArray();
    QTest::newRow("unreadable") << int(Unreadable) << good;
    QTest::newRow("directory in place of the file") << int(DirectoryInPlace) << QByteArray("a note");
    QTest::newRow("read-only folder, damaged file") << int(ReadOnlyFolder) << QByteArray("{\"truncated\": ");
}

// Three presets, Bass, Hold and Lead, on voice A channels 1 to 3.
const QByteArray kPresets = "{\n"
                            "    \"Preset_000\": {\n        \"preset_name\": \"Bass\",\n        \"voice_a_channel\": 1\n    },\n"
                            "    \"Preset_001\": {\n        \"preset_name\": \"Hold\",\n        \"voice_a_channel\": 2\n    },\n"
                            "    \"Preset_002\": {\n        \"preset_name\": \"Lead\",\n        \"voice_a_channel\": 3\n    }\n"
                            "}\n";
const QByteArray kSettings = "{\n    \"Global\": {\n        \"backlightBrightness\": 15,\n        \"name\": \"stage\",\n"
                             "        \"offThreshold\": 5,\n        \"onThreshold\": 15,\n        \"progchgRXchannel\": 9\n"
                             "    }\n}\n";
// Slots 0 to 2 name the three presets; slot 3 holds the empty marker.
const QByteArray kSetlist = "{\n    \"0\": \"Bass\",\n    \"1\": \"Hold\",\n    \"2\": \"Lead\",\n    \"3\": \"[EMPTY]\"\n}\n";

} // namespace

// The window is built without any MIDI system.
const bool kNoMidi = qputenv("TAVREL_MIDI_BACKEND", "none");

class TestDamagedDataFiles : public QObject {
    Q_OBJECT
private slots:
    // A presets file cut short loses presets, but the setlist keeps naming them: a change of another slot
    // and a send's compaction write every name back.
    void damagedPresetsFileLeavesTheSetlistWhole()
    {
        std::unique_ptr<StartedWindow> window = startMainWindow();  // installs the factory files
        QVERIFY(window);
        // The preset folder that the started window recorded in the settings.
        const QString dir = QSettings().value("PRESET_DIR").toString();
        const QJsonObject factory = QJsonDocument::fromJson(readBytes(dir + "/setlist.json")).object();
        QStringList names;
        // The factory setlist's first 21 slots, each naming a preset.
        for (int i = 0; i < 21; ++i)
            names << factory.value(QString::number(i)).toString();
        QVERIFY(!names.contains("[EMPTY]") && !names.contains(QString()));
        // The window is closed before the presets file is cut, so the next start reads the cut
        // file.
        window.reset();

        const QByteArray presets = readBytes(dir + "/Tavrel.json");
        writeBytes(dir + "/Tavrel.json", presets.left(presets.size() / 2));
        QStringList told;
        window = startMainWindow();
        QVERIFY(window);
        // Each dialog's text is collected and answered with 0.
        setDialogOverride([&](const DialogRequest& r) {
            told << r.text;
            return 0;
        });
        const int kept = window->presets->slotGetNumPresetsInJson();
        // Some presets survived the cut and some were lost.
        QVERIFY(kept > 0 && kept < 21);

        // Slot 30 lies beyond the 21 factory names; its second entry is chosen.
        QComboBox* slot30 = window->setlist->setlistMenus[30];
        slot30->setCurrentIndex(1);
        const QString chosen = slot30->currentText();
        window->slotCleanUpSetlist();
        setDialogOverride({});

        const QJsonObject written = QJsonDocument::fromJson(readBytes(dir + "/setlist.json")).object();
        QStringList slotTexts;
        // Slots 0 to 20 must still hold every factory name although their presets are gone, and
        // compaction must have moved slot 30's choice to slot 21.
        for (int i = 0; i < 22; ++i)
            slotTexts << written.value(QString::number(i)).toString();
        QCOMPARE(slotTexts.mid(0, 21), names);
        QCOMPARE(slotTexts[21], chosen);
        window.reset();
        // Cleared so that later cases do not inherit this folder.
        QSettings().clear();
    }


    // The four extra rows are damage only a presets file can carry: a preset that is not an
    // object, a duplicate key, keys with a gap and out of order, and a member that is no preset
    // key.
    void presetsFile_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QByteArray>("bytes");
        addCommonRows(kPresets);
        QTest::newRow("preset that is no object") << int(Bytes) << QByteArray("{\"Preset_000\": {\"preset_name\": \"A\"}, "
                                                                             "\"Preset_001\": \"B\"}");
        QTest::newRow("preset key written twice")
            << int(Bytes) << QByteArray("{\"Preset_000\": {\"preset_name\": \"A\"}, \"Preset_000\": {\"preset_name\": \"B\"}}");
        QTest::newRow("keys out of order with a gap")
            << int(Bytes) << QByteArray("{\"Preset_004\": {\"preset_name\": \"B\"}, \"Preset_001\": {\"preset_name\": \"A\"}}");
        QTest::newRow("foreign preset member")
            << int(Bytes) << QByteArray("{\"Preset_000\": {\"preset_name\": \"A\"}, \"MyPreset\": {\"preset_name\": \"B\"}}");
    }
    void presetsFile()
    {
        QFETCH(int, damage);
        QFETCH(QByteArray, bytes);
        // A fresh preset folder with its own settings and a record of the dialogs shown.
        PresetFolder f;
        prepare(f.dir(), "Tavrel.json", Damage(damage), bytes);
        {
            // Inside this block the store runs as the other user; the checks after it run outside
            // it.
            AsOtherUser other;
            QVERIFY2(other.ok(), qPrintable(other.error()));
            PresetInterface presets(nullptr, &f.settings);
            presets.slotUpdateJSONPath();
            presets.slotReadJSON();
            // Even a damaged file leaves the store at least one preset to work on.
            QVERIFY(presets.slotGetNumPresetsInJson() >= 1);
            // Recall, change, save and save-as each try to write the file once.
            presets.slotRecallPreset(0);
            presets.slotStoreValue("voice_a_channel", 9, -1);
            presets.slotSavePreset();
            presets.slotSavePresetAs("Another");
        }
        QVERIFY(!f.dialogs.isEmpty());
        QVERIFY(originalKept(f.dir(), "Tavrel.json", Damage(damage), bytes));
    }

    void settingsFile_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QByteArray>("bytes");
        addCommonRows(kSettings);
        // A Global member that is an array, values of the wrong JSON type, and a brightness out of
        // range.
        QTest::newRow("global is no object") << int(Bytes) << QByteArray("{\"Global\": [15, 5]}");
        QTest::newRow("values of the wrong type")
            << int(Bytes) << QByteArray("{\"Global\": {\"backlightBrightness\": \"bright\", \"onThreshold\": [15], "
                                        "\"offThreshold\": null, \"midiVolume\": true}}");
        QTest::newRow("value out of range") << int(Bytes) << QByteArray("{\"Global\": {\"backlightBrightness\": 99}}");
    }
    void settingsFile()
    {
        QFETCH(int, damage);
        QFETCH(QByteArray, bytes);
        PresetFolder f;
        prepare(f.dir(), "settings.json", Damage(damage), bytes);
        {
            AsOtherUser other;
            QVERIFY2(other.ok(), qPrintable(other.error()));
            GlobalPresetInterface globals(nullptr, &f.settings);
            globals.slotRecallSettings();
            // One change, then an explicit write of the settings file.
            globals.slotStoreSettings("velocityOverride", 1);
            globals.slotWriteSettings();
        }
        QVERIFY(!f.dialogs.isEmpty());
        QVERIFY(originalKept(f.dir(), "settings.json", Damage(damage), bytes));
    }

    void setlistFile_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QByteArray>("bytes");
        addCommonRows(kSetlist);
        // Values that are not text, and members outside slots 0 to 63 or not numbered at all.
        QTest::newRow("values that are no text")
            << int(Bytes) << QByteArray("{\"0\": 12, \"1\": true, \"2\": null, \"3\": [\"Bass\"], \"4\": {}}");
        QTest::newRow("members beyond slot 63 and of other names")
            << int(Bytes) << QByteArray("{\"0\": \"Bass\", \"64\": \"Hold\", \"99\": \"Lead\", \"comment\": \"mine\"}");
    }
    void setlistFile()
    {
        QFETCH(int, damage);
        QFETCH(QByteArray, bytes);
        // The setlist store starts over a folder that holds these three presets.
        SetlistFixture f({"Bass", "Hold", "Lead"});
        prepare(f.dir.path(), "setlist.json", Damage(damage), bytes);
        {
            AsOtherUser other;
            QVERIFY2(other.ok(), qPrintable(other.error()));
            f.start();
            // Slot 10 is set to Hold, then the setlist is cleaned up, which writes it.
            f.choose(10, "Hold");
            f.setlist->slotCleanUpSetlist();
            // Waited for rather than checked once, since the dialog may arrive from the event
            // loop.
            QTRY_VERIFY(!f.dialogs.isEmpty());
        }
        QVERIFY(originalKept(f.dir.path(), "setlist.json", Damage(damage), bytes));
    }
};

QTEST_MAIN(TestDamagedDataFiles)
#include "test_damaged_data_files.moc"
