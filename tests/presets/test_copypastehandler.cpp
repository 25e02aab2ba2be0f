// Copy, clear and paste of whole presets: what each changes in the working and saved copies, the file,
// the names, the signals, and the missing or damaged blank preset.
#include "TransferLibrary.h"

#include "common/ValueCompare.h"
#include "presets/CopyPasteHandler.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The factory blank preset's shape: the older key set, with "Single Key".
QVariantMap olderBlank()
{
    // Every key's first note is -1 in the blank. The loaded presets hold other notes (the saved
    // "B" has 64 at key 5), so a -1 in the working copy shows the blank was applied.
    QVariantMap blank = olderKeySetPreset();
    blank.insert("preset_name", "[BLANK]");
    for (int k = 1; k <= 13; ++k)
        blank.insert(presetmap::noteKey(k, 1), -1);
    return blank;
}

// Rig adds a CopyPasteHandler over the library's presets and settings. The base is built first, so
// presets and settings exist when the handler takes their addresses. blankFile is the blank preset
// the clear reads, inside the temporary preset folder.
struct Rig : TransferLibrary {
    CopyPasteHandler handler{&presets, &settings, nullptr};
    QString blankFile() const { return dir() + "/Blank.tavrelpreset"; }
    // The blank is written as a plain JSON object, the same layout as a library file but with no
    // preset keys.
    void writeBlank(const QVariantMap& blank) { writeBytes(blankFile(), QJsonDocument(QJsonObject::fromVariantMap(blank)).toJson()); }
};

} // namespace

class TestCopyPasteHandler : public QObject {
    Q_OBJECT
private slots:
    // Clear works on the current preset, recalled here as index 1 ("B"), and rebuilds it from the
    // blank file. The file bytes and the spies are all taken before the clear, so they reflect
    // only what the clear itself does.
    void clearGivesTheNormalisedBlankPresetUnderTheCurrentName()
    {
        Rig rig;
        rig.load(QStringList{"A", "B", "C"});
        rig.writeBlank(olderBlank());
        rig.presets.slotRecallPreset(1);
        const QByteArray fileBefore = readBytes(rig.file());
        QSignalSpy recalled(&rig.presets, &PresetInterface::signalRecallPreset);
        QSignalSpy dirty(&rig.presets, &PresetInterface::signalPresetDirty);
        LogCapture log;

        rig.handler.slotClearPreset();

        const QVariantMap cleared = rig.working(1);
        // The key list equals the default preset's even though the blank used the older key set.
        // The clear therefore normalises the keys as it loads the blank.
        QCOMPARE(cleared.keys(), presetmap::defaultPreset().keys());
        QCOMPARE(cleared.value("preset_name"), QVariant("B"));
        QCOMPARE(cleared.value("settings_key_safety_mode"), QVariant("Single Key"));  // values are not changed
        // This key is absent from the older blank, so its value must come from the default preset.
        QCOMPARE(cleared.value("settings_cv1_local"), QVariant("Default (Gate)"));
        QCOMPARE(cleared.value("key05_note1"), QVariant(-1));
        // Six inserts are the six CV output keys that olderKeySetPreset removed. The two removals
        // are its "settings_cv1" and "settings_cv2".
        QCOMPARE(log.count("insert missing params from default preset"), 6);
        QCOMPARE(log.count("remove extra params"), 2);
        QVERIFY(log.contains("Blank JSON Found"));
        // Only the working copy: saved copy and file unchanged, the preset is recalled and dirty.
        QCOMPARE(rig.saved(1).value("key05_note1"), QVariant(64));
        QCOMPARE(readBytes(rig.file()), fileBefore);
        QCOMPARE(recalled.size(), 1);
        QCOMPARE(recalled.first().at(0).toMap(), cleared);
        // Two dirty signals reach the spy, and the last one says the preset is dirty.
        QCOMPARE(dirty.size(), 2);
        QCOMPARE(dirty.last().at(0), QVariant(true));
        // Reverting restores the working copy from the saved one, which proves the saved copy
        // still holds the original "B".
        rig.presets.slotRevertPreset();
        QVERIFY(mapsEqual(rig.working(1), rig.saved(1)));
        QVERIFY(rig.dialogs.isEmpty());
    }

    void clearWithoutAUsableBlankFile_data()
    {
        // An empty content means the row writes no blank file at all.
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<bool>("cleared");
        QTest::newRow("missing") << QByteArray() << false;
        // A blank file that is not JSON, or not a JSON object, still clears: the preset becomes
        // the default preset under its own name.
        QTest::newRow("not JSON: the default preset") << QByteArray("{ blank") << true;
        QTest::newRow("an array: the default preset") << QByteArray("[1, 2]") << true;
    }
    void clearWithoutAUsableBlankFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, cleared);
        Rig rig;
        rig.load(QStringList{"A", "B"});
        // With no file written, the handler finds nothing at blankFile() and takes the
        // missing-file path.
        if (!content.isEmpty())
            writeBytes(rig.blankFile(), content);
        QSignalSpy recalled(&rig.presets, &PresetInterface::signalRecallPreset);
        // Nothing is recalled after load, and the expected map below shows the clear acts on
        // preset 0 ("A").
        const QVariantMap before = rig.working(0);

        rig.handler.slotClearPreset();

        if (cleared) {
            QVariantMap expected = presetmap::defaultPreset();
            expected.insert("preset_name", "A");
            QCOMPARE(rig.working(0), expected);
            QVERIFY(rig.dialogs.isEmpty());
        } else {
            // A missing blank leaves the preset untouched, emits no recall and raises exactly one
            // dialog.
            QCOMPARE(rig.working(0), before);
            QCOMPARE(recalled.size(), 0);
            QCOMPARE(rig.dialogs.size(), 1);
            QVERIFY(rig.dialogs.first().text.startsWith("Blank JSON not found"));
        }
    }

    void clearWithoutAPresetFolderIsReported()
    {
        Rig rig;
        rig.load(QStringList{"A"});
        // An empty PRESET_DIR gives the handler no folder to look in, so the clear changes nothing
        // and reports it in one dialog.
        rig.settings.setValue("PRESET_DIR", "");
        const QVariantMap before = rig.working(0);
        rig.handler.slotClearPreset();
        QCOMPARE(rig.working(0), before);
        QCOMPARE(rig.dialogs.size(), 1);
    }

    void pasteCarriesTheValuesOfTheMomentOfTheCopy()
    {
        Rig rig;
        // The source preset carries channel 3, lacks "settings_cv2_usb" and holds the older
        // "settings_cv1". This lets the paste show both its contents and its key normalisation.
        QVariantMap older = TransferLibrary::preset("Old", 3);
        older.remove("settings_cv2_usb");  // a preset of an older key set
        older.insert("settings_cv1", "Gate");
        rig.load(QList<QVariantMap>{older, TransferLibrary::preset("B", 4), TransferLibrary::preset("C", 5)});
        QSignalSpy paste(&rig.handler, &CopyPasteHandler::signalUpdatePasteAvailability);

        // With -1 the edit goes to the current preset, preset 0 here, as the last check confirms.
        rig.presets.slotStoreValue("voice_b_channel", 7, -1);  // unsaved edit at the moment of the copy
        rig.handler.slotCopyPreset();
        // The copy signals once that paste is now available.
        QCOMPARE(paste.size(), 1);
        rig.presets.slotStoreValue("voice_b_channel", 9, -1);  // later edit: not in the buffer

        rig.presets.slotRecallPreset(2);
        const QByteArray fileBefore = readBytes(rig.file());
        QSignalSpy dirty(&rig.presets, &PresetInterface::signalPresetDirty);
        rig.handler.slotPastePreset();

        const QVariantMap pasted = rig.working(2);
        QCOMPARE(pasted.value("preset_name"), QVariant("Old"));
        // The buffer holds 7, the unsaved value at the moment of the copy, not the later 9.
        QCOMPARE(pasted.value("voice_b_channel"), QVariant(7));
        QCOMPARE(pasted.value("voice_a_channel").toInt(), 3);
        // The pasted preset is normalised: it has the default key set, with the missing key filled
        // in as "Pitch".
        QCOMPARE(pasted.keys(), presetmap::defaultPreset().keys());
        QCOMPARE(pasted.value("settings_cv2_usb"), QVariant("Pitch"));
        // Paste touches only the working copy of the target; its saved name and the file stay as
        // they were.
        QCOMPARE(rig.saved(2).value("preset_name"), QVariant("C"));
        QCOMPARE(readBytes(rig.file()), fileBefore);
        QCOMPARE(dirty.last().at(0), QVariant(true));
        // The source preset keeps its own later edit.
        QCOMPARE(rig.working(0).value("voice_b_channel"), QVariant(9));
    }

    // A library that holds a preset named "[EMPTY]" (hand-edited, or from an older library): its copy pasted
    // onto another preset takes the name the library's rule gives, and saving it adds no second "[EMPTY]".
    // Names that only hold the text keep it.
    void pasteOfAPresetNamedLikeAnEmptySlot_data()
    {
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("pasted");
        // Only a name that is exactly "[EMPTY]" changes on paste, to "EMPTY". A copy ending or
        // surrounding text keeps the name as written.
        QTest::newRow("empty-slot text") << "[EMPTY]" << "EMPTY";
        QTest::newRow("empty-slot text with a copy ending") << "[EMPTY] copy1" << "[EMPTY] copy1";
        QTest::newRow("empty-slot text inside a name") << "My [EMPTY] one" << "My [EMPTY] one";
    }
    void pasteOfAPresetNamedLikeAnEmptySlot()
    {
        QFETCH(QString, copied);
        QFETCH(QString, pasted);
        Rig rig;
        rig.load(QStringList{"A", copied, "C"});
        rig.presets.slotRecallPreset(1);
        rig.handler.slotCopyPreset();
        rig.presets.slotRecallPreset(2);
        QSignalSpy recalled(&rig.presets, &PresetInterface::signalRecallPreset);

        rig.handler.slotPastePreset();

        QCOMPARE(rig.working(2).value("preset_name"), QVariant(pasted));
        QCOMPARE(recalled.last().at(0).toMap().value("preset_name"), QVariant(pasted));
        // Channel 2 belongs to the copied preset at index 1 (load gives preset n channel n+1), so
        // the contents were pasted, not only the name.
        QCOMPARE(rig.working(2).value("voice_a_channel"), QVariant(2));
        QCOMPARE(rig.saved(2).value("preset_name"), QVariant("C"));
        // The copy buffer keeps the copy as it was taken.
        QCOMPARE(rig.handler.copiedPreset.value("preset_name"), QVariant(copied));

        rig.presets.slotSavePreset();
        QCOMPARE(rig.fileNames(), QStringList({"A", copied, pasted}));
        QCOMPARE(rig.workingNames(), rig.fileNames());
        // After the save, "[EMPTY]" appears in the file once when the copied preset was itself
        // named so, and never otherwise: the paste adds no second one.
        QCOMPARE(rig.fileNames().count("[EMPTY]"), copied == "[EMPTY]" ? 1 : 0);
        QVERIFY(rig.dialogs.isEmpty());
    }

    void pasteAsNewAddsUnderFreeNamesAndKeepsOtherEditsUnsaved()
    {
        Rig rig;
        rig.load(QStringList{"A", "B", "C"});
        // A third argument of 2 edits preset 2 without recalling it.
        rig.presets.slotStoreValue("voice_b_channel", 11, 2);  // unsaved edit of another preset
        rig.presets.slotRecallPreset(1);
        rig.handler.slotCopyPreset();
        QSignalSpy menu(&rig.presets, &PresetInterface::signalPresetMenu);
        QSignalSpy refill(&rig.presets, &PresetInterface::signalAddOrRemovePreset);

        // Each paste as new appends after the last preset under the next free name. The buffer's
        // name becomes the name just added, so the second paste gives "copy2".
        rig.handler.slotPasteNewPreset();
        rig.handler.slotPasteNewPreset();

        QCOMPARE(rig.fileNames(), QStringList({"A", "B", "C", "B copy1", "B copy2"}));
        QCOMPARE(rig.workingNames(), rig.fileNames());
        QCOMPARE(rig.handler.copiedPreset.value("preset_name"), QVariant("B copy2"));
        QCOMPARE(refill.size(), 2);
        QCOMPARE(menu.size(), 2);
        // The menu signal carries the index of each new preset: 3, then 4.
        QCOMPARE(menu.at(0).at(0), QVariant(3));
        QCOMPARE(menu.at(1).at(0), QVariant(4));
        QCOMPARE(rig.working(4).value("voice_a_channel"), QVariant(2));
        // The other preset's edit is neither written nor lost.
        QCOMPARE(rig.working(2).value("voice_b_channel"), QVariant(11));
        // Adding presets writes the file, yet preset 2 there still has 2, not the unsaved 11.
        QCOMPARE(rig.fileMap().value(TransferLibrary::key(2)).toMap().value("voice_b_channel").toInt(), 2);
    }

    void pasteAsNewIntoAFullLibraryAddsNothing()
    {
        Rig rig;
        // maxPresets presets fill the library, so a paste as new has no room left.
        rig.loadNumbered(PresetInterface::maxPresets);
        rig.handler.slotCopyPreset();
        const QByteArray fileBefore = readBytes(rig.file());
        rig.handler.slotPasteNewPreset();
        QCOMPARE(rig.count(), PresetInterface::maxPresets);
        QCOMPARE(readBytes(rig.file()), fileBefore);
        // The full library is reported in one dialog, and neither the count nor the file changes.
        QCOMPARE(rig.dialogs.size(), 1);
    }

    void pasteBeforeAnyCopyChangesNothing()
    {
        Rig rig;
        rig.load(QStringList{"A"});
        const QByteArray fileBefore = readBytes(rig.file());
        const QVariantMap before = rig.working(0);
        // With nothing copied, both paste kinds leave the preset, the count and the file
        // unchanged.
        rig.handler.slotPastePreset();
        rig.handler.slotPasteNewPreset();
        QCOMPARE(rig.working(0), before);
        QCOMPARE(rig.count(), 1);
        QCOMPARE(readBytes(rig.file()), fileBefore);
    }
};

QTEST_MAIN(TestCopyPasteHandler)
#include "test_copypastehandler.moc"
