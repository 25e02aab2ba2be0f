// The main-window form and the preset bar: display-name fields, the save-as name, preset menu refills,
// window sizes per tab and the in-window dialog positions, focus clearing.
#include "MainWindowFixture.h"

#include "editor/MidiTab.h"
#include "presets/ImportExportHandler.h"
#include "presets/PresetInterface.h"
#include "presets/V1PresetConversion.h"
#include "setlist/Setlist.h"
#include "ui_mainwindow.h"
#include "ui_importoldfounddialog.h"
#include "ui_saveasdialogform.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>

namespace {
// Finds the display-name combo box numbered k under the main window, or null when no field has
// that number; the tests use k from 1 to 4.
QComboBox* field(MainWindow* w, int k)
{
    return w->findChild<QComboBox*>(QString("preset_displayname_%1").arg(k));
}

// Reads the current preset from the working copy (jsonMasterMapCopy), which edits change, rather
// than from jsonMasterMap, which holds what was saved; a missing key gives an empty map.
QVariantMap currentWorkingPreset(MainWindow* w)
{
    PresetInterface* p = w->presets;
    return p->jsonMasterMapCopy.value(p->slotGetPresetStringFromInt(p->currentPresetNum)).toMap();
}
} // namespace

// All cases share one started main window, opened once in initTestCase; init puts it back on tab 0
// and preset 0, and each case reverts its own edits so the next one starts from the same library.
class TestMainWindowForm : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedWindow> window;

private slots:
    void initTestCase()
    {
        // A window that fails to start is null, and the check fails the whole case.
        window = startMainWindow();
        QVERIFY(window);
    }
    void cleanupTestCase() { window.reset(); }
    void init()
    {
        window->tabArea->setCurrentIndex(0);
        window->slotSetPresetMenu(0);
    }

    // Builds the expected item list: the empty item, "-" and "_", ten digits, then the 26 letters
    // without K, M, V, W and X, so 3 + 10 + 21 = 34 items; "A" thus sits at index 13 and "Z" at
    // 33.
    void displayCharacterList()
    {
        QStringList expected{"", "-", "_"};
        for (char c = '0'; c <= '9'; ++c)
            expected << QString(QChar(c));
        for (char c = 'A'; c <= 'Z'; ++c) {
            if (!QString("KMVWX").contains(QChar(c)))
                expected << QString(QChar(c));
        }
        // Checks the expected list itself before comparing each field against it.
        QCOMPARE(expected.size(), 34);
        for (int k = 1; k <= 4; ++k) {
            QComboBox* f = field(window.get(), k);
            QVERIFY(f);
            QStringList items;
            for (int i = 0; i < f->count(); ++i)
                items << f->itemText(i);
            QCOMPARE(items, expected);
        }
    }

    void formLayout()
    {
        // Where the preset bar, the display frame and the logo sit, and the keyboard focus order.
        const QList<QPair<QString, QRect>> places{
            {"frame_displayname", QRect(266, 30, 131, 99)}, {"frame_presets", QRect(15, 30, 237, 99)},
            {"presetmenu", QRect(22, 7, 210, 26)},          {"update", QRect(22, 65, 210, 28)},
            {"deletepreset", QRect(186, 39, 46, 20)},       {"preset_displayname_4", QRect(98, 52, 25, 25)},
            {"connected", QRect(557, 97, 181, 20)},         {"Halv_link", QRect(621, 136, 139, 40)},
        };
        // Geometries are relative to each widget's parent, so these rectangles only hold while the
        // form keeps its frames.
        for (const auto& [name, rect] : places) {
            auto* w = window->ui->centralWidget->findChild<QWidget*>(name);
            QVERIFY2(w, qPrintable(name));
            QCOMPARE(w->geometry(), rect);
        }
        QCOMPARE(window->tabArea->parentWidget(), window.get());
        // The update button may be enabled only while a device is connected.
        QVERIFY(!window->ui->update->isEnabled() || window->connected);
        const QStringList order{"presetmenu", "save", "saveas", "revert", "deletepreset", "update",
                                "preset_displayname_1", "preset_displayname_2", "preset_displayname_3",
                                "preset_displayname_4"};
        // Walks the focus chain from each widget to the next one in the list, skipping widgets
        // that cannot take focus; a chain that ends early compares as an empty name.
        for (int i = 0; i + 1 < order.size(); ++i) {
            auto* from = window->ui->centralWidget->findChild<QWidget*>(order[i]);
            auto* to = window->ui->centralWidget->findChild<QWidget*>(order[i + 1]);
            QWidget* next = from->nextInFocusChain();
            while (next && next->focusPolicy() == Qt::NoFocus && next != to)
                next = next->nextInFocusChain();
            QCOMPARE(next ? next->objectName() : QString(), to->objectName());
        }
    }

    void recallShowsCharactersAndStoresNothing_data()
    {
        QTest::addColumn<QVariantMap>("preset");
        QTest::addColumn<QList<int>>("indexes");
        // A preset without display keys must show the empty item (index 0) in every field.
        QTest::newRow("no display keys: empty items") << QVariantMap{{"preset_name", "x"}} << QList<int>{0, 0, 0, 0};
        QTest::newRow("regular characters")
            << QVariantMap{{"preset_displayname_1", "A"}, {"preset_displayname_2", "1"},
                           {"preset_displayname_3", "-"}, {"preset_displayname_4", "Z"}}
            << QList<int>{13, 4, 1, 33};
        // Characters that are not in the list (lower case, the left-out K, two characters) leave
        // the field with no current item, index -1.
        QTest::newRow("lower case, K and two characters show no item")
            << QVariantMap{{"preset_displayname_1", "a"}, {"preset_displayname_2", "K"},
                           {"preset_displayname_3", "AB"}, {"preset_displayname_4", "_"}}
            << QList<int>{-1, -1, -1, 2};
    }
    void recallShowsCharactersAndStoresNothing()
    {
        QFETCH(QVariantMap, preset);
        QFETCH(QList<int>, indexes);
        // Start from other items so every field really changes.
        for (int k = 1; k <= 4; ++k)
            field(window.get(), k)->setCurrentIndex(20 + k);
        // The preset store recalls first, so that the spy below only counts what the window's own
        // recall emits.
        window->presets->slotRecallPreset(-1);
        QSignalSpy stores(window.get(), &MainWindow::signalStoreValue);
        window->slotRecallPreset(preset, QVariantMap());
        for (int k = 1; k <= 4; ++k)
            QCOMPARE(field(window.get(), k)->currentIndex(), indexes[k - 1]);
        // Recalling only shows the characters: no store may come from the fields changing under
        // it.
        QCOMPARE(stores.count(), 0);
        window->presets->slotRevertPreset();
    }

    void choosingACharacterStoresIt_data()
    {
        QTest::addColumn<int>("fieldNumber");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("stored");
        QTest::newRow("Z in field 4") << 4 << 33 << "Z";
        QTest::newRow("empty item in field 1") << 1 << 0 << "";
        QTest::newRow("digit in field 2") << 2 << 12 << "9";
    }
    void choosingACharacterStoresIt()
    {
        QFETCH(int, fieldNumber);
        QFETCH(int, index);
        QFETCH(QString, stored);
        QComboBox* f = field(window.get(), fieldNumber);
        // Moving to index 5, or to 6 when 5 is the target, makes sure the chosen index is a
        // change, so the combo box emits its signal.
        f->setCurrentIndex(index == 5 ? 6 : 5);   // somewhere else first, so the choice is a change

        QSignalSpy stores(window.get(), &MainWindow::signalStoreValue);
        QSignalSpy checks(window.get(), &MainWindow::signalCheckSavedState);
        QSignalSpy dirty(window->presets, &PresetInterface::signalPresetDirty);
        f->setCurrentIndex(index);
        // Exactly one store, carrying the key, the character as a string (even the empty item
        // stores a QString, not a null value) and -1 as its third argument.
        QCOMPARE(stores.count(), 1);
        const QString key = QString("preset_displayname_%1").arg(fieldNumber);
        QCOMPARE(stores[0][0].toString(), key);
        QCOMPARE(stores[0][1].typeId(), int(QMetaType::QString));
        QCOMPARE(stores[0][1].toString(), stored);
        QCOMPARE(stores[0][2].toInt(), -1);
        QCOMPARE(checks.count(), 1);
        // The store took it into the current preset's working copy and re-checked the dirty state.
        QCOMPARE(currentWorkingPreset(window.get()).value(key).toString(), stored);
        // The dirty signal comes once; it must say dirty only when the stored character differs
        // from the saved preset, since choosing the saved character leaves the preset clean.
        QCOMPARE(dirty.count(), 1);
        PresetInterface* p = window->presets;
        const QVariantMap saved = p->jsonMasterMap.value(p->slotGetPresetStringFromInt(p->currentPresetNum)).toMap();
        if (saved.value(key).toString() != stored)
            QCOMPARE(dirty[0][0].toBool(), true);
        p->slotRevertPreset();
    }

    // Three recalls must not connect the field three times: one change has to give one store, not
    // three.
    void repeatedRecallsKeepOneConnection()
    {
        const QVariantMap preset{{"preset_displayname_3", "B"}};
        window->slotRecallPreset(preset, {});
        window->slotRecallPreset(preset, {});
        window->slotRecallPreset(preset, {});
        QSignalSpy stores(window.get(), &MainWindow::signalStoreValue);
        field(window.get(), 3)->setCurrentIndex(16);
        QCOMPARE(stores.count(), 1);
        window->presets->slotRevertPreset();
    }

    void directCallOnlyChecksSavedState()
    {
        QSignalSpy stores(window.get(), &MainWindow::signalStoreValue);
        QSignalSpy checks(window.get(), &MainWindow::signalCheckSavedState);
        // Called directly, with no field as sender, the slot only re-checks the saved state and
        // stores nothing.
        window->slotValueChanged();
        QCOMPARE(stores.count(), 0);
        QCOMPARE(checks.count(), 1);
    }

    // The save button is enabled only while the name is not empty, and is the default button so
    // Enter saves.
    void saveAsNameEnablesItsButton()
    {
        QLineEdit* name = window->saveAsForm->name;
        QPushButton* save = window->saveAsForm->save;
        name->clear();
        QVERIFY(!save->isEnabled());
        QTest::keyClick(name, Qt::Key_Q);
        QVERIFY(save->isEnabled());
        QVERIFY(save->isDefault());
        QTest::keyClick(name, Qt::Key_Backspace);
        QVERIFY(!save->isEnabled());
    }

    // Saving under the name of preset 0 must give a unique name with " copy1" appended; the new
    // preset goes to the end of the menu, so its index equals the old count.
    void saveAsAddsAUniquelyNamedPreset()
    {
        const QString existing = window->ui->presetmenu->itemText(0);
        const int before = window->ui->presetmenu->count();
        window->ui->saveas->click();
        QVERIFY(window->saveAsHost->isVisible());
        QVERIFY(window->dimOverlay->isVisible());
        QSignalSpy saved(window.get(), &MainWindow::signalSaveAs);
        QTest::keyClicks(window->saveAsForm->name, existing);
        window->saveAsForm->save->click();
        QCOMPARE(saved.count(), 1);
        // After saving, the form is hidden, its overlay gone, the name cleared and the button
        // disabled again.
        QCOMPARE(saved[0][0].toString(), existing + " copy1");
        QVERIFY(!window->saveAsHost->isVisible());
        QVERIFY(!window->dimOverlay->isVisible());
        QVERIFY(window->saveAsForm->name->text().isEmpty());
        QVERIFY(!window->saveAsForm->save->isEnabled());
        // The library grew by one and the menu selects the new preset.
        QCOMPARE(window->ui->presetmenu->count(), before + 1);
        QCOMPARE(window->ui->presetmenu->currentIndex(), before);
        QCOMPARE(window->ui->presetmenu->currentText(), existing + " copy1");
    }

    // An empty name emits no save and adds nothing, yet still closes the host and its overlay.
    void saveAsWithoutANameAddsNothing()
    {
        const int before = window->ui->presetmenu->count();
        window->ui->saveas->click();
        window->saveAsForm->name->clear();
        QSignalSpy saved(window.get(), &MainWindow::signalSaveAs);
        window->slotSaveAs();
        QCOMPARE(saved.count(), 0);
        QCOMPARE(window->ui->presetmenu->count(), before);
        QVERIFY(!window->saveAsHost->isVisible());
        QVERIFY(!window->dimOverlay->isVisible());
    }

    // Slot 0 holds the second preset and slot 1 the first; renaming the second preset in the
    // working copy makes its old name disappear from the menu.
    void onlyTheDeleteButtonEmptiesSlotsOfPresetsGone()
    {
        Setlist* setlist = window->setlist;
        const QString first = window->ui->presetmenu->itemText(0);
        const QString second = window->ui->presetmenu->itemText(1);
        setlist->setlistMenus[0]->setCurrentText(second);
        setlist->setlistMenus[1]->setCurrentText(first);
        QCOMPARE(setlist->setlistMap.value("0").toString(), second);

        // The second preset leaves the menu under its old name.
        const QString key = window->presets->slotGetPresetStringFromInt(1);
        QVariantMap renamed = window->presets->jsonMasterMapCopy.value(key).toMap();
        renamed["preset_name"] = "renamed away";
        window->presets->jsonMasterMapCopy[key] = renamed;

        // A refill by the store (save as, paste, import) does not clean the setlist up.
        emit window->presets->signalAddOrRemovePreset();
        QCOMPARE(window->ui->presetmenu->itemText(1), QString("renamed away"));
        QVERIFY(setlist->setlistMenus[0]->currentText() != "[EMPTY]");

        // The delete confirmation's refill recalls the setlist and empties the slot of the preset gone.
        QPushButton deleter;
        deleter.setObjectName("delete_2");
        connect(&deleter, SIGNAL(clicked()), window.get(), SLOT(slotPopulatePresetMenu()));
        deleter.click();
        QCOMPARE(setlist->setlistMenus[0]->currentText(), QString("[EMPTY]"));
        QCOMPARE(setlist->setlistMenus[1]->currentText(), first);

        // Puts preset 1 back as saved, refills the menu and empties the setlist, so later cases
        // see the library unchanged.
        window->presets->slotRecallPreset(1);
        window->presets->slotRevertPreset();
        window->presets->slotPopulatePresetMenu(window->ui->presetmenu);
        setlist->slotClearSetlist();
    }

    // Selecting the index that is already current recalls once, directly; selecting another index
    // also fires the menu's own connection, so the count is 2.
    void presetSelectionRecalls()
    {
        QSignalSpy recalls(window->presets, &PresetInterface::signalRecallPreset);
        window->slotSetPresetMenu(0);   // already selected: the direct recall only
        QCOMPARE(recalls.count(), 1);
        recalls.clear();
        window->slotSetPresetMenu(2);   // the menu's own connection recalls too
        QCOMPARE(recalls.count(), 2);
        QCOMPARE(window->ui->presetmenu->currentIndex(), 2);
        QCOMPARE(window->presets->currentPresetNum, 2);
        window->slotSetPresetMenu(0);
    }

    void tabSizes_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<int>("tabHeight");
        QTest::addColumn<QPoint>("saveAsAt");
        QTest::addColumn<QPoint>("deleteAt");
        QTest::addColumn<QPoint>("aboutAt");
        // Host positions plus half the host size give the centre: 312 + 75 = 387 and 265 + 61 =
        // 326 on Setlist and Note Entry, 297 + 75 = 372 and 176 + 61 = 237 on Settings; the import
        // notice is checked against the same centres.
        QTest::newRow("Settings") << 3 << QSize(775, 483) << 330 << QPoint(297, 176) << QPoint(214, 200) << QPoint(222, 137);
        QTest::newRow("Setlist") << 2 << QSize(775, 678) << 525 << QPoint(312, 265) << QPoint(229, 289) << QPoint(237, 226);
        QTest::newRow("Note Entry") << 0 << QSize(775, 653) << 500 << QPoint(312, 265) << QPoint(229, 289) << QPoint(237, 226);
    }
    void tabSizes()
    {
        QFETCH(int, tab);
        window->windowHeight = 653;
        // Switching to another tab first makes the switch to the tested tab a change, so its
        // resize runs; windowHeight 653 is the height the non-MIDI tabs start from.
        window->tabArea->setCurrentIndex(tab == 0 ? 3 : 0);
        window->tabArea->setCurrentIndex(tab);
        // The tab area is always 153 pixels shorter than the window, as in 653 - 153 = 500.
        QTEST(window->size(), "windowSize");
        QTEST(window->tabArea->height(), "tabHeight");
        // The dim overlay covers the whole window, whatever height the tab gives it.
        QCOMPARE(window->dimOverlay->geometry(), window->rect());
        QTEST(window->saveAsHost->pos(), "saveAsAt");
        QTEST(window->deleteHost->pos(), "deleteAt");
        QTEST(window->aboutHost->pos(), "aboutAt");
        QCOMPARE(window->saveAsHost->size(), QSize(150, 123));
        // The import notices keep their own size, centred the same way.
        const QWidget* notice = window->importOldNotFoundHost;
        const QPoint centre = tab == 3 ? QPoint(372, 237) : QPoint(387, 326);
        QCOMPARE(notice->pos(), QPoint(centre.x() - notice->width() / 2, centre.y() - notice->height() / 2));
    }

    // Each MIDI row adds 36 pixels to a base of 477: 2 rows give 477 + 72 = 549, 6 rows give 477 +
    // 216 = 693.
    void midiRowsSetTheHeight_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("windowHeight");
        QTest::newRow("2 rows") << 2 << 549;
        QTest::newRow("4 rows") << 4 << 621;
        QTest::newRow("6 rows") << 6 << 693;
    }
    void midiRowsSetTheHeight()
    {
        QFETCH(int, rows);
        QFETCH(int, windowHeight);
        // The signal sets both the window's height and its stored windowHeight, and resizes the
        // tab area, the MIDI page and the overlay with it.
        emit window->midiTab->signalWindowHeight(rows);
        QCOMPARE(window->height(), windowHeight);
        QCOMPARE(window->windowHeight, windowHeight);
        QCOMPARE(window->tabArea->height(), windowHeight - 153);
        QCOMPARE(window->midiParametersPage->height(), windowHeight - 153);
        QCOMPARE(window->dimOverlay->geometry(), window->rect());
    }

    // After 4 rows (height 621) the Note Entry tab still shows 775 by 653, yet the save-as host
    // centres on the MIDI height: 249 + 61 = 310 = 621 / 2.
    void hostsCentreOnTheLastMidiHeight()
    {
        emit window->midiTab->signalWindowHeight(4);
        window->tabArea->setCurrentIndex(2);
        window->tabArea->setCurrentIndex(0);
        QCOMPARE(window->size(), QSize(775, 653));
        QCOMPARE(window->saveAsHost->pos(), QPoint(312, 249));
        // The MIDI tab gives the window the height of its rows.
        window->tabArea->setCurrentIndex(1);
        QCOMPARE(window->height(), window->windowHeight);
        QCOMPARE(window->width(), 775);
        // Restores windowHeight 653 and tab 0 for the later cases.
        window->windowHeight = 653;
        window->tabArea->setCurrentIndex(0);
    }

    // The label is rich text, so parsing its text as HTML must give the name back literally, tags
    // and "&amp;" included, proving the name was escaped and not interpreted.
    void importProgressShowsPresetNamesAsText()
    {
        // The progress text is centred rich text carrying preset names from a file: markup in a name is
        // escaped by the handler, so it is shown, not interpreted.
        const QString name = "<b>Bass</b> &amp; <img src=x>";
        emit window->importExport->signalImportingPresetNum(v1presets::progressText(name));
        QLabel* message = window->importOldFoundForm->importMessage;
        QCOMPARE(message->textFormat(), Qt::RichText);
        QTextDocument shown;
        shown.setHtml(message->text());
        QCOMPARE(shown.toPlainText(), "Importing Preset '" + name + "' Please Wait...");
    }

    void pressOnEmptyAreaClearsFocus()
    {
        QComboBox* f = field(window.get(), 2);
        for (QWidget* target : {static_cast<QWidget*>(window->tabArea), window->ui->centralWidget}) {
            f->setFocus();
            // Focus arrives with window activation, so the check waits for it before pressing.
            QTRY_COMPARE(QApplication::focusWidget(), f);
            // A press on an empty spot of the tab area or the central widget must take focus from
            // the field and leave it nowhere inside the window.
            QTest::mousePress(target, Qt::LeftButton, {}, QPoint(3, 3));
            QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(3, 3));
            QVERIFY(!f->hasFocus());
            QVERIFY(!QApplication::focusWidget() || !window->isAncestorOf(QApplication::focusWidget()));
        }
    }
};

QTEST_MAIN(TestMainWindowForm)
#include "test_mainwindow_form.moc"
