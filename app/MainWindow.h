#pragma once
// The main window: creates every top-level object of the program, holds it for its whole life and wires
// the subsystems together. Its implementation is split by concern over several MainWindow*.cpp files.
#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <functional>

#include "common/ToolTipEventFilter.h"
#include "device/imageFormatter.h"

class QAction;
class QCloseEvent;
class QMenu;
class QMenuBar;
class QSettings;
class QTabWidget;
class Vesk_Updates;
class Vesk_Ports;
class MidiDeviceManager;
class Vesk_Decode;
class Vesk_Encode;
class fwUpdate;
class troubleshoot;
class pedalCal;
class cvCal;
class PresetInterface;
class GlobalPresetInterface;
class CopyPasteHandler;
class ImportExportHandler;
class MidiTab;
class KeyTab;
class Setlist;
class Settings;

// The style sheet of the main window's tab area.
QString mainTabStyleSheet();

namespace Ui {
class MainWindow;
class saveAsDialogForm;
class deleteDialogForm;
class aboutDialogForm;
class importOldFoundDialog;
class importOldNotFoundDialog;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Version lines shown by the About box, the firmware window and the diagnostics window.
    QString appFirmwareVersionText() const;
    QString deviceBootloaderVersionText() const;
    QString deviceFirmwareVersionText() const;

    // True once the second start-up stage has run to its end.
    bool startupComplete() const { return secondStageDone && startupFinished; }

    // Opens the maker's web site (the logo button).
    std::function<void()> openMakerSiteLink;

    // ---- members (public: the stores, tests and the send operations reach them directly) ----
    QByteArray appVersion;        // 3, 0, 7
    QByteArray firmwareVersion;   // the firmware the program carries: 1, 0, 7
    QString versionSuffix;

    Vesk_Updates* updates = nullptr;
    Vesk_Ports* ports = nullptr;
    MidiDeviceManager* device = nullptr;
    Vesk_Decode* decode = nullptr;
    Vesk_Encode* encode = nullptr;
    MidiDeviceManager* thru = nullptr;

    QString auxPortSettingsKey;
    QString recallMidiAuxPortName;

    QPointer<fwUpdate> fwUpdateDialog;
    QPointer<troubleshoot> troubleshootWindow;
    QPointer<pedalCal> pedalCalDialog;
    QPointer<cvCal> cvCalDialog;

    QString dialogStyleSheet;
    QString grayButtonStyleSheet;
    QString tabStyleSheet;

    QSettings* appSettings = nullptr;

    PresetInterface* presets = nullptr;
    GlobalPresetInterface* globals = nullptr;
    CopyPasteHandler* copyPaste = nullptr;
    ImportExportHandler* importExport = nullptr;

    ToolTipEventFilter toolTipFilter;
    imageFormatter formatter;

    QWidget* dimOverlay = nullptr;
    QWidget* saveAsHost = nullptr;
    QWidget* deleteHost = nullptr;
    QWidget* aboutHost = nullptr;
    QWidget* importOldFoundHost = nullptr;
    QWidget* importOldNotFoundHost = nullptr;
    QWidget* pedalOverlay = nullptr;
    QWidget* cvOverlay = nullptr;

    // Menu bar: four menus (no Qt parent) and one action per entry.
    QMenuBar* menuBarWidget = nullptr;
    QList<QMenu*> menuList;
    QMenu* fileMenu = nullptr;
    QMenu* editMenu = nullptr;
    QMenu* hardwareMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QAction* exportPresetAction = nullptr;
    QAction* importPresetAction = nullptr;
    QAction* importOldPresetsAction = nullptr;
    QAction* openAppDataDirAction = nullptr;
    QAction* clearPresetAction = nullptr;
    QAction* copyPresetAction = nullptr;
    QAction* pastePresetAction = nullptr;
    QAction* pasteNewPresetAction = nullptr;
    QAction* clearSetlistAction = nullptr;
    QAction* autoPopulateSetlistAction = nullptr;
    QAction* calibratePedalAction = nullptr;
    QAction* calibrateCVAction = nullptr;
    QAction* updateFirmwareAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* documentationAction = nullptr;
    QAction* checkUpdatesAction = nullptr;
    QAction* troubleshooterAction = nullptr;
    QAction* toolTipsAction = nullptr;

    MidiTab* midiTab = nullptr;
    KeyTab* keyTab = nullptr;
    Setlist* setlist = nullptr;
    Settings* settingsTab = nullptr;
    QTabWidget* tabArea = nullptr;
    QWidget* midiParametersPage = nullptr;
    QWidget* noteEntryPage = nullptr;
    QWidget* setlistPage = nullptr;
    QWidget* settingsPage = nullptr;

    int windowHeight = 653;
    int windowWidth = 775;

    bool connected = false;
    bool saveBeforeSend = false;
    bool sendingPresets = false;
    bool fwUpdateRequested = false;

    // Setlist send bookkeeping (MainWindowSend.cpp): a send's wait is running; another click came during
    // it; the last send's stream left the queue with the device's output open all along; what it sent.
    bool setlistSendActive = false;
    bool setlistSendRequestedAgain = false;
    bool lastSetlistSendDelivered = false;
    QVariantMap lastSentSetlist;
    // Device connection handling: at most one busy-port notice and one bootloader question at a time;
    // the relaunch after a successful firmware update (empty: relaunchApplication; tests replace it).
    bool portBusyNoticeOpen = false;
    bool bootloaderQuestionOpen = false;
    std::function<void()> relaunchHandler;
    // The application has had its quit request: the windows the quit closes must not start the program
    // again, and no notice or question waits for an answer (presentDialog reads it).
    bool quitRequested = false;

    Ui::MainWindow* ui = nullptr;
    Ui::saveAsDialogForm* saveAsForm = nullptr;
    Ui::deleteDialogForm* deleteForm = nullptr;
    Ui::aboutDialogForm* aboutForm = nullptr;
    Ui::importOldFoundDialog* importOldFoundForm = nullptr;
    Ui::importOldNotFoundDialog* importOldNotFoundForm = nullptr;

signals:
    void signalStoreValue(QString name, QVariant value, int presetNum);
    void signalCheckSavedState();
    void signalSaveAs(QString presetName);
    void signalUpdateFw();
    void signalFwUpdateMessage(QString);
    void signalClosePorts();

public slots:
    void windowHasLoaded();
    void slotOpenPresetDirectory();
    bool slotCheckPresets();
    void slotSetupStyleStringsAndFonts();
    void slotMIDIPortChange(QString name, uchar direction, uchar event, int index);
    void slotBootloaderMode(bool fwUpdateRequestedByUser);
    void relaunchApplication();
    void slotFwUpdateSuccessCloseDialog(bool success);
    void slotForceFirmwareUpdate();
    void slotFirmwareDetected(MidiDeviceManager* thisMDM, bool match);
    void slotUpdateMIDIaux();
    void slotRecallMIDIaux();
    void slotEnableTether();
    void slotDisableTether();
    void slotProcessNRPN(uchar channel, int nrpn, int value);
    void slotConnectInterfaces();
    void slotConnectElements();
    void slotDisconnectElements();
    void slotValueChanged();
    void slotRecallPreset(QVariantMap preset, QVariantMap jsonMasterMapCopy);
    void slotDisplaySaveState(bool dirty);
    void slotSaveAs();
    void slotPopulatePresetMenu();
    void slotSetPresetMenu(int index);
    void slotCleanUpSetlist();
    void slotShowGlobalDirtyStates();
    void slotInitMenuBar();
    void slotUpdatePasteAvailability();
    void slotOpenDoc();
    void slotEnableDisableToolTips();
    void slotAutoPopulateSetlist();
    void slotTabSizing(int index);
    void slotMidiTabHeight(int numModlinesShowing);
    void slotShowConnection(bool status);
    void slotOpenTroubleshooting();
    void slotSendPresets();
    void slotSendSettings();
    void slotProcessVeskPacket(uint8_t pid, uint8_t category, uint8_t type, uint8_t* ptr, uint16_t length);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Keeps the dim overlay over the whole window: the tabs give the window different heights.
    void resizeEvent(QResizeEvent* event) override;

private:
    void markStartupStep(const QString& name);
    bool secondStageDone = false;
    // Starts the second stage when a window becomes active while it waits (see the constructor).
    QMetaObject::Connection secondStageOnActivation;
    bool startupFinished = false;
    qint64 lastStepMark = 0;
};
