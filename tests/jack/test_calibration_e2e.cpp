// The calibration dialogs end to end over JACK: a started main window against the simulated device
// process. CV: the calibration request and its 270-byte answer into the boxes, the edited record sent back
// byte-exact, the factory reset, and live NRPN values from box changes (latency from the change to the
// device: median and maximum). Pedal: tether on when the dialog opens, NRPN 86 readings moving it (on any
// channel, a lone data entry LSB, a data entry with no parameter chosen), tether off when it goes, and
// tether taken at once with a live value queued right behind its packets.
#include "JackTestSupport.h"
#include "MainWindowFixture.h"

#include "device/MidiDeviceManager.h"
#include "device/Vesk_Decode.h"
#include "device/Vesk_Ports.h"
#include "tools/cvCal.h"
#include "tools/pedalCal.h"
#include "tools/veskSpinBoxUpDown.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QStringList recordNames()
{
    QStringList out;
    for (int cv = 1; cv <= 2; ++cv)
        for (const char* s : {"008v", "1v", "2v", "3v", "4v", "5v"})
            out << QString("cv%1_%2").arg(cv).arg(s);
    for (int cv = 1; cv <= 2; ++cv)
        for (int n = 0; n < 61; ++n)
            out << QString("cv%1_N_%2").arg(cv).arg(n);
    return out;
}

} // namespace

class TestCalibrationE2E : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedWindow> window;
    jacktest::PeerProcess sim{"TAVREL_SIM_DEVICE"};

    cvCal* cv() { return window->cvCalDialog.data(); }
    pedalCal* pedal() { return window->pedalCalDialog.data(); }
    veskSpinBoxUpDown* box(const QString& name) { return cv()->findChild<veskSpinBoxUpDown*>(name); }
    QList<int> shownValues()
    {
        QList<int> out;
        for (const QString& n : recordNames())
            out << box(n)->value();
        return out;
    }
    QByteArray storedCalibration() { return QByteArray::fromHex(sim.command("cal").split(' ').value(1)); }
    qint64 calibrationTakenNs() { return sim.command("cal").split(' ').value(2).toLongLong(); }
    static QList<int> valuesOf(const QByteArray& record)
    {
        QList<int> out;
        for (int i = 2; i + 1 < record.size(); i += 2)
            out << std::min(4095, (uchar(record.at(i)) << 8) | uchar(record.at(i + 1)));
        return out;
    }
    QList<QByteArray> modeState() { return sim.command("mode").split(' ').mid(1); }
    QList<qint64> lastNrpn()
    {
        QList<qint64> out;
        for (const QByteArray& w : sim.command("nrpn").split(' ').mid(1))
            out << w.toLongLong();
        return out;  // count, channel, parameter, value, arrival ns
    }

private slots:
    void initTestCase()
    {
        const QString problem = jacktest::midiSystemProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        jacktest::chooseMidiSystem();
        window = startMainWindow();
        QVERIFY(window);
        QCOMPARE(window->ports->backend->apiName(), jacktest::midiSystem());
        setDialogOverride([](const DialogRequest&) { return 0; });
        QVERIFY(sim.start({"--firmware", "1.0.7"}));
        QVERIFY(jacktest::waitFor([&] { return window->ui->connected->text() == QLatin1String("CONNECTED"); }, 15000));
        QVERIFY(window->calibrateCVAction->isEnabled());
        QVERIFY(window->calibratePedalAction->isEnabled());
    }
    void cleanupTestCase()
    {
        sim.stop();
        setDialogOverride({});
        window.reset();
    }

    // Connecting asked for the calibration already: the boxes show the device's record.
    void connectingFillsTheBoxes()
    {
        const QList<int> expected = valuesOf(storedCalibration());
        QCOMPARE(expected.size(), 134);
        QVERIFY(jacktest::waitFor([&] { return shownValues() == expected; }, 5000));
    }

    void calibrationRoundTrip()
    {
        QElapsedTimer clock;
        qint64 answered = -1;
        auto conn = connect(window->decode, &Vesk_Decode::signalRxVeskPacket, this,
                            [&](uint8_t, uint8_t category, uint8_t type, uint8_t*, uint16_t length) {
                                if (category == 1 && type == 5 && length == 270 && answered < 0)
                                    answered = clock.nsecsElapsed();
                            });
        clock.start();
        window->calibrateCVAction->trigger();
        QVERIFY(cv()->isVisible());
        QVERIFY(window->cvOverlay->isVisible());
        QVERIFY(jacktest::waitFor([&] { return answered >= 0; }, 5000));
        disconnect(conn);
        QCOMPARE(shownValues(), valuesOf(storedCalibration()));

        // Edit two values and send: the device holds exactly the record the test builds from the values.
        box("cv1_3v")->setValue(2458);
        box("cv2_N_17")->setValue(10);
        box("cv1_008v")->setValue(0);
        QList<int> values = shownValues();
        QByteArray expected;
        expected.append(char(1)).append(char(1));  // version 1, mode "Octaves"
        for (int v : values)
            expected.append(char(v >> 8)).append(char(v & 0xFF));
        const int64_t sent = nowNs();
        cv()->findChild<QPushButton*>("button_save")->click();
        jacktest::waitFor([] { return false; }, 30);  // the event loop alone while the record travels
        QVERIFY(jacktest::waitFor([&] { return storedCalibration() == expected; }, 5000));
        const double storedMs = (calibrationTakenNs() - sent) / 1e6;
        std::printf("calibration round trip over JACK: request -> answer in the boxes %.1f ms; Save/Send -> record "
                    "taken by the device %.1f ms; total %.1f ms\n", answered / 1e6, storedMs, answered / 1e6 + storedMs);
        std::fflush(stdout);

        // Notes computed from the octave points of CV 1 reach the device in Notes mode.
        const int points[6] = {68, 819, 1638, 2457, 3276, 4095};
        const char* suffix[6] = {"008v", "1v", "2v", "3v", "4v", "5v"};
        for (int i = 0; i < 6; ++i)
            box(QString("cv1_") + suffix[i])->setValue(points[i]);
        cv()->findChild<QComboBox*>("cv_cal_mode")->setCurrentText("Notes");
        cv()->findChild<QPushButton*>("button_calcNotes")->click();
        cv()->findChild<QPushButton*>("button_save")->click();
        QVERIFY(jacktest::waitFor([&] { const QByteArray r = storedCalibration(); return r.size() == 270 && r.at(1) == 2; }, 5000));
        const QByteArray computed = storedCalibration();
        auto note = [&](int n) { return (uchar(computed.at(26 + 2 * n)) << 8) | uchar(computed.at(27 + 2 * n)); };
        const int head[14] = {0, 68, 136, 204, 272, 340, 408, 476, 544, 612, 680, 748, 819, 887};
        for (int n = 0; n < 14; ++n)
            QCOMPARE(note(n), head[n]);
        QCOMPARE(note(58), 3956);
        QCOMPARE(note(59), 4024);
        QCOMPARE(note(60), 4095);
        QCOMPARE(valuesOf(computed), shownValues());

        // Factory reset on the device, then a fresh request shows it.
        cv()->findChild<QPushButton*>("button_restore")->click();
        QVERIFY(jacktest::waitFor([&] { return valuesOf(storedCalibration()) == QList<int>(134, 0); }, 5000));
        window->calibrateCVAction->trigger();
        QVERIFY(jacktest::waitFor([&] { return shownValues() == QList<int>(134, 0); }, 5000));

        // Escape takes the dialog and the overlay away.
        box("cv1_2v")->setFocus();
        QTest::keyClick(box("cv1_2v"), Qt::Key_Escape);
        QVERIFY(!cv()->isVisible());
        QVERIFY(!window->cvOverlay->isVisible());
    }

    void liveNrpnLatency()
    {
        window->calibrateCVAction->trigger();
        QVERIFY(cv()->isVisible());
        // The calibration answer is in (the test machine of the ALSA stage runs about ten times slower).
        jacktest::waitFor([] { return false; }, jacktest::paceChecked() ? 200 : 3000);
        QList<double> latencies;
        const qint64 before = lastNrpn().value(0);
        const int runs = 60;
        for (int i = 0; i < runs; ++i) {
            const bool second = i % 3 == 2;  // now and then the other output, so the parameter changes too
            veskSpinBoxUpDown* b = box(second ? "cv2_N_17" : "cv1_3v");
            const int value = 1000 + 37 * i;
            const int64_t changed = nowNs();
            b->setValue(value);
            QList<qint64> got;
            auto arrived = [&] {
                got = lastNrpn();
                return got.size() == 5 && got.at(0) == before + i + 1 && got.at(3) == value;
            };
            jacktest::waitFor([] { return false; }, 15);  // the event loop alone while the value travels
            QVERIFY(jacktest::waitFor(arrived, 3000));
            QCOMPARE(got.at(1), qint64(9));                 // channel 10, the default
            QCOMPARE(got.at(2), qint64(second ? 2 : 1));    // NRPN 1 for CV 1, 2 for CV 2
            latencies << (got.at(4) - changed) / 1e6;
        }
        std::sort(latencies.begin(), latencies.end());
        const double median = (latencies.at(runs / 2 - 1) + latencies.at(runs / 2)) / 2;
        std::printf("live NRPN latency over JACK, box change -> device (%d values): median %.2f ms, max %.2f ms, "
                    "min %.2f ms\n", runs, median, latencies.last(), latencies.first());
        std::fflush(stdout);
        // The latencies are figures (a loaded machine makes them as long as it likes); each value arrived
        // within the wait above.
        QVERIFY2(latencies.first() > 0, "arrival before the change: clocks differ");
        cv()->close();
        QVERIFY(!window->cvOverlay->isVisible());
    }

    void pedalReadingsAndTether()
    {
        QCOMPARE(modeState().value(0), QByteArray("0"));
        window->calibratePedalAction->trigger();
        QVERIFY(pedal()->isVisible());
        QVERIFY(window->pedalOverlay->isVisible());
        QVERIFY(jacktest::waitFor([&] { return modeState() == QList<QByteArray>{"1", "0", "2"}; }, 3000));

        auto slider = [&](const char* n) { return pedal()->findChild<QSlider*>(n)->value(); };
        auto text = [&](const char* n) { return pedal()->findChild<QLabel*>(n)->text(); };
        QCOMPARE(sim.command("pedal 141"), QByteArray("ok"));
        QVERIFY(jacktest::waitFor([&] { return slider("slider_in") == 141; }, 3000));
        // The dialog opens on the stored calibration, the defaults 20 to 230 here: (141 - 20) x 127 / 210.
        QCOMPARE(text("label_out_val"), QString("73"));
        QCOMPARE(slider("slider_out"), 73);

        sim.command("pedal 120 3");  // any channel
        QVERIFY(jacktest::waitFor([&] { return slider("slider_in") == 120; }, 3000));

        sim.command("pedal 300");  // above the range: the top
        QVERIFY(jacktest::waitFor([&] { return text("label_in_val") == "300"; }, 3000));
        QCOMPARE(slider("slider_in"), 255);
        QCOMPARE(text("label_out_val"), QString("127"));

        // A reading of only its second half (the data entry LSB) keeps the MSB of the reading before.
        sim.command("pedal 100");
        QVERIFY(jacktest::waitFor([&] { return slider("slider_in") == 100; }, 3000));
        sim.command("send B0 26 32");
        QVERIFY(jacktest::waitFor([&] { return slider("slider_in") == 50; }, 3000));
        // Data entry on a channel where no parameter was chosen is no reading.
        sim.command("send B5 06 00");
        sim.command("send B5 26 7F");
        sim.command("pedal 77");
        QVERIFY(jacktest::waitFor([&] { return slider("slider_in") == 77; }, 3000));
        QCOMPARE(text("label_in_val"), QString("77"));

        // Escape: the dialog, its overlay and tether go.
        QTest::keyClick(pedal(), Qt::Key_Escape);
        QVERIFY(!pedal()->isVisible());
        QVERIFY(!window->pedalOverlay->isVisible());
        QVERIFY(jacktest::waitFor([&] { return modeState() == QList<QByteArray>{"0", "1", "4"}; }, 3000));

        // The device vanishing hides the dialog: its overlay goes as well.
        window->calibratePedalAction->trigger();
        QVERIFY(window->pedalOverlay->isVisible());
        QVERIFY(jacktest::waitFor([&] { return modeState().value(0) == "1"; }, 3000));
        sim.kill();
        QVERIFY(jacktest::waitFor([&] { return !pedal()->isVisible(); }, 5000));
        QVERIFY(!window->pedalOverlay->isVisible());
    }

    // A live value sent right behind the tether packets leaves in the same paced piece as the end of the
    // last packet; the device still takes the packet at once, not when some later message ends in F7.
    void tetherWithALiveValueRightBehind()
    {
        // The device killed before is gone from the program's view first: JACK lists a dead client's ports a
        // few hundred milliseconds late, and a device of the same name started within one port poll would
        // find the old output still open.
        QVERIFY(jacktest::waitFor([&] { return !window->device->inPortOpen && !window->device->outPortOpen; }, 5000));
        jacktest::waitFor([] { return false; }, 200);  // let JACK forget the clients
        QVERIFY(sim.start({"--firmware", "1.0.7"}));
        QVERIFY(jacktest::waitFor([&] { return window->ui->connected->text() == QLatin1String("CONNECTED"); }, 15000));
        const qint64 before = lastNrpn().value(0);
        QElapsedTimer clock;
        clock.start();
        window->calibratePedalAction->trigger();
        window->device->slotSendMIDI_NRPN(1, 2345, 9);  // as a CV box change sends its value
        // A time-out, not a figure: a packet held back until some later message ends never arrives here.
        const int limitMs = 5000;
        QVERIFY2(jacktest::waitFor([&] { return modeState().value(0) == "1"; }, limitMs),
                 qPrintable(QString("tether not on after %1 ms").arg(clock.elapsed())));
        const qint64 tetherMs = clock.elapsed();
        QVERIFY(jacktest::waitFor([&] { return lastNrpn().value(0) == before + 1 && lastNrpn().value(3) == 2345; }, limitMs));
        std::printf("tether packet with a live value right behind it: tether on at the device after %lld ms\n", tetherMs);
        std::fflush(stdout);
        QTest::keyClick(pedal(), Qt::Key_Escape);
        QVERIFY(jacktest::waitFor([&] { return modeState().value(0) == "0"; }, limitMs));
    }
};

QTEST_MAIN(TestCalibrationE2E)
#include "test_calibration_e2e.moc"
