// Export and import of single preset files, and the import of the version-1.0 editor's presets: the file
// dialogs, what is written and added, the names, bad files, the library's limit, and the import's
// progress notice with the user's input held off while it runs.
#include "TransferLibrary.h"
#include "V1Files.h"

#include "common/ValueCompare.h"
#include "presets/ImportExportHandler.h"
#include "presets/PresetTransfer.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The transfer test library with an ImportExportHandler over its presets and no parent widget.
struct Rig : TransferLibrary {
    ImportExportHandler handler{&presets, nullptr};

    // Removes the remembered dialog folder, so each test starts without one.
    Rig() { QSettings().remove("default_dir"); }
    // The folder the handler remembers for its next file dialog. Empty when none is stored.
    QString defaultDir() const { return QSettings().value("default_dir").toString(); }
    // A path in the temporary folder, outside the preset folder.
    QString outside(const QString& name) const { return tmp.filePath(name); }
};

// Parses a written file into a map. Unparsable content gives an empty map.
QVariantMap readJson(const QString& path)
{
    return QJsonDocument::fromJson(readBytes(path)).object().toVariantMap();
}

} // namespace

class TestImportExportHandler : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this once before the first test function.
    void initTestCase() { useApplicationSettingsStore(); }

    // ---- export ----

    void exportWritesTheEditedPresetUnderTheChosenName()
    {
        // Export writes the current preset with its unsaved edits, names it after the chosen file,
        // and leaves the library unchanged.
        Rig rig;
        QVariantMap lead = TransferLibrary::preset("Lead", 3);
        lead.insert("settings_cv1", "Gate");  // older keys are exported as they stand
        rig.load(QList<QVariantMap>{TransferLibrary::preset("A"), lead});
        // Makes preset 1, "Lead", the current preset, so it is the one exported.
        rig.presets.slotRecallPreset(1);
        rig.presets.slotStoreValue("voice_b_channel", 12, -1);  // unsaved edit
        rig.presets.slotStoreValue("modline2_gain", 1.0, -1);    // a whole number held as a decimal
        QDir().mkpath(rig.outside("out"));
        // A usable remembered folder is where the save dialog starts.
        QSettings().setValue("default_dir", rig.outside("out"));
        // The chosen name has no ending, so the export adds ".tavrelpreset".
        rig.chosenFile = rig.outside("out/Solo");
        const QVariantMap libraryBefore = rig.presets.jsonMasterMapCopy;

        rig.handler.slotExportPreset();

        // Exactly one dialog request, for saving.
        QCOMPARE(rig.fileRequests.size(), 1);
        const FileRequest& r = rig.fileRequests.first();
        QCOMPARE(r.kind, FileRequest::SaveFile);
        QCOMPARE(r.caption, QString("Save Preset"));
        QCOMPARE(r.filter, QString("Tavrel Editor Preset Files (*.tavrelpreset)"));
        // The dialog proposes the current preset's name inside the remembered folder.
        QCOMPARE(r.startDir, rig.outside("out") + "/Lead");

        const QString written = rig.outside("out/Solo.tavrelpreset");
        const QVariantMap file = readJson(written);
        // The file holds 150 members, the older settings_cv1 key among them.
        QCOMPARE(file.size(), 150);
        // The stored name comes from the chosen file name, not from the preset's name "Lead".
        QCOMPARE(file.value("preset_name"), QVariant("Solo"));
        QCOMPARE(file.value("voice_b_channel").toInt(), 12);
        QCOMPARE(file.value("settings_cv1"), QVariant("Gate"));
        // The whole double 1.0 is written as the integer 1.
        QVERIFY(readBytes(written).contains("\"modline2_gain\": 1,"));
        // Members are written sorted with four-space indentation, key01_note1 first.
        QVERIFY(readBytes(written).startsWith("{\n    \"key01_note1\": 60,\n"));
        // The library is not changed; the next dialog starts in the file's folder.
        QCOMPARE(rig.presets.jsonMasterMapCopy, libraryBefore);
        // The remembered folder becomes the folder of the written file.
        QCOMPARE(rig.defaultDir(), rig.outside("out"));
        QVERIFY(rig.dialogs.isEmpty());
    }

    // An ending in capitals counts as the ending, so no second ending is added, and the name keeps
    // it as part of the text.
    void exportKeepsTheCaseRuleOfTheExtension()
    {
        Rig rig;
        rig.load(QStringList{"Lead"});
        rig.chosenFile = rig.outside("Solo.TAVRELPRESET");
        rig.handler.slotExportPreset();
        QCOMPARE(readJson(rig.chosenFile).value("preset_name"), QVariant("Solo.TAVRELPRESET"));
        QVERIFY(!QFile::exists(rig.chosenFile + ".tavrelpreset"));
    }

    // A preset name with slashes is proposed with each "/" replaced by "_", so the proposed file
    // stays in the start folder.
    void exportProposesANameThatStaysInTheFolder()
    {
        Rig rig;
        rig.load(QStringList{"../../x/Lead"});
        QSettings().setValue("default_dir", rig.tmp.path());
        // chosenFile is left unset here, so the dialog is cancelled.
        rig.handler.slotExportPreset();  // cancelled: nothing written, nothing stored
        QCOMPARE(rig.fileRequests.size(), 1);
        const QString proposed = rig.fileRequests.first().startDir;
        QCOMPARE(proposed, rig.tmp.path() + "/.._.._x_Lead");
        // A cancelled export does not change the remembered folder.
        QCOMPARE(rig.defaultDir(), rig.tmp.path());
        QCOMPARE(QDir(rig.tmp.path()).entryList(QStringList{"*.tavrelpreset"}), QStringList());
    }

    // A remembered folder that no longer exists is not used as the start.
    void exportStartsInTheDesktopOrHomeWithoutAUsableFolder()
    {
        Rig rig;
        rig.load(QStringList{"Lead"});
        QSettings().setValue("default_dir", rig.outside("gone"));
        rig.handler.slotExportPreset();
        // The dialog starts in presettransfer::dialogStartFolder's choice for an empty folder,
        // which the test's name says is the desktop or home.
        QCOMPARE(QFileInfo(rig.fileRequests.last().startDir).absolutePath(),
                 presettransfer::dialogStartFolder(QString()));
        QCOMPARE(rig.defaultDir(), rig.outside("gone"));  // a cancelled dialog changes nothing
    }

    // The ending is added after the chooser closed, so the chooser never asked about the file it leads to:
    // the export asks before replacing it. A file the chooser returned as it is was asked about there.
    void exportAsksBeforeReplacingTheFileTheEndingLeadsTo_data()
    {
        // Rows give the chosen name, whether a file already sits at the ".tavrelpreset" path, the
        // button answer, and whether the file must end up replaced.
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("answer");  // -1: no question expected
        QTest::addColumn<bool>("replaced");
        // Answer 0 is "Replace".
        QTest::newRow("ending added, file there, replace") << "Solo" << true << 0 << true;
        // Answer 1 is "Cancel".
        QTest::newRow("ending added, file there, cancel") << "Solo" << true << 1 << false;
        // Answer -1 stands for the question closed without a button, which keeps the old file.
        QTest::newRow("ending added, file there, closed") << "Solo" << true << -1 << false;
        // -2 marks the rows where no question may be asked. Here the target does not exist.
        QTest::newRow("ending added, no file") << "Solo" << false << -2 << true;
        // The chooser returned the full name, so it already asked, and the export replaces the
        // file without asking again.
        QTest::newRow("chosen with its ending") << "Solo.tavrelpreset" << true << -2 << true;
    }
    void exportAsksBeforeReplacingTheFileTheEndingLeadsTo()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, exists);
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        // The old file is written only in rows where it exists, so "replaced" is checked against
        // either the old bytes or the new name.
        Rig rig;
        rig.load(QStringList{"Lead"});
        const QString target = rig.outside("Solo.tavrelpreset");
        const QByteArray old = "{\n    \"preset_name\": \"kept\"\n}\n";
        if (exists)
            writeBytes(target, old);
        QList<DialogRequest> asked;
        // Captures each question and answers with the row's button index.
        setDialogOverride([&](const DialogRequest& r) {
            asked << r;
            return answer;
        });
        rig.chosenFile = rig.outside(chosen);
        rig.handler.slotExportPreset();
        // No question may be asked in the -2 rows.
        if (answer == -2) {
            QVERIFY(asked.isEmpty());
        } else {
            QCOMPARE(asked.size(), 1);
            // The question names only the file, not its folder. It has two buttons, and Cancel at
            // index 1 is the reject button.
            QCOMPARE(asked.first().text, QString("Solo.tavrelpreset already exists.\nDo you want to replace it?"));
            QCOMPARE(asked.first().buttons, QStringList({"Replace", "Cancel"}));
            QCOMPARE(asked.first().rejectButton, 1);
        }
        // A replaced file carries the new name "Solo". Otherwise the old bytes are unchanged.
        if (replaced)
            QCOMPARE(readJson(target).value("preset_name"), QVariant("Solo"));
        else
            QCOMPARE(readBytes(target), old);
    }

    // Rows point the export at a path it cannot write.
    void failedExportIsReportedAndLeavesTheOldFile_data()
    {
        QTest::addColumn<QString>("target");
        // The chosen file's folder does not exist.
        QTest::newRow("folder missing") << "missing/Lead.tavrelpreset";
        // A folder already has the target's name.
        QTest::newRow("a folder in the way") << "taken.tavrelpreset";
    }
    void failedExportIsReportedAndLeavesTheOldFile()
    {
        QFETCH(QString, target);
        Rig rig;
        rig.load(QStringList{"Lead"});
        // The folder in the way is created in both rows.
        QDir().mkpath(rig.outside("taken.tavrelpreset"));
        rig.chosenFile = rig.outside(target);
        rig.handler.slotExportPreset();
        QCOMPARE(rig.dialogs.size(), 1);
        QVERIFY(rig.dialogs.first().text.contains("could not be exported"));
        // No regular file appears at the chosen path. In the second row it stays a folder.
        QVERIFY(!QFileInfo(rig.chosenFile).isFile());
    }

    // ---- import of one file ----

    void importNormalisesNamesAndAppendsThePreset()
    {
        // Importing a file fills missing keys with defaults, drops unknown ones, appends the
        // preset, and leaves other unsaved edits alone.
        Rig rig;
        rig.load(QStringList{"A", "B"});
        // Edits preset 0 without saving, to check that the import does not save it.
        rig.presets.slotStoreValue("voice_b_channel", 13, -1);  // unsaved edit of the current preset
        QVariantMap imported = TransferLibrary::preset("Solo", 6);
        imported.remove("modline4_table");
        imported.insert("settings_cv1", "Gate");
        imported.insert("voice_a_bank", "loud");  // a value of the wrong type is taken as it stands
        QDir().mkpath(rig.outside("in"));
        // The file's own name plays no part: the preset's name comes from its preset_name.
        rig.chosenFile = rig.outside("in/whatever.tavrelpreset");
        writeBytes(rig.chosenFile, QJsonDocument(QJsonObject::fromVariantMap(imported)).toJson());
        QSignalSpy menu(&rig.presets, &PresetInterface::signalPresetMenu);
        QSignalSpy refill(&rig.presets, &PresetInterface::signalAddOrRemovePreset);

        // The same file is imported twice. The second gets "Solo copy1" because "Solo" is then
        // taken.
        rig.handler.slotImportPreset();
        rig.handler.slotImportPreset();

        const FileRequest& r = rig.fileRequests.first();
        QCOMPARE(r.kind, FileRequest::OpenFile);
        QCOMPARE(r.caption, QString("Import Preset"));
        QCOMPARE(r.filter, QString("Tavrel Editor Preset Files (*.tavrelpreset)"));
        // The second dialog starts in the folder of the first imported file.
        QCOMPARE(rig.fileRequests.last().startDir, rig.outside("in"));
        QCOMPARE(rig.fileNames(), QStringList({"A", "B", "Solo", "Solo copy1"}));
        // The working copy and the saved file hold the same names in the same order.
        QCOMPARE(rig.workingNames(), rig.fileNames());
        const QVariantMap added = rig.working(2);
        QCOMPARE(added.keys(), presetmap::defaultPreset().keys());
        QCOMPARE(added.value("modline4_table"), QVariant("Linear"));
        QCOMPARE(added.value("voice_a_bank"), QVariant("loud"));
        QCOMPARE(added.value("voice_a_channel").toInt(), 6);
        // One menu signal per import. The first selects index 2, the newly added preset.
        QCOMPARE(menu.size(), 2);
        QCOMPARE(menu.first().at(0), QVariant(2));
        QCOMPARE(refill.size(), 2);
        // The current preset's edit stays unsaved.
        QCOMPARE(rig.working(0).value("voice_b_channel"), QVariant(13));
        // The saved file still has preset 0's old channel 2, while the working copy holds 13.
        QCOMPARE(rig.fileMap().value(TransferLibrary::key(0)).toMap().value("voice_b_channel").toInt(), 2);
        QVERIFY(rig.dialogs.isEmpty());
    }

    // Rows map a file's preset_name value to the name the added preset gets.
    void importedNames_data()
    {
        QTest::addColumn<QVariant>("name");  // invalid: no "preset_name" in the file
        QTest::addColumn<QString>("added");
        // A file without a name gets "DefaultPreset".
        QTest::newRow("no name") << QVariant() << "DefaultPreset";
        // Slashes are kept in imported names; only the proposed export file name replaces them.
        QTest::newRow("slashes") << QVariant("a/../b") << "a/../b";
        // The newline and the escape character each become a space, leaving "Bass  [31m".
        QTest::newRow("control characters") << QVariant(QString("Bass\n\x1b[31m")) << "Bass  [31m";
        // The brackets of the empty-slot marker are removed, so an import never looks like an
        // empty slot.
        QTest::newRow("empty-slot marker") << QVariant("[EMPTY]") << "EMPTY";
        // With " copy1" the result is still "EMPTY".
        QTest::newRow("copy of the empty-slot marker") << QVariant("[EMPTY] copy1") << "EMPTY";
        // The default marker becomes lower-case "default".
        QTest::newRow("default marker") << QVariant("[DEFAULT]") << "default";
        // A number is taken as its text.
        QTest::newRow("number") << QVariant(7) << "7";
        // An array is not a name, so the default name is used.
        QTest::newRow("array") << QVariant(QVariantList{"A"}) << "DefaultPreset";
        // A name already in the library gets " copy1".
        QTest::newRow("taken") << QVariant("A") << "A copy1";
        // The "%1%2" is kept as text, not filled in as placeholders.
        QTest::newRow("taken, with placeholders") << QVariant("A%1%2") << "A%1%2 copy1";
    }
    void importedNames()
    {
        QFETCH(QVariant, name);
        QFETCH(QString, added);
        Rig rig;
        // "A" and "A%1%2" are already taken, so the "taken" rows must get copies.
        rig.load(QStringList{"A", "A%1%2"});
        QVariantMap file;
        if (name.isValid())
            file.insert("preset_name", name);
        rig.chosenFile = rig.outside("x.tavrelpreset");
        writeBytes(rig.chosenFile, QJsonDocument(QJsonObject::fromVariantMap(file)).toJson());
        rig.handler.slotImportPreset();
        // Exactly one preset is added in every row.
        QCOMPARE(rig.count(), 3);
        QCOMPARE(rig.working(2).value("preset_name"), QVariant(added));
        // Whatever the file held, the added preset has exactly the preset key count.
        QCOMPARE(rig.working(2).size(), presetmap::kPresetKeyCount);
    }

    // Rows give file contents that hold no preset and the reason the dialog must name.
    void filesThatHoldNoPresetAddNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "empty";
        // Whitespace alone counts as empty.
        QTest::newRow("blanks") << QByteArray(" \n\t") << "empty";
        QTest::newRow("not JSON") << QByteArray("preset_name = Lead") << "not JSON";
        QTest::newRow("truncated") << QByteArray("{\"preset_name\": \"Le") << "not JSON";
        QTest::newRow("array") << QByteArray("[{\"preset_name\": \"Lead\"}]") << "array";
        // A bare number is reported as not JSON, not as a wrong kind of value.
        QTest::newRow("number") << QByteArray("42") << "not JSON";
        // The padding alone is kMaxPresetFileBytes long, so the whole file is larger than the
        // limit.
        QTest::newRow("too large") << QByteArray("{\"preset_name\": \"Big\", \"pad\": \"")
                                              + QByteArray(int(presettransfer::kMaxPresetFileBytes), 'x') + "\"}"
                                   << "too large";
    }
    // A bad file adds nothing, leaves the library file byte for byte, selects nothing, and gives
    // one dialog with its reason.
    void filesThatHoldNoPresetAddNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        Rig rig;
        rig.load(QStringList{"A"});
        const QByteArray libraryBefore = readBytes(rig.file());
        rig.chosenFile = rig.outside("bad.tavrelpreset");
        writeBytes(rig.chosenFile, content);
        QSignalSpy menu(&rig.presets, &PresetInterface::signalPresetMenu);

        rig.handler.slotImportPreset();

        QCOMPARE(rig.count(), 1);
        QCOMPARE(readBytes(rig.file()), libraryBefore);
        QCOMPARE(menu.size(), 0);
        QCOMPARE(rig.dialogs.size(), 1);
        QVERIFY2(rig.dialogs.first().text.contains(reason), qPrintable(rig.dialogs.first().text));
        QVERIFY(rig.dialogs.first().text.contains("Nothing was imported"));
    }

    // A path that does not exist and a folder both add nothing, with one dialog each.
    void importOfAMissingFileOrAFolderAddsNothing()
    {
        Rig rig;
        rig.load(QStringList{"A"});
        for (const QString& path : {rig.outside("gone.tavrelpreset"), rig.tmp.path()}) {
            rig.chosenFile = path;
            rig.handler.slotImportPreset();
        }
        QCOMPARE(rig.count(), 1);
        QCOMPARE(rig.dialogs.size(), 2);
    }

    // With the library at maxPresets, even an empty object adds nothing.
    void importIntoAFullLibraryAddsNothing()
    {
        Rig rig;
        rig.loadNumbered(PresetInterface::maxPresets);
        rig.chosenFile = rig.outside("x.tavrelpreset");
        writeBytes(rig.chosenFile, "{}");
        rig.handler.slotImportPreset();
        QCOMPARE(rig.count(), PresetInterface::maxPresets);
        QCOMPARE(rig.dialogs.size(), 1);
        // The dialog states the limit as "1,000".
        QVERIFY(rig.dialogs.first().text.contains("1,000"));
    }

    // A preset exported and imported again equals the edited original, apart from its name.
    void exportThenImportGivesThePresetBack()
    {
        Rig rig;
        QVariantMap odd = TransferLibrary::preset("Lead", 5);
        // A fraction, a whole double, a high note and an empty text test that the round trip keeps
        // values as they compare.
        odd.insert("modline3_gain", 0.25);
        odd.insert("modline2_gain", 2.0);
        odd.insert("key02_note3", 127);
        odd.insert("preset_displayname_2", "");
        rig.load(QList<QVariantMap>{TransferLibrary::preset("A"), odd});
        rig.presets.slotRecallPreset(1);
        // An unsaved edit of the current preset travels through the export.
        rig.presets.slotStoreValue("voice_a_transpose", -24, -1);
        rig.chosenFile = rig.outside("Lead.tavrelpreset");
        rig.handler.slotExportPreset();
        // The import reads the file just exported, since chosenFile is unchanged.
        rig.handler.slotImportPreset();

        QCOMPARE(rig.count(), 3);
        QVariantMap back = rig.working(2);
        // "Lead" is taken, so the import becomes "Lead copy1".
        QCOMPARE(back.value("preset_name"), QVariant("Lead copy1"));
        // The expected map is the working preset 1, which includes the unsaved -24.
        QVariantMap expected = rig.working(1);
        expected.insert("preset_name", "Lead copy1");
        QVERIFY(mapsEqual(back, expected));
        // The added preset is also saved to the library file.
        QVERIFY(mapsEqual(rig.saved(2), expected));
    }

    // ---- version-1.0 import ----

    void v1ImportAddsEveryPresetNamedAndConverted()
    {
        // A version-1.0 file adds all of its presets, converted and named, with signals in a fixed
        // order.
        Rig rig;
        rig.load(QStringList{"A", "C"});
        // An unsaved edit of preset 1, which is not the current one. The import must not save it.
        rig.presets.slotStoreValue("voice_b_channel", 14, 1);  // unsaved edit of another preset
        QVariantMap lead = v1files::preset();
        lead.insert("Note_Mode", v1files::leaf("Toggle"));
        // Two records named "A" and one "B", so numbering for taken names and repeats is tested.
        const QVariantMap file = v1files::file({{"A", v1files::preset()}, {"B", lead}, {"A", v1files::preset()}});
        rig.chosenFile = rig.outside("v1/Tavrel.json");
        QDir().mkpath(rig.outside("v1"));
        writeBytes(rig.chosenFile, v1files::bytes(file));

        QStringList events;
        // Records every signal in the order it arrives.
        auto record = [&](const QString& e) { events << e; };
        connect(&rig.handler, &ImportExportHandler::signalPathFound, [&] { record("found"); });
        connect(&rig.handler, &ImportExportHandler::signalImportingPresetNum, [&](const QString& t) { record(t); });
        connect(&rig.presets, &PresetInterface::signalAddOrRemovePreset, [&] { record("refill"); });
        connect(&rig.presets, &PresetInterface::signalPresetMenu, [&](int n) { record(QString("select %1").arg(n)); });
        connect(&rig.handler, &ImportExportHandler::signalImportingComplete, [&] { record("complete"); });

        rig.handler.slotImportOldPreset();

        const FileRequest& r = rig.fileRequests.first();
        QCOMPARE(r.caption, QString("Navigate to your Tavrel.json file from Tavrel Editor V1.0"));
        QCOMPARE(r.filter, QString("Tavrel Editor version 1.0 Preset File (*.json)"));
        QCOMPARE(rig.defaultDir(), rig.outside("v1"));
        // The path is found first, then one progress text per record, then one refill, selection
        // of the last added preset (index 4), and completion.
        QCOMPARE(events, QStringList({"found", "<center>Importing Preset 'A' Please Wait...</center>",
                                      "<center>Importing Preset 'B' Please Wait...</center>",
                                      "<center>Importing Preset 'A' Please Wait...</center>", "refill", "select 4",
                                      "complete"}));
        // A name already in the library or already imported gets " V1.0 n", numbered from 1. "B"
        // was free, so it stays as it is.
        QCOMPARE(rig.fileNames(), QStringList({"A", "C", "A V1.0 1", "B", "A V1.0 2"}));
        QCOMPARE(rig.workingNames(), rig.fileNames());
        QCOMPARE(rig.working(3).value("settings_note_mode"), QVariant("Toggle"));
        QCOMPARE(rig.working(3).keys(), presetmap::defaultPreset().keys());
        // The unsaved edit of preset 1 remains unsaved.
        QCOMPARE(rig.working(1).value("voice_b_channel"), QVariant(14));
        QCOMPARE(rig.fileMap().value(TransferLibrary::key(1)).toMap().value("voice_b_channel").toInt(), 2);
        // importingPresetName keeps the last record's name after the import.
        QCOMPARE(rig.handler.importingPresetName, QString("A"));
        QVERIFY(rig.dialogs.isEmpty());
        // The handler has left its importing state by the time slotImportOldPreset returns.
        QVERIFY(!rig.handler.isImporting());

        // The same file again numbers every preset.
        rig.handler.slotImportOldPreset();
        // Now all three names are taken: "A" carries on at 3 and 4, and "B" starts at 1.
        QCOMPARE(rig.fileNames().mid(5), QStringList({"A V1.0 3", "B V1.0 1", "A V1.0 4"}));
    }

    // With two free slots, a five-preset file adds the first two and says how many it added.
    void v1ImportStopsAtTheLibraryLimit()
    {
        Rig rig;
        rig.loadNumbered(PresetInterface::maxPresets - 2);
        QList<QPair<QString, QVariantMap>> presets;
        for (int i = 0; i < 5; ++i)
            presets.append({QString("N%1").arg(i), v1files::preset()});
        rig.chosenFile = rig.outside("Tavrel.json");
        writeBytes(rig.chosenFile, v1files::bytes(v1files::file(presets)));

        rig.handler.slotImportOldPreset();

        QCOMPARE(rig.count(), PresetInterface::maxPresets);
        // Slots 998 and 999 are the last two, filled in file order.
        QCOMPARE(rig.fileNames().mid(998), QStringList({"N0", "N1"}));
        QCOMPARE(rig.dialogs.size(), 1);
        QVERIFY2(rig.dialogs.first().text.startsWith("2 of the 5 presets"), qPrintable(rig.dialogs.first().text));

        // Full: nothing more, and the user is told.
        rig.dialogs.clear();
        rig.handler.slotImportOldPreset();
        QCOMPARE(rig.count(), PresetInterface::maxPresets);
        QCOMPARE(rig.dialogs.size(), 1);
        // With no free slot, the dialog reports none of the five.
        QVERIFY(rig.dialogs.first().text.startsWith("0 of the 5 presets"));
    }

    // Rows give version-1.0 file contents that yield no preset, and the reason to report.
    void v1FilesWithoutPresetsAddNothingAndKeepTheSelection_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty object") << QByteArray("{}") << "No presets";
        // Records one level too shallow are not found as presets.
        QTest::newRow("records too shallow") << QByteArray("{\"a\": {\"name\": [\"x\"], \"data\": {}}}") << "No presets";
        // Nesting of the right depth with an empty array holds no record.
        QTest::newRow("empty arrays") << QByteArray("{\"a\": {\"b\": {\"c\": []}}}") << "No presets";
        QTest::newRow("empty file") << QByteArray() << "empty";
        QTest::newRow("not JSON") << QByteArray("{\"a\": ") << "not JSON";
        // A top-level array is rejected as such, even with records inside.
        QTest::newRow("array") << QByteArray("[[[{\"data\": {}}]]]") << "array";
    }
    // A file without presets adds nothing, keeps the current preset, and still signals completion.
    void v1FilesWithoutPresetsAddNothingAndKeepTheSelection()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        Rig rig;
        rig.load(QStringList{"A", "B"});
        rig.presets.slotRecallPreset(1);
        const QByteArray before = readBytes(rig.file());
        rig.chosenFile = rig.outside("Tavrel.json");
        writeBytes(rig.chosenFile, content);
        QSignalSpy menu(&rig.presets, &PresetInterface::signalPresetMenu);
        QSignalSpy complete(&rig.handler, &ImportExportHandler::signalImportingComplete);

        rig.handler.slotImportOldPreset();

        QCOMPARE(rig.count(), 2);
        QCOMPARE(readBytes(rig.file()), before);
        QCOMPARE(menu.size(), 0);
        QCOMPARE(rig.presets.currentPresetNum, 1);
        // Completion is signalled once even though nothing was added.
        QCOMPARE(complete.size(), 1);
        QCOMPARE(rig.dialogs.size(), 1);
        QVERIFY2(rig.dialogs.first().text.contains(reason), qPrintable(rig.dialogs.first().text));
    }

    // A cancelled dialog does nothing. A file that does not exist signals not-found and remembers
    // its folder.
    void v1ImportOfAMissingFileOrACancelledDialog()
    {
        Rig rig;
        rig.load(QStringList{"A"});
        QSignalSpy found(&rig.handler, &ImportExportHandler::signalPathFound);
        QSignalSpy notFound(&rig.handler, &ImportExportHandler::signalPathNotFound);
        QSignalSpy complete(&rig.handler, &ImportExportHandler::signalImportingComplete);

        // An empty chosen file stands for a cancelled dialog.
        rig.chosenFile.clear();
        rig.handler.slotImportOldPreset();
        QCOMPARE(notFound.size() + found.size() + complete.size(), 0);
        // Cancelling stores no folder.
        QCOMPARE(rig.defaultDir(), QString());

        QDir().mkpath(rig.outside("elsewhere"));
        rig.chosenFile = rig.outside("elsewhere/Tavrel.json");
        rig.handler.slotImportOldPreset();
        QCOMPARE(notFound.size(), 1);
        QCOMPARE(found.size() + complete.size(), 0);
        // The folder is remembered even though the file there is missing.
        QCOMPARE(rig.defaultDir(), rig.outside("elsewhere"));
        QCOMPARE(rig.count(), 1);
    }

    // Damaged fields fall back to defaults, a record without a name gets the default name, and
    // names are escaped in the progress text.
    void v1ImportWithADamagedRecord()
    {
        Rig rig;
        rig.load(QStringList{"A"});
        QVariantMap damaged = v1files::preset();
        damaged.insert("Destinations::", QVariantList{});
        damaged.insert("Note_Mode", v1files::leaf("NULL"));
        QVariantMap file = v1files::file({{"<b>Bold</b>", damaged}});
        // A record without a name.
        QVariantMap group = file["Presets"].toMap();
        QVariantMap user = group["User"].toMap();
        // A record holding only "data".
        user.insert("Z", QVariantMap{{"data", v1files::preset()}});
        group.insert("User", user);
        file.insert("Presets", group);
        rig.chosenFile = rig.outside("Tavrel.json");
        writeBytes(rig.chosenFile, v1files::bytes(file));
        QStringList texts;
        // Collects only the progress texts.
        connect(&rig.handler, &ImportExportHandler::signalImportingPresetNum, [&](const QString& t) { texts << t; });

        rig.handler.slotImportOldPreset();

        // HTML in a name is escaped in the progress text. The nameless record gets a text without
        // a name.
        QCOMPARE(texts, QStringList({"<center>Importing Preset '&lt;b&gt;Bold&lt;/b&gt;' Please Wait...</center>",
                                     "<center>Importing Presets Please Wait...</center>"}));
        // The name is stored unescaped. The nameless record becomes "DefaultPreset".
        QCOMPARE(rig.fileNames(), QStringList({"A", "<b>Bold</b>", "DefaultPreset"}));
        QCOMPARE(rig.working(1).value("settings_note_mode"), QVariant("Normal"));
        QCOMPARE(rig.working(1).value("modline1_destination"), QVariant("Off"));
    }

    // The import lets the window repaint its notice, but no key or click reaches the window and a close
    // waits until the import has ended.
    void v1ImportHoldsOffInputButRepaints()
    {
        // A real shown window hosts the handler, so input, paints and closing go through the event
        // loop during the import.
        Rig rig;
        rig.load(QStringList{"A"});
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* edit = new QLineEdit(&window);
        auto* notice = new QLabel(&window);
        layout->addWidget(edit);
        layout->addWidget(notice);
        // The window is the handler's parent, the one whose input is held off.
        ImportExportHandler handler(&rig.presets, &window);
        // The notice shows each progress text, so each new text needs a repaint.
        connect(&handler, &ImportExportHandler::signalImportingPresetNum, notice, &QLabel::setText);
        window.show();
        window.activateWindow();
        // The window must be active for the simulated keys and clicks to be delivered.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();

        // Counts paint events reaching the notice. Returning false lets them through.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } counter;
        notice->installEventFilter(&counter);

        QList<QPair<QString, QVariantMap>> presets;
        for (int i = 0; i < 3; ++i)
            presets.append({QString("N%1").arg(i), v1files::preset()});
        rig.chosenFile = rig.outside("Tavrel.json");
        writeBytes(rig.chosenFile, v1files::bytes(v1files::file(presets)));

        // Between two progress texts only the import itself can have let the notice repaint.
        int paintsBefore = -1;
        // Text typed into the modal dialog during the import.
        QString modalAnswer;
        int paintsDuringImport = -1;
        bool closedDuringImport = true;
        // Connected after the notice's setText, so it runs once the new text is set.
        connect(&handler, &ImportExportHandler::signalImportingPresetNum, [&](const QString& text) {
            // During the second record, sends typing, a click and a close request to the window.
            if (text.contains("N1")) {
                paintsBefore = counter.paints;
                QTest::keyClicks(edit, "typed");
                QTest::mouseClick(edit, Qt::LeftButton);
                window.close();
                // The window must still be visible right after close().
                closedDuringImport = !window.isVisible();
            } else if (text.contains("N2")) {
                // Paints of the notice between the N1 and N2 texts. Nothing else ran the event
                // loop in that span.
                paintsDuringImport = counter.paints - paintsBefore;
                // A modal dialog opened meanwhile by something else still takes its input.
                QDialog dialog(&window);
                // The dialog owns the line edit, so it is deleted with the dialog.
                auto* answer = new QLineEdit(&dialog);
                // Runs once the dialog's own event loop starts: it types into the dialog and
                // accepts it.
                QTimer::singleShot(0, &dialog, [&] {
                    answer->setFocus();
                    QTest::keyClicks(answer, "yes");
                    dialog.accept();
                });
                // A modal dialog opened during the import still receives its input.
                dialog.exec();
                modalAnswer = answer->text();
            }
        });
        bool visibleAtEnd = false;
        // Records whether the window is still shown when completion is signalled.
        connect(&handler, &ImportExportHandler::signalImportingComplete, [&] { visibleAtEnd = window.isVisible(); });

        handler.slotImportOldPreset();

        // Three records were added to the one preset already there.
        QCOMPARE(rig.count(), 4);
        // The keys typed during the import never reached the line edit.
        QCOMPARE(edit->text(), QString());
        QCOMPARE(modalAnswer, QString("yes"));
        QVERIFY(!closedDuringImport);
        QVERIFY(visibleAtEnd);
        QVERIFY2(paintsDuringImport > 0, "the notice was not repainted during the import");
        // The held-back close follows the import; input works again.
        QTRY_VERIFY(!window.isVisible());
        // After the import, input reaches the window again.
        window.show();
        QTest::keyClicks(edit, "ok");
        QCOMPARE(edit->text(), QString("ok"));
    }
};

// Generates main() for this test class with QtTest.
QTEST_MAIN(TestImportExportHandler)
#include "test_importexporthandler.moc"
