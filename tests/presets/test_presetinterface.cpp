// The preset library: reading, recall, dirty state, save, save as, revert, delete, adding, the preset menu,
// and what happens with damaged files and unusable preset folders.
#include "PresetFolder.h"

#include "presets/PresetInterface.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds the map key for preset index n, padded to three digits: 7 gives "Preset_007" and 42 gives
// "Preset_042". 1000 needs four digits and gives "Preset_1000", so the padding keeps keys in order
// only for indices 0 to 999.
QString key(int n) { return QStringLiteral("Preset_%1").arg(n, 3, 10, QLatin1Char('0')); }

// Gives a small preset with five keys: the name, a voice A channel (1 by default), a note, a gain
// and presetVersion 1. Tests compare these fixed values against what is saved.
QVariantMap preset(const QString& name, int channel = 1)
{
    return QVariantMap{{"preset_name", name}, {"voice_a_channel", channel}, {"key01_note1", 60},
                       {"modline1_gain", 1}, {"presetVersion", 1}};
}

// Reads the preset names straight from the file on disk, so checks do not depend on the
// interface's own maps.
QStringList fileNames(const QString& path)
{
    const QVariantMap m = QJsonDocument::fromJson(readBytes(path)).object().toVariantMap();
    QStringList names;
    // Walks Preset_000, Preset_001 and so on, and stops at the first missing key. A gap ends the
    // list, and a file that is not a JSON object gives an empty list.
    for (int n = 0; m.contains(key(n)); ++n)
        names << m.value(key(n)).toMap().value("preset_name").toString();
    return names;
}

// The preset library of a temporary preset folder.
struct Library : PresetFolder {
    // Built with no parent and the fixture's settings. Base-class members are initialised before
    // this field, so the pointer refers to settings that already exist.
    PresetInterface presets{nullptr, &settings};

    QString file() const { return dir() + "/Tavrel.json"; }

    // Replaces the library file with presets numbered from 0 with no gaps, one per name in the
    // given order.
    void write(const QStringList& names)
    {
        QVariantMap m;
        for (int n = 0; n < names.size(); ++n)
            m.insert(key(n), preset(names[n]));
        writeBytes(file(), QJsonDocument(QJsonObject::fromVariantMap(m)).toJson());
    }
    // Writes the file, then resolves the preset path from the settings, then reads it. Every test
    // that reads a file calls the path update before the read.
    void load(const QStringList& names)
    {
        write(names);
        presets.slotUpdateJSONPath();
        presets.slotReadJSON();
    }
    // Looks up a preset's name by index in the working copy, or in the saved map when working is
    // false. An index with no preset gives an empty string.
    QString name(int n, bool working = true) const
    {
        return (working ? presets.jsonMasterMapCopy : presets.jsonMasterMap).value(key(n)).toMap().value("preset_name").toString();
    }
};

} // namespace

// Each private slot is one test. A slot ending in _data supplies rows to the slot of the same name
// without that ending.
class TestPresetInterface : public QObject {
    Q_OBJECT
private slots:
    void recallAndDirtyState()
    {
        Library lib;
        lib.load({"A", "B", "C"});
        // A well-formed file opens without any dialog, and right after the read the working and
        // saved maps are equal.
        QVERIFY(lib.dialogs.isEmpty());
        QCOMPARE(lib.presets.slotGetNumPresetsInJson(), 3);
        QCOMPARE(lib.presets.jsonMasterMapCopy, lib.presets.jsonMasterMap);

        QSignalSpy recalled(&lib.presets, &PresetInterface::signalRecallPreset);
        QSignalSpy dirty(&lib.presets, &PresetInterface::signalPresetDirty);
        // Recalling index 1 emits preset B. Only the size of the signal's second map is checked
        // here, and it holds three entries.
        lib.presets.slotRecallPreset(1);
        QCOMPARE(lib.presets.currentPresetNum, 1);
        QCOMPARE(recalled.last().at(0).toMap().value("preset_name"), QVariant("B"));
        QCOMPARE(recalled.last().at(1).toMap().size(), 3);
        QCOMPARE(dirty.last().at(0), QVariant(false));

        // An integer over the same number read from JSON is no change; a text "1" over the number is one.
        lib.presets.slotStoreValue("voice_a_channel", 1, -1);
        // slotCheckSaveState reports dirty by comparing the current preset's working copy with its
        // saved copy. The spy's last emission is the state after each store.
        lib.presets.slotCheckSaveState();
        QCOMPARE(dirty.last().at(0), QVariant(false));
        lib.presets.slotStoreValue("voice_a_channel", QString("1"), -1);
        lib.presets.slotCheckSaveState();
        QCOMPARE(dirty.last().at(0), QVariant(true));
        // A double 1.0 also counts as the number read from the file, so the preset goes back to
        // clean.
        lib.presets.slotStoreValue("voice_a_channel", 1.0, -1);
        lib.presets.slotCheckSaveState();
        QCOMPARE(dirty.last().at(0), QVariant(false));
        // A key the saved copy lacks makes the preset dirty.
        lib.presets.slotStoreValue("new_key", 0, -1);
        lib.presets.slotCheckSaveState();
        QCOMPARE(dirty.last().at(0), QVariant(true));

        // -1 recalls the current preset again.
        lib.presets.slotRecallPreset(-1);
        QCOMPARE(lib.presets.currentPresetNum, 1);
        // The recall sends the working copy, unsaved key included, not the saved one.
        QCOMPARE(recalled.last().at(0).toMap().value("new_key"), QVariant(0));

        // Revert brings the saved copy back and reports clean.
        lib.presets.slotRevertPreset();
        QVERIFY(!recalled.last().at(0).toMap().contains("new_key"));
        QCOMPARE(dirty.last().at(0), QVariant(false));

        // A store into another preset leaves the current one clean; that preset is dirty when recalled.
        lib.presets.slotStoreValue("voice_a_channel", 9, 2);
        lib.presets.slotCheckSaveState();
        QCOMPARE(dirty.last().at(0), QVariant(false));
        // Preset 2 took its edit while it was not current, so recalling it reports dirty at once.
        lib.presets.slotRecallPreset(2);
        QCOMPARE(dirty.last().at(0), QVariant(true));
    }

    void nothingRefersToPresetsThatDoNotExist()
    {
        Library lib;
        // Before the file is read the library is empty: recall gives an empty map and stores change nothing.
        QSignalSpy recalled(&lib.presets, &PresetInterface::signalRecallPreset);
        lib.presets.slotRecallPreset(0);
        QCOMPARE(recalled.last().at(0).toMap(), QVariantMap());
        lib.presets.slotStoreValue("voice_b_channel", 3, -1);
        // On a library that was never read, save, save as, delete and revert must leave both maps
        // empty.
        lib.presets.slotSavePreset();
        lib.presets.slotSavePresetAs("X");
        lib.presets.slotDeletePreset();
        lib.presets.slotRevertPreset();
        QVERIFY(lib.presets.jsonMasterMapCopy.isEmpty());
        QVERIFY(lib.presets.jsonMasterMap.isEmpty());

        lib.load({"A", "B", "C"});
        lib.presets.slotRecallPreset(2);
        // Index 7 is past the three presets and is ignored, so the current preset stays 2.
        lib.presets.slotRecallPreset(7);
        QCOMPARE(lib.presets.currentPresetNum, 2);
        // Only -1 means the current preset; -5 is ignored like any other index out of range.
        lib.presets.slotRecallPreset(-5);
        QCOMPARE(lib.presets.currentPresetNum, 2);
        // None of these indices names an existing preset; -2 is not the -1 shortcut. No store may
        // create an entry, so both the size and the count stay 3.
        for (int n : {3, 50, 999, 1000, -2})
            lib.presets.slotStoreValue("voice_a_channel", 5, n);
        QCOMPARE(lib.presets.jsonMasterMapCopy.size(), 3);
        QCOMPARE(lib.presets.slotGetNumPresetsInJson(), 3);
    }

    void saveWritesTheCurrentPresetOnly()
    {
        Library lib;
        lib.load({"A", "B", "C", "D", "E"});
        lib.presets.slotRecallPreset(2);
        // The working copy holds presetVersion 0, yet the file below gets 1 after the save.
        lib.presets.slotStoreValue("presetVersion", 0, -1);
        lib.presets.slotStoreValue("voice_a_channel", 7, -1);
        // An unsaved edit to a preset that is not current, which the save must not write.
        lib.presets.slotStoreValue("voice_a_channel", 11, 4);
        QSignalSpy dirty(&lib.presets, &PresetInterface::signalPresetDirty);
        lib.presets.slotSavePreset();
        QVERIFY(lib.dialogs.isEmpty());
        QCOMPARE(dirty.last().at(0), QVariant(false));

        const QVariantMap file = QJsonDocument::fromJson(readBytes(lib.file())).object().toVariantMap();
        // Integer JSON numbers come back from toVariantMap as qlonglong, hence the casts in these
        // comparisons.
        QCOMPARE(file.value(key(2)).toMap().value("voice_a_channel"), QVariant(qlonglong(7)));
        QCOMPARE(file.value(key(2)).toMap().value("presetVersion"), QVariant(qlonglong(1)));
        QCOMPARE(file.value(key(4)).toMap().value("voice_a_channel"), QVariant(qlonglong(1)));
        QCOMPARE(lib.presets.jsonMasterMapCopy.value(key(4)).toMap().value("voice_a_channel"), QVariant(11));
        // The saved map is compared through toInt because only its numeric value matters here.
        QCOMPARE(lib.presets.jsonMasterMap.value(key(4)).toMap().value("voice_a_channel").toInt(), 1);
        // The file is Qt's indented JSON with the keys in ascending order.
        QCOMPARE(readBytes(lib.file()), QJsonDocument(QJsonObject::fromVariantMap(file)).toJson(QJsonDocument::Indented));
        // The saved preset list still holds all five presets after saving one.
        QCOMPARE(lib.presets.savedPresetList.size(), 5);
    }

    void failedSaveIsReportedAndStaysDirty()
    {
        Library lib;
        lib.load({"A", "B"});
        const QVariantMap savedBefore = lib.presets.jsonMasterMap;
        lib.presets.slotStoreValue("voice_a_channel", 7, -1);
        // The preset folder goes away (an unplugged drive): the write must fail.
        QVERIFY(QDir(lib.dir()).rename(lib.dir(), lib.dir() + "-gone"));
        QSignalSpy dirty(&lib.presets, &PresetInterface::signalPresetDirty);
        lib.presets.slotSavePreset();
        // The failed write shows one message box. The preset stays dirty and the saved map keeps
        // its contents from before the save.
        QCOMPARE(lib.dialogs.size(), 1);
        QVERIFY(lib.dialogs[0].text.contains("could not be saved"));
        QCOMPARE(lib.dialogs[0].kind, DialogRequest::MessageBoxKind);
        QCOMPARE(dirty.last().at(0), QVariant(true));
        QCOMPARE(lib.presets.jsonMasterMap, savedBefore);
        // The save does not recreate the missing folder, so the file's old path stays empty.
        QVERIFY(!QFile::exists(lib.file()));

        // Once the folder is back the same save succeeds.
        QVERIFY(QDir(lib.dir()).rename(lib.dir() + "-gone", lib.dir()));
        lib.presets.slotSavePreset();
        QCOMPARE(dirty.last().at(0), QVariant(false));
        QCOMPARE(QJsonDocument::fromJson(readBytes(lib.file())).object().value(key(0)).toObject().value("voice_a_channel").toInt(), 7);
    }

    // A preset named "[EMPTY]" (the text of an empty setlist slot, in a hand-edited or older library) is
    // saved under the name the library's rule gives, "EMPTY", and listed under it from then on; names that
    // only hold the text are saved as they are.
    void saveGivesAPresetNamedLikeAnEmptySlotTheRulesName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        // Only the exact text "[EMPTY]" is renamed.
        QTest::newRow("empty-slot text") << "[EMPTY]" << "EMPTY";
        QTest::newRow("empty-slot text with a copy ending") << "[EMPTY] copy1" << "[EMPTY] copy1";
        // The comparison is case-sensitive, so a lower-case name is kept as it is.
        QTest::newRow("lower case") << "[empty]" << "[empty]";
    }
    void saveGivesAPresetNamedLikeAnEmptySlotTheRulesName()
    {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        Library lib;
        // The preset being tested sits in the middle, so the check also shows its neighbours
        // unchanged.
        lib.load({"A", name, "C"});
        lib.presets.slotRecallPreset(1);
        lib.presets.slotStoreValue("voice_a_channel", 7, -1);
        QSignalSpy dirty(&lib.presets, &PresetInterface::signalPresetDirty);
        QSignalSpy refill(&lib.presets, &PresetInterface::signalAddOrRemovePreset);
        QSignalSpy menu(&lib.presets, &PresetInterface::signalPresetMenu);

        lib.presets.slotSavePreset();

        QVERIFY(lib.dialogs.isEmpty());
        QCOMPARE(fileNames(lib.file()), (QStringList{"A", saved, "C"}));
        QCOMPARE(lib.name(1, false), saved);
        QCOMPARE(lib.name(1, true), saved);
        QCOMPARE(dirty.last().at(0), QVariant(false));
        // A new name refills the menus and keeps the preset selected.
        QCOMPARE(refill.size(), name == saved ? 0 : 1);
        QCOMPARE(menu.size(), name == saved ? 0 : 1);
        if (name != saved)
            QCOMPARE(menu.first().at(0), QVariant(1));
        QCOMPARE(QJsonDocument::fromJson(readBytes(lib.file())).object().value(key(1)).toObject().value("voice_a_channel").toInt(), 7);
    }

    void saveAsAddsTheEditedPresetAndRevertsTheOriginal()
    {
        Library lib;
        lib.load({"A", "B", "C"});
        lib.presets.slotRecallPreset(1);
        lib.presets.slotStoreValue("voice_a_channel", 9, -1);
        QStringList order;
        // These three handlers log the signals in the order they are emitted.
        connect(&lib.presets, &PresetInterface::signalRecallPreset, [&](QVariantMap p, QVariantMap) { order << "recall " + p.value("preset_name").toString(); });
        connect(&lib.presets, &PresetInterface::signalAddOrRemovePreset, [&] { order << "list"; });
        connect(&lib.presets, &PresetInterface::signalPresetMenu, [&](int n) { order << QStringLiteral("menu %1").arg(n); });
        lib.presets.slotSavePresetAs("New");

        // The original B is recalled first (reverted to its saved state), then the lists are
        // refilled, then the menu moves to index 3, where "New" was appended.
        QCOMPARE(order, (QStringList{"recall B", "list", "menu 3"}));
        QCOMPARE(fileNames(lib.file()), (QStringList{"A", "B", "C", "New"}));
        const QJsonObject file = QJsonDocument::fromJson(readBytes(lib.file())).object();
        QCOMPARE(file.value(key(3)).toObject().value("voice_a_channel").toInt(), 9);
        // The original keeps channel 1 both in the file and in the working copy, so its edit went
        // only into the new preset.
        QCOMPARE(file.value(key(1)).toObject().value("voice_a_channel").toInt(), 1);
        QCOMPARE(lib.presets.jsonMasterMapCopy.value(key(1)).toMap().value("voice_a_channel").toInt(), 1);
        // The new preset is saved, so its working and saved copies are equal.
        QCOMPARE(lib.presets.jsonMasterMapCopy.value(key(3)), lib.presets.jsonMasterMap.value(key(3)));
    }

    void deleteRenumbersAndCarriesEdits()
    {
        Library lib;
        lib.load({"A", "B", "C", "D", "E"});
        lib.presets.slotStoreValue("voice_a_channel", 13, 3); // unsaved edit of D
        lib.presets.slotRecallPreset(2);
        QSignalSpy menu(&lib.presets, &PresetInterface::signalPresetMenu);
        // Deletes preset 2 (C), the current one, while D holds an unsaved edit.
        lib.presets.slotDeletePreset();
        QCOMPARE(menu.size(), 1);
        // The menu signal is emitted once, and here it carries index 0.
        QCOMPARE(menu.last().at(0), QVariant(0));
        QCOMPARE(fileNames(lib.file()), (QStringList{"A", "B", "D", "E"}));
        // Presets after the deleted one move down by one, and the old highest key Preset_004 is
        // gone from the file.
        QVERIFY(!QJsonDocument::fromJson(readBytes(lib.file())).object().contains(key(4)));
        QCOMPARE(lib.name(2), QString("D"));
        // D's unsaved channel 13 moves with it to index 2 in the working copy, while its saved
        // copy keeps 1.
        QCOMPARE(lib.presets.jsonMasterMapCopy.value(key(2)).toMap().value("voice_a_channel"), QVariant(13));
        QCOMPARE(lib.presets.jsonMasterMap.value(key(2)).toMap().value("voice_a_channel").toInt(), 1);

        // Deleting the last one while it is current makes the one before it current.
        lib.presets.slotRecallPreset(3);
        int currentAtMenu = -2;
        // Records the current index when the menu signal fires, so the check shows it was already
        // updated.
        connect(&lib.presets, &PresetInterface::signalPresetMenu, [&] { currentAtMenu = lib.presets.currentPresetNum; });
        lib.presets.slotDeletePreset();
        // Four presets remain, and deleting index 3 while current makes index 2 current.
        QCOMPARE(currentAtMenu, 2);
        QCOMPARE(fileNames(lib.file()), (QStringList{"A", "B", "D"}));
    }

    void theLastPresetIsNeverDeleted()
    {
        Library lib;
        lib.load({"Only"});
        const QByteArray before = readBytes(lib.file());
        QSignalSpy list(&lib.presets, &PresetInterface::signalAddOrRemovePreset);
        lib.presets.slotDeletePreset();
        // The refusal shows one dialog and emits no list change. The maps keep the single key and
        // the file stays byte for byte the same.
        QCOMPARE(lib.dialogs.size(), 1);
        QCOMPARE(list.size(), 0);
        QCOMPARE(lib.presets.currentPresetNum, 0);
        QCOMPARE(lib.presets.jsonMasterMapCopy.keys(), QStringList{key(0)});
        QCOMPARE(lib.presets.jsonMasterMap.keys(), QStringList{key(0)});
        QCOMPARE(readBytes(lib.file()), before);
    }

    void failedDeleteChangesNothing()
    {
        Library lib;
        lib.load({"A", "B", "C"});
        lib.presets.slotRecallPreset(1);
        // An unsaved edit of C that must survive the failed delete.
        lib.presets.slotStoreValue("voice_a_channel", 4, 2);
        const QVariantMap saved = lib.presets.jsonMasterMap, working = lib.presets.jsonMasterMapCopy;
        // With the folder removed, the write during delete fails.
        QVERIFY(QDir(lib.dir()).removeRecursively());
        QSignalSpy list(&lib.presets, &PresetInterface::signalAddOrRemovePreset);
        lib.presets.slotDeletePreset();
        QCOMPARE(lib.dialogs.size(), 1);
        QCOMPARE(list.size(), 0);
        // Both maps and the current index must equal what they were before the delete was tried.
        QCOMPARE(lib.presets.jsonMasterMap, saved);
        QCOMPARE(lib.presets.jsonMasterMapCopy, working);
        QCOMPARE(lib.presets.currentPresetNum, 1);

        // Save as fails the same way: nothing added, the edits of the copied preset kept.
        lib.presets.slotStoreValue("voice_a_channel", 5, -1);
        lib.presets.slotSavePresetAs("New");
        QCOMPARE(lib.dialogs.size(), 2);
        // The failed save as adds no preset, and unlike a successful save as it does not revert
        // the copied preset's edit.
        QCOMPARE(lib.presets.slotGetNumPresetsInJson(), 3);
        QCOMPARE(lib.presets.jsonMasterMapCopy.value(key(1)).toMap().value("voice_a_channel"), QVariant(5));
    }

    void addingAPreset()
    {
        Library lib;
        lib.load({"A", "B"});
        lib.presets.slotStoreValue("voice_a_channel", 6, 0); // stays unsaved
        QSignalSpy menu(&lib.presets, &PresetInterface::signalPresetMenu);
        // slotAddPreset appends and returns the new index, 2 after A and B, and the menu signal
        // selects that index.
        QCOMPARE(lib.presets.slotAddPreset(preset("Imported", 3)), 2);
        QCOMPARE(menu.last().at(0), QVariant(2));
        QCOMPARE(fileNames(lib.file()), (QStringList{"A", "B", "Imported"}));
        // Adding writes the file, but preset 0's unsaved channel 6 stays out of it and remains
        // only in the working copy.
        QCOMPARE(QJsonDocument::fromJson(readBytes(lib.file())).object().value(key(0)).toObject().value("voice_a_channel").toInt(), 1);
        QCOMPARE(lib.presets.jsonMasterMapCopy.value(key(0)).toMap().value("voice_a_channel"), QVariant(6));
        QCOMPARE(lib.presets.workingPresetList.size(), 3);
    }

    void aFullLibraryTakesNoMorePresets()
    {
        Library lib;
        QStringList names;
        // Fills the library to exactly 1000 presets, keys Preset_000 to Preset_999.
        for (int n = 0; n < 1000; ++n)
            names << QString::number(n);
        lib.load(names);
        QCOMPARE(lib.presets.slotGetNumPresetsInJson(), 1000);
        const QByteArray before = readBytes(lib.file());
        QSignalSpy list(&lib.presets, &PresetInterface::signalAddOrRemovePreset);

        // Adding to a full library returns -1.
        QCOMPARE(lib.presets.slotAddPreset(preset("One more")), -1);
        lib.presets.slotRecallPreset(999);
        // Save as is refused as well. The two refusals give two dialogs, and the first mentions
        // the 1,000 limit.
        lib.presets.slotSavePresetAs("Another");
        QCOMPARE(lib.dialogs.size(), 2);
        QVERIFY(lib.dialogs[0].text.contains("1,000"));
        QCOMPARE(list.size(), 0);
        QCOMPARE(lib.presets.slotGetNumPresetsInJson(), 1000);
        // No entry may appear under an empty key. Together with the unchanged file, this shows the
        // refusals changed nothing.
        QVERIFY(!lib.presets.jsonMasterMapCopy.contains(QString()));
        QCOMPARE(readBytes(lib.file()), before);

        // A caller that appends to the lists itself cannot number a 1,001st preset either.
        lib.presets.slotPopulatePresetLists();
        lib.presets.workingPresetList.append(preset("Direct"));
        lib.presets.savedPresetList.append(preset("Direct"));
        // The lists now hold 1001 presets. Ordering them into the maps is refused with a third
        // dialog, and the count stays 1000.
        lib.presets.slotOrderPresetsInJson();
        QCOMPARE(lib.dialogs.size(), 3);
        QCOMPARE(lib.presets.slotGetNumPresetsInJson(), 1000);
        QVERIFY(!lib.presets.jsonMasterMap.contains(QString()));

        // Deleting one makes room again.
        lib.presets.slotDeletePreset();
        // Preset 999 was current since its recall above, so deleting it leaves 999 presets and the
        // new one gets index 999.
        QCOMPARE(lib.presets.slotAddPreset(preset("One more")), 999);
        QCOMPARE(lib.name(999, false), QString("One more"));
    }

    void uniqueNames_data()
    {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        QTest::newRow("new name") << QStringList{"A"} << "Lead" << "Lead";
        // A name that is taken gets " copy1" appended.
        QTest::newRow("taken once") << QStringList{"Lead"} << "Lead" << "Lead copy1";
        QTest::newRow("taken twice") << QStringList{"Lead", "Lead copy1"} << "Lead" << "Lead copy2";
        // "Lead copy1" is free here, yet the result is copy3, past the taken copy2.
        QTest::newRow("counter result taken") << QStringList{"Lead", "Lead copy2"} << "Lead" << "Lead copy3";
        // A copy ending is removed first, and the bare name is used when it is free.
        QTest::newRow("copy of a missing original") << QStringList{"A"} << "Lead copy1" << "Lead";
        QTest::newRow("copy of a copy") << QStringList{"Lead", "Lead copy1"} << "Lead copy1" << "Lead copy2";
        // "copy" with no number after it stays part of the name.
        QTest::newRow("name ending in copy") << QStringList{"B copy"} << "B copy" << "B copy copy1";
        // The three-digit ending is removed too, leaving "Pad", which is taken. The result is
        // copy2, not copy101.
        QTest::newRow("three-digit suffix") << QStringList{"Pad", "Pad copy100"} << "Pad copy100" << "Pad copy2";
        QTest::newRow("case matters") << QStringList{"lead"} << "Lead" << "Lead";
        // "[DEFAULT]" turns into "default".
        QTest::newRow("default entry") << QStringList{"A"} << "[DEFAULT]" << "default";
        // The text of an empty setlist slot is never a preset's name, also not once a copy ending is gone.
        QTest::newRow("empty-slot text") << QStringList{"A"} << "[EMPTY]" << "EMPTY";
        QTest::newRow("empty-slot text, taken") << QStringList{"EMPTY"} << "[EMPTY]" << "EMPTY copy1";
        QTest::newRow("copy of the empty-slot text") << QStringList{"A"} << "[EMPTY] copy1" << "EMPTY";
        QTest::newRow("copy of the empty-slot text, taken") << QStringList{"EMPTY", "[EMPTY]"} << "[EMPTY] copy12"
                                                            << "EMPTY copy1";
    }
    void uniqueNames()
    {
        QFETCH(QStringList, saved);
        QFETCH(QString, name);
        QFETCH(QString, result);
        Library lib;
        lib.load(saved);
        QCOMPARE(lib.presets.slotAppendSuffixToNewPresetName(name), result);
    }
    // A library with no settings that was never read still maps "[DEFAULT]" to "default". Here "X
    // copy1" keeps its ending, unlike the loaded library that lacks "Lead".
    void uniqueNameInAnEmptyLibrary()
    {
        PresetInterface presets(nullptr, nullptr);
        QCOMPARE(presets.slotAppendSuffixToNewPresetName("[DEFAULT]"), QString("default"));
        QCOMPARE(presets.slotAppendSuffixToNewPresetName("X copy1"), QString("X copy1"));
    }

    void presetMenu()
    {
        Library lib;
        lib.load({"A", "B", "C"});
        QComboBox menu;
        QSignalSpy recalled(&lib.presets, &PresetInterface::signalRecallPreset);
        QList<QComboBox*> setlist;
        connect(&lib.presets, &PresetInterface::signalPopulateSetlistMenus, [&](QComboBox* m) { setlist << m; });
        // Filling the menu emits no recall and hands the same combo box once to
        // signalPopulateSetlistMenus.
        lib.presets.slotPopulatePresetMenu(&menu);
        QCOMPARE(menu.count(), 3);
        QCOMPARE(menu.itemText(2), QString("C"));
        // Only item 2's data is checked here, and it is 0.
        QCOMPARE(menu.itemData(2), QVariant(0));
        QCOMPARE(recalled.size(), 0);
        QCOMPARE(setlist.size(), 1);
        QCOMPARE(setlist.last(), &menu);

        // Changing the index programmatically gives exactly one recall and makes that preset
        // current.
        menu.setCurrentIndex(2);
        QCOMPARE(recalled.size(), 1);
        QCOMPARE(lib.presets.currentPresetNum, 2);

        // Refilled after an addition: still one recall per change, none while filling.
        lib.presets.slotAddPreset(preset("D"));
        // Refilling the menu must not recall, and must not add a second handler. The next change
        // then gives one recall, not two.
        lib.presets.slotPopulatePresetMenu(&menu);
        QCOMPARE(menu.count(), 4);
        QCOMPARE(recalled.size(), 1);
        menu.setCurrentIndex(3);
        QCOMPARE(recalled.size(), 2);
        QCOMPARE(lib.presets.currentPresetNum, 3);
    }

    void damagedFilesAreKeptAndReported_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("names");
        const QByteArray good = "{\"Preset_000\": {\"preset_name\": \"A\"}, \"Preset_001\": {\"preset_name\": \"B\"}}";
        // Bytes that do not parse as JSON fall back to a single default preset.
        QTest::newRow("not json") << QByteArray("\x00\x01garbage", 9) << QStringList{"DefaultPreset"};
        QTest::newRow("json array") << QByteArray("[1, 2]") << QStringList{"DefaultPreset"};
        // The file cut short by eight bytes still gives back the first preset.
        QTest::newRow("truncated") << good.left(good.size() - 8) << QStringList{"A"};
        QByteArray many = "{";
        QStringList thousand;
        for (int n = 0; n < 1005; ++n) {
            // These keys are padded to four digits, unlike key(), and 1005 entries are written.
            // Only the first 1000 names are expected back.
            many += QStringLiteral("%1\"Preset_%2\": {\"preset_name\": \"%3\"}").arg(n ? "," : "").arg(n, 4, 10, QLatin1Char('0')).arg(n).toUtf8();
            if (n < 1000)
                thousand << QString::number(n);
        }
        QTest::newRow("more than 1,000 presets") << many + "}" << thousand;
        // An entry whose value is an array, not an object, is dropped and the rest is kept.
        QTest::newRow("entry that is no preset")
            << QByteArray("{\"Preset_000\": {\"preset_name\": \"A\"}, \"Preset_001\": [\"B\"]}") << QStringList{"A"};
    }
    void damagedFilesAreKeptAndReported()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, names);
        Library lib;
        writeBytes(lib.file(), bytes);
        lib.presets.slotUpdateJSONPath();
        lib.presets.slotReadJSON();

        QStringList read;
        // Reads back every preset through the working copy.
        for (int n = 0; n < lib.presets.slotGetNumPresetsInJson(); ++n)
            read << lib.name(n);
        QCOMPARE(read, names);
        QCOMPARE(lib.presets.currentPresetNum, 0);
        // Exactly one dialog names the kept copy. The only file matching the pattern holds the
        // original bytes unchanged.
        QCOMPARE(lib.dialogs.size(), 1);
        const QStringList copies = QDir(lib.dir()).entryList({"Tavrel.json.unreadable-*"});
        QCOMPARE(copies.size(), 1);
        QVERIFY(lib.dialogs[0].text.contains(copies[0]));
        QCOMPARE(readBytes(lib.dir() + "/" + copies[0]), bytes);

        // Saving goes on with what was read; the copy stays.
        lib.presets.slotStoreValue("voice_a_channel", 2, -1);
        lib.presets.slotSavePreset();
        QCOMPARE(fileNames(lib.file()), names);
        QCOMPARE(readBytes(lib.dir() + "/" + copies[0]), bytes);
    }

    // Renumbering changes the file at the next save: the user is told and the file as it was is kept, once
    // however often it is read.
    void fileWithGapsIsRenumberedAndKept()
    {
        Library lib;
        // The keys have gaps and are out of order, and they are renumbered by key order: A from
        // 002 becomes 0 and B from 005 becomes 1.
        const QByteArray bytes = "{\"Preset_005\": {\"preset_name\": \"B\"}, \"Preset_002\": {\"preset_name\": \"A\"}}";
        writeBytes(lib.file(), bytes);
        lib.presets.slotUpdateJSONPath();
        lib.presets.slotReadJSON();
        QCOMPARE(lib.name(0), QString("A"));
        QCOMPARE(lib.name(1), QString("B"));
        QCOMPARE(lib.presets.slotGetNumPresetsInJson(), 2);
        QCOMPARE(lib.dialogs.size(), 1);
        QVERIFY(lib.dialogs[0].text.contains("renumbered"));
        QStringList copies = QDir(lib.dir()).entryList({"Tavrel.json.unreadable-*"});
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readBytes(lib.dir() + "/" + copies[0]), bytes);
        QVERIFY(lib.dialogs[0].text.contains(copies[0]));

        // A second read reports again and names the same copy, but creates no new one.
        lib.presets.slotReadJSON();
        QCOMPARE(QDir(lib.dir()).entryList({"Tavrel.json.unreadable-*"}), copies);
        QVERIFY(lib.dialogs[1].text.contains(copies[0]));
    }

    void emptyFileStartsWithADefaultPreset()
    {
        Library lib;
        writeBytes(lib.file(), "");
        lib.presets.slotUpdateJSONPath();
        lib.presets.slotReadJSON();
        QCOMPARE(lib.dialogs.size(), 1);
        QCOMPARE(lib.presets.slotGetNumPresetsInJson(), 1);
        // The empty file gives one dialog and one default preset. Only its key count, 149, is
        // checked.
        QCOMPARE(lib.presets.jsonMasterMapCopy.value(key(0)).toMap().size(), 149);
        QCOMPARE(lib.name(0), QString("DefaultPreset"));
        // The default preset can be saved, which writes it as the library's only entry.
        lib.presets.slotSavePreset();
        QCOMPARE(fileNames(lib.file()), QStringList{"DefaultPreset"});
    }

    void unusablePresetFolders_data()
    {
        QTest::addColumn<QString>("setting"); // "%1" stands for the temporary folder
        QTest::addColumn<bool>("pathSet");
        // A null setting removes the key entirely, which differs from an empty value.
        QTest::newRow("missing setting") << QString() << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        // A relative path is rejected even though it could be resolved from the working folder.
        QTest::newRow("relative") << "relative/presets" << false;
        // These two are accepted as a path but fail when the folder is read and written.
        QTest::newRow("folder missing") << "%1/nowhere" << true;
        QTest::newRow("folder is a file") << "%1/afile" << true;
    }
    void unusablePresetFolders()
    {
        QFETCH(QString, setting);
        QFETCH(bool, pathSet);
        Library lib;
        writeBytes(lib.tmp.filePath("afile"), "not a folder");
        if (setting.isNull())
            lib.settings.remove("PRESET_DIR");
        else
            lib.settings.setValue("PRESET_DIR", setting.arg(lib.tmp.path()));
        const QString cwd = QDir::currentPath();
        // The working folder moves into the temporary folder, so any write through a relative path
        // would land where the checks below look. It is restored before those checks.
        QDir::setCurrent(lib.tmp.path());

        lib.presets.slotUpdateJSONPath();
        QCOMPARE(!lib.presets.jsonPath.isEmpty(), pathSet);
        lib.presets.slotReadJSON();
        // Each unusable folder gives one dialog on read and falls back to a single preset.
        QCOMPARE(lib.dialogs.size(), 1);
        QCOMPARE(lib.presets.slotGetNumPresetsInJson(), 1);
        lib.presets.slotSavePreset();
        QCOMPARE(lib.dialogs.size(), 2);
        // The save is reported as well; either wording is accepted.
        QVERIFY(lib.dialogs[1].text.contains("could not be saved") || lib.dialogs[1].text.contains("not saved"));

        QDir::setCurrent(cwd);
        // No write may land anywhere: nothing at the root, nothing under the relative folder, no
        // "nowhere" folder created, and afile keeps its bytes.
        QVERIFY(!QFile::exists("/Tavrel.json"));
        QVERIFY(!QFile::exists(lib.tmp.filePath("relative/presets/Tavrel.json")));
        QVERIFY(!QFile::exists(lib.tmp.filePath("nowhere")));
        QCOMPARE(readBytes(lib.tmp.filePath("afile")), QByteArray("not a folder"));
    }
};

// Creates the application and runs every private slot of the test class.
QTEST_MAIN(TestPresetInterface)
#include "test_presetinterface.moc"
