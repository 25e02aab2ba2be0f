// Presets in and out through the window's menus: copy and paste as new refill and select, the
// version-1.0 import shows its notice over the dim overlay, ignores shortcuts and holds back a close
// until it has ended.
#include "MainWindowFixture.h"

#include "../presets/V1Files.h"
#include "presets/CopyPasteHandler.h"
#include "presets/ImportExportHandler.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"
#include "setlist/Setlist.h"
#include "support/TestSupport.h"
#include "ui_importoldfounddialog.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>

class TestPresetTransferMenus : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedWindow> window;
    QTemporaryDir files;
    QString chosen;
    QStringList messages;

private slots:
    void initTestCase()
    {
        window = startMainWindow();
        QVERIFY(window);
        setFileChooserOverride([this](const FileRequest&) { return chosen; });
        setDialogOverride([this](const DialogRequest& r) {
            messages << r.text;
            return 0;
        });
    }
    void cleanupTestCase()
    {
        window.reset();
        setFileChooserOverride({});
        setDialogOverride({});
    }
    void cleanup() { QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n'))); }

    void copyThenPasteAsNewSelectsTheNewPreset()
    {
        QComboBox* menu = window->ui->presetmenu;
        menu->setCurrentIndex(2);
        const QString copied = menu->currentText();
        const int count = menu->count();
        window->copyPresetAction->trigger();
        QVERIFY(window->pasteNewPresetAction->isEnabled());
        window->pasteNewPresetAction->trigger();
        QCOMPARE(menu->count(), count + 1);
        QCOMPARE(menu->currentIndex(), count);
        QCOMPARE(menu->currentText(), copied + " copy1");
        QCOMPARE(window->presets->currentPresetNum, count);
    }

    // A pasted preset carries its name; once saved, the preset menu and the setlist's menus list it under
    // that name, and the preset stays selected. Before the save the saved name is still listed.
    void pasteThenSaveListsTheSavedName()
    {
        QComboBox* menu = window->ui->presetmenu;
        menu->setCurrentIndex(3);
        const QString copied = menu->currentText();
        window->copyPresetAction->trigger();
        menu->setCurrentIndex(1);
        const QString replaced = menu->currentText();
        QVERIFY(copied != replaced);
        window->pastePresetAction->trigger();
        QCOMPARE(menu->itemText(1), replaced);

        window->ui->save->click();
        QCOMPARE(menu->currentIndex(), 1);
        QCOMPARE(menu->itemText(1), copied);
        QCOMPARE(window->presets->currentPresetNum, 1);
        QCOMPARE(window->presets->jsonMasterMap.value(presetmap::presetKey(1)).toMap().value("preset_name"),
                 QVariant(copied));
        QComboBox* slot = window->setlist->setlistMenus.first();
        QCOMPARE(slot->itemText(2), copied);  // item 0 is "[EMPTY]"
    }

    // A preset file with values of the wrong type or out of range is imported as it stands and recalled
    // into every editor without harm; exporting it writes back the values no editor rule changes on recall
    // (a row whose destination is "Off", as modline 3's here, switches its sources off).
    void importedOddValuesAreRecalledAndExportedUnchanged()
    {
        QVariantMap odd{{"preset_name", "Odd"},
                        {"voice_a_channel", "sixteen"},
                        {"voice_b_channel", 99},
                        {"voice_a_transpose", -1000},
                        {"modline2_destination", "Nowhere"},
                        {"modline2_gain", QVariantList{1, 2}},
                        {"modline3_source_a", 7},
                        {"key01_note1", 128},
                        {"key02_note2", -5},
                        {"preset_displayname_1", "WW"},
                        {"settings_note_mode", QVariant()},
                        {"settings_cv1_usb_ch", true}};
        chosen = files.filePath("Odd.tavrelpreset");
        writeBytes(chosen, QJsonDocument(QJsonObject::fromVariantMap(odd)).toJson());
        QComboBox* menu = window->ui->presetmenu;
        const int count = menu->count();

        window->importPresetAction->trigger();

        QCOMPARE(menu->count(), count + 1);
        QCOMPARE(menu->currentText(), QString("Odd"));
        QCOMPARE(window->presets->currentPresetNum, count);
        QVERIFY(window->isVisible());

        chosen = files.filePath("Back.tavrelpreset");
        window->exportPresetAction->trigger();
        const QVariantMap back = QJsonDocument::fromJson(readBytes(chosen)).object().toVariantMap();
        for (const char* key : {"voice_a_channel", "modline2_gain", "key01_note1", "settings_cv1_usb_ch"})
            QCOMPARE(back.value(key), odd.value(key));
    }

    void v1ImportShowsItsNoticeAndHoldsOffShortcutsAndClose()
    {
        QList<QPair<QString, QVariantMap>> presets;
        for (int i = 0; i < 3; ++i)
            presets.append({QString("Old %1").arg(i), v1files::preset()});
        chosen = files.filePath("Tavrel.json");
        writeBytes(chosen, v1files::bytes(v1files::file(presets)));
        QComboBox* menu = window->ui->presetmenu;
        const int count = menu->count();
        menu->setCurrentIndex(0);
        window->copyPaste->copiedPreset.clear();

        int refills = 0;
        connect(window->presets, &PresetInterface::signalPopulateSetlistMenus, this, [&] { ++refills; });
        bool noticeShown = false;
        QString noticeText;
        bool closedDuringImport = true;
        QMetaObject::Connection during =
            connect(window->importExport, &ImportExportHandler::signalImportingPresetNum, this, [&] {
                // The notice over the overlay, the overlay over the tabs.
                QWidget* centre = window->childAt(window->importOldFoundHost->geometry().center());
                noticeShown = centre && (centre == window->importOldFoundHost || window->importOldFoundHost->isAncestorOf(centre))
                              && window->childAt(100, 400) == window->dimOverlay;
                noticeText = window->importOldFoundForm->importMessage->text();
                QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);  // copy
                window->close();
                closedDuringImport = !window->isVisible();
            });

        window->importOldPresetsAction->trigger();
        disconnect(during);

        QVERIFY(noticeShown);
        QCOMPARE(noticeText, QString("<center>Importing Preset 'Old 2' Please Wait...</center>"));
        QVERIFY(window->copyPaste->copiedPreset.isEmpty());
        QVERIFY(!closedDuringImport);
        QVERIFY(!window->importOldFoundHost->isVisible());
        QVERIFY(!window->dimOverlay->isVisible());
        QCOMPARE(refills, 1);
        QCOMPARE(menu->count(), count + 3);
        QCOMPARE(menu->currentIndex(), count + 2);
        QCOMPARE(menu->currentText(), QString("Old 2"));
        // The close asked for during the import follows it.
        QTRY_VERIFY(!window->isVisible());
    }

    // A library that holds a preset named "[EMPTY]" (hand-edited, or from an older library): Edit > "Copy
    // Preset" on it, another preset chosen, Edit > "Paste Preset", SAVE. The pasted preset is saved under the
    // name the library's rule gives, "EMPTY": the library holds no second "[EMPTY]", and the setlist's menus
    // list "[EMPTY]" only as the empty slot and the hand-edited preset. (Starts its own window on the
    // library, after the import's close.)
    void pastedCopyOfAPresetNamedLikeAnEmptySlotIsSavedUnderTheRulesName()
    {
        window.reset();
        const QString dir = QSettings().value("PRESET_DIR").toString();
        QJsonObject library = QJsonDocument::fromJson(readBytes(dir + "/Tavrel.json")).object();
        QJsonObject handEdited = library.value(presetmap::presetKey(2)).toObject();
        handEdited.insert("preset_name", "[EMPTY]");
        library.insert(presetmap::presetKey(2), handEdited);
        writeBytes(dir + "/Tavrel.json", QJsonDocument(library).toJson());
        window = startMainWindow();
        QVERIFY(window);
        setDialogOverride([this](const DialogRequest& r) {
            messages << r.text;
            return 0;
        });
        QComboBox* menu = window->ui->presetmenu;
        QComboBox* slot = window->setlist->setlistMenus.first();
        auto emptyTexts = [](QComboBox* box) {
            int n = 0;
            for (int i = 0; i < box->count(); ++i)
                n += box->itemText(i) == "[EMPTY]";
            return n;
        };
        auto savedNames = [&] {
            QStringList names;
            const QJsonObject saved = QJsonDocument::fromJson(readBytes(dir + "/Tavrel.json")).object();
            for (int n = 0; saved.contains(presetmap::presetKey(n)); ++n)
                names << saved.value(presetmap::presetKey(n)).toObject().value("preset_name").toString();
            return names;
        };
        QCOMPARE(menu->itemText(2), QString("[EMPTY]"));
        QCOMPARE(emptyTexts(slot), 2);

        menu->setCurrentIndex(2);
        window->copyPresetAction->trigger();
        menu->setCurrentIndex(4);
        QVERIFY(menu->currentText() != "EMPTY");
        window->pastePresetAction->trigger();
        QCOMPARE(window->presets->jsonMasterMapCopy.value(presetmap::presetKey(4)).toMap().value("preset_name"),
                 QVariant("EMPTY"));
        window->ui->save->click();

        QCOMPARE(savedNames().count("[EMPTY]"), 1);
        QCOMPARE(savedNames().at(4), QString("EMPTY"));
        QCOMPARE(menu->currentIndex(), 4);
        QCOMPARE(menu->itemText(4), QString("EMPTY"));
        QCOMPARE(emptyTexts(menu), 1);
        QCOMPARE(emptyTexts(slot), 2);
        QCOMPARE(slot->itemText(5), QString("EMPTY"));  // item 0 is the empty slot's "[EMPTY]"
        QVERIFY(!window->ui->save->styleSheet().contains("red"));  // saved
        window.reset();
    }
};

QTEST_MAIN(TestPresetTransferMenus)
#include "test_preset_transfer_menus.moc"
