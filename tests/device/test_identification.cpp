// Identifying the device: reading received SysEx (kinds, versions, messages too short to read), the
// version poll and its replies (match, mismatch, ignored checks, bootloader, first-generation legacy
// firmware), and the feedback probe.
#include "FirmwareRig.h"
#include "common/Platform.h"
#include "device/DeviceIdentification.h"
#include "support/LogCapture.h"

#include <QSettings>
#include <QtTest>

using DeviceIdentification::SysExKind;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
QByteArray toQ(const SimulatedDevice::Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size())); }

const QByteArray kIdentityRequest = hex("F0 7E 7F 06 01 F7");
const QByteArray kReply107 = hex("F0 7E 00 06 02 00 3C 11 16 00 00 00 01 00 02 01 00 07 F7");

QByteArray legacyReply(uint8_t head2, uint8_t head3, int versionByte, int size)
{
    QByteArray m(size, '\0');
    m[0] = char(0xF0);
    if (head2 == 0x3C) {
        m.replace(1, 5, hex("00 3C 0B 7A 14"));
    } else {
        m[1] = 0x00;
        m.replace(2, 4, hex("2E 63 7A 01"));
    }
    if (size > 68)
        m[68] = char(versionByte);
    if (size > 69)
        m[size - 1] = char(0xF7);
    return m;
}

// How often the bytes went out, whole or in pieces (everything sent, joined in order).
int countSent(const QList<FakeMidiBackend::SentMessage>& log, const QByteArray& bytes)
{
    QByteArray all;
    for (const auto& m : log)
        all += m.bytes;
    return int(all.count(bytes));
}

// Moves a rig on by whole seconds, a version request at a time, and tells what was done to the device's
// MIDI clients just before each request left.
class RequestDriver {
public:
    struct Step {
        int request = -1;     // the request's number; -1 when none left within 10 s
        QString action;       // "none", "reconnect" (the same clients), "fresh clients", or the counts seen
        bool gaveUp = false;  // the line that gives the rounds up was logged
        int logLines = 0;     // log lines from the previous request's tick on, up to and with this one's
    };
    RequestDriver(FirmwareRig& rig, LogCapture& log) : rig(rig), log(log) {}

    int requests = 0;

    Step next()
    {
        const int clients = rig.fake.clientsCreated();
        const int opens = rig.fake.portsOpened();
        const int lines = int(log.lines().size());
        Step step;
        for (int t = 0; t < 10 && step.request < 0; ++t) {
            rig.tick();
            const int sent = countSent(rig.sentLog, kIdentityRequest);
            if (sent > requests)
                step.request = requests = sent;
        }
        const int newClients = rig.fake.clientsCreated() - clients;
        const int newOpens = rig.fake.portsOpened() - opens;
        if (newClients == 0 && newOpens == 0)
            step.action = "none";
        else if (newClients == 0 && newOpens == 2)
            step.action = "reconnect";
        else if (newClients == 2 && newOpens == 2)
            step.action = "fresh clients";
        else
            step.action = QStringLiteral("%1 clients made, %2 ports opened").arg(newClients).arg(newOpens);
        const QStringList added = log.lines().mid(lines);
        step.logLines = int(added.size());
        for (const QString& line : added)
            step.gaveUp = step.gaveUp || line.contains("no more are tried");
        return step;
    }

private:
    FirmwareRig& rig;
    LogCapture& log;
};

} // namespace

class TestIdentification : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        setDialogOverride({});
        QSettings().remove("IGNORE_FW_CHECKS");
    }

    // ---- reading received SysEx, pure

    void readSysEx_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("ostrel");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<bool>("probe");
        QTest::addColumn<QByteArray>("firmware");
        QTest::addColumn<int>("product");
        QTest::addColumn<bool>("bootloader");

        const int id = int(SysExKind::IdentityReply), legacy = int(SysExKind::LegacyReply),
                  plinth = int(SysExKind::PlinthLegacyReply), other = int(SysExKind::Other);
        QByteArray blReply = kReply107;
        blReply[9] = 1;
        QTest::newRow("identity reply") << kReply107 << false << id << false << false << hex("010007") << 22 << false;
        QTest::newRow("identity reply, bootloader") << blReply << false << id << false << false << hex("010007") << 22 << true;
        QTest::newRow("identity reply without F7 (18 bytes)") << kReply107.left(18) << false << id << false << false
                                                              << hex("010007") << 22 << false;
        QTest::newRow("identity reply overlong") << kReply107.left(18) + QByteArray(300, 0x55) + hex("F7") << false << id
                                                 << false << false << hex("010007") << 22 << false;
        QTest::newRow("identity reply of 17 bytes") << kReply107.left(17) << false << id << true << false << QByteArray()
                                                    << 0 << false;
        QTest::newRow("identity prefix only") << hex("F0 7E 00 06 02") << false << id << true << false << QByteArray() << 0
                                              << false;
        QTest::newRow("identity prefix cut") << hex("F0 7E 00") << false << other << true << false << QByteArray() << 0
                                             << false;
        QTest::newRow("Ostrel layout") << hex("F0 7E 00 06 02 00 3C 11 1E 01 00 00 03 04 05 21 F7") + QByteArray(1, 0)
                                       << true << id << false << false << hex("020105") << 30 << true;
        QTest::newRow("legacy reply, 23") << legacyReply(0x3C, 0, 23, 70) << false << legacy << false << false
                                          << hex("000203") << 0 << false;
        QTest::newRow("legacy reply of 69 bytes, 99") << legacyReply(0x3C, 0, 99, 69) << false << legacy << false << false
                                                      << hex("000909") << 0 << false;
        QTest::newRow("legacy reply of 68 bytes") << legacyReply(0x3C, 0, 0, 68) << false << legacy << true << false
                                                  << QByteArray() << 0 << false;
        QTest::newRow("legacy signature cut") << hex("F0 00 3C 0B") << false << other << true << false << QByteArray()
                                              << 0 << false;
        QTest::newRow("Plinth legacy reply, 41") << legacyReply(0x2E, 0, 41, 69) << false << plinth << false << false
                                                 << hex("000401") << 0 << false;
        QTest::newRow("Plinth legacy reply of 10 bytes") << legacyReply(0x2E, 0, 0, 10) << false << plinth << true << false
                                                         << QByteArray() << 0 << false;
        QTest::newRow("feedback probe") << hex("F0 7E 7F 7F 24 F7") << false << other << false << true << QByteArray() << 0
                                        << false;
        QTest::newRow("feedback probe, longer") << hex("F0 7E 7F 7F 24 F7 01") << false << other << false << true
                                                << QByteArray() << 0 << false;
        QTest::newRow("probe cut short") << hex("F0 7E 7F 7F 24") << false << other << false << false << QByteArray() << 0
                                         << false;
        QTest::newRow("device packet") << hex("F0 00 3C 11 00 16 00 00 00 00 00 01 01 05 00 04 2F 34 00 20 F7") << false
                                       << other << false << false << QByteArray() << 0 << false;
        QTest::newRow("identity request echoed") << hex("F0 7E 7F 06 01 F7") << false << other << false << false
                                                 << QByteArray() << 0 << false;
        QTest::newRow("lone F0") << hex("F0") << false << other << false << false << QByteArray() << 0 << false;
        QTest::newRow("empty") << QByteArray() << false << other << false << false << QByteArray() << 0 << false;
        QTest::newRow("not SysEx, identity-like") << hex("90 7E 00 06 02") << false << other << false << false
                                                  << QByteArray() << 0 << false;
    }
    void readSysEx()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, ostrel);
        QFETCH(int, kind);
        QFETCH(bool, truncated);
        QFETCH(bool, probe);
        QFETCH(QByteArray, firmware);
        QFETCH(int, product);
        QFETCH(bool, bootloader);
        // An exact heap copy, so that a read past the end is a read past an allocation.
        std::vector<uint8_t> exact(message.cbegin(), message.cend());
        const auto r = DeviceIdentification::readSysEx(exact.empty() ? nullptr : exact.data(), exact.size(), ostrel);
        QCOMPARE(r.truncated, truncated);
        QCOMPARE(r.feedbackProbe, probe);
        if (!truncated)
            QCOMPARE(int(r.kind), kind);
        if (!firmware.isEmpty()) {
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.firmwareVersion), 3), firmware);
            QCOMPARE(int(r.productId), product);
            QCOMPARE(r.bootloaderMode, bootloader);
        }
    }

    void ostrelBootloaderVersionIsTwoBytes()
    {
        const QByteArray m = hex("F0 7E 00 06 02 00 3C 11 1E 00 00 00 03 04 05 21 00 00 F7");
        const auto r = DeviceIdentification::readSysEx(reinterpret_cast<const uint8_t*>(m.constData()), m.size(), true);
        QCOMPARE(r.bootloaderVersionLength, 2);
        QCOMPARE(int(r.bootloaderVersion[0]), 4);
        QCOMPARE(int(r.bootloaderVersion[1]), 3);
    }

    // ---- the version poll and its replies, against the simulated device

    void arrivalAndMatch()
    {
        FirmwareRig rig;
        QSignalSpy connected(rig.device.get(), &MidiDeviceManager::signalConnected);
        QSignalSpy passedOn(rig.device.get(), &MidiDeviceManager::signalRxSysExBA);
        rig.plugIn();
        QVERIFY(rig.device->pollingStatus);
        rig.tick();
        QCOMPARE(countSent(rig.sentLog, hex("F0 7E 7F 06 01 F7")), 1);
        QVERIFY(rig.consoleHas("\nRequesting firmware version from device..."));
        QCOMPARE(rig.detected, QList<bool>{true});
        QCOMPARE(connected.count(), 1);
        QCOMPARE(connected.at(0).at(0).toBool(), true);
        QVERIFY(rig.device->isConnected);
        QVERIFY(!rig.device->pollingStatus);
        QCOMPARE(rig.device->productId, 22);
        QCOMPARE(rig.device->PID_MIDI, 22);
        QCOMPARE(rig.device->deviceName, QString("Tavrel2"));
        QCOMPARE(rig.device->fwv, hex("010007"));
        QCOMPARE(rig.device->blVersion, hex("010002"));
        QCOMPARE(passedOn.count(), 0);  // a version reply never reaches the packet decoder
        // The first reply ends the polling.
        for (int i = 0; i < 10; ++i)
            rig.tick();
        QCOMPARE(countSent(rig.sentLog, hex("F0 7E 7F 06 01 F7")), 1);
    }

    void mismatchAndIgnoredChecks_data()
    {
        QTest::addColumn<bool>("ignoreChecks");
        QTest::newRow("checked") << false;
        QTest::newRow("IGNORE_FW_CHECKS") << true;
    }
    void mismatchAndIgnoredChecks()
    {
        QFETCH(bool, ignoreChecks);
        QSettings().setValue("IGNORE_FW_CHECKS", ignoreChecks);
        SimulatedDevice::Config c;
        c.firmware = {1, 0, 6};
        FirmwareRig rig(c);
        rig.plugIn();
        rig.tick();
        QCOMPARE(rig.detected, QList<bool>{ignoreChecks});
        QCOMPARE(rig.device->isConnected, ignoreChecks);
        QCOMPARE(rig.device->ignoreFwChecks, ignoreChecks);
        QCOMPARE(rig.device->fwv, hex("010006"));
    }

    void requestsAtMostEveryFiveSecondsWhileUnanswered()
    {
        FirmwareRig rig;
        rig.sim.silent = true;
        rig.plugIn();
        QList<int> ticksWithRequest;
        for (int t = 1; t <= 13; ++t) {
            const int before = countSent(rig.sentLog, hex("F0 7E 7F 06 01 F7"));
            rig.tick();
            if (countSent(rig.sentLog, hex("F0 7E 7F 06 01 F7")) > before)
                ticksWithRequest << t;
        }
        // At once, then once more than 5,000 ms have passed since the last one.
        QCOMPARE(ticksWithRequest, (QList<int>{1, 7, 13}));
        QVERIFY(rig.detected.isEmpty());
    }

    // An input whose MIDI system client stopped running, while the device's ports stand and the device
    // answers: connecting the same client again (round 1) does not help, the fresh clients of round 2 do.
    void aDeafInputIsOpenedAgain()
    {
        FirmwareRig rig;
        rig.plugIn();
        rig.fake.deafenInputClients();
        const int clientsBefore = rig.fake.clientsCreated();
        int ticks = 0;
        while (rig.detected.isEmpty() && ticks < 30) {
            rig.tick();
            ++ticks;
        }
        QCOMPARE(rig.detected, QList<bool>{true});
        // Request 2 found nothing received since request 1 (round 1); request 4 two silent ones (round 2).
        QCOMPARE(countSent(rig.sentLog, hex("F0 7E 7F 06 01 F7")), 4);
        QCOMPARE(ticks, 19);
        QCOMPARE(rig.fake.clientsCreated(), clientsBefore + 2);
        QVERIFY(rig.device->isConnected);
    }

    // A device that stays silent: the rounds come after 1, 2, 4, 8, 8 and 8 silent requests, the first on
    // the same clients, the others on fresh ones, one log line each; then one line gives up, and nothing
    // more is done. A round does not start the count afresh by itself (its reopen is no real close).
    void silentInputRoundsAndGivingUp()
    {
        FirmwareRig rig;
        rig.sim.silent = true;
        rig.plugIn();
        LogCapture log;
        RequestDriver driver(rig, log);
        QStringList observed;
        int plainLines = -1;
        for (int request = 1; request <= 56; ++request) {
            const RequestDriver::Step step = driver.next();
            QCOMPARE(step.request, request);
            if (request == 3)
                plainLines = step.logLines;  // a request like any other, the baseline
            if (step.action != "none" || step.gaveUp || (request > 3 && step.logLines != plainLines))
                observed << QStringLiteral("request %1: ").arg(request) + step.action
                                + (step.gaveUp ? " and gave up" : "")
                                + QStringLiteral(", log lines %1").arg(step.logLines);
        }
        QVERIFY(plainLines > 0);
        const QString round = QStringLiteral(", log lines %1").arg(plainLines + 1);
        QCOMPARE(observed, (QStringList{"request 2: reconnect" + round, "request 4: fresh clients" + round,
                                        "request 8: fresh clients" + round, "request 16: fresh clients" + round,
                                        "request 24: fresh clients" + round, "request 32: fresh clients" + round,
                                        "request 40: none and gave up" + round}));
        QVERIFY(rig.detected.isEmpty());
        QVERIFY(rig.device->inPortOpen && rig.device->outPortOpen);
        QCOMPARE(rig.fake.openInputCount("Tavrel2"), 1);
        QCOMPARE(rig.fake.openOutputCount("Tavrel2"), 1);
    }

    // Round 1 keeps the clients: a device that answers again right after it is heard on them, so the
    // input callback is in place again.
    void theFirstRoundKeepsTheClients()
    {
        FirmwareRig rig;
        rig.sim.silent = true;
        rig.plugIn();
        LogCapture log;
        RequestDriver driver(rig, log);
        QCOMPARE(driver.next().action, QString("none"));
        const int clients = rig.fake.clientsCreated();
        rig.sim.silent = false;
        QCOMPARE(driver.next().action, QString("reconnect"));
        QCOMPARE(rig.detected, QList<bool>{true});
        QVERIFY(rig.device->isConnected);
        QCOMPARE(rig.fake.clientsCreated(), clients);
        QCOMPARE(rig.fake.openInputCount("Tavrel2"), 1);
        QCOMPARE(rig.fake.openOutputCount("Tavrel2"), 1);
    }

    // Anything received between two requests (the device answers, just not with a version) means the
    // input hears: neither a reconnect nor fresh clients, however long it goes on.
    void anInputThatHearsIsNotReopened_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("everyTicks");
        QTest::newRow("active sensing every second") << hex("FE") << 1;
        QTest::newRow("one SysEx between two requests") << hex("F0 00 20 33 01 F7") << 6;
    }
    void anInputThatHearsIsNotReopened()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, everyTicks);
        FirmwareRig rig;
        rig.sim.silent = true;
        rig.plugIn();
        const int clients = rig.fake.clientsCreated();
        const int opens = rig.fake.portsOpened();
        for (int t = 1; t <= 6 * 20; ++t) {
            if (t % everyTicks == 0)
                QCOMPARE(rig.fromDevice(message), 1);
            rig.tick();
        }
        QCOMPARE(countSent(rig.sentLog, hex("F0 7E 7F 06 01 F7")), 20);
        QCOMPARE(rig.fake.clientsCreated(), clients);
        QCOMPARE(rig.fake.portsOpened(), opens);
    }

    // Something is received, or the device's ports close for real and come back: the first request that
    // finds nothing received afterwards brings round 1 again. Ports that move to other indices are reopened,
    // not closed: the rounds go on.
    void heardOrClosedStartsTheRoundsAfresh_data()
    {
        QTest::addColumn<int>("requestsBefore");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("firstRoundAt");  // counted from the first request after the event
        QTest::addColumn<QString>("firstAction");
        QTest::newRow("active sensing after round 3") << 8 << "hear" << 2 << "reconnect";
        QTest::newRow("active sensing after giving up") << 40 << "hear" << 2 << "reconnect";
        QTest::newRow("unplugged after round 3") << 8 << "unplug" << 2 << "reconnect";
        QTest::newRow("unplugged after giving up") << 40 << "unplug" << 2 << "reconnect";
        QTest::newRow("input port gone and back") << 8 << "input" << 2 << "reconnect";
        QTest::newRow("output port gone and back") << 8 << "output" << 2 << "reconnect";
        // Round 4 after 8 more silent requests (the first after the move is not silent).
        QTest::newRow("ports moved to other indices") << 8 << "move" << 9 << "fresh clients";
    }
    void heardOrClosedStartsTheRoundsAfresh()
    {
        QFETCH(int, requestsBefore);
        QFETCH(QString, event);
        QFETCH(int, firstRoundAt);
        QFETCH(QString, firstAction);
        FirmwareRig rig;
        rig.sim.silent = true;
        rig.plugIn();
        LogCapture log;
        RequestDriver driver(rig, log);
        while (driver.requests < requestsBefore)
            driver.next();

        const QString port = QString::fromStdString(rig.sim.portName());
        if (event == "hear") {
            QCOMPARE(rig.fromDevice(hex("FE")), 1);
        } else if (event == "unplug") {
            rig.unplug(port);
            QVERIFY(!rig.device->inPortOpen && !rig.device->outPortOpen);
            rig.plugIn();
        } else if (event == "input") {
            rig.fake.removeInputPort(port);
            rig.ports->slotPollDevices();
            QVERIFY(!rig.device->inPortOpen);
            rig.fake.addInputPort(port);
            rig.ports->slotPollDevices();
        } else if (event == "output") {
            rig.fake.removeOutputPort(port);
            rig.ports->slotPollDevices();
            QVERIFY(!rig.device->outPortOpen);
            rig.fake.addOutputPort(port);
            rig.ports->slotPollDevices();
        } else {
            rig.fake.insertInputPort(0, "Synth");
            rig.fake.insertOutputPort(0, "Synth");
            rig.ports->slotPollDevices();
            QCOMPARE(rig.device->inPortIndex, 1);
            QCOMPARE(rig.device->outPortIndex, 1);
        }
        QVERIFY(rig.device->inPortOpen && rig.device->outPortOpen);

        const int base = driver.requests;
        RequestDriver::Step step;
        do {
            step = driver.next();
        } while (step.action == "none" && !step.gaveUp && step.request - base < 12);
        QCOMPARE(step.request - base, firstRoundAt);
        QCOMPARE(step.action, firstAction);
    }

    // A port that does not open again in a round is opened the ordinary way; when that fails too it is
    // closed, as for a device that vanished, and the rounds start again once it is back.
    void aPortThatDoesNotOpenAgainIsClosed()
    {
        FirmwareRig rig;
        rig.sim.silent = true;
        rig.plugIn();
        LogCapture log;
        RequestDriver driver(rig, log);
        driver.next();
        const QString port = QString::fromStdString(rig.sim.portName());
        rig.fake.setOpenFailure(port, true);
        const RequestDriver::Step step = driver.next();
        QCOMPARE(step.request, -1);  // no request leaves while the input is closed
        QVERIFY(!rig.device->inPortOpen);
        QCOMPARE(rig.fake.openInputCount(port), 0);
        QVERIFY(log.contains("ERROR: the device's ports did not open again"));

        rig.fake.setOpenFailure(port, false);
        rig.ports->slotPollDevices();  // the closed port's maps were refreshed: it is announced again
        QVERIFY(rig.device->inPortOpen && rig.device->outPortOpen);
        QCOMPARE(driver.next().action, QString("none"));
        QCOMPARE(driver.next().action, QString("reconnect"));
    }

    void arrivalInBootloaderMode()
    {
        SimulatedDevice::Config c;
        c.mode = SimulatedDevice::Mode::Bootloader;
        FirmwareRig rig(c);
        rig.plugIn();
        rig.tick();
        QCOMPARE(rig.bootloaderSignals, 1);
        QVERIFY(rig.device->bootloaderMode);
        QCOMPARE(rig.device->deviceName, QString("Tavrel2 Bootloader"));
        QVERIFY(rig.detected.isEmpty());
        QVERIFY(!rig.device->isConnected);
        // A second reply does not append the word again.
        rig.fromDevice(toQ(SimulatedDevice::identityReply(21, true, {1, 0, 2}, {1, 0, 7})));
        QCOMPARE(rig.device->deviceName, QString("Tavrel2 Bootloader"));
        QCOMPARE(rig.bootloaderSignals, 2);
    }

    void firstGenerationLegacyFirmware()
    {
        SimulatedDevice::Config c;
        c.mode = SimulatedDevice::Mode::LegacyFirmware;
        c.product = 20;
        c.legacyVersion = 23;
        FirmwareRig rig(c);
        rig.plugIn();
        QCOMPARE(rig.device->outPortName, QString("Tavrel"));
        rig.tick();
        // The legacy request, byte for byte.
        QByteArray request = hex("F0 00 3C 0B 7A 14") + QByteArray(51, '\0') + hex("01 00 00 00 00 04 40 00 30 F7");
        QCOMPARE(request.size(), 67);
        QCOMPARE(countSent(rig.sentLog, request), 1);
        QCOMPARE(countSent(rig.sentLog, hex("F0 7E 7F 06 01 F7")), 0);
        // Its header CRC, by the independent decoder: category 0, type 0, length word 0.
        const auto logical = SimulatedDevice::unpack7(reinterpret_cast<const uint8_t*>(request.constData()) + 58, 8);
        QCOMPARE(SimulatedDevice::crc16(logical.data(), 4), uint16_t(0x84C0));
        QCOMPARE(rig.device->fwv, hex("000203"));
        QCOMPARE(rig.device->blVersion, hex("000000"));
        QCOMPARE(rig.detected, QList<bool>{false});
        QVERIFY(!rig.device->pollingStatus);
    }

    void plinthLegacyReplyRenamesTheDevice()
    {
        FirmwareRig rig;
        rig.plugIn();
        rig.device->bootloaderMode = true;
        rig.fromDevice(legacyReply(0x2E, 0, 41, 70));
        QCOMPARE(rig.device->deviceName, QString("PLCOM"));
        QCOMPARE(rig.device->fwv, hex("000401"));
        QVERIFY(rig.device->bootloaderMode);  // kept
        QVERIFY(!rig.device->pollingStatus);
        // The next poll uses the Plinth legacy request.
        rig.device->pollingStatus = true;
        rig.tick(6000);
        QCOMPARE(countSent(rig.sentLog, hex("F0 00 2E 63 7A 01") + QByteArray(51, '\0') + hex("01 00 00 00 00 04 40 00 30 F7")), 1);
    }

    // Messages too short for what is read from them change nothing and reach nobody; other bad SysEx goes
    // to the packet decoder unchanged.
    void badRepliesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("passedOn");
        QTest::newRow("identity reply of 17 bytes") << kReply107.left(17) << false;
        QTest::newRow("identity reply cut after byte 9") << kReply107.left(10) << false;
        QTest::newRow("identity prefix and F7") << hex("F0 7E 00 06 02 F7") << false;
        QTest::newRow("legacy reply of 68 bytes") << legacyReply(0x3C, 0, 23, 68) << false;
        QTest::newRow("Plinth reply of 6 bytes") << hex("F0 00 2E 63 7A 01") << false;
        QTest::newRow("garbage SysEx") << hex("F0 12 34 56 F7") << true;
        QTest::newRow("overlong garbage") << hex("F0") + QByteArray(900, 0x33) + hex("F7") << true;
        QTest::newRow("bare F7") << hex("F7") << true;
    }
    void badRepliesChangeNothing()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, passedOn);
        FirmwareRig rig;
        QSignalSpy toDecoder(rig.device.get(), &MidiDeviceManager::signalRxSysExBA);
        QSignalSpy connected(rig.device.get(), &MidiDeviceManager::signalConnected);
        rig.plugIn();
        rig.device->slotProcessSysEx(message, nullptr);
        QVERIFY(rig.device->pollingStatus);
        QCOMPARE(rig.device->fwv, hex("000000"));
        QCOMPARE(rig.device->deviceName, QString("Tavrel2"));
        QCOMPARE(rig.device->PID_MIDI, 0);
        QVERIFY(!rig.device->bootloaderMode);
        QVERIFY(rig.detected.isEmpty());
        QCOMPARE(rig.bootloaderSignals, 0);
        QCOMPARE(connected.count(), 0);
        QCOMPARE(toDecoder.count(), passedOn ? 1 : 0);
        if (passedOn)
            QCOMPARE(toDecoder.at(0).at(0).toByteArray(), message);
    }

    // ---- the feedback probe

    void feedbackProbeClosesPortsAndShowsOneBoxAtATime()
    {
        FirmwareRig rig;
        rig.plugIn();
        QSignalSpy loop(rig.device.get(), &MidiDeviceManager::signalFeedbackLoopDetected);
        QSignalSpy toDecoder(rig.device.get(), &MidiDeviceManager::signalRxSysExBA);
        const QByteArray probe = hex("F0 7E 7F 7F 24 F7");
        QStringList boxes;
        int nested = 0;
        setDialogOverride([&](const DialogRequest& r) {
            boxes << r.text;
            // While the box is up the event loop runs: forged probes arrive, more than once.
            if (nested++ == 0) {
                rig.device->slotProcessSysEx(probe, nullptr);
                rig.device->slotProcessSysEx(probe + QByteArray(3, 0x01), nullptr);
            }
            return 0;
        });
        rig.device->slotProcessSysEx(probe, nullptr);
        QCOMPARE(boxes, QStringList{"MIDI FEEDBACK LOOP DETECTED\nPorts Closed"});
        QCOMPARE(loop.count(), 3);
        QVERIFY(!rig.device->inPortOpen);
        QVERIFY(!rig.device->outPortOpen);
        QCOMPARE(toDecoder.count(), 3);  // each probe is then passed on as another SysEx message
        // Once the box is closed, a later probe shows it again.
        rig.device->slotProcessSysEx(probe, nullptr);
        QCOMPARE(boxes.size(), 2);
    }
};

QTEST_MAIN(TestIdentification)
#include "test_identification.moc"
