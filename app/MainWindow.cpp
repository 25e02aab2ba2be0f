// Main window life cycle: the two start-up stages, shutdown, relaunch and the version texts.
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>


#include "app/PresetFolderCheck.h"
#include "app/UserDialog.h"
#include "common/Platform.h"
#include "common/Timing.h"
#include "device/DeviceProtocol.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Decode.h"
#include "device/Vesk_Encode.h"
#include "device/Vesk_Ports.h"
#include "editor/KeyTab.h"
#include "editor/MidiTab.h"
#include "editor/Settings.h"
#include "editor/SettingsValues.h"
#include "presets/DataFile.h"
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

namespace {

// Time since the program started, for the start-up step log.
QElapsedTimer& startupClock()
{
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    return clock;
}

const char* const kVersionString = "3.0.7";

QString versionText(const QByteArray& v)
{
    if (v.size() < 3)
        return QStringLiteral("0.0.0");
    return QString("%1.%2.%3").arg(uchar(v.at(0))).arg(uchar(v.at(1))).arg(uchar(v.at(2)));
}

// Tells the user that a resource the program cannot work without is missing, then ends it (exit code 2).
void endForMissingResource(const QString& text, const QString& button, QWidget* parent)
{
    showNotice(text, {button, QSize(500, 300)}, parent);
    exitProcess(2);
}

// Places an in-window dialog host in the middle of the window.
void centreHost(QWidget* host, int width, int height, int windowWidth, int windowHeight)
{
    host->hide();
    host->setGeometry(windowWidth / 2 - width / 2, windowHeight / 2 - height / 2, width, height);
}

// Sets `flag` when the application gets a quit request (a signal, the main window's close, a logout),
// before the quit closes the other windows. It stays set: a quit that the main window defers (an import
// that runs) is carried out once the import ends.
class QuitRequestWatch : public QObject {
public:
    QuitRequestWatch(bool& flag, QObject* parent) : QObject(parent), flag(flag)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            flag = true;
        return false;
    }

private:
    bool& flag;
};

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    lastStepMark = startupClock().elapsed();
    // The eight overlay and dialog host widgets, then the six forms.
    dimOverlay = new QWidget(this);
    saveAsHost = new QWidget(this);
    deleteHost = new QWidget(this);
    aboutHost = new QWidget(this);
    importOldFoundHost = new QWidget(this);
    importOldNotFoundHost = new QWidget(this);
    pedalOverlay = new QWidget(this);
    cvOverlay = new QWidget(this);
    dimOverlay->setObjectName("dimOverlay");
    saveAsHost->setObjectName("saveAsHost");
    deleteHost->setObjectName("deleteHost");
    aboutHost->setObjectName("aboutHost");
    importOldFoundHost->setObjectName("importOldFoundHost");
    importOldNotFoundHost->setObjectName("importOldNotFoundHost");
    pedalOverlay->setObjectName("pedalOverlay");
    cvOverlay->setObjectName("cvOverlay");
    pedalOverlay->hide();
    cvOverlay->hide();
    ui = new Ui::MainWindow;
    saveAsForm = new Ui::saveAsDialogForm;
    deleteForm = new Ui::deleteDialogForm;
    aboutForm = new Ui::aboutDialogForm;
    importOldFoundForm = new Ui::importOldFoundDialog;
    importOldNotFoundForm = new Ui::importOldNotFoundDialog;

    QApplication::setApplicationName("Tavrel Editor");
    QApplication::setOrganizationName("VesklundInstruments");
    QApplication::setOrganizationDomain(TAVREL_ORG_DOMAIN);

    // Version "major.minor.patch[.suffix]"; a part that is no number counts as 0.
    const QStringList parts = QString(kVersionString).split('.', Qt::KeepEmptyParts);
    for (int i = 0; i < parts.size() && i < 3; ++i)
        appVersion.append(char(parts.at(i).toInt(nullptr, 10)));
    versionSuffix = parts.size() > 3 ? parts.at(3) : QString();

    setDialogPresenter(presentUserDialog);
    setQuitRequestedCheck([this] { return quitRequested; });
    slotSetupStyleStringsAndFonts();

    firmwareVersion = QByteArray("\x01\x00\x07", 3);

    qDebug().noquote() << "Tavrel Editor - Application Version: " + versionText(appVersion)
                              + " Firmware Version: " + versionText(firmwareVersion);
    qDebug().noquote() << "System Locale: " + QLocale::system().name() + " Time: "
                              + QDateTime::currentDateTime().toString("yyyy::MM::dd::hh:mm:ss");

    markStartupStep("identity, version, fonts and style sheets");
    ports = new Vesk_Ports(this);
    device = new MidiDeviceManager(this, DeviceProtocol::SecondGenerationPid, "Tavrel", ports);
    decode = new Vesk_Decode();
    encode = new Vesk_Encode(22);
    decode->setParent(this);
    encode->setParent(this);
    thru = new MidiDeviceManager(this, 0, "MIDI Thru", ports);

    windowHeight = 653;
    windowWidth = 775;

    markStartupStep("device link objects");
    ui->setupUi(this);
    markStartupStep("main window form");

    appSettings = new QSettings(this);
    // The presets file is read in the second stage: have the disk deliver it meanwhile.
    datafile::readAhead(datafile::pathInPresetFolder(appSettings->value("PRESET_DIR").toString(), "Tavrel.json"));

    // The folder the file dialogs start in must exist; reset it to the desktop otherwise.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString defaultDir = appSettings->value("default_dir", desktop).toString();
    const QString storedDir = appSettings->value("default_dir").toString();
    if (!QFileInfo(defaultDir).isDir() || storedDir.contains("Contents/MacOS")) {
        QString located = QStandardPaths::locate(QStandardPaths::DesktopLocation, QString(), QStandardPaths::LocateDirectory);
        // Without a desktop folder (common on Linux) the home folder stands in.
        if (located.isEmpty() || !QFileInfo(located).isDir())
            located = QDir::homePath();
        qDebug().noquote() << "Desktop: " + located;
        appSettings->setValue("default_dir", located);
    }
    qDebug().noquote() << "Default file save location: " + appSettings->value("default_dir").toString();

    updates = new Vesk_Updates(this, "tavrel", appSettings, appVersion, QString(TAVREL_UPDATE_CHECK_URL));

    qDebug().noquote() << "------------ [EXPRESSION PEDAL AND CV CALIBRATION] ---------------------------------------------------";
    pedalCalDialog = new pedalCal(this);
    cvCalDialog = new cvCal(this);

    qDebug().noquote() << "------------ [FW UPDATE AND TROUBLESHOOTING WINDOWS] ---------------------------------------------------";
    fwUpdateDialog = new fwUpdate(this, "Tavrel", appFirmwareVersionText());
    new QuitRequestWatch(quitRequested, this);
    troubleshootWindow = new troubleshoot(this, "Tavrel", appFirmwareVersionText());
    troubleshootWindow->hide();
    connect(ports, SIGNAL(signalInputCount(int)), troubleshootWindow, SLOT(slotInputCount(int)));
    connect(ports, SIGNAL(signalOutputCount(int)), troubleshootWindow, SLOT(slotOutputCount(int)));
    connect(ports, SIGNAL(signalInputPort(QString,int)), troubleshootWindow, SLOT(slotInputPort(QString,int)));
    connect(ports, SIGNAL(signalOutputPort(QString,int)), troubleshootWindow, SLOT(slotOutputPort(QString,int)));

    setWindowTitle("Tavrel Editor");
    setGeometry(400, 35, 775, 653);
    setFixedSize(775, 653);

    markStartupStep("update check, calibration, firmware and diagnostics windows");
    qDebug().noquote() << "------------ [WIDGET SETUP] ---------------------------------------------------";
    dimOverlay->hide();
    dimOverlay->setGeometry(0, 0, 775, 653);
    dimOverlay->setStyleSheet("background: rgba(0,0,0,200);");
    // The calibration overlays cover the window as the dim overlay does while their dialog is open, so
    // nothing under them (menus, preset bar, tabs) takes a click and no in-window dialog opens behind the
    // calibration dialog. resizeEvent keeps all three on the whole window.
    for (QWidget* overlay : {pedalOverlay, cvOverlay}) {
        overlay->setGeometry(0, 0, 775, 653);
        overlay->setStyleSheet("background: rgba(0,0,0,200);");
    }

    tabArea = new QTabWidget(this);
    tabArea->setGeometry(15, 145, 745, 500);
    tabArea->setObjectName("tabArea");
    tabArea->setStyleSheet(tabStyleSheet);

    qDebug().noquote() << "------------ [KEY TAB SETUP] ---------------------------------------------------";
    noteEntryPage = new QWidget(tabArea);
    tabArea->addTab(noteEntryPage, "Note Entry");
    keyTab = new KeyTab(noteEntryPage);

    qDebug().noquote() << "------------ [MIDI TAB SETUP] ---------------------------------------------------";
    midiParametersPage = new QWidget(tabArea);
    tabArea->addTab(midiParametersPage, "MIDI Parameters");
    midiTab = new MidiTab(midiParametersPage);
    midiTab->slotConnectElements();

    // In-window dialogs, centred on the window.
    saveAsForm->setupUi(saveAsHost);
    centreHost(saveAsHost, 150, 123, windowWidth, windowHeight);
    saveAsForm->save->setEnabled(false);
    deleteForm->setupUi(deleteHost);
    centreHost(deleteHost, 316, 74, windowWidth, windowHeight);
    deleteForm->delete_2->setDefault(true);
    aboutForm->setupUi(aboutHost);
    centreHost(aboutHost, 300, 200, windowWidth, windowHeight);
    aboutForm->application->setText(QString("Tavrel Editor v%1.%2.%3").arg(uchar(appVersion.at(0))).arg(uchar(appVersion.at(1))).arg(uchar(appVersion.at(2))) + versionSuffix);
    aboutForm->expected->setText(appFirmwareVersionText());
    aboutForm->found->setText("Not Connected");
    aboutForm->ok->setDefault(true);
    importOldFoundForm->setupUi(importOldFoundHost);
    centreHost(importOldFoundHost, importOldFoundHost->width(), importOldFoundHost->height(), windowWidth, windowHeight);
    importOldNotFoundForm->setupUi(importOldNotFoundHost);
    centreHost(importOldNotFoundHost, importOldNotFoundHost->width(), importOldNotFoundHost->height(), windowWidth, windowHeight);
    importOldNotFoundForm->ok->setDefault(true);

    markStartupStep("tab area, key tab, MIDI tab, in-window dialogs");
    qDebug().noquote() << "**** Init Menu Bar ****";
    slotInitMenuBar();

    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* w : children)
        w->setContextMenuPolicy(Qt::NoContextMenu);

    ui->centralWidget->installEventFilter(this);
    tabArea->installEventFilter(this);

    markStartupStep("menu bar and event filters");
    // A window manager activates the window soon after it maps it, but mostly after the zero-time check
    // below has run: the activation starts the waiting second stage itself, in the turn after it arrives,
    // so that only a window that really stays inactive waits for the retry.
    secondStageOnActivation = connect(
        qApp, &QGuiApplication::focusWindowChanged, this,
        [this] {
            if (secondStageDone || !QApplication::activeWindow())
                return;
            qDebug() << "Window activated: second stage";
            windowHasLoaded();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(0, this, SLOT(windowHasLoaded()));
}

void MainWindow::markStartupStep(const QString& name)
{
    const qint64 now = startupClock().elapsed();
    qDebug().noquote() << QString("[startup] %1: %2 ms").arg(name).arg(now - lastStepMark);
    lastStepMark = now;
}

void MainWindow::windowHasLoaded()
{
    if (secondStageDone)
        return;
    if (!QApplication::activeWindow()) {
        qDebug() << "No active window!";
        // Without a window manager (a bare X server) nobody activates the window: ask for it.
        if (isVisible())
            activateWindow();
        QTimer::singleShot(timing().secondStageRetryMs, this, SLOT(windowHasLoaded()));
        return;
    }
    qDebug() << "Active window type:" << QApplication::activeWindow()->metaObject()->className();
    secondStageDone = true;
    disconnect(secondStageOnActivation);
    markStartupStep("waiting for the event loop");

    qDebug().noquote() << "\n------------ [FIRMWARE SETUP] ---------------------------------------------------";
    const QString blFile = ":/resources/firmware/Tavrel99-TrojanBootloader.syx";
    qDebug().noquote() << "thisBlFile: " + blFile;
    if (!device->slotOpenBootloaderFile(blFile)) {
        endForMissingResource("Error: Bootloader file not found!\n\nPlease re-install the Tavrel editor.", "EXIT", this);
        return;
    }
    const QString fwFile = QString(":/resources/firmware/Tavrel_Firmware_v%1.%2.%3.syx")
                               .arg(uchar(firmwareVersion.at(0))).arg(uchar(firmwareVersion.at(1))).arg(uchar(firmwareVersion.at(2)));
    if (!device->slotOpenFirmwareFile(fwFile)) {
        qDebug().noquote() << "ERROR - firmware file not found: " + fwFile;
        // A program without its firmware image cannot do its job: it ends with an error code too.
        endForMissingResource("ERROR - firmware file not found! Please re-install the application.", "Exit", this);
        return;
    }

    markStartupStep("firmware images");
    if (!slotCheckPresets())
        return;
    markStartupStep("preset folder check");

    qDebug().noquote() << "------------ [SETLIST TAB SETUP] ---------------------------------------------------";
    setlistPage = new QWidget(tabArea);
    tabArea->addTab(setlistPage, "Setlist");
    setlist = new Setlist(setlistPage, appSettings);

    qDebug().noquote() << "------------ [SETTINGS TAB SETUP] ---------------------------------------------------";
    settingsPage = new QWidget(tabArea);
    tabArea->addTab(settingsPage, "Settings");
    settingsTab = new Settings(settingsPage, appSettings);

    markStartupStep("setlist and settings tabs");
    qDebug().noquote() << "------------ [TOOLTIPS] ---------------------------------------------------";
    tabArea->setTabToolTip(0, "Set up the active preset Notes here. The updated preset be sent to the Tavrel before changes take affect.");
    tabArea->setTabToolTip(1, "Manage the active preset MIDI settings here. The updated preset must be sent to the Tavrel before changes take affect.");
    tabArea->setTabToolTip(2, "Arrange your presets into a setlist to be sent to the Tavrel.");
    tabArea->setTabToolTip(3, "Global settings that are not tied to a preset. Changes to global settings are sent to the Tavrel in real time.");
    ui->Halv_link->raise();

    qDebug().noquote() << "------------ [MIDI THRU SETUP] ---------------------------------------------------";
    connect(settingsTab, SIGNAL(signalUpdateMIDIaux()), this, SLOT(slotUpdateMIDIaux()));
    connect(device, SIGNAL(signalConnected(bool)), this, SLOT(slotUpdateMIDIaux()));
    auxPortSettingsKey = "midi_aux_port";
    qDebug() << "connected aux port";

    qDebug().noquote() << "**** Load Preset Interface Interfaces ****";
    presets = new PresetInterface(this, appSettings);
    globals = new GlobalPresetInterface(this, appSettings);
    copyPaste = new CopyPasteHandler(presets, appSettings, this);
    importExport = new ImportExportHandler(presets, this);

    markStartupStep("stores and handlers");
    qDebug().noquote() << "**** Connect Interfaces ****";
    slotConnectInterfaces();
    markStartupStep("connections");

    qDebug().noquote() << "**** Set Preset Menu ****";
    ui->presetmenu->setCurrentIndex(0);
    presets->slotRecallPreset(0);
    setlist->slotRecallSetlist();
    sendingPresets = false;
    presets->slotUpdateJSONPath();
    markStartupStep("first recalls");
    presets->slotReadJSON();
    markStartupStep("reading the presets file");
    presets->slotPopulatePresetMenu(ui->presetmenu);
    markStartupStep("filling the preset and setlist menus");
    presets->slotRecallPreset(0);
    globals->slotRecallSettings();
    // The recall relays no channel: the CV dialog is told the program-change channel the device gets, the
    // channel its live values must go out on.
    if (cvCalDialog)
        cvCalDialog->slotUpdateNRPNChannel(settingsvalues::channelIndex(globals->settingsMap()));
    setlist->slotRecallSetlist();
    settingsTab->slotUpdateLabeLValues();
    markStartupStep("recalling preset 0, settings and setlist");

    qDebug() << "Start polling for MIDI ports";
    ports->portPollTimer->start(timing().portPollMs);
    connect(ports, SIGNAL(signalPortUpdated(QString,uchar,uchar,int)), this, SLOT(slotMIDIPortChange(QString,uchar,uchar,int)));
    startupFinished = true;
    qDebug().noquote() << QString("[startup] second stage complete at %1 ms").arg(startupClock().elapsed());
}

MainWindow::~MainWindow()
{
    if (settingsTab)
        settingsTab->slotSavePendingSettings();  // a window destroyed without being closed (quit)
    device->slotStopPolling("Exit App");
    device->slotCloseMidiIn();
    device->slotCloseMidiOut();
    ports->portPollTimer->stop();
    slotDisconnectElements();
    if (cvCalDialog)
        cvCalDialog->slotDisconnectElements();
    delete ui;
    ui = nullptr;
    delete saveAsForm;
    delete deleteForm;
    delete aboutForm;
    delete importOldFoundForm;
    delete importOldNotFoundForm;
    // The update checker has no Qt parent.
    delete updates;
    // Nor has the port watcher: its listing clients close with it, once its poll has stopped.
    device->portWatcher = nullptr;
    thru->portWatcher = nullptr;
    delete ports;
    ports = nullptr;
    setDialogPresenter({});
    setQuitRequestedCheck({});
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (sendingPresets) {
        ElapsedClock waited;  // on timing().clockMs
        waited.start();
        while (waited.elapsed() < timing().closeWhileSendingMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // A settings change still waiting for its pause is written (and sent) now, not lost.
    if (settingsTab)
        settingsTab->slotSavePendingSettings();
    // An open pedal calibration closes first, so the device leaves tether mode before the ports close.
    if (pedalCalDialog && pedalCalDialog->isVisible())
        pedalCalDialog->close();
    // What that close queued leaves before the ports close, and so does what another window's close
    // queued: a quit closes every top-level window in no set order, so the dialog may have closed (and
    // queued its packets) just before this window.
    if (device) {
        QElapsedTimer waited;
        waited.start();
        while (!device->outputQueueEmpty() && waited.elapsed() < timing().closeFlushMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    emit signalClosePorts();
    qDebug() << "closing...";
    event->accept();
}

void MainWindow::relaunchApplication()
{
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    QProcess::startDetached(QCoreApplication::applicationFilePath(), args, QString());
    QCoreApplication::quit();
}

bool MainWindow::slotCheckPresets()
{
    return checkPresetFolder(appSettings, appVersion, this);
}

QString MainWindow::appFirmwareVersionText() const
{
    return "Application Firmware Version: " + versionText(firmwareVersion);
}

QString MainWindow::deviceBootloaderVersionText() const
{
    return "Device Bootloader Version: " + versionText(device ? device->blVersion : QByteArray()) + "\n\n";
}

QString MainWindow::deviceFirmwareVersionText() const
{
    if (connected)
        return "Device Firmware Version: " + versionText(device ? device->fwv : QByteArray());
    return "Device Firmware Version: pending";
}
