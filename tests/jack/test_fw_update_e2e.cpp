// Identification and the firmware update end to end on RtMidi's JACK back end, against the simulated
// device process (its ports vanish and come back under the bootloader's name and again as the device).
// Started by run_with_jack.sh, which provides the server; TAVREL_SIM_DEVICE names the device program.
#include "device/MidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

class SimProcess {
public:
    ~SimProcess() { stop(); }
    bool start(const QStringList& args)
    {
        const QString program = qEnvironmentVariable("TAVREL_SIM_DEVICE");
        if (program.isEmpty())
            return false;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
        if (!process.waitForStarted(5000))
            return false;
        QFile pids(qEnvironmentVariable("TAVREL_PEER_PIDS"));
        if (pids.open(QIODevice::Append))
            pids.write(QByteArray::number(process.processId()) + "\n");
        return readLine() == "ready";
    }
    // port, firmware, images taken, rejected, first ns, last ns
    QList<QByteArray> state()
    {
        process.write("state\n");
        const QList<QByteArray> parts = readLine().split(' ');
        return parts.size() == 7 ? parts.mid(1) : QList<QByteArray>();
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.write("quit\n");
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    QProcess process;

private:
    QByteArray readLine()
    {
        QElapsedTimer t;
        t.start();
        while (!process.canReadLine() && t.elapsed() < 10000)
            process.waitForReadyRead(100);
        return process.readLine().trimmed();
    }
};

const QStringList kDeviceNames{"Tavrel", "Tavrel2", "Tavrel Bootloader"};

} // namespace

class TestFwUpdateE2E : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Vesk_Ports> ports;
    std::unique_ptr<MidiDeviceManager> device;
    QList<bool> complete;
    QList<bool> detected;
    QStringList console;

    // The main window's handling of the device's port events.
    void onPortEvent(const QString& name, uchar direction, uchar event, int index)
    {
        if (!kDeviceNames.contains(name))
            return;
        if (event == 0) {
            if (direction == 0) {
                device->slotSetExpectedFW(QByteArray::fromHex("010007"));
                device->sysexChunkSize = 48;
                device->sysexChunkIntervalMs = 1;
                if (device->blInstallPhase == 1 && name != QLatin1String("Tavrel Bootloader"))
                    return;
                if (device->fwUpdateState == 9 && name == QLatin1String("Tavrel"))
                    device->fwUpdateState = 11;
                device->slotUpdatePortIn(index);
            } else if (device->slotUpdatePortOut(index)) {
                device->pollingStatus = true;
            }
        } else if (event == 1) {
            if (direction == 1 && name == device->outPortName) {
                device->slotCloseMidiOut(true);
                device->pollingStatus = false;
            } else if (direction == 0 && name == device->inPortName) {
                device->slotCloseMidiIn(true);
            }
        } else if (event == 2) {
            if (direction == 0 && name == device->inPortName)
                device->slotUpdatePortIn(index);
            else if (direction == 1 && name == device->outPortName)
                device->slotUpdatePortOut(index);
        }
    }

    void setUpLink(const QStringList& simArgs)
    {
        complete.clear();
        detected.clear();
        console.clear();
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->start(simArgs));
        ports = std::make_unique<Vesk_Ports>(nullptr);
        QCOMPARE(ports->backend->apiName(), QString("JACK"));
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
        QTest::qWait(200);  // let JACK forget the clients
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER"), "run this through run_with_jack.sh");
        // Version requests once a second while unanswered, so that a rebooted device is asked soon.
        timing().versionRequestGapMs = 1000;
    }
    void cleanup() { tearDownLink(); }

    void arrivalAndMatch()
    {
        setUpLink({"--firmware", "1.0.7"});
        QTRY_VERIFY_WITH_TIMEOUT(device->isConnected, 15000);
        QCOMPARE(detected, QList<bool>{true});
        QCOMPARE(device->deviceName, QString("Tavrel2"));
        QCOMPARE(device->fwv, QByteArray::fromHex("010007"));
    }

    void fullUpdateThroughTheBootloader()
    {
        setUpLink({"--firmware", "1.0.6", "--after", "1.0.7"});
        QTRY_VERIFY_WITH_TIMEOUT(detected.contains(false), 15000);
        QVERIFY(!device->isConnected);
        device->slotRequestFirmwareUpdate();

        // The image is queued right after this console text; it has left when the queue is empty.
        QElapsedTimer leaving;
        connect(device.get(), &MidiDeviceManager::signalFwConsoleMessage, this, [&leaving](const QString& t) {
            if (t == QLatin1String("\nUpdating Firmware...\n"))
                leaving.start();
        });
        QTRY_VERIFY_WITH_TIMEOUT(device->fwUpdateState == 9, 40000);
        QVERIFY(leaving.isValid());
        QElapsedTimer guard;
        guard.start();
        while (!device->txBuffer.empty() && guard.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 sendMs = leaving.elapsed();

        QTRY_VERIFY_WITH_TIMEOUT(!complete.isEmpty(), 45000);
        QCOMPARE(complete, QList<bool>{true});
        QVERIFY(console.contains("\nDevice bootloader detected.\n"));
        QVERIFY(console.contains("\nUpdating Firmware...\n"));
        const QList<QByteArray> s = sim->state();
        QCOMPARE(s.size(), 6);
        QCOMPARE(s.at(1), QByteArray("1.0.7"));
        QCOMPARE(s.at(2), QByteArray("1"));   // one firmware image taken by its framing
        QCOMPARE(s.at(3), QByteArray("0"));   // nothing rejected
        // 83,339 bytes in pieces of 48, one per ms: 1,737 pieces.
        const double floorMs = 1737.0;
        qInfo().noquote() << QString("firmware image: queued to sent %1 ms, pacing floor %2 ms, ratio %3")
                                 .arg(sendMs).arg(floorMs).arg(sendMs / floorMs, 0, 'f', 3);
        QVERIFY2(sendMs <= floorMs * 1.05, qPrintable(QString("%1 ms").arg(sendMs)));
        QVERIFY2(sendMs >= floorMs * 0.95, qPrintable(QString("%1 ms: the pace was not kept").arg(sendMs)));
        QTRY_VERIFY_WITH_TIMEOUT(device->fwUpdateState == 0, 5000);
        QVERIFY(device->isConnected);
        QCOMPARE(device->fwv, QByteArray::fromHex("010007"));
    }

    void arrivalInBootloaderMode()
    {
        setUpLink({"--mode", "bootloader"});
        QSignalSpy bootloader(device.get(), &MidiDeviceManager::signalBootloaderMode);
        QTRY_VERIFY_WITH_TIMEOUT(bootloader.count() >= 1, 15000);
        QVERIFY(device->bootloaderMode);
        QVERIFY(device->deviceName.endsWith(" Bootloader"));
        QVERIFY(!device->isConnected);
    }
};

QTEST_MAIN(TestFwUpdateE2E)
#include "test_fw_update_e2e.moc"
