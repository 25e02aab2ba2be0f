// How long a started main window takes to show "CONNECTED" once the device's ports appear, end to end
// over JACK against the simulated device process, with the program's own timings (port poll every
// 100 ms, version poll every 1,000 ms). The device is plugged in several times; each time the span is
// split into: ports appear -> the port watcher announces them (port poll), -> the version request
// leaves (wait for the version poll), -> the reply is handled (round trip), -> the indicator shows
// "CONNECTED" (the connection report's slots). Prints every run and the averages: figures, not checks (a
// loaded machine runs timers late); checked are the order of the steps and that each run connects.
#include <QElapsedTimer>
#include <QThread>
#include "JackTestSupport.h"
#include "MainWindowFixture.h"

#include "common/Timing.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "ui_mainwindow.h"

#include <QToolButton>

#include <cmath>
#include <cstdio>

class TestConnectTimeE2E : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedWindow> window;

private slots:
    void initTestCase()
    {
        const QString problem = jacktest::midiSystemProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(timing().portPollMs, 100);
        QCOMPARE(timing().versionPollMs, 1000);
        jacktest::chooseMidiSystem();
        window = startMainWindow();
        QVERIFY(window);
        QCOMPARE(window->ports->backend->apiName(), jacktest::midiSystem());
        setDialogOverride([](const DialogRequest&) { return 0; });
    }
    void cleanupTestCase()
    {
        setDialogOverride({});
        window.reset();
    }

    void portsAppearToConnectedShown()
    {
        MidiDeviceManager* device = window->device;
        QElapsedTimer clock;
        clock.start();
        qint64 announced = -1, requested = -1, replied = -1, shown = -1;
        connect(window->ports, &Vesk_Ports::signalPortUpdated, this,
                [&](const QString& name, uchar direction, uchar event, int) {
                    if (name == QLatin1String("Tavrel2") && direction == 1 && event == 0 && announced < 0)
                        announced = clock.nsecsElapsed();
                });
        connect(device, &MidiDeviceManager::signalFwConsoleMessage, this, [&](const QString& text) {
            if (text == QLatin1String("\nRequesting firmware version from device...") && requested < 0)
                requested = clock.nsecsElapsed();
        });
        connect(device, &MidiDeviceManager::signalFirmwareDetected, this, [&](MidiDeviceManager*, bool match) {
            if (match && replied < 0)
                replied = clock.nsecsElapsed();
        });
        // Connected after the main window's own slots, so this runs once the indicator has been set.
        connect(device, &MidiDeviceManager::signalConnected, this, [&](bool on) {
            if (on && shown < 0 && window->ui->connected->text() == QLatin1String("CONNECTED"))
                shown = clock.nsecsElapsed();
        });

        const int runs = 5;
        double sumPoll = 0, sumWait = 0, sumReply = 0, sumShow = 0, sumTotal = 0, maxTotal = 0;
        std::printf("device ports appear -> \"CONNECTED\" shown (ms): port poll + version poll wait + reply + show\n"
                    "  (plugged in when the next version poll tick was 100, 300, 500, 700, 900 ms away)\n");
        for (int run = 0; run < runs; ++run) {
            // Plug in at a different point of the version poll's cycle each run (spread evenly), so that
            // the mean wait is that of a device plugged in at any moment.
            const int remainingMs = (2 * run + 1) * timing().versionPollMs / (2 * runs);
            // Checked every fraction of a millisecond: waiting for events alone wakes only at the 100 ms
            // port poll and can step over the 10 ms window.
            auto aligned = [&] { return std::abs(device->pollTimer->remainingTime() - remainingMs) <= 5; };
            QElapsedTimer alignClock;
            alignClock.start();
            while (!aligned() && alignClock.elapsed() < 3000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                QThread::usleep(200);
            }
            QVERIFY(aligned());
            announced = requested = replied = shown = -1;
            jacktest::PeerProcess sim("TAVREL_SIM_DEVICE");
            QVERIFY(sim.start({"--firmware", "1.0.7"}));
            const qint64 appeared = clock.nsecsElapsed();  // its ports exist once it says "ready"
            QVERIFY(jacktest::waitFor([&] { return shown >= 0; }, 10000));
            QVERIFY(announced >= appeared && requested >= announced && replied >= requested && shown >= replied);
            const double poll = (announced - appeared) / 1e6;
            const double wait = (requested - announced) / 1e6;
            const double reply = (replied - requested) / 1e6;
            const double show = (shown - replied) / 1e6;
            const double total = (shown - appeared) / 1e6;
            std::printf("  run %d: %7.1f = %6.1f + %6.1f + %6.1f + %6.1f\n", run + 1, total, poll, wait, reply, show);
            sumPoll += poll;
            sumWait += wait;
            sumReply += reply;
            sumShow += show;
            sumTotal += total;
            maxTotal = std::max(maxTotal, total);

            // Unplugged: the window shows the loss before the next run.
            sim.kill();
            QVERIFY(jacktest::waitFor([&] { return !device->inPortOpen && !device->outPortOpen; }, 5000));
            QVERIFY(jacktest::waitFor([&] { return window->ui->connected->text() != QLatin1String("CONNECTED"); }, 5000));
            jacktest::waitFor([] { return false; }, 200);  // let JACK forget the clients
        }
        std::printf("  mean:  %7.1f = %6.1f + %6.1f + %6.1f + %6.1f   (max total %.1f, %d runs)\n", sumTotal / runs,
                    sumPoll / runs, sumWait / runs, sumReply / runs, sumShow / runs, maxTotal, runs);
        std::fflush(stdout);
    }
};

QTEST_MAIN(TestConnectTimeE2E)
#include "test_connect_time_e2e.moc"
