// The menu bar, the slots behind its entries, and the Ctrl+Shift shortcuts.
#include "MainWindowFixture.h"

#include "presets/CopyPasteHandler.h"
#include "presets/PresetInterface.h"
#include "setlist/Setlist.h"
#include "tools/troubleshoot.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
// Turns each action of a menu into one text: a separator becomes "---", a shortcut adds " [keys]"
// and a disabled entry adds " (off)" after it, so a disabled paste with a shortcut reads "Paste
// Preset [Ctrl+Shift+V] (off)".
QStringList entries(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions()) {
        QString e = a->isSeparator() ? QString("---") : a->text();
        if (!a->shortcut().isEmpty())
            e += " [" + a->shortcut().toString() + "]";
        if (!a->isEnabled())
            e += " (off)";
        out << e;
    }
    return out;
}
} // namespace

class TestMainWindowMenus : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedWindow> window;
    // URLs the opener override collected instead of opening them; init empties the list before
    // each test function.
    QList<QUrl> opened;

private slots:
    void initTestCase()
    {
        // One window serves every test function, so what one test changes carries over to the
        // tests after it, and their order matters.
        window = startMainWindow();
        QVERIFY(window);
        // Every URL the window asks to open is recorded and reported as opened, so no browser or
        // file manager starts.
        setUrlOpenerOverride([this](const QUrl& u) { opened << u; return true; });
    }
    void cleanupTestCase()
    {
        window.reset();
        // The override is emptied only after the window is gone.
        setUrlOpenerOverride({});
    }
    void init() { opened.clear(); }

    void menusAndEntriesAtStart()
    {
        QMenuBar* bar = window->menuBarWidget;
        QVERIFY(bar);
        QCOMPARE(bar->parentWidget(), window.get());
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->geometry(), QRect(0, 0, 775, 25));
        // The bar is a child widget placed at the top, not the bar the window itself reports.
        QVERIFY(window->menuWidget() != bar);   // not the window's own menu bar

        QStringList titles;
        // Each top-level action is taken to carry a menu; the title pairs that menu's object name
        // with the action text.
        for (QAction* a : bar->actions())
            titles << a->menu()->objectName() + ":" + a->text();
        QCOMPARE(titles, QStringList({"FileMenu:File", "EditMenu:Edit", "HardwareMenu:Hardware", "HelpMenu:Help"}));

        QCOMPARE(entries(window->fileMenu),
                 QStringList({"Export Preset", "Import Preset", "Import All Presets from V1.0", "Open Editor Preset Directory"}));
        QStringList fileNames;
        for (QAction* a : window->fileMenu->actions())
            fileNames << a->objectName();
        // entries() shows only texts, so the object names of the file entries are checked on their
        // own.
        QCOMPARE(fileNames, QStringList({"exportPreset", "importPreset", "importOldPresets", "openAppDataDir"}));
        QCOMPARE(entries(window->editMenu),
                 QStringList({"Clear Preset", "Copy Preset [Ctrl+Shift+C]", "Paste Preset [Ctrl+Shift+V] (off)",
                              "Paste Preset to New (off)", "Clear Setlist", "Auto Populate Setlist"}));
        QCOMPARE(entries(window->hardwareMenu),
                 QStringList({"Calibrate Expression Pedal (off)", "Calibrate CV Outs [Ctrl+Shift+O] (off)",
                              "Update/Reload Firmware... (off)"}));
        QCOMPARE(entries(window->helpMenu),
                 QStringList({"About Tavrel Editor", "Documentation...", "Check for Updates", "---",
                              "Open Connection Troubleshooter", "---", "Hide Tool Tips"}));
        QCOMPARE(window->menuList, QList<QMenu*>({window->fileMenu, window->editMenu, window->hardwareMenu, window->helpMenu}));
    }

    void firstStartStoresToolTipsOn()
    {
        QSettings s;
        // A default QSettings reads the same store the window wrote on its first start.
        QCOMPARE(s.value("toolTipsEnabled").toBool(), true);
        QCOMPARE(window->toolTipsAction->text(), QString("Hide Tool Tips"));
        QVERIFY(window->toolTipFilter.tooltipsEnabled);
    }

    void pasteEntriesFollowTheFirstCopy()
    {
        QVERIFY(!window->pastePresetAction->isEnabled());
        QVERIFY(!window->pasteNewPresetAction->isEnabled());
        // The handler announces availability; an empty buffer enables nothing.
        emit window->copyPaste->signalUpdatePasteAvailability();
        QVERIFY(!window->pastePresetAction->isEnabled());
        QVERIFY(!window->pasteNewPresetAction->isEnabled());

        // Availability follows the copy buffer, which is filled here directly rather than through
        // a copy.
        window->copyPaste->copiedPreset = QVariantMap{{"preset_name", "copied"}};
        emit window->copyPaste->signalUpdatePasteAvailability();
        QVERIFY(window->pastePresetAction->isEnabled());
        QVERIFY(window->pasteNewPresetAction->isEnabled());
        // Nothing disables them again.
        window->copyPaste->copiedPreset.clear();
        emit window->copyPaste->signalUpdatePasteAvailability();
        // Both entries stay on although the buffer is empty again.
        QVERIFY(window->pastePresetAction->isEnabled());
        QVERIFY(window->pasteNewPresetAction->isEnabled());
    }

    void shortcutsReachEntriesOfParentlessMenus()
    {
        QSignalSpy copies(window->copyPresetAction, &QAction::triggered);
        // A count of 1 shows the shortcut fires its action exactly once.
        QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(copies.count(), 1);
        // The paste shortcut works here only because pasteEntriesFollowTheFirstCopy left the entry
        // enabled; a disabled action's shortcut does not trigger.
        QSignalSpy pastes(window->pastePresetAction, &QAction::triggered);
        QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(pastes.count(), 1);
        // Reverts the current preset after the paste, so later tests start from the stored preset.
        window->presets->slotRevertPreset();
    }

    void autoPopulateTakesTheFirst64MenuItems()
    {
        PresetInterface* p = window->presets;
        // Copies of preset 0 are added under unique names taken from the running count: with 21
        // presets the first is "Extra 21" and the last "Extra 69".
        QVariantMap base = p->jsonMasterMapCopy.value(p->slotGetPresetStringFromInt(0)).toMap();
        while (p->slotGetNumPresetsInJson() < 70) {
            base["preset_name"] = QString("Extra %1").arg(p->slotGetNumPresetsInJson());
            // A negative result means the preset was not added.
            QVERIFY(p->slotAddPreset(base) >= 0);
        }
        QComboBox* menu = window->ui->presetmenu;
        QCOMPARE(menu->count(), 70);
        window->autoPopulateSetlistAction->trigger();
        Setlist* setlist = window->setlist;
        for (int i = 0; i < 64; ++i)
            QCOMPARE(setlist->setlistMap.value(QString::number(i)).toString(), menu->itemText(i));
        // The 65th menu item must appear nowhere in the setlist.
        QVERIFY(!setlist->setlistMap.values().contains(menu->itemText(64)));
    }

    void documentationOpensTheManual()
    {
        window->documentationAction->trigger();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].scheme(), QString("https"));
        // The path is compared in encoded form, so the spaces in the file name read as %20.
        QCOMPARE(opened[0].path(QUrl::FullyEncoded), QString("/products/tavrel/manual/Tavrel%20Manual%20Version%203.0.1.pdf"));
    }

    void presetDirectoryOpensOnlyAFolder_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("opens");
        QTest::newRow("the preset folder") << "<preset>" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("relative") << "presets" << false;
        QTest::newRow("missing folder") << "/nonexistent/tavrel/presets" << false;
        QTest::newRow("a file") << "<file>" << false;
    }
    void presetDirectoryOpensOnlyAFolder()
    {
        QFETCH(QString, value);
        QFETCH(bool, opens);
        const QString presetDir = window->appSettings->value("PRESET_DIR").toString();
        // Without an existing preset folder, the first row would prove nothing.
        QVERIFY(QDir(presetDir).exists());
        if (value == "<preset>")
            value = presetDir;
        else if (value == "<file>")
            value = presetDir + "/Tavrel.json";
        window->appSettings->setValue("PRESET_DIR", value);
        window->openAppDataDirAction->trigger();
        // The real folder is put back before any comparison, so a failing row cannot leave a bad
        // PRESET_DIR for the rows after it.
        window->appSettings->setValue("PRESET_DIR", presetDir);
        QCOMPARE(opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(opened[0], QUrl::fromLocalFile(presetDir));
    }

    void troubleshooterOpensWhileItExists()
    {
        // A guarded pointer: it turns null once the window it points at is deleted.
        QVERIFY(window->troubleshootWindow);
        QVERIFY(!window->troubleshootWindow->isVisible());
        window->troubleshooterAction->trigger();
        QVERIFY(window->troubleshootWindow->isVisible());
        window->troubleshootWindow->hide();
        // The connection button also shows the troubleshooter.
        window->ui->connected->click();
        QVERIFY(window->troubleshootWindow->isVisible());
        // Once the window is gone the entry does nothing.
        delete window->troubleshootWindow.data();
        QVERIFY(!window->troubleshootWindow);
        // The test passes only if this trigger returns with no window to show.
        window->troubleshooterAction->trigger();
    }

    // Last: it builds a second menu bar whose entries are not wired.
    void storedToolTipsOffIsHonoured()
    {
        // With false stored, rebuilding the bar must read it: the label becomes "Show Tool Tips",
        // the filter is off, and the stored value is not overwritten.
        window->appSettings->setValue("toolTipsEnabled", false);
        window->slotInitMenuBar();
        QCOMPARE(window->toolTipsAction->text(), QString("Show Tool Tips"));
        QVERIFY(!window->toolTipFilter.tooltipsEnabled);
        QCOMPARE(window->appSettings->value("toolTipsEnabled").toBool(), false);
    }
};

// Creates the application and runs the private slots in declaration order, with init before each.
QTEST_MAIN(TestMainWindowMenus)
#include "test_mainwindow_form_menus.moc"
