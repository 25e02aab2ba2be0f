// Start-up, version texts, the file-dialog folder check and the close handling of the main window.
#include "MainWindowFixture.h"

#include "common/DeferredComboBox.h"
#include "common/Timing.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "presets/PresetInterface.h"
#include "setlist/Setlist.h"
#include "tools/cvCal.h"
#include "tools/fwUpdate.h"
#include "tools/pedalCal.h"
#include "tools/troubleshoot.h"
#include "support/LogCapture.h"
#include "ui_aboutdialogform.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>

namespace {
// A clock for timing().clockMs that stands at 0 until *closeGate is true and then runs with the steady
// clock: a wait counted on it lasts its whole time after the event it waits for, however late a loaded
// machine lets that event come. Closed for more than a minute, it runs all the same.
bool* closeGate = nullptr;
int64_t closedSince = -1, openedAt = -1;
int64_t gatedClockMs()
{
    using namespace std::chrono;
    const int64_t real = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    if (openedAt < 0) {
        if (closedSince < 0)
            closedSince = real;
        if ((!closeGate || !*closeGate) && real - closedSince < 60000)
            return 0;
        openedAt = real;
    }
    return real - openedAt;
}
// gate null: the steady clock again.
void installGatedClock(bool* gate)
{
    closeGate = gate;
    closedSince = openedAt = -1;
    timing().clockMs = gate ? &gatedClockMs : nullptr;
}
} // namespace

class TestMainWindowLifecycle : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QSettings().clear(); }

    void versionsAndTexts()
    {
        auto w = startMainWindow();
        QVERIFY(w);
        QCOMPARE(w->appVersion, QByteArray("\x03\x00\x07", 3));
        QVERIFY(w->versionSuffix.isEmpty());
        QCOMPARE(w->firmwareVersion, QByteArray("\x01\x00\x07", 3));
        QCOMPARE(w->appFirmwareVersionText(), QString("Application Firmware Version: 1.0.7"));
        QCOMPARE(w->deviceFirmwareVersionText(), QString("Device Firmware Version: pending"));
        QVERIFY(w->deviceBootloaderVersionText().endsWith("\n\n"));
        QCOMPARE(w->aboutForm->application->text(), QString("Tavrel Editor v3.0.7"));
        QCOMPARE(w->aboutForm->expected->text(), QString("Application Firmware Version: 1.0.7"));
        QCOMPARE(w->aboutForm->found->text(), QString("Not Connected"));
        QCOMPARE(w->windowTitle(), QString("Tavrel Editor"));
        QCOMPARE(w->size(), QSize(775, 653));
        QCOMPARE(QCoreApplication::organizationName(), QString("VesklundInstruments"));
        QCOMPARE(QCoreApplication::applicationName(), QString("Tavrel Editor"));
    }

    void secondStageBuildsTheRest()
    {
        LogCapture log;
        auto w = startMainWindow();
        QVERIFY(w);
        QCOMPARE(w->tabArea->count(), 4);
        const QStringList titles{"Note Entry", "MIDI Parameters", "Setlist", "Settings"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(w->tabArea->tabText(i), titles.at(i));
        QCOMPARE(w->tabArea->tabToolTip(2), QString("Arrange your presets into a setlist to be sent to the Tavrel."));
        QVERIFY(w->presets && w->globals && w->copyPaste && w->importExport && w->setlist && w->settingsTab);
        // The factory library is in the menu and preset 0 is current.
        QCOMPARE(w->ui->presetmenu->count(), 21);
        QCOMPARE(w->ui->presetmenu->currentIndex(), 0);
        QCOMPARE(w->presets->currentPresetNum, 0);
        QVERIFY(w->ports->portPollTimer->isActive());
        // A window whose test chose no MIDI system runs on the in-memory one, never the machine's.
        QCOMPARE(w->ports->backend->apiName(), QString("fake"));
        QCOMPARE(w->device->backend->apiName(), QString("fake"));
        QCOMPARE(w->ports->portPollTimer->interval(), 100);
        QVERIFY(!w->sendingPresets);
        QCOMPARE(QSettings().value("midi_aux_port", "unset").toString(), QString("unset"));
        QCOMPARE(w->auxPortSettingsKey, QString("midi_aux_port"));
        // The window's step log names every stage, then the end of the start-up.
        QVERIFY(log.count("[startup] ") >= 10);
        QVERIFY(log.contains("[startup] waiting for the event loop: "));
        QVERIFY(log.contains("[startup] second stage complete at "));
    }

    // Every combo box of the windows made at start-up holds its drop-down list back until it is needed:
    // none has one when the start-up is done, and one opened has it.
    void comboBoxesMakeTheirListsOnFirstNeed()
    {
        auto w = startMainWindow();
        QVERIFY(w);
        QList<QComboBox*> boxes = w->findChildren<QComboBox*>();
        for (QWidget* tool : {static_cast<QWidget*>(w->pedalCalDialog.data()), static_cast<QWidget*>(w->cvCalDialog.data()),
                              static_cast<QWidget*>(w->fwUpdateDialog.data()), static_cast<QWidget*>(w->troubleshootWindow.data())})
            if (tool)
                boxes << tool->findChildren<QComboBox*>();
        QVERIFY(boxes.size() >= 100);
        QStringList eager;
        for (QComboBox* box : boxes) {
            if (!qobject_cast<DeferredComboBox*>(box) || DeferredComboBox::hasList(box))
                eager << box->objectName();
        }
        QVERIFY2(eager.isEmpty(), qPrintable(eager.join(", ")));
        w->ui->presetmenu->showPopup();
        QVERIFY(DeferredComboBox::hasList(w->ui->presetmenu));
        w->ui->presetmenu->hidePopup();
    }

    // The port watcher belongs to the window: destroying the window destroys it (and its listing
    // clients) after its poll has stopped.
    void portWatcherGoesWithTheWindow()
    {
        auto w = startMainWindow();
        QVERIFY(w);
        QPointer<Vesk_Ports> watcher(w->ports);
        QVERIFY(watcher);
        w.reset();
        QVERIFY(watcher.isNull());
    }

    void fileDialogFolderIsChecked_data()
    {
        QTest::addColumn<QString>("stored");   // "<missing>" for no key
        QTest::addColumn<bool>("reset");
        static QTemporaryDir folders;  // lives for the whole run
        QTemporaryDir* dir = &folders;
        QDir().mkpath(dir->path() + "/ok");
        QDir().mkpath(dir->path() + "/App.app/Contents/MacOS");
        QFile f(dir->path() + "/afile");
        f.open(QIODevice::WriteOnly);
        QTest::newRow("valid folder stays") << dir->path() + "/ok" << false;
        QTest::newRow("vanished folder") << dir->path() + "/gone" << true;
        QTest::newRow("a file") << dir->path() + "/afile" << true;
        QTest::newRow("inside an app bundle") << dir->path() + "/App.app/Contents/MacOS" << true;
        QTest::newRow("missing key stays missing") << QString("<missing>") << false;
    }
    void fileDialogFolderIsChecked()
    {
        QFETCH(QString, stored);
        QFETCH(bool, reset);
        QSettings s;
        if (stored != "<missing>")
            s.setValue("default_dir", stored);
        s.sync();
        auto w = startMainWindow();
        QVERIFY(w);
        QSettings after;
        if (stored == "<missing>") {
            QVERIFY(!after.contains("default_dir"));
        } else if (reset) {
            const QString desktop = QStandardPaths::locate(QStandardPaths::DesktopLocation, QString(), QStandardPaths::LocateDirectory);
            QVERIFY(!desktop.isEmpty());
            QCOMPARE(after.value("default_dir").toString(), desktop);
        } else {
            QCOMPARE(after.value("default_dir").toString(), stored);
        }
    }

    void missingFirmwareImageEndsTheProgram()
    {
        QList<int> exits;
        QStringList asked;
        setExitOverride([&](int code) { exits << code; });
        setDialogOverride([&](const DialogRequest& r) { asked << r.text; return 0; });
        StartedWindow w;
        // The second stage has not run yet: point it at a firmware image the program does not carry.
        w.firmwareVersion = QByteArray("\x09\x09\x09", 3);
        w.show();
        w.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!exits.isEmpty(), 5000);
        QCOMPARE(exits, QList<int>{2});
        QCOMPARE(asked, QStringList{"ERROR - firmware file not found! Please re-install the application."});
        // No later step of the second stage ran.
        QVERIFY(!w.setlist && !w.presets);
        QVERIFY(!w.startupComplete());
        setExitOverride({});
        setDialogOverride({});
    }

    // The first start's question ends the program (its Exit Application; closed without a button; closed
    // by a quit that comes while it shows, as a signal does): the exit ends the event loop with code 2 and
    // returns, nothing more of the start-up runs, and the window's end (its ports, its MIDI clients)
    // follows as at any end. No later question waits during the quit.
    void theFirstStartsExitEndsTheEventLoopWithItsCode_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Exit Application") << "exit";
        QTest::newRow("closed without a button") << "closed";
        QTest::newRow("a quit closes it") << "quit";
    }
    void theFirstStartsExitEndsTheEventLoopWithItsCode()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QSettings().setValue("PRESET_DIR", dir.path() + "/presets");
        QStringList asked;
        setDialogOverride([&](const DialogRequest& r) {
            asked << r.text;
            if (how == "quit")
                QCoreApplication::quit();
            return how == "exit" ? 2 : -1;
        });
        int code = -1;
        {
            StartedWindow w;
            w.show();
            w.activateWindow();
            QTimer guard;  // a start-up that never asks would hang the test: end the loop with another code
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
            guard.start(60000);
            code = QCoreApplication::exec();
            QCOMPARE(asked.size(), 1);
            QVERIFY2(asked.first().startsWith("This is a new installation of the editor."), qPrintable(asked.first()));
            QVERIFY(!w.setlist && !w.presets);
            QVERIFY(!w.startupComplete());
            QCOMPARE(w.quitRequested, how == "quit");
        }
        setDialogOverride({});
        QCOMPARE(code, 2);
        QVERIFY(!QDir(dir.path() + "/presets").exists());
    }

    void closeWaitsWhileSending()
    {
        auto w = startMainWindow();
        QVERIFY(w);
        timing().closeWhileSendingMs = 300;
        // The close's wait runs once the timer has run, so the timer runs within it only if the close keeps
        // the event loop turning, however late a loaded machine lets the timer fire; and the wait lasts its
        // whole time after that, counted on the window's clock (a wait on another clock ends 300 ms after
        // the close began).
        bool timerRan = false;
        qint64 timerRanAt = -1;
        installGatedClock(&timerRan);
        w->sendingPresets = true;
        QElapsedTimer t;
        t.start();
        QTimer::singleShot(50, [&] {
            timerRan = true;
            timerRanAt = t.elapsed();
        });
        QCloseEvent ev;
        QCoreApplication::sendEvent(w.get(), &ev);
        const qint64 closeTook = t.elapsed();
        QVERIFY(timerRan);   // the event loop kept turning
        // 10 ms for the two clocks' rounding; a wait counted from the close's start ends 250 ms after the timer.
        QVERIFY2(closeTook - timerRanAt >= 290, qPrintable(QString("the close returned %1 ms after the timer ran")
                                                               .arg(closeTook - timerRanAt)));
        QVERIFY(ev.isAccepted());
        installGatedClock(nullptr);

        // Without a send the close does not wait: a wait of any length would not end before the clock's
        // bound of a minute, whose gate nothing opens.
        bool never = false;
        installGatedClock(&never);
        w->sendingPresets = false;
        t.restart();
        QCloseEvent quick;
        QCoreApplication::sendEvent(w.get(), &quick);
        QVERIFY(t.elapsed() < 30000);
        QVERIFY(quick.isAccepted());
        installGatedClock(nullptr);
        timing().closeWhileSendingMs = 4000;
    }
};

QTEST_MAIN(TestMainWindowLifecycle)
#include "test_mainwindow_lifecycle.moc"
