// The firmware update, stepped by the version poll against the simulated device: the whole update,
// time-outs, a device that vanishes or keeps its old firmware, the bootloader install of a
// first-generation device, the enter-bootloader message of each product, and bad input at every stage.
#include "FirmwareRig.h"

#include <QtTest>

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

QByteArray sentTo(const QList<FakeMidiBackend::SentMessage>& log, const QString& port)
{
    QByteArray all;
    for (const auto& m : log)
        if (m.port == port)
            all += m.bytes;
    return all;
}

// Index of each text in the console, in order; -1 when one is missing or out of order.
bool inOrder(const QStringList& console, const QStringList& texts)
{
    int from = 0;
    for (const QString& t : texts) {
        from = int(console.indexOf(t, from));
        if (from < 0)
            return false;
        ++from;
    }
    return true;
}

qint64 bytesIn(const QList<FakeMidiBackend::SentMessage>& log)
{
    qint64 n = 0;
    for (const auto& m : log)
        n += m.bytes.size();
    return n;
}

const QString kEnterText = "\nSending Enter bootloader Command, device will reboot.\n";

// A device on an older firmware, found and reported as a mismatch.
void startWithOldFirmware(FirmwareRig& rig)
{
    QVERIFY(rig.loadImages());
    rig.plugIn();
    rig.tick();
    QCOMPARE(rig.detected, QList<bool>{false});
}

// An update of such a device, driven to the tick that queues the firmware image.
void driveToImageQueued(FirmwareRig& rig)
{
    startWithOldFirmware(rig);
    rig.device->slotRequestFirmwareUpdate();
    for (int i = 0; i < 20 && rig.device->fwUpdateState != 8; ++i)
        rig.tick();
    QCOMPARE(rig.device->fwUpdateState, 8);
    FirmwareRig::nowMs() += 1000;
    rig.device->slotPollVersion();  // queues the image
    QCOMPARE(rig.device->fwUpdateState, 9);
}

// An update of such a device, which then stays silent, driven to the wait for its bootloader: the
// enter-bootloader packet sent and the update clock started.
void driveToBootloaderWait(FirmwareRig& rig)
{
    startWithOldFirmware(rig);
    rig.sim.silent = true;
    rig.device->slotRequestFirmwareUpdate();
    rig.tick();  // 1 -> 5
    rig.tick();  // 5: enter-bootloader packet, the clock starts
    QCOMPARE(rig.device->fwUpdateState, 6);
}

SimulatedDevice::Config oldFirmware()
{
    SimulatedDevice::Config c;
    c.firmware = {1, 0, 6};
    return c;
}

} // namespace

class TestFwUpdateStateMachine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!FirmwareRig::image("Tavrel_Firmware_v1.0.7.syx").isEmpty(), "the build's firmware images are needed");
    }

    void fullUpdate()
    {
        FirmwareRig rig(oldFirmware());
        startWithOldFirmware(rig);
        rig.device->slotRequestFirmwareUpdate();
        QVERIFY(rig.runUpdate() > 0);

        QCOMPARE(rig.complete, QList<bool>{true});
        QVERIFY(inOrder(rig.console, {kEnterText, "\nDevice bootloader detected.\n", "\nUpdating Firmware...\n",
                                      "\nFirmware update complete.\n"}));
        QVERIFY(!rig.console.contains("\nERROR! Firmware file not found!\n"));
        // Progress: 30, 40, 50, then rising while the image leaves, never beyond 90.
        QVERIFY(rig.progress.size() >= 4);
        QCOMPARE(rig.progress.mid(0, 3), (QList<int>{30, 40, 50}));
        for (int i = 1; i < rig.progress.size(); ++i)
            QVERIFY(rig.progress[i] > rig.progress[i - 1]);
        QCOMPARE(rig.progress.last(), 90);

        // The enter-bootloader packet as stored, and sound by the device's own decoder.
        QVERIFY(sentTo(rig.sentLog, "Tavrel2").contains(hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 05 00 04 2F 34 00 20 F7")));
        QCOMPARE(rig.sim.enterBootloaderPackets, 1);
        // The image reached the bootloader whole and unchanged.
        const QByteArray image = FirmwareRig::image("Tavrel_Firmware_v1.0.7.syx");
        QCOMPARE(image.size(), 83339);
        QCOMPARE(rig.sim.firmwareImagesTaken, 1);
        QCOMPARE(rig.sim.lastImageSize, std::size_t(83339));
        QVERIFY(sentTo(rig.sentLog, "Tavrel Bootloader").contains(image));
        QCOMPARE(rig.sim.rejectedMessages, 0);

        QCOMPARE(rig.device->fwUpdateState, 0);
        QVERIFY(rig.device->isConnected);
        QCOMPARE(rig.device->fwv, hex("010007"));
        QCOMPARE(rig.device->deviceName, QString("Tavrel2"));
        QVERIFY(!rig.device->bootloaderMode);
    }

    // The device never answers from its bootloader: countdown, repeated requests, failure.
    void noAnswerTimesOutWithCountdown()
    {
        FirmwareRig rig(oldFirmware());
        driveToBootloaderWait(rig);
        rig.console.clear();
        rig.sentLog.clear();
        QList<int> requestTicks;
        int ticks = 0;
        while (rig.device->fwUpdateState != 0 && ticks < 60) {
            const int before = int(sentTo(rig.sentLog, "Tavrel2").count(hex("F0 7E 7F 06 01 F7")));
            rig.tick();
            ++ticks;
            if (sentTo(rig.sentLog, "Tavrel2").count(hex("F0 7E 7F 06 01 F7")) > before)
                requestTicks << ticks;
        }
        // Seconds left 22, 12 and 5.
        QCOMPARE(requestTicks, (QList<int>{13, 23, 30}));
        QStringList countdown;
        for (const QString& line : rig.console)
            if (line.startsWith("\nTimeout in "))
                countdown << line;
        QStringList expected;
        for (int t = 9; t >= 1; --t)
            expected << QString("\nTimeout in %1...").arg(t);
        QCOMPARE(countdown, expected);
        QCOMPARE(ticks, 37);  // state 12 after more than 35 s, reported on the next tick
        QCOMPARE(rig.complete, QList<bool>{false});
        QVERIFY(!rig.device->pollingStatus);
        QVERIFY(!rig.device->isConnected);
    }

    // The device takes the image, reboots and never comes back.
    void deviceStopsAnsweringAfterTheImage()
    {
        FirmwareRig rig(oldFirmware());
        startWithOldFirmware(rig);
        rig.device->slotRequestFirmwareUpdate();
        for (int i = 0; i < 20 && rig.sim.firmwareImagesTaken == 0; ++i)
            rig.tick();
        QCOMPARE(rig.sim.firmwareImagesTaken, 1);
        rig.autoReturn = false;
        QCOMPARE(rig.device->fwUpdateState, 9);
        QVERIFY(rig.runUpdate() > 0);
        QCOMPARE(rig.complete, QList<bool>{false});
        QVERIFY(rig.console.contains("\nTimeout in 1..."));
    }

    // The device comes back in its bootloader after every image (the flash does not take): the image
    // goes out a bounded number of times, then the update fails with its failure report and sends
    // nothing more; the user can start it again.
    void flashThatNeverTakesEndsTheUpdate()
    {
        FirmwareRig rig(oldFirmware());
        startWithOldFirmware(rig);
        rig.sim.flashNeverTakes = true;
        rig.device->slotRequestFirmwareUpdate();
        const int ticks = rig.runUpdate(200);
        QVERIFY2(ticks > 0, "the update never ended");
        QCOMPARE(rig.sim.firmwareImagesTaken, MidiDeviceManager::MaxImageAttempts);
        QCOMPARE(rig.complete, QList<bool>{false});
        QVERIFY(rig.consoleHas("\nThe device is still in bootloader mode after 3 attempts to write the firmware.\n"));
        // Nothing more goes out for the failed update.
        rig.sentLog.clear();
        for (int i = 0; i < 30; ++i)
            rig.tick();
        QVERIFY2(bytesIn(rig.sentLog) < 100, qPrintable(QString("%1 bytes sent after the failure").arg(bytesIn(rig.sentLog))));
        QCOMPARE(rig.sim.firmwareImagesTaken, MidiDeviceManager::MaxImageAttempts);
        // A new attempt starts from the beginning and sends the image again.
        rig.device->slotRequestFirmwareUpdate();
        for (int i = 0; i < 10 && rig.sim.firmwareImagesTaken == MidiDeviceManager::MaxImageAttempts; ++i)
            rig.tick();
        QCOMPARE(rig.sim.firmwareImagesTaken, MidiDeviceManager::MaxImageAttempts + 1);
    }

    // The update is cancelled (its window closed) while the image leaves: the rest of the image is
    // dropped, the machine is idle, and later ticks send no more of it.
    void cancelDuringTheTransferStopsSending()
    {
        FirmwareRig rig(oldFirmware());
        driveToImageQueued(rig);
        rig.sendPieces(100);
        QVERIFY(!rig.device->queuedOutput().empty());
        rig.device->slotCancelFirmwareUpdate();
        QCOMPARE(rig.device->fwUpdateState, 0);
        QVERIFY(rig.device->outputQueueEmpty());
        rig.sentLog.clear();
        for (int i = 0; i < 40; ++i)
            rig.tick();
        QCOMPARE(rig.sim.firmwareImagesTaken, 0);
        QVERIFY(rig.complete.isEmpty());
        QVERIFY2(bytesIn(rig.sentLog) < 100, qPrintable(QString("%1 bytes sent after the cancel").arg(bytesIn(rig.sentLog))));
    }

    // The countdown and the repeated requests come from the update clock, not from counting ticks: ticks
    // that fall a little early or late still give 9 down to 1, each once, and three requests.
    void countdownFollowsElapsedTime_data()
    {
        QTest::addColumn<QList<int>>("jitter");  // ms added to the 1,000 ms of successive ticks, cycled
        QTest::newRow("on time") << QList<int>{0};
        QTest::newRow("late then early") << QList<int>{12, -12};
        QTest::newRow("early then late") << QList<int>{-10, 10};
        QTest::newRow("uneven") << QList<int>{3, 40, -35, -8, 20, -20};
    }
    void countdownFollowsElapsedTime()
    {
        QFETCH(QList<int>, jitter);
        FirmwareRig rig(oldFirmware());
        driveToBootloaderWait(rig);
        rig.console.clear();
        rig.sentLog.clear();
        for (int k = 0; k < 60 && rig.device->fwUpdateState != 0; ++k)
            rig.tick(1000 + jitter.at(k % jitter.size()));
        QStringList countdown;
        for (const QString& line : rig.console)
            if (line.startsWith("\nTimeout in "))
                countdown << line.mid(12, 1);
        QCOMPARE(countdown.join(' '), QString("9 8 7 6 5 4 3 2 1"));
        QCOMPARE(int(sentTo(rig.sentLog, "Tavrel2").count(hex("F0 7E 7F 06 01 F7"))), 3);
        QCOMPARE(rig.complete, QList<bool>{false});
    }

    // The ports vanish while the image is leaving: the unsent rest goes with the closed output (it cannot
    // hold the time-out off), the update fails instead of waiting for ever, and the rest is not sent later.
    void deviceVanishesDuringTheTransfer()
    {
        FirmwareRig rig(oldFirmware());
        driveToImageQueued(rig);
        rig.sendPieces(100);
        const std::size_t left = rig.device->queuedOutput().size();
        QVERIFY(left > 0 && left < 83339);
        rig.autoReturn = false;
        // As on JACK, sends to a port that has gone still succeed: only the closing of the output stops them.
        rig.fake.setSendFailsWhenPortGone(false);
        rig.unplug("Tavrel Bootloader");
        QVERIFY(rig.device->queuedOutput().empty());
        QVERIFY(!rig.device->outPortOpen);
        const int ticks = rig.runUpdate(60);
        QVERIFY2(ticks > 0, "the update must end");
        QVERIFY(ticks <= 37);
        QCOMPARE(rig.complete, QList<bool>{false});
        QVERIFY(rig.device->queuedOutput().empty());
        QCOMPARE(rig.sim.firmwareImagesTaken, 0);
    }

    // After the image the device comes back with its old firmware: a mismatch, never a success.
    void deviceAnswersFromItsOldFirmware()
    {
        FirmwareRig rig(oldFirmware());
        startWithOldFirmware(rig);
        rig.sim.keepOldFirmware = true;
        rig.device->slotRequestFirmwareUpdate();
        QVERIFY(rig.runUpdate() > 0);
        QCOMPARE(rig.sim.firmwareImagesTaken, 1);
        QCOMPARE(rig.complete, QList<bool>{false});
        QVERIFY(rig.detected.count(false) >= 2);
        QVERIFY(!rig.detected.contains(true));
        QVERIFY(!rig.device->isConnected);
    }

    void arrivalInBootloaderThenUpdate()
    {
        SimulatedDevice::Config c;
        c.mode = SimulatedDevice::Mode::Bootloader;
        FirmwareRig rig(c);
        QVERIFY(rig.loadImages());
        rig.plugIn();
        rig.tick();
        QCOMPARE(rig.bootloaderSignals, 1);
        rig.device->slotRequestFirmwareUpdate();
        rig.tick();
        QCOMPARE(rig.device->fwUpdateState, 7);  // straight to the bootloader state
        QVERIFY(rig.runUpdate() > 0);
        QCOMPARE(rig.complete, QList<bool>{true});
        QCOMPARE(rig.sim.enterBootloaderPackets, 0);
        QVERIFY(!rig.console.contains(kEnterText));
        QCOMPARE(rig.sim.firmwareImagesTaken, 1);
    }

    // A first-generation device: the legacy reply (firmware 0.2.3), the bootloader installer, the request
    // to disconnect, and success once the bootloader's output has closed.
    void firstGenerationInstallsTheBootloader()
    {
        SimulatedDevice::Config c;
        c.mode = SimulatedDevice::Mode::LegacyFirmware;
        c.product = 20;
        c.firmwarePort = "Tavrel";
        FirmwareRig rig(c);
        QVERIFY(rig.loadImages());
        rig.plugIn();
        rig.tick();
        QCOMPARE(rig.device->fwv, hex("000203"));
        rig.device->slotRequestFirmwareUpdate();
        rig.tick();  // 1 -> 5
        rig.tick();  // 5: the installer
        QCOMPARE(rig.device->blInstallPhase, 1);
        QVERIFY(rig.console.contains("\n\n*** Installing bootloader *** - device will reboot several times!\n"));
        QCOMPARE(rig.sim.installerImagesTaken, 1);
        QCOMPARE(rig.sim.lastImageSize, std::size_t(79193));
        QVERIFY(sentTo(rig.sentLog, "Tavrel").contains(FirmwareRig::image("Tavrel99-TrojanBootloader.syx")));
        for (int i = 0; i < 15 && rig.device->fwUpdateState != 7; ++i)
            rig.tick();
        QCOMPARE(rig.device->fwUpdateState, 7);
        // One version request was blocked after the install.
        rig.tick();
        rig.tick();
        const QString disconnectText = "\nBootloader installed successfully, please disconnect your device now!";
        QVERIFY(rig.console.count(disconnectText) >= 2);
        QVERIFY(rig.complete.isEmpty());
        rig.unplug("Tavrel Bootloader");
        QCOMPARE(rig.device->blInstallPhase, 2);
        rig.tick();
        QCOMPARE(rig.device->blInstallPhase, 3);
        QCOMPARE(rig.device->fwUpdateState, 0);
        QCOMPARE(rig.complete, QList<bool>{true});
        QVERIFY(rig.console.contains(
            "\nThe application will now re-launch. Wait to reconnect your device until after the application has loaded."));
        QCOMPARE(rig.sim.firmwareImagesTaken, 0);
    }

    void blockedRequestAfterTheInstall()
    {
        SimulatedDevice::Config c;
        c.mode = SimulatedDevice::Mode::LegacyFirmware;
        FirmwareRig rig(c);
        QVERIFY(rig.loadImages());
        rig.plugIn();
        rig.tick();
        rig.device->slotRequestFirmwareUpdate();
        rig.tick();
        rig.tick();
        QCOMPARE(rig.device->fwVerPollSkipConnectCycles, 1);
        // The first poll that would send a request is blocked instead; the next one sends it.
        int blockedAt = -1;
        int requestAt = -1;
        for (int t = 1; t <= 20 && requestAt < 0; ++t) {
            rig.sentLog.clear();
            const int skip = rig.device->fwVerPollSkipConnectCycles;
            rig.tick();
            const bool requested = sentTo(rig.sentLog, "Tavrel Bootloader").contains(hex("F0 7E 7F 06 01 F7"));
            if (skip == 1 && rig.device->fwVerPollSkipConnectCycles == 0) {
                blockedAt = t;
                QVERIFY(!requested);
            } else if (requested) {
                requestAt = t;
            }
        }
        QVERIFY(blockedAt > 0);
        QVERIFY(requestAt > blockedAt + 5);
    }

    // What state 5 sends, by product and firmware major version.
    void enterBootloaderByProduct_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<int>("major");
        QTest::addColumn<QByteArray>("expected");  // empty: nothing
        QTest::addColumn<int>("notices");
        QTest::addColumn<int>("phase");
        QTest::newRow("22") << 22 << 1 << hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 05 00 04 2F 34 00 20 F7") << 1 << 0;
        QTest::newRow("20") << 20 << 2 << hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 05 00 04 2F 34 00 20 F7") << 1 << 0;
        QTest::newRow("13") << 13 << 1 << hex("F0 00 3C 11 7A 01 00 00 00 00 00 01 00 05 00 13 4D 62 00 00 F7") << 1 << 0;
        QTest::newRow("10, major 0") << 10 << 0 << hex("F0 00 3C 0B 7A 14") << 0 << 1;
        QTest::newRow("25") << 25 << 1 << hex("F0 00 3C 11 7A 19 00 01 00 02 11 00 5A 62 00 30 F7") << 1 << 0;
        QTest::newRow("30") << 30 << 1 << hex("F0 00 3C 11 7A 1E 00 01 00 02 11 00 5A 62 00 30 10 F7") << 1 << 0;
        QTest::newRow("37") << 37 << 1 << QByteArray() << 1 << 0;
    }
    void enterBootloaderByProduct()
    {
        QFETCH(int, product);
        QFETCH(int, major);
        QFETCH(QByteArray, expected);
        QFETCH(int, notices);
        QFETCH(int, phase);
        FirmwareRig rig(SimulatedDevice::Config(), product);
        QVERIFY(rig.loadImages());
        rig.sim.silent = true;
        rig.plugIn();
        rig.device->pollingStatus = false;
        rig.device->fwv = QByteArray(1, char(major)) + QByteArray(2, '\0');
        rig.device->slotRequestFirmwareUpdate();
        rig.tick();
        rig.tick();
        QCOMPARE(rig.device->fwUpdateState, 6);
        QCOMPARE(rig.console.count(kEnterText), notices);
        QCOMPARE(rig.device->blInstallPhase, phase);
        const QByteArray sent = sentTo(rig.sentLog, "Tavrel2");
        if (expected.isEmpty())
            QVERIFY(sent.isEmpty());
        else
            QVERIFY(sent.startsWith(expected));
        if (expected.size() > 6)
            QCOMPARE(sent, expected);
    }

    void firmwareDueWithOutputClosedOrImageMissing_data()
    {
        QTest::addColumn<bool>("closeOutput");
        QTest::newRow("output closed") << true;
        QTest::newRow("no image") << false;
    }
    void firmwareDueWithOutputClosedOrImageMissing()
    {
        QFETCH(bool, closeOutput);
        SimulatedDevice::Config c;
        c.mode = SimulatedDevice::Mode::Bootloader;
        FirmwareRig rig(c);
        if (closeOutput)
            QVERIFY(rig.loadImages());
        rig.plugIn();
        rig.tick();
        rig.device->slotRequestFirmwareUpdate();
        rig.tick();  // 1 -> 7
        rig.tick();  // 7 -> 8
        QCOMPARE(rig.device->fwUpdateState, 8);
        if (closeOutput)
            rig.device->slotCloseMidiOut(true);
        rig.sentLog.clear();
        rig.device->pollingStatus = true;
        FirmwareRig::nowMs() += 6000;
        rig.device->slotPollVersion();
        rig.drain();
        QCOMPARE(rig.device->fwUpdateState, 12);
        if (closeOutput) {
            QVERIFY(rig.console.contains(
                "\nTavrel2 Bootloader MIDI driver not connected or unavailable.\nWindows cannot share standard USB MIDI "
                "drivers, try\nclosing all programs, re-starting the Tavrel2 Bootloader editor,\nand then reconnecting "
                "your Tavrel2 Bootloader.\n"));
            QVERIFY(!rig.console.contains("\nUpdating Firmware...\n"));
        } else {
            QVERIFY(rig.console.contains("\nERROR! Firmware file not found!\n"));
            QVERIFY(sentTo(rig.sentLog, "Tavrel Bootloader").isEmpty());  // no version request in that tick
        }
        rig.tick();
        QCOMPARE(rig.complete, QList<bool>{false});
        QCOMPARE(rig.device->fwUpdateState, 0);
        QCOMPARE(rig.sim.firmwareImagesTaken, 0);
    }

    // Replies that arrive in a state that does not wait for them.
    void repliesInTheWrongState()
    {
        FirmwareRig rig(oldFirmware());
        driveToBootloaderWait(rig);
        QSignalSpy connected(rig.device.get(), &MidiDeviceManager::signalConnected);
        // A matching reply from the firmware while the bootloader is awaited changes no state.
        rig.device->slotProcessSysEx(hex("F0 7E 00 06 02 00 3C 11 16 00 00 00 01 00 02 01 00 07 F7"), nullptr);
        QCOMPARE(rig.device->fwUpdateState, 6);
        QCOMPARE(connected.count(), 0);
        QCOMPARE(rig.detected, QList<bool>{false});
        QVERIFY(!rig.device->isConnected);
        // A bootloader reply while idle is announced, not acted on.
        FirmwareRig idle;
        idle.device->slotProcessSysEx(hex("F0 7E 00 06 02 00 3C 11 15 01 00 00 01 00 02 01 00 07 F7"), nullptr);
        QCOMPARE(idle.bootloaderSignals, 1);
        QCOMPARE(idle.device->fwUpdateState, 0);
    }

    // Bad SysEx before every tick of a whole update changes nothing: the update runs as without it.
    void badSysExAtEveryStage()
    {
        const QList<QByteArray> bad{
            hex("F0 7E 00 06 02 00 3C 11 16 01"),                  // identity reply cut short (would say bootloader)
            hex("F0 7E 00 06 02 F7"),                              // identity prefix only
            hex("F0 00 3C 0B 7A 14") + QByteArray(40, 0) + hex("F7"),  // legacy reply too short
            hex("F0 00 2E 63 7A"),                                 // Plinth signature cut
            hex("F0 11 22 33 F7"),                                 // garbage
            hex("F0") + QByteArray(700, 0x7E) + hex("F7"),         // overlong garbage
        };
        FirmwareRig rig(oldFirmware());
        startWithOldFirmware(rig);
        QSignalSpy toDecoder(rig.device.get(), &MidiDeviceManager::signalRxSysExBA);
        rig.device->slotRequestFirmwareUpdate();
        QList<int> states;
        for (int i = 0; i < 60 && rig.device->fwUpdateState != 0; ++i) {
            const int before = rig.device->fwUpdateState;
            const QByteArray fw = rig.device->fwv;
            for (const QByteArray& m : bad)
                rig.device->slotProcessSysEx(m, nullptr);
            QCOMPARE(rig.device->fwUpdateState, before);
            QCOMPARE(rig.device->fwv, fw);
            states << before;
            rig.tick();
        }
        QCOMPARE(rig.complete, QList<bool>{true});
        QVERIFY(states.contains(6) && states.contains(7) && states.contains(8) && states.contains(9));
        QCOMPARE(rig.bootloaderSignals, 0);
        QCOMPARE(toDecoder.count(), 2 * states.size());  // only the two garbage messages of each round were passed on
    }
};

QTEST_MAIN(TestFwUpdateStateMachine)
#include "test_fwupdate_statemachine.moc"
