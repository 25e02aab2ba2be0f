// The device connection when the device goes away and comes back, or its ports move to other indices:
// what was queued for a device that has gone never reaches the device that returns, a returning
// device is asked for its version at once, and a connected device stays connected when its ports are
// merely reopened at new indices. On the fake MIDI back end with the simulated device.
#include "FirmwareRig.h"

#include <QtTest>

Q_DECLARE_METATYPE(DevicePortOutcome)

namespace {

const QByteArray kIdentityRequest = QByteArray::fromHex("F07E7F0601F7");

// A SysEx stream whose body no other message of the link contains.
QByteArray markedStream(int size)
{
    QByteArray m(size, char(0x2A));
    m[0] = char(0xF0);
    m[size - 1] = char(0xF7);
    return m;
}

QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;
void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    capturedLog << text;
    if (previousHandler && type != QtDebugMsg)
        previousHandler(type, context, text);
}

} // namespace

class TestDeviceReplug : public QObject {
    Q_OBJECT

    // Plugs the simulated device in and lets one version poll identify it.
    static void connectDevice(FirmwareRig& rig)
    {
        rig.plugIn();
        rig.tick();
        QVERIFY(rig.device->isConnected);
        QCOMPARE(rig.detected, QList<bool>{true});
    }
    // Everything the program sent to the device's port since the log was last cleared.
    static QByteArray sentToDevice(const FirmwareRig& rig)
    {
        QByteArray bytes;
        for (const auto& m : rig.sentLog)
            if (m.port == QLatin1String("Tavrel2"))
                bytes += m.bytes;
        return bytes;
    }

private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(captureLog); }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }
    void init() { capturedLog.clear(); }

    // A stream is part sent when the output goes. A vanished port gets nothing more: the rest is dropped
    // with a log line. The program's own close sends the rest first, while the port is open. Either way the
    // device that comes back gets only the version request, never the tail of a stream it never saw begin.
    void noStreamTailReachesADeviceThatReturns_data()
    {
        QTest::addColumn<bool>("portVanishes");
        QTest::newRow("the device's port vanishes") << true;
        QTest::newRow("the program closes the output") << false;
    }
    void noStreamTailReachesADeviceThatReturns()
    {
        QFETCH(bool, portVanishes);
        FirmwareRig rig;
        connectDevice(rig);
        // As on JACK: sends into a vanished port still succeed until the output is closed.
        rig.fake.setSendFailsWhenPortGone(false);
        rig.device->drainTimer.stop();
        rig.device->slotSendSysExBA(markedStream(20000));
        rig.device->drainTimer.stop();
        rig.sendPieces(3);
        QVERIFY(sentToDevice(rig).contains(QByteArray(40, char(0x2A))));
        QVERIFY(rig.device->queuedOutput().size() > 10000);

        if (portVanishes) {
            rig.unplug("Tavrel2");
        } else {
            rig.device->slotCloseMidiOut(false);
            rig.device->slotCloseMidiIn(false);
            rig.fake.removeDevicePorts("Tavrel2");
            rig.ports->slotPollDevices();
        }
        QVERIFY(rig.device->queuedOutput().empty());
        QVERIFY(!rig.device->lastPieceMarkerSet());
        bool loggedDrop = false;
        for (const QString& line : capturedLog)
            loggedDrop = loggedDrop || line.contains("dropping queued bytes:");
        QCOMPARE(loggedDrop, portVanishes);
        if (!portVanishes) {
            const QByteArray all = sentToDevice(rig) + rig.fake.sentBytes("Tavrel2");
            QVERIFY(all.endsWith(markedStream(20000).mid(3 * 48)));
            QCOMPARE(all.count(char(0x2A)), 20000 - 2);
        }

        rig.sentLog.clear();
        rig.fake.clearSent();
        rig.detected.clear();
        rig.plugIn();
        for (int i = 0; i < 3; ++i)
            rig.tick();
        QVERIFY(rig.device->isConnected);
        const QByteArray after = sentToDevice(rig);
        QVERIFY2(!after.contains(char(0x2A)), qPrintable(after.left(64).toHex(' ')));
        QCOMPARE(after, kIdentityRequest);
    }

    // The device goes away a second after it was identified and is back a second later: the first poll
    // after its return asks for its version, instead of waiting out the request gap of the old request.
    void aReturningDeviceIsAskedAtTheNextPoll()
    {
        FirmwareRig rig;
        connectDevice(rig);
        QVERIFY(rig.device->fwVerRequestPending);
        FirmwareRig::nowMs() += 1000;
        rig.unplug("Tavrel2");
        QVERIFY(!rig.device->fwVerRequestPending);
        FirmwareRig::nowMs() += 1000;
        rig.sentLog.clear();
        rig.detected.clear();
        rig.plugIn();
        rig.tick();  // 3 s after the first request
        QCOMPARE(sentToDevice(rig), kIdentityRequest);
        QVERIFY(rig.device->isConnected);
        QCOMPARE(rig.detected, QList<bool>{true});
    }

    // Another port appears in front of the device's ports, so their indices move before the port
    // watcher has announced it. The version poll's port check reopens them: a connected device stays
    // connected without a report when both ports open again, a queued stream goes on to it whole, and
    // a port that cannot be opened again is reported as a loss, once.
    void portCheckReopensAtNewIndices_data()
    {
        QTest::addColumn<bool>("reopenFails");
        QTest::newRow("both ports open again") << false;
        QTest::newRow("the input cannot be opened again") << true;
    }
    void portCheckReopensAtNewIndices()
    {
        QFETCH(bool, reopenFails);
        FirmwareRig rig;
        connectDevice(rig);
        QSignalSpy connectedReports(rig.device.get(), &MidiDeviceManager::signalConnected);
        // The main window switches polling on at every announcement of the device's output.
        rig.device->pollingStatus = true;
        rig.device->drainTimer.stop();
        const QByteArray stream = markedStream(3000);
        rig.device->slotSendSysExBA(stream);
        rig.device->drainTimer.stop();
        QCOMPARE(int(rig.device->queuedOutput().size()), stream.size());

        rig.fake.insertInputPort(0, "Other");
        rig.fake.insertOutputPort(0, "Other");
        rig.fake.setOpenFailure("Tavrel2", reopenFails);
        rig.sentLog.clear();
        rig.fake.clearSent();
        rig.device->slotPollVersion();

        if (!reopenFails) {
            QCOMPARE(rig.device->inPortIndex, 1);
            QCOMPARE(rig.device->outPortIndex, 1);
            QVERIFY(rig.device->inPortOpen && rig.device->outPortOpen);
            QVERIFY(rig.device->isConnected);
            QCOMPARE(connectedReports.count(), 0);
            rig.drain();
            QVERIFY(sentToDevice(rig).contains(stream));
        } else {
            QVERIFY(!rig.device->inPortOpen);
            QVERIFY(!rig.device->isConnected);
            QCOMPARE(connectedReports.count(), 1);
            QCOMPARE(connectedReports.at(0).at(0).toBool(), false);
        }
    }

    // The MIDI system goes away with the device (a stopped JACK server) and the connection's clients are
    // made again while none runs. When the device's ports are announced again, the open reaches the MIDI
    // system running by then; a failure for want of a MIDI system is told apart from a port that another
    // program holds (only that one gets the "in use" message).
    void portsAnnouncedAfterTheMidiSystemWasAway_data()
    {
        QTest::addColumn<bool>("systemBack");
        QTest::addColumn<bool>("portRefused");
        QTest::addColumn<DevicePortOutcome>("input");
        QTest::addColumn<DevicePortOutcome>("output");
        QTest::newRow("the MIDI system is back") << true << false << DevicePortOutcome::InputOpened
                                                 << DevicePortOutcome::OutputOpened;
        QTest::newRow("still no MIDI system") << false << false << DevicePortOutcome::NoMidiSystem
                                              << DevicePortOutcome::NoMidiSystem;
        QTest::newRow("another program holds the port") << true << true << DevicePortOutcome::InputBusy
                                                        << DevicePortOutcome::OutputBusy;
    }
    void portsAnnouncedAfterTheMidiSystemWasAway()
    {
        QFETCH(bool, systemBack);
        QFETCH(bool, portRefused);
        QFETCH(DevicePortOutcome, input);
        QFETCH(DevicePortOutcome, output);
        FirmwareRig rig;
        connectDevice(rig);
        rig.fake.setAvailable(false);
        rig.unplug("Tavrel2");
        QVERIFY(!rig.device->inPortOpen && !rig.device->outPortOpen);

        rig.fake.setAvailable(systemBack);
        rig.fake.setOpenFailure("Tavrel2", portRefused);
        rig.fake.addDevicePorts("Tavrel2");
        const QByteArray firmware = QByteArray::fromHex("010007");
        QCOMPARE(handleDevicePortEvent(rig.device.get(), "Tavrel2", 1, 0, 0, firmware), output);
        QCOMPARE(handleDevicePortEvent(rig.device.get(), "Tavrel2", 0, 0, 0, firmware), input);
        const bool opened = input == DevicePortOutcome::InputOpened;
        QCOMPARE(rig.device->inPortOpen, opened);
        QCOMPARE(rig.device->outPortOpen, opened);
        if (opened) {
            rig.tick();
            QVERIFY(rig.device->isConnected);
        }
    }
};

QTEST_MAIN(TestDeviceReplug)
#include "test_device_replug.moc"
