// The connections between the subsystems. Qt runs the slots of one signal in the order the connections
// were made, and several behaviours rely on it (the preset recall fan-out, settings write before send),
// so they are made here in one fixed order.
#include "app/MainWindow.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "common/Platform.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Decode.h"
#include "device/Vesk_Encode.h"
#include "device/DeviceManager.h"
#include "editor/KeyEdit.h"
#include "editor/KeyTab.h"
#include "editor/MidiTab.h"
#include "editor/Modlines.h"
#include "editor/Settings.h"
#include "presets/CopyPasteHandler.h"
#include "presets/GlobalPresetInterface.h"
#include "presets/ImportExportHandler.h"
#include "presets/PresetInterface.h"
#include "setlist/Setlist.h"
#include "tools/Vesk_Updates.h"
#include "tools/cvCal.h"
#include "tools/fwUpdate.h"
#include "tools/pedalCal.h"
#include "tools/troubleshoot.h"
#include "ui_aboutdialogform.h"
#include "ui_deletedialogform.h"
#include "ui_importoldfounddialog.h"
#include "ui_importoldnotfounddialog.h"
#include "ui_mainwindow.h"
#include "ui_saveasdialogform.h"

// Makes every connection between the subsystems with string-based SIGNAL/SLOT. A mismatched
// signature therefore fails only at run time with a Qt warning. Any object that is null when this
// runs stays unconnected, because link skips it. Both the objects and the menu actions must exist
// first.
void MainWindow::slotConnectInterfaces()
{
    // A window or dialog that is already gone takes no connection.
    auto link = [this](QObject* sender, const char* signal, QObject* receiver, const char* method) {
        if (sender && receiver)
            connect(sender, signal, receiver, method);
    };
    // Raw pointers of the tool windows, null for any already destroyed; link then skips their
    // connections.
    QObject* pedal = pedalCalDialog.data();
    QObject* cv = cvCalDialog.data();
    QObject* fw = fwUpdateDialog.data();
    QObject* trouble = troubleshootWindow.data();

    link(presets, SIGNAL(signalPresetMenu(int)), this, SLOT(slotSetPresetMenu(int)));
    // The recall fan-out: the window, the key tab, keys 1-13, the MIDI tab, rows 6 down to 1.
    link(presets, SIGNAL(signalRecallPreset(QVariantMap,QVariantMap)), this, SLOT(slotRecallPreset(QVariantMap,QVariantMap)));
    // Receivers of one signal run in connection order: the window, then the key tab, then each
    // key.
    link(presets, SIGNAL(signalRecallPreset(QVariantMap,QVariantMap)), keyTab, SLOT(slotRecallPreset(QVariantMap,QVariantMap)));
    // keyTab and midiTab are dereferenced directly here, outside link's null check, so they must
    // exist before this call.
    for (KeyEdit* key : keyTab->keyEdits)
        link(presets, SIGNAL(signalRecallPreset(QVariantMap,QVariantMap)), key, SLOT(slotRecallPreset(QVariantMap,QVariantMap)));
    link(presets, SIGNAL(signalRecallPreset(QVariantMap,QVariantMap)), midiTab, SLOT(slotRecallPreset(QVariantMap,QVariantMap)));
    // Connected from the last row down. With six rows, row 6 receives a recall first and row 1
    // last.
    for (int row = midiTab->modlines.size() - 1; row >= 0; --row)
        link(presets, SIGNAL(signalRecallPreset(QVariantMap,QVariantMap)), midiTab->modlines.at(row), SLOT(slotRecallPreset(QVariantMap,QVariantMap)));
    // A settings recall reaches both the settings tab and the pedal calibration dialog.
    link(globals, SIGNAL(signalRecallSettings(QVariantMap)), settingsTab, SLOT(slotRecallPreset(QVariantMap)));
    link(globals, SIGNAL(signalRecallSettings(QVariantMap)), pedal, SLOT(slotLoadJSONCalibrationValues(QVariantMap)));
    link(this, SIGNAL(signalStoreValue(QString,QVariant,int)), presets, SLOT(slotStoreValue(QString,QVariant,int)));
    link(this, SIGNAL(signalCheckSavedState()), presets, SLOT(slotCheckSaveState()));
    // Every key and every modline row forwards its edits and save-state checks to the preset
    // store.
    for (KeyEdit* key : keyTab->keyEdits) {
        link(key, SIGNAL(signalStoreValue(QString,QVariant,int)), presets, SLOT(slotStoreValue(QString,QVariant,int)));
        link(key, SIGNAL(signalCheckSavedState()), presets, SLOT(slotCheckSaveState()));
    }
    link(midiTab, SIGNAL(signalStoreValue(QString,QVariant,int)), presets, SLOT(slotStoreValue(QString,QVariant,int)));
    link(midiTab, SIGNAL(signalCheckSavedState()), presets, SLOT(slotCheckSaveState()));
    for (Modlines* row : midiTab->modlines) {
        link(row, SIGNAL(signalStoreValue(QString,QVariant,int)), presets, SLOT(slotStoreValue(QString,QVariant,int)));
        link(row, SIGNAL(signalCheckSavedState()), presets, SLOT(slotCheckSaveState()));
    }
    // Settings: the file is written before the settings record is sent.
    link(settingsTab, SIGNAL(signalStoreValue(QString,QVariant)), globals, SLOT(slotStoreSettings(QString,QVariant)));
    link(settingsTab, SIGNAL(signalWriteSettings()), globals, SLOT(slotWriteSettings()));
    // Connected after slotWriteSettings, so one signalWriteSettings writes the file before the
    // settings record is sent. slotSendSettings itself waits while a setlist send is running.
    link(settingsTab, SIGNAL(signalWriteSettings()), this, SLOT(slotSendSettings()));
    // The pedal dialog stores values through the settings store. Sending and saving the
    // calibration are separate signals.
    link(pedal, SIGNAL(signalStoreValue(QString,QVariant)), globals, SLOT(slotStoreSettings(QString,QVariant)));
    link(pedal, SIGNAL(signalSendCalibration()), this, SLOT(slotSendSettings()));
    link(pedal, SIGNAL(signalSaveCalibration()), globals, SLOT(slotWriteSettings()));
    link(ui->save, SIGNAL(clicked()), presets, SLOT(slotSavePreset()));
    link(ui->revert, SIGNAL(clicked()), presets, SLOT(slotRevertPreset()));
    // The store's dirty report drives the SAVE colour and the send button's text.
    link(presets, SIGNAL(signalPresetDirty(bool)), this, SLOT(slotDisplaySaveState(bool)));
    // Both dirty signals share one slot, which picks the tab by the sender's object name.
    link(setlist, SIGNAL(signalSetlistDirty()), this, SLOT(slotShowGlobalDirtyStates()));
    link(settingsTab, SIGNAL(signalSettingsDirty()), this, SLOT(slotShowGlobalDirtyStates()));

    // Save as.
    link(ui->saveas, SIGNAL(clicked()), dimOverlay, SLOT(raise()));
    // The overlay is raised before the host is, so the dialog ends above the dim overlay. Focus
    // goes to the name field.
    link(ui->saveas, SIGNAL(clicked()), dimOverlay, SLOT(show()));
    link(ui->saveas, SIGNAL(clicked()), saveAsHost, SLOT(raise()));
    link(ui->saveas, SIGNAL(clicked()), saveAsHost, SLOT(show()));
    link(ui->saveas, SIGNAL(clicked()), saveAsForm->name, SLOT(setFocus()));
    // Cancel closes the dialog without clearing the field; only slotSaveAs clears it.
    link(saveAsForm->cancel, SIGNAL(clicked()), saveAsHost, SLOT(close()));
    link(saveAsForm->cancel, SIGNAL(clicked()), dimOverlay, SLOT(close()));
    link(saveAsForm->name, SIGNAL(textChanged(QString)), this, SLOT(slotValueChanged()));
    // The save chain: the click calls slotSaveAs, which emits signalSaveAs, which reaches
    // slotSavePresetAs.
    link(saveAsForm->save, SIGNAL(clicked()), this, SLOT(slotSaveAs()));
    link(this, SIGNAL(signalSaveAs(QString)), presets, SLOT(slotSavePresetAs(QString)));
    // Any of the three handlers that adds or removes a preset makes the preset menu rebuild.
    link(presets, SIGNAL(signalAddOrRemovePreset()), this, SLOT(slotPopulatePresetMenu()));
    link(copyPaste, SIGNAL(signalAddOrRemovePreset()), this, SLOT(slotPopulatePresetMenu()));
    link(importExport, SIGNAL(signalAddOrRemovePreset()), this, SLOT(slotPopulatePresetMenu()));
    link(presets, SIGNAL(signalPresetMenu(int)), this, SLOT(slotSetPresetMenu(int)));
    link(copyPaste, SIGNAL(signalPresetMenu(int)), this, SLOT(slotSetPresetMenu(int)));
    link(importExport, SIGNAL(signalPresetMenu(int)), this, SLOT(slotSetPresetMenu(int)));

    // Delete.
    link(ui->deletepreset, SIGNAL(clicked()), dimOverlay, SLOT(raise()));
    link(ui->deletepreset, SIGNAL(clicked()), dimOverlay, SLOT(show()));
    link(ui->deletepreset, SIGNAL(clicked()), deleteHost, SLOT(raise()));
    link(ui->deletepreset, SIGNAL(clicked()), deleteHost, SLOT(show()));
    link(ui->deletepreset, SIGNAL(clicked()), deleteForm->delete_2, SLOT(setFocus()));
    link(deleteForm->cancel, SIGNAL(clicked()), deleteHost, SLOT(close()));
    link(deleteForm->cancel, SIGNAL(clicked()), dimOverlay, SLOT(close()));
    // The deletion runs before the menu rebuild, so the rebuilt menu no longer lists the deleted
    // preset.
    link(deleteForm->delete_2, SIGNAL(clicked()), presets, SLOT(slotDeletePreset()));
    link(deleteForm->delete_2, SIGNAL(clicked()), this, SLOT(slotPopulatePresetMenu()));
    link(deleteForm->delete_2, SIGNAL(clicked()), deleteHost, SLOT(close()));
    link(deleteForm->delete_2, SIGNAL(clicked()), dimOverlay, SLOT(close()));

    link(ui->connected, SIGNAL(clicked()), this, SLOT(slotOpenTroubleshooting()));
    // The click lambda calls through the member at click time, so whatever openMakerSiteLink holds
    // then is what runs.
    openMakerSiteLink = [] { openUrl(QUrl(QStringLiteral(TAVREL_MAKER_SITE_URL))); };
    // A direct connect, not through link, so ui->Halv_link must exist.
    connect(ui->Halv_link, &QAbstractButton::clicked, this, [this] { openMakerSiteLink(); });
    link(presets, SIGNAL(signalPopulateSetlistMenus(QComboBox*)), setlist, SLOT(slotPopulateSetlistMenus(QComboBox*)));

    // Menu entries.
    link(exportPresetAction, SIGNAL(triggered()), importExport, SLOT(slotExportPreset()));
    link(importPresetAction, SIGNAL(triggered()), importExport, SLOT(slotImportPreset()));
    link(importOldPresetsAction, SIGNAL(triggered()), importExport, SLOT(slotImportOldPreset()));
    link(openAppDataDirAction, SIGNAL(triggered()), this, SLOT(slotOpenPresetDirectory()));
    link(clearPresetAction, SIGNAL(triggered()), copyPaste, SLOT(slotClearPreset()));
    link(copyPresetAction, SIGNAL(triggered()), copyPaste, SLOT(slotCopyPreset()));
    link(pastePresetAction, SIGNAL(triggered()), copyPaste, SLOT(slotPastePreset()));
    link(pasteNewPresetAction, SIGNAL(triggered()), copyPaste, SLOT(slotPasteNewPreset()));
    link(clearSetlistAction, SIGNAL(triggered()), setlist, SLOT(slotClearSetlist()));
    link(autoPopulateSetlistAction, SIGNAL(triggered()), this, SLOT(slotAutoPopulateSetlist()));
    // The overlay is shown before slotForceFirmwareUpdate starts the update.
    link(updateFirmwareAction, SIGNAL(triggered()), dimOverlay, SLOT(raise()));
    link(updateFirmwareAction, SIGNAL(triggered()), dimOverlay, SLOT(show()));
    link(updateFirmwareAction, SIGNAL(triggered()), this, SLOT(slotForceFirmwareUpdate()));
    // The pedal dialog opens over its own overlay and the tether is enabled. Its close signal
    // hides the overlay and disables the tether again.
    link(calibratePedalAction, SIGNAL(triggered()), pedalOverlay, SLOT(raise()));
    link(calibratePedalAction, SIGNAL(triggered()), pedalOverlay, SLOT(show()));
    link(calibratePedalAction, SIGNAL(triggered()), pedal, SLOT(show()));
    link(pedal, SIGNAL(signalWindowClosed()), pedalOverlay, SLOT(hide()));
    link(calibratePedalAction, SIGNAL(triggered()), this, SLOT(slotEnableTether()));
    link(pedal, SIGNAL(signalWindowClosed()), this, SLOT(slotDisableTether()));
    link(calibrateCVAction, SIGNAL(triggered()), cvOverlay, SLOT(raise()));
    link(calibrateCVAction, SIGNAL(triggered()), cvOverlay, SLOT(show()));
    link(calibrateCVAction, SIGNAL(triggered()), cv, SLOT(show()));
    // Opening the CV dialog also asks it to fetch the device's current calibration.
    link(calibrateCVAction, SIGNAL(triggered()), cv, SLOT(slotGetDeviceCVCalibration()));
    link(cv, SIGNAL(signalWindowClosed()), cvOverlay, SLOT(hide()));
    // NRPN channel changes in settings reach the CV dialog so it can use them for sending.
    link(settingsTab, SIGNAL(signalUpdateNRPNChannel(int)), cv, SLOT(slotUpdateNRPNChannel(int)));
    link(aboutAction, SIGNAL(triggered()), dimOverlay, SLOT(raise()));
    link(aboutAction, SIGNAL(triggered()), dimOverlay, SLOT(show()));
    link(aboutAction, SIGNAL(triggered()), aboutHost, SLOT(raise()));
    link(aboutAction, SIGNAL(triggered()), aboutHost, SLOT(show()));
    link(aboutAction, SIGNAL(triggered()), aboutForm->ok, SLOT(setFocus()));
    link(aboutForm->ok, SIGNAL(clicked()), aboutHost, SLOT(hide()));
    link(aboutForm->ok, SIGNAL(clicked()), dimOverlay, SLOT(hide()));
    link(documentationAction, SIGNAL(triggered()), this, SLOT(slotOpenDoc()));
    link(checkUpdatesAction, SIGNAL(triggered()), updates, SLOT(slotManualCheckForUpdates()));
    link(troubleshooterAction, SIGNAL(triggered()), this, SLOT(slotOpenTroubleshooting()));
    link(toolTipsAction, SIGNAL(triggered()), this, SLOT(slotEnableDisableToolTips()));
    link(aboutForm->ok, SIGNAL(clicked()), aboutHost, SLOT(close()));
    link(aboutForm->ok, SIGNAL(clicked()), dimOverlay, SLOT(hide()));
    // The copy handler asks the window to re-check whether the paste entries can be enabled.
    link(copyPaste, SIGNAL(signalUpdatePasteAvailability()), this, SLOT(slotUpdatePasteAvailability()));

    // Import of the earlier editor's presets: progress notice and wrong-file notice, each above the raised
    // dim overlay. The progress text is rich text whose preset name the handler escapes.
    link(importExport, SIGNAL(signalPathFound()), dimOverlay, SLOT(raise()));
    // A found old-preset path shows the progress notice above the overlay; completion hides both.
    link(importExport, SIGNAL(signalPathFound()), dimOverlay, SLOT(show()));
    link(importExport, SIGNAL(signalPathFound()), importOldFoundHost, SLOT(show()));
    link(importExport, SIGNAL(signalPathFound()), importOldFoundHost, SLOT(raise()));
    link(importExport, SIGNAL(signalImportingComplete()), importOldFoundHost, SLOT(hide()));
    link(importExport, SIGNAL(signalImportingComplete()), dimOverlay, SLOT(hide()));
    // A missing path shows the wrong-file notice with focus on its OK button, which hides both
    // again.
    link(importExport, SIGNAL(signalPathNotFound()), dimOverlay, SLOT(raise()));
    link(importExport, SIGNAL(signalPathNotFound()), dimOverlay, SLOT(show()));
    link(importExport, SIGNAL(signalPathNotFound()), importOldNotFoundHost, SLOT(show()));
    link(importExport, SIGNAL(signalPathNotFound()), importOldNotFoundHost, SLOT(raise()));
    link(importExport, SIGNAL(signalPathNotFound()), importOldNotFoundForm->ok, SLOT(setFocus()));
    link(importOldNotFoundForm->ok, SIGNAL(clicked()), importOldNotFoundHost, SLOT(hide()));
    link(importOldNotFoundForm->ok, SIGNAL(clicked()), dimOverlay, SLOT(hide()));
    // Each imported preset's name text replaces the progress message.
    link(importExport, SIGNAL(signalImportingPresetNum(QString)), importOldFoundForm->importMessage, SLOT(setText(QString)));

    link(tabArea, SIGNAL(currentChanged(int)), midiTab, SLOT(slotTabView(int)));
    link(tabArea, SIGNAL(currentChanged(int)), this, SLOT(slotTabSizing(int)));
    // Connected after the whole recall fan-out, so it runs once every row has received the preset.
    link(presets, SIGNAL(signalRecallPreset(QVariantMap,QVariantMap)), midiTab, SLOT(slotRecallShowingModlines(QVariantMap,QVariantMap)));
    link(midiTab, SIGNAL(signalWindowHeight(int)), this, SLOT(slotMidiTabHeight(int)));
    // Every row receives each modline deletion, with both values passed on unchanged.
    for (Modlines* row : midiTab->modlines)
        link(midiTab, SIGNAL(signalDeleteModline(int,int)), row, SLOT(slotHideModline(int,int)));

    // Device link, firmware update and diagnostics.
    link(device, SIGNAL(signalFirmwareDetected(MidiDeviceManager*,bool)), this, SLOT(slotFirmwareDetected(MidiDeviceManager*,bool)));
    // The firmware dialog's request and the device's console, progress and completion reports form
    // the update loop; the troubleshooter mirrors the console and the result.
    link(fw, SIGNAL(signalRequestFwUpdate()), device, SLOT(slotRequestFirmwareUpdate()));
    link(device, SIGNAL(signalFwConsoleMessage(QString)), fw, SLOT(slotAppendTextToConsole(QString)));
    link(device, SIGNAL(signalFwProgress(int)), fw, SLOT(slotUpdateProgressBar(int)));
    link(device, SIGNAL(signalFirmwareUpdateComplete(bool)), fw, SLOT(slotFwUpdateComplete(bool)));
    link(fw, SIGNAL(signalFwUpdateSuccess()), device, SLOT(slotFirmwareUpdateReset()));
    link(fw, SIGNAL(signalFwUpdateSuccessCloseDialog(bool)), this, SLOT(slotFwUpdateSuccessCloseDialog(bool)));
    link(device, SIGNAL(signalFwConsoleMessage(QString)), trouble, SLOT(slotAppendToStatusLog(QString)));
    link(fw, SIGNAL(signalRequestFwUpdate()), trouble, SLOT(slotRequestFwUpdate()));
    link(device, SIGNAL(signalFirmwareUpdateComplete(bool)), trouble, SLOT(slotFirmwareUpdated(bool)));
    link(device, SIGNAL(signalBootloaderMode(bool)), this, SLOT(slotBootloaderMode(bool)));
    link(device, SIGNAL(signalRxMidi_NRPN(uchar,int,int)), this, SLOT(slotProcessNRPN(uchar,int,int)));
    // The CV dialog sends NRPN straight through the device, but its SysEx packets go through the
    // encoder first.
    link(cv, SIGNAL(signalSendNRPN(int,int,uchar)), device, SLOT(slotSendMIDI_NRPN(int,int,uchar)));
    link(cv, SIGNAL(signalSendTavrelSXPacket(uint8_t,uint8_t,uint8_t*,uint16_t)), encode, SLOT(slotEncodePacket(uint8_t,uint8_t,uint8_t*,uint16_t)));
    // Incoming SysEx is decoded before packets reach the window.
    link(device, SIGNAL(signalRxSysExBA(QByteArray)), decode, SLOT(slotDecodePacket(QByteArray)));
    link(decode, SIGNAL(signalRxVeskPacket(uint8_t,uint8_t,uint8_t,uint8_t*,uint16_t)), this, SLOT(slotProcessVeskPacket(uint8_t,uint8_t,uint8_t,uint8_t*,uint16_t)));
    link(encode, SIGNAL(signalSendSysEx(uchar*,int)), device, SLOT(slotSendSysEx(uchar*,int)));
    link(device, SIGNAL(signalConnected(bool)), this, SLOT(slotShowConnection(bool)));
    // Records built by the formatter, both the setlist image and the settings, reach the device
    // through this connection.
    link(&formatter.deviceManager, SIGNAL(sigSysex(uchar*,int)), device, SLOT(slotSendSysEx(uchar*,int)));
    // The send button runs slotCleanUpSetlist, which saves first when needed, then tidies and
    // sends the setlist.
    link(ui->update, SIGNAL(clicked()), this, SLOT(slotCleanUpSetlist()));
}
