// The menu bar and the small slots behind its entries; the save-as confirmation.
#include "app/MainWindow.h"

#include "common/Platform.h"
#include "common/ResourceBytes.h"
#include "presets/CopyPasteHandler.h"
#include "presets/PresetInterface.h"
#include "setlist/Setlist.h"
#include "tools/troubleshoot.h"
#include "ui_mainwindow.h"
#include "ui_saveasdialogform.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QUrl>

#ifndef TAVREL_MANUAL_URL
// When the build does not define the manual address it is empty, and slotOpenDoc then logs and
// opens nothing.
#define TAVREL_MANUAL_URL ""
#endif

// Builds the menu bar and stores every action pointer in a member. slotConnectInterfaces silently
// skips null senders, so this must run before it or no menu entry gets connected.
void MainWindow::slotInitMenuBar()
{
    qDebug() << "slotInitMenuBar called";

    // A child of the window, not its own menu bar, so the form keeps the whole window height.
    menuBarWidget = new QMenuBar(this);
    // A missing or unreadable sheet only logs; the bar keeps Qt's default look.
    const QString sheetPath = QStringLiteral(":/stylesheets/menuBarWin.qss");
    bool sheetRead = false;
    const QString sheet = resourceText(sheetPath, &sheetRead);
    if (sheetRead)
        menuBarWidget->setStyleSheet(sheet);
    else
        qDebug() << "ERROR - Could not find menubar stylesheet: " << sheetPath;
    // Uses the window's width at the time of this call, with a fixed height of 25 pixels.
    menuBarWidget->setGeometry(0, 0, width(), 25);

    // The menus have no Qt parent; they go with the window.
    fileMenu = new QMenu(QStringLiteral("File"));
    fileMenu->setObjectName(QStringLiteral("FileMenu"));
    menuBarWidget->addMenu(fileMenu);
    exportPresetAction = fileMenu->addAction(QStringLiteral("Export Preset"));
    exportPresetAction->setObjectName(QStringLiteral("exportPreset"));
    importPresetAction = fileMenu->addAction(QStringLiteral("Import Preset"));
    importPresetAction->setObjectName(QStringLiteral("importPreset"));
    importOldPresetsAction = fileMenu->addAction(QStringLiteral("Import All Presets from V1.0"));
    importOldPresetsAction->setObjectName(QStringLiteral("importOldPresets"));
    openAppDataDirAction = fileMenu->addAction(QStringLiteral("Open Editor Preset Directory"));
    openAppDataDirAction->setObjectName(QStringLiteral("openAppDataDir"));

    editMenu = new QMenu(QStringLiteral("Edit"));
    editMenu->setObjectName(QStringLiteral("EditMenu"));
    menuBarWidget->addMenu(editMenu);
    clearPresetAction = editMenu->addAction(QStringLiteral("Clear Preset"));
    copyPresetAction = editMenu->addAction(QStringLiteral("Copy Preset"));
    copyPresetAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    pastePresetAction = editMenu->addAction(QStringLiteral("Paste Preset"));
    pastePresetAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    // Both paste entries start disabled. slotUpdatePasteAvailability turns them on once a preset
    // has been copied.
    pastePresetAction->setEnabled(false);
    pasteNewPresetAction = editMenu->addAction(QStringLiteral("Paste Preset to New"));
    pasteNewPresetAction->setEnabled(false);
    clearSetlistAction = editMenu->addAction(QStringLiteral("Clear Setlist"));
    autoPopulateSetlistAction = editMenu->addAction(QStringLiteral("Auto Populate Setlist"));

    hardwareMenu = new QMenu(QStringLiteral("Hardware"));
    hardwareMenu->setObjectName(QStringLiteral("HardwareMenu"));
    menuBarWidget->addMenu(hardwareMenu);
    calibratePedalAction = hardwareMenu->addAction(QStringLiteral("Calibrate Expression Pedal"));
    // Every Hardware entry starts disabled, so they do nothing until they are enabled.
    calibratePedalAction->setEnabled(false);
    calibrateCVAction = hardwareMenu->addAction(QStringLiteral("Calibrate CV Outs"));
    calibrateCVAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    calibrateCVAction->setEnabled(false);
    updateFirmwareAction = hardwareMenu->addAction(QStringLiteral("Update/Reload Firmware..."));
    updateFirmwareAction->setEnabled(false);

    helpMenu = new QMenu(QStringLiteral("Help"));
    helpMenu->setObjectName(QStringLiteral("HelpMenu"));
    menuBarWidget->addMenu(helpMenu);
    aboutAction = helpMenu->addAction(QStringLiteral("About Tavrel Editor"));
    documentationAction = helpMenu->addAction(QStringLiteral("Documentation..."));
    checkUpdatesAction = helpMenu->addAction(QStringLiteral("Check for Updates"));
    helpMenu->addSeparator();
    troubleshooterAction = helpMenu->addAction(QStringLiteral("Open Connection Troubleshooter"));
    helpMenu->addSeparator();

    // Without appSettings, a default QSettings on this stack frame is used. The pointer is only
    // valid inside this function.
    QSettings localSettings;
    QSettings* settings = appSettings ? appSettings : &localSettings;
    const QString toolTipsKey = QStringLiteral("toolTipsEnabled");
    bool toolTipsOn = true;
    // On first run the key is absent, so tips are on and true is written.
    // slotEnableDisableToolTips therefore reads true rather than its own fallback of false.
    if (settings->contains(toolTipsKey))
        toolTipsOn = settings->value(toolTipsKey).toBool();
    else
        settings->setValue(toolTipsKey, true);
    // The text names what a click will do: with tips on, the entry reads "Hide Tool Tips".
    toolTipsAction = helpMenu->addAction(toolTipsOn ? QStringLiteral("Hide Tool Tips") : QStringLiteral("Show Tool Tips"));
    // The filter takes the same value as the text, so the two start out agreeing.
    toolTipFilter.tooltipsEnabled = toolTipsOn;

    // The lambda captures a copy of the list. The deletion therefore does not read the member
    // while the window is being destroyed.
    menuList = {fileMenu, editMenu, hardwareMenu, helpMenu};
    // Parentless menus are not deleted with the window's children; release them when the window goes.
    const QList<QMenu*> menus = menuList;
    // QObject::destroyed is emitted from the window's destructor, and each of the four menus is
    // deleted then.
    connect(this, &QObject::destroyed, [menus] { qDeleteAll(menus); });

    menuBarWidget->show();
}

// This only ever enables the two entries. With no handler or an empty copy, their state stays as
// it was.
void MainWindow::slotUpdatePasteAvailability()
{
    if (copyPaste && !copyPaste->copiedPreset.isEmpty()) {
        pastePresetAction->setEnabled(true);
        pasteNewPresetAction->setEnabled(true);
    }
}

// Hands the preset combo box to the setlist, which fills itself from it. Without a setlist,
// nothing happens.
void MainWindow::slotAutoPopulateSetlist()
{
    if (setlist)
        setlist->slotAutoPopulateSetlist(ui->presetmenu);
}

void MainWindow::slotOpenDoc()
{
    // StrictMode rejects malformed text, so an empty or malformed address both stop at the check
    // below with a log line.
    const QUrl manual(QStringLiteral(TAVREL_MANUAL_URL), QUrl::StrictMode);
    if (!manual.isValid() || manual.isEmpty()) {
        qDebug() << "slotOpenDoc: no manual address configured";
        return;
    }
    openUrl(manual);
}

void MainWindow::slotOpenPresetDirectory()
{
    QSettings localSettings;
    QSettings* settings = appSettings ? appSettings : &localSettings;
    // For example, a relative "presets" fails isAbsolute and a path that does not exist fails
    // isDir. Both end in a log line only.
    const QString folder = settings->value(QStringLiteral("PRESET_DIR")).toString();
    const QFileInfo info(folder);
    // Only a real, absolute folder goes to the file manager; anything else could open an arbitrary file.
    if (folder.isEmpty() || !info.isAbsolute() || !info.isDir()) {
        qDebug() << "slotOpenPresetDirectory: not a preset folder: " << folder;
        return;
    }
    // The absolute path becomes a file URL for openUrl.
    openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void MainWindow::slotOpenTroubleshooting()
{
    // Null once the troubleshooter window is gone, in which case the click does nothing.
    if (!troubleshootWindow)
        return;
    // show then raise brings an already open window to the front before its log scrolls up.
    troubleshootWindow->show();
    troubleshootWindow->raise();
    troubleshootWindow->slotScrollTroubleUp();
}

// Runs when the dialog's save button is clicked. The name gets the preset store's suffix and goes
// out through signalSaveAs to slotSavePresetAs. The dialog, overlay and field are reset in every
// case, even when nothing was saved.
void MainWindow::slotSaveAs()
{
    const QString name = saveAsForm->name->text();
    // The button is disabled while the field is empty; a stray call with no name adds nothing.
    if (!name.isEmpty() && presets)
        emit signalSaveAs(presets->slotAppendSuffixToNewPresetName(name));
    saveAsHost->close();
    dimOverlay->close();
    // Clearing the field emits textChanged, so slotValueChanged also runs here.
    saveAsForm->name->clear();
}
