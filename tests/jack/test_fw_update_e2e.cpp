// Identification and the firmware update end to end on RtMidi's JACK back end, against the simulated
// device process (its ports vanish and come back under the bootloader's name and again as the device).
// Started by run_with_jack.sh, which provides the server; TAVREL_SIM_DEVICE names the device program.
#include "device/MidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/PortNames.h"
#include "device/Vesk_Ports.h"
#include "JackTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

using jacktest::hex;
using jacktest::PeerProcess;
using jacktest::waitFor;

// Fields of the simulated device's "state" line.
enum SimState { SimPort, SimFirmware, SimImages, SimRejected, SimFirstNs, SimLastNs, SimInstallers, SimFields };

const QByteArray kIdentityRequest = hex("F0 7E 7F 06 01 F7");

} // namespace

class TestFwUpdateE2E : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<PeerProcess> sim;
    std::unique_ptr<Vesk_Ports> ports;
    std::unique_ptr<MidiDeviceManager> device;
    QList<bool> complete;
    QList<bool> detected;
    QStringList console;

    void onPortEvent(const QString& name, uchar direction, uchar event, int index)
    {
        jacktest::handleDevicePortEvent(device.get(), name, direction, event, index);
    }

    void setUpLink(const QStringList& simArgs)
    {
        complete.clear();
        detected.clear();
        console.clear();
        sim = std::make_unique<PeerProcess>("TAVREL_SIM_DEVICE");
        QStringList args = simArgs;
        // The stress runs vary how long the device takes to come back after a restart.
        if (qEnvironmentVariableIsSet("TAVREL_SIM_REBOOT_MS"))
            args << "--reboot-ms" << qEnvironmentVariable("TAVREL_SIM_REBOOT_MS");
        QVERIFY(sim->start(args));
        ports = std::make_unique<Vesk_Ports>(nullptr);
        QCOMPARE(ports->backend->apiName(), jacktest::midiSystem());
        device = std::make_unique<MidiDeviceManager>(nullptr, 22, "Tavrel", ports.get());
        const QString dir = qEnvironmentVariable("TAVREL_BINARY_DIR") + "/generated/firmware/";
        QVERIFY(device->slotOpenFirmwareFile(dir + "Tavrel_Firmware_v1.0.7.syx"));
        QVERIFY(device->slotOpenBootloaderFile(dir + "Tavrel99-TrojanBootloader.syx"));
        connect(ports.get(), &Vesk_Ports::signalPortUpdated, this, &TestFwUpdateE2E::onPortEvent);
        connect(device.get(), &MidiDeviceManager::signalFirmwareUpdateComplete, this, [this](bool ok) { complete << ok; });
        connect(device.get(), &MidiDeviceManager::signalFirmwareDetected, this,
                [this](MidiDeviceManager*, bool match) { detected << match; });
        connect(device.get(), &MidiDeviceManager::signalFwConsoleMessage, this, [this](const QString& t) { console << t; });
        ports->portPollTimer->start(100);
    }
    void tearDownLink()
    {
        if (ports)
            ports->portPollTimer->stop();
        device.reset();
        ports.reset();
        sim.reset();
        // Until the MIDI system lists none of the device's ports any more.
        const std::unique_ptr<MidiOutClient> listing = midiBackend()->createOutput(ownClientName("Listing"));
        QVERIFY(jacktest::waitFor(
            [&] {
                for (const QString& name : listing->portNames())
                    if (name.contains(QLatin1String("Tavrel")) && !name.startsWith(ownClientPrefix()))
                        return false;
                return true;
            },
            5000));
    }

private slots:
    void initTestCase()
    {
        const QString problem = jacktest::midiSystemProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void init()
    {
        timing() = TimingConfig();
        // Version requests once a second while unanswered, so that a rebooted device is asked soon, and
        // the update's steps four times a second.
        timing().versionRequestGapMs = 1000;
        timing().versionPollMs = 250;
    }
    void cleanup()
    {
        tearDownLink();
        timing() = TimingConfig();
    }

    void arrivalAndMatch()
    {
        setUpLink({"--firmware", "1.0.7"});
        if (QTest::currentTestFailed())
            return;  // no link to test: its set-up said why
        QTRY_VERIFY_WITH_TIMEOUT(device->isConnected, 15000);
        QCOMPARE(detected, QList<bool>{true});
        QCOMPARE(device->deviceName, QString("Tavrel2"));
        QCOMPARE(device->fwv, QByteArray::fromHex("010007"));
    }

    void fullUpdateThroughTheBootloader()
    {
        setUpLink({"--firmware", "1.0.6", "--after", "1.0.7"});
        if (QTest::currentTestFailed())
            return;  // no link to test: its set-up said why
        QTRY_VERIFY_WITH_TIMEOUT(detected.contains(false), 15000);
        QVERIFY(!device->isConnected);
        // The device restarts twice (into its bootloader, then into the new firmware): the event loop
        // keeps turning through both.
        jacktest::Heartbeat heartbeat;
        heartbeat.start();
        device->slotRequestFirmwareUpdate();

        // The image is queued right after this console text; it has left when the queue is empty.
        QElapsedTimer leaving;
        connect(device.get(), &MidiDeviceManager::signalFwConsoleMessage, this, [&leaving](const QString& t) {
            if (t == QLatin1String("\nUpdating Firmware...\n"))
                leaving.start();
        });
        QTRY_VERIFY_WITH_TIMEOUT(device->fwUpdateState == 9, 40000);
        QVERIFY(leaving.isValid());
        waitFor([&] { return device->queuedOutput().empty(); }, 20000);
        const qint64 sendMs = leaving.elapsed();

        QTRY_VERIFY_WITH_TIMEOUT(!complete.isEmpty(), 45000);
        const qint64 longestPause = heartbeat.stop();
        qInfo().noquote() << QString("update with two restarts: the event loop's longest pause %1 ms").arg(longestPause);
        if (jacktest::paceChecked())
            QVERIFY2(longestPause < 1000, qPrintable(QString("the event loop stood still for %1 ms").arg(longestPause)));
        QCOMPARE(complete, QList<bool>{true});
        QVERIFY(console.contains("\nDevice bootloader detected.\n"));
        QVERIFY(console.contains("\nUpdating Firmware...\n"));
        const QList<QByteArray> s = sim->state(SimFields);
        QCOMPARE(s.size(), int(SimFields));
        QCOMPARE(s.at(SimFirmware), QByteArray("1.0.7"));
        QCOMPARE(s.at(SimImages), QByteArray("1"));   // one firmware image taken by its framing
        QCOMPARE(s.at(SimRejected), QByteArray("0"));   // nothing rejected
        // The image the device took is the file, byte for byte (83,339 bytes: its last piece is 11 bytes
        // long, so nothing is added before the F7).
        QFile file(qEnvironmentVariable("TAVREL_BINARY_DIR") + "/generated/firmware/Tavrel_Firmware_v1.0.7.syx");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray image = file.readAll();
        QCOMPARE(image.size(), 83339);
        const QByteArray took = QByteArray::fromHex(sim->command("image").mid(6));
        if (took != image) {
            int same = 0;
            while (same < took.size() && same < image.size() && took.at(same) == image.at(same))
                ++same;
            QFAIL(qPrintable(QString("the device took %1 bytes, the first %2 as in the file of %3")
                                 .arg(took.size()).arg(same).arg(image.size())));
        }
        // 83,339 bytes in pieces of 48, one per ms: 1,737 pieces. How long it took is printed, not checked
        // (the target, at most 1.05 times the floor, is bench_midi_jack's figure; a loaded machine makes it
        // as long as it likes); that the pace was kept is: never sooner than the floor allows.
        const double floorMs = 1737.0;
        qInfo().noquote() << QString("firmware image over %4: queued to sent %1 ms, pacing floor %2 ms, ratio %3")
                                 .arg(sendMs).arg(floorMs).arg(sendMs / floorMs, 0, 'f', 3).arg(jacktest::midiSystem());
        if (jacktest::paceChecked())
            QVERIFY2(sendMs >= floorMs * 0.95, qPrintable(QString("%1 ms: the pace was not kept").arg(sendMs)));
        QTRY_VERIFY_WITH_TIMEOUT(device->fwUpdateState == 0, 5000);
        QVERIFY(device->isConnected);
        QCOMPARE(device->fwv, QByteArray::fromHex("010007"));
    }

    void arrivalInBootloaderMode()
    {
        setUpLink({"--mode", "bootloader"});
        if (QTest::currentTestFailed())
            return;  // no link to test: its set-up said why
        QSignalSpy bootloader(device.get(), &MidiDeviceManager::signalBootloaderMode);
        QTRY_VERIFY_WITH_TIMEOUT(bootloader.count() >= 1, 15000);
        QVERIFY(device->bootloaderMode);
        QVERIFY(device->deviceName.endsWith(" Bootloader"));
        QVERIFY(!device->isConnected);
    }

    // The device enters its bootloader and then answers nothing more: the image leaves, the time-out
    // counts from the moment it has left, the console counts down, and the update fails.
    void deviceStopsAnsweringMidUpdate()
    {
        timing().fwUpdateTimeoutMs = 3000;
        timing().fwCountdownFromMs = 1000;
        setUpLink({"--firmware", "1.0.6"});
        if (QTest::currentTestFailed())
            return;  // no link to test: its set-up said why
        QVERIFY(waitFor([&] { return detected.contains(false); }, 15000));
        device->slotRequestFirmwareUpdate();
        QVERIFY(waitFor([&] { return console.contains("\nDevice bootloader detected.\n"); }, 15000));
        QCOMPARE(sim->command("silent 1"), QByteArray("ok"));
        QVERIFY(waitFor([&] { return device->fwUpdateState == 9; }, 5000));
        QVERIFY(waitFor([&] { return device->outputQueueEmpty(); }, 10000));
        QElapsedTimer sinceSent;
        sinceSent.start();
        QVERIFY(waitFor([&] { return !complete.isEmpty(); }, 15000));
        const qint64 failedAfterMs = sinceSent.elapsed();
        QCOMPARE(complete, QList<bool>{false});
        QVERIFY(console.contains("\nTimeout in 1..."));
        QVERIFY(!console.contains("\nFirmware update complete.\n"));
        QCOMPARE(device->fwUpdateState, 0);
        QVERIFY(!device->isConnected);
        QVERIFY(!device->pollingStatus);
        // Not before the time-out after the last byte left (less one poll interval). How long after it is
        // printed: a loaded machine runs the update's ticks late (the wait above bounds it).
        qInfo().noquote() << QString("the update failed %1 ms after the image had left (time-out 3000 ms)").arg(failedAfterMs);
        QVERIFY2(failedAfterMs >= 2500, qPrintable(QString("%1 ms").arg(failedAfterMs)));
        const QList<QByteArray> s = sim->state(SimFields);
        QCOMPARE(s.size(), int(SimFields));
        QCOMPARE(s.at(SimPort), QByteArray("Tavrel_Bootloader"));
        QCOMPARE(s.at(SimImages), QByteArray("0"));
    }

    // The device vanishes while the image is leaving: nothing crashes, the rest of the image is dropped,
    // the update fails by time-out, and the device that comes back (in its bootloader) gets version
    // requests only, never the rest of the image.
    void deviceVanishesDuringTheTransfer()
    {
        timing().fwUpdateTimeoutMs = 3000;
        timing().fwCountdownFromMs = 1000;
        setUpLink({"--firmware", "1.0.6"});
        if (QTest::currentTestFailed())
            return;  // no link to test: its set-up said why
        QVERIFY(waitFor([&] { return detected.contains(false); }, 15000));
        device->slotRequestFirmwareUpdate();
        QVERIFY(waitFor([&] { return device->fwUpdateState == 9; }, 15000));
        QVERIFY(waitFor([&] { return device->queuedOutput().size() < 50000; }, 5000));
        QVERIFY(!device->queuedOutput().empty());
        sim->kill();
        QVERIFY(waitFor([&] { return !device->inPortOpen && !device->outPortOpen; }, 5000));
        QVERIFY(device->queuedOutput().empty());
        QVERIFY(waitFor([&] { return !complete.isEmpty(); }, 10000));
        QCOMPARE(complete, QList<bool>{false});
        QCOMPARE(device->fwUpdateState, 0);
        QVERIFY(!device->isConnected);

        // Back in its bootloader, as a peer that records every byte it gets.
        PeerProcess returned;
        QSignalSpy bootloader(device.get(), &MidiDeviceManager::signalBootloaderMode);
        QVERIFY(returned.start({"--name", "Tavrel Bootloader", "--device", "bootloader", "--firmware", "1.0.6"}));
        QVERIFY(waitFor([&] { return bootloader.count() >= 1; }, 10000));
        QVERIFY(device->bootloaderMode);
        QTest::qWait(300);
        const QByteArray got = returned.received();
        QVERIFY(!got.isEmpty());
        QVERIFY2(got == kIdentityRequest.repeated(int(got.size() / kIdentityRequest.size())),
                 qPrintable(QString("%1 bytes: %2").arg(got.size()).arg(QString(got.left(48).toHex(' ')))));
        QCOMPARE(complete, QList<bool>{false});
        returned.stop();
    }

    // The first-generation device with its old firmware: its ports are named "Tavrel", it is asked with
    // the legacy version request and answers with the legacy reply (0.2.3, a mismatch). The update
    // installs the bootloader, opens only the bootloader's ports, asks the user to unplug the device, and
    // reports success once its port has gone.
    void firstGenerationLegacyDevice()
    {
        timing().bootloaderInstallPauseMs = 100;
        setUpLink({"--mode", "legacy"});
        if (QTest::currentTestFailed())
            return;  // no link to test: its set-up said why
        QVERIFY(waitFor([&] { return detected.contains(false); }, 15000));
        QCOMPARE(device->outPortName, QString("Tavrel"));
        QCOMPARE(device->inPortName, QString("Tavrel"));
        QCOMPARE(device->fwv, hex("00 02 03"));
        QVERIFY(!device->isConnected);
        QVERIFY(console.contains("\nRequesting firmware version from device..."));

        device->slotRequestFirmwareUpdate();
        QVERIFY(waitFor([&] { return console.contains("\nBootloader installed successfully, please disconnect your device now!"); }, 30000));
        QCOMPARE(device->blInstallPhase, 1);
        QCOMPARE(device->inPortName, QString("Tavrel Bootloader"));
        QCOMPARE(device->outPortName, QString("Tavrel Bootloader"));
        const QList<QByteArray> s = sim->state(SimFields);
        QCOMPARE(s.size(), int(SimFields));
        QCOMPARE(s.at(SimPort), QByteArray("Tavrel_Bootloader"));
        QCOMPARE(s.at(SimInstallers), QByteArray("1"));
        QCOMPARE(s.at(SimImages), QByteArray("0"));
        QVERIFY(complete.isEmpty());

        sim->kill();  // the user unplugs the device
        QVERIFY(waitFor([&] { return !complete.isEmpty(); }, 5000));
        QCOMPARE(complete, QList<bool>{true});
        QCOMPARE(device->blInstallPhase, 3);
        QCOMPARE(device->fwUpdateState, 0);
        QVERIFY(console.contains("\nThe application will now re-launch. Wait to reconnect your device until after "
                                 "the application has loaded."));
    }
};

QTEST_MAIN(TestFwUpdateE2E)
#include "test_fw_update_e2e.moc"
