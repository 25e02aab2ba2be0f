// Sending on a connection: the short-message rules, NRPN, SysEx queuing, the output queue's message
// mode and paced pieces, send errors and vanishing ports, and the byte stream that leaves.
#include "MidiManagerFixture.h"

#include "device/MidiMessages.h"
#include "support/QueueAccess.h"
#include "support/RecordingMidiBackend.h"

#include <QRandomGenerator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A SysEx message of n bytes in all: F0, data with and without high bits masked to 7 bits, F7.
QByteArray sysex(int n, int seed = 1)
{
    QByteArray m(n, '\0');
    m[0] = char(0xF0);
    for (int i = 1; i < n - 1; ++i)
        m[i] = char((i * 37 + seed * 11) & 0x7F);
    m[n - 1] = char(0xF7);
    return m;
}

// Undoes the padding that a paced piece shorter than six bytes ending in F7 gets, so that the stream
// can be compared with what was queued.
QByteArray unpadded(const QByteArray& piece)
{
    const QByteArray tail = QByteArray(10, '\0') + char(0xF7);
    if (piece.size() >= 11 && piece.size() < 16 && piece.endsWith(tail))
        return piece.left(piece.size() - 11) + char(0xF7);
    return piece;
}

} // namespace

class TestMidiManagerSend : public QObject, private MidiManagerFixture {
    Q_OBJECT
private:
    void openDevice()
    {
        fake->addDevicePorts("Tavrel2");
        ports->slotPollDevices();
        QVERIFY(device->slotUpdatePortIn(0));
        QVERIFY(device->slotUpdatePortOut(0));
        device->drainTimer.stop();  // tests drive the drain themselves unless they start it
        device->isConnected = true;
    }
    QByteArray queued() const
    {
        return QByteArray(reinterpret_cast<const char*>(device->queuedOutput().data()), int(device->queuedOutput().size()));
    }
    // Drain passes one after the other until the queue is empty (with the interval at 0, each pass sends).
    void drainByHand()
    {
        for (int i = 0; i < 100000 && !device->outputQueueEmpty(); ++i)
            device->slotEmptyMIDIBuffer();
    }
    void drainUntilEmpty()
    {
        device->drainTimer.start();
        QTRY_VERIFY_WITH_TIMEOUT(device->outputQueueEmpty(), 10000);
        device->drainTimer.stop();
    }

private slots:
    void init() { createManager(); }
    void cleanup() { destroyManager(); }

    void shortMessageRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("d1");
        QTest::addColumn<int>("d2");
        QTest::addColumn<int>("chan");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("note on, no channel") << 0x90 << 60 << 100 << 255 << hex("90 3C 64");
        QTest::newRow("note on, channel 3") << 0x90 << 60 << 100 << 3 << hex("93 3C 64");
        QTest::newRow("status already with channel") << 0x93 << 60 << 100 << 255 << QByteArray();
        QTest::newRow("data above 7F") << 0xB0 << 7 << 128 << 0 << QByteArray();
        QTest::newRow("channel 16-127 leaves status") << 0x90 << 1 << 2 << 20 << hex("90 01 02");
        QTest::newRow("channel 128-254 drops") << 0x90 << 1 << 2 << 200 << QByteArray();
        QTest::newRow("program change") << 0xC0 << 5 << 255 << 2 << hex("C2 05");
        QTest::newRow("pressure, bad data") << 0xD0 << 200 << 255 << 2 << QByteArray();
        QTest::newRow("pitch bend") << 0xE0 << 0 << 64 << 15 << hex("EF 00 40");
        QTest::newRow("clock") << 0xF8 << 255 << 255 << 255 << hex("F8");
        QTest::newRow("song position") << 0xF2 << 1 << 2 << 255 << hex("F2 01 02");
        QTest::newRow("song select, bad") << 0xF3 << 200 << 255 << 255 << QByteArray();
        QTest::newRow("SysEx start is no short message") << 0xF0 << 1 << 2 << 255 << QByteArray();
        QTest::newRow("undefined F4") << 0xF4 << 255 << 255 << 255 << QByteArray();
    }
    void shortMessageRules()
    {
        QFETCH(int, status);
        QFETCH(int, d1);
        QFETCH(int, d2);
        QFETCH(int, chan);
        QFETCH(QByteArray, bytes);
        QCOMPARE(shortMessageBytes(uint8_t(status), uint8_t(d1), uint8_t(d2), uint8_t(chan)), bytes);
        openDevice();
        device->slotSendMIDI(uchar(status), uchar(d1), uchar(d2), uchar(chan));
        QCOMPARE(queued(), bytes);
    }

    void shortMessagesNeedAConnectionAndAnOpenPort()
    {
        openDevice();
        device->isConnected = false;
        device->slotSendMIDI(0xF8);
        device->slotSendMIDI_NRPN(1, 2, 0);
        QVERIFY(device->queuedOutput().empty());
        device->isConnected = true;
        device->slotCloseMidiOut(false);
        device->isConnected = true;
        device->slotSendMIDI(0x90, 1, 2);
        QVERIFY(device->queuedOutput().empty());
        QCOMPARE(log->count("ERROR: midi_out is not open, aborting slotSendMIDI! - Status: 144"), 1);
        // A SysEx needs only the open port, not the connection.
        device->slotSendSysExBA(hex("F0 7E 7F 06 01 F7"));
        QVERIFY(device->queuedOutput().empty());
        QVERIFY(device->slotUpdatePortOut(0));
        device->isConnected = false;
        device->slotSendSysExBA(hex("7E 7F 06 01"));
        QCOMPARE(queued(), hex("F0 7E 7F 06 01 F7"));
    }

    void nrpnSendsTheParameterOncePerOpening()
    {
        openDevice();
        device->slotSendMIDI_NRPN(0x1234 & 0x3FFF, 300, 2);
        QCOMPARE(queued(), hex("B2 63 24 B2 62 34 B2 06 02 B2 26 2C"));
        MidiDeviceManagerTestAccess::clearQueue(device);
        device->slotSendMIDI_NRPN(0x1234 & 0x3FFF, 5, 2);
        QCOMPARE(queued(), hex("B2 06 00 B2 26 05"));
        MidiDeviceManagerTestAccess::clearQueue(device);
        device->slotSendMIDI_NRPN(1, 5, 16);  // no such channel
        QVERIFY(device->queuedOutput().empty());
        QVERIFY(device->slotUpdatePortOut(0));
        device->isConnected = true;
        device->slotSendMIDI_NRPN(0x1234 & 0x3FFF, 5, 2);
        QCOMPARE(queued().size(), 12);
    }

    void messageModeSendsEachMessageAlone()
    {
        openDevice();
        device->sysexChunkIntervalMs = 0;  // the pace is timed below
        device->slotSendSysExBA(hex("F0 7E 7F 06 01 F7"));
        device->slotEmptyMIDIBuffer();
        QCOMPARE(fake->sentMessages("Tavrel2"), QList<QByteArray>{hex("F0 7E 7F 06 01 F7")});
        fake->clearSent();
        log->clear();

        device->slotSendMIDI(0x90, 0x3C, 0x40);
        device->slotSendMIDI(0x80, 0x3C, 0x00);
        device->slotEmptyMIDIBuffer();
        QCOMPARE(fake->sentMessages(), (QList<QByteArray>{hex("90 3C 40"), hex("80 3C 00")}));
        QCOMPARE(log->count("Clear Packet1"), 1);
        fake->clearSent();

        // A SysEx cut short by a status byte is closed with F7; the status starts the next message.
        MidiDeviceManagerTestAccess::setQueue(device, hex("F0 01 02 90 3C 40 F0 05"));
        device->slotEmptyMIDIBuffer();
        QCOMPARE(fake->sentMessages(), (QList<QByteArray>{hex("F0 01 02 F7"), hex("90 3C 40"), hex("F0 05 F7")}));
    }

    void shortMessagesBeyond64BytesDrainAtOnce()
    {
        openDevice();
        for (int i = 0; i < 22; ++i)
            device->slotSendMIDI(0xB0, 7, uchar(i), 0);
        // 66 bytes queued: drained in the call that passed 64, in paced pieces.
        QVERIFY(!fake->sentMessages().isEmpty());
        QCOMPARE(fake->sentMessages().first().size(), 48);
    }

    void pacedPieceSizesAndPadding()
    {
        openDevice();
        device->sysexChunkIntervalMs = 0;  // every pass may send; pacing itself is timed below
        const QByteArray m = sysex(49);
        device->slotSendSysExBA(m);
        drainByHand();
        QCOMPARE(fake->sentMessages(), (QList<QByteArray>{m.left(48), QByteArray(10, '\0') + char(0xF7)}));
        QVERIFY(!device->lastPieceMarkerSet());
        fake->clearSent();

        // A multiple of 48 leaves in full pieces; a short message after it leaves in message mode.
        device->slotSendSysExBA(sysex(96, 2));
        drainByHand();
        QCOMPARE(fake->sentMessages().size(), 2);
        QVERIFY(!device->lastPieceMarkerSet());
        device->slotSendMIDI(0xF8);
        drainByHand();
        QCOMPARE(fake->sentMessages().last(), hex("F8"));
        fake->clearSent();

        // 5,000 bytes: 104 pieces of 48 and one of 8.
        device->slotSendSysExBA(sysex(5000, 3));
        while (!device->queuedOutput().empty())
            device->slotEmptyMIDIBuffer();
        const QList<QByteArray> pieces = fake->sentMessages();
        QCOMPARE(pieces.size(), 105);
        QCOMPARE(pieces.last().size(), 8);
        QCOMPARE(fake->sentBytes(), sysex(5000, 3));
        fake->clearSent();

        // A stream queued while the last piece of the one before waits (its rest is marked to go whole)
        // is paced as well: the rest goes alone, the new stream in pieces of 48.
        device->slotSendSysExBA(sysex(60, 4));
        device->slotEmptyMIDIBuffer();
        QVERIFY(device->lastPieceMarkerSet());
        device->slotSendSysExBA(sysex(1000, 5));
        drainByHand();
        const QList<QByteArray> after = fake->sentMessages();
        QCOMPARE(after.size(), 2 + 21);
        QCOMPARE(after.at(1), sysex(60, 4).mid(48));
        for (const QByteArray& piece : after)
            QVERIFY2(piece.size() <= 48, qPrintable(QString("a piece of %1 bytes").arg(piece.size())));
        QCOMPARE(fake->sentBytes(), sysex(60, 4) + sysex(1000, 5));
    }

    // At the send calls, no two pieces less than one interval apart, also when the GUI thread is held up
    // now and then (a late tick must not be caught up with a burst), and the stream arrives whole.
    void pacingNeverBurstsAfterALateTick()
    {
        fake->addDevicePorts("Tavrel2");
        ports->slotPollDevices();
        RecordingMidiBackend recorder(fake);
        MidiDeviceManager paced(nullptr, 22, "Tavrel", ports, &recorder);
        paced.slotStopPolling("test");
        QVERIFY(paced.slotUpdatePortOut(0));
        const QByteArray stream = sysex(48 * 400 + 20, 4);
        paced.slotSendSysExBA(stream);
        paced.slotEmptyMIDIBuffer();
        paced.slotEmptyMIDIBuffer();  // at once again: the next piece is not due yet
        QCOMPARE(recorder.sends().size(), 1);

        // Every 23 ms the event loop is busy for 4 ms: the drain timer's ticks come late.
        QTimer busy;
        connect(&busy, &QTimer::timeout, [] {
            QElapsedTimer hold;
            hold.start();
            while (hold.nsecsElapsed() < 4000000) {
            }
        });
        busy.start(23);
        QTRY_VERIFY_WITH_TIMEOUT(paced.outputQueueEmpty(), 10000);
        busy.stop();

        const PaceFigures f = paceFigures(recorder.sends());
        QCOMPARE(f.pieces, 401);
        qInfo("401 pieces, smallest gap %.3f ms, %.3f times the floor", f.smallestGapNs / 1e6, f.ratioToFloor);
        QVERIFY2(f.smallestGapNs >= 1000000, qPrintable(QString("gap of %1 us").arg(f.smallestGapNs / 1000)));
        QCOMPARE(fake->sentBytes(), stream);
    }

    void overflowDiscardsTheWholeQueue()
    {
        openDevice();
        device->slotSendSysExBA(sysex(150001));
        device->slotEmptyMIDIBuffer();
        QVERIFY(device->queuedOutput().empty());
        QVERIFY(fake->sentMessages().isEmpty());
        QCOMPARE(log->count("ERROR: SYSEX TX BUFFER OVERFLOW, DISCARDING"), 1);
        QVERIFY(device->outPortOpen);
    }

    void sendErrorClosesBothPortsAndRefreshes_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("logText");
        QTest::newRow("short message") << hex("90 3C 40") << "MIDI SEND PACKET ERR: MIDI system error \n Size: 3";
        QTest::newRow("small SysEx") << hex("F0 01 F7") << "MIDI SEND SMALL SYSEX ERR: MIDI system error \n Size: 3";
        QTest::newRow("piece") << sysex(100) << "MIDI SEND LARGE SYSEX ERR: MIDI system error \n Size: 100";
    }
    void sendErrorClosesBothPortsAndRefreshes()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, logText);
        openDevice();
        QSignalSpy connected(device, &MidiDeviceManager::signalConnected);
        QSignalSpy refreshed(ports, &Vesk_Ports::signalClearPortMaps);
        MidiDeviceManagerTestAccess::setQueue(device, message);
        fake->setSendFailure(true);
        device->slotEmptyMIDIBuffer();
        QCOMPARE(log->count(logText), 1);
        QVERIFY(device->queuedOutput().empty());
        // The link is closed by a queued call, not from inside the failed drain; nothing leaves meanwhile.
        QVERIFY(device->outPortOpen);
        device->slotSendSysExBA(hex("F0 02 F7"));
        device->slotEmptyMIDIBuffer();
        QCOMPARE(fake->sentMessages().size(), 0);
        QCOMPARE(log->count(logText), 1);
        QCoreApplication::processEvents();
        QVERIFY(!device->inPortOpen && !device->outPortOpen);
        QCOMPARE(log->count("slotCloseMidiOut called"), 1);  // closed once, never nested
        QVERIFY(!device->drainTimer.isActive());
        QCOMPARE(connected.count(), 1);
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(fake->openOutputCount("Tavrel2"), 0);
        // The next poll announces the ports again and they reopen.
        fake->setSendFailure(false);
        QSignalSpy events(ports, &Vesk_Ports::signalPortUpdated);
        ports->slotPollDevices();
        QCOMPARE(events.count(), 2);
        QVERIFY(device->slotUpdatePortOut(0));
    }

    void portVanishingMidStream()
    {
        openDevice();
        device->slotSendSysExBA(sysex(2000));
        device->sysexChunkIntervalMs = 0;
        device->slotEmptyMIDIBuffer();
        fake->removeDevicePorts("Tavrel2");
        device->slotEmptyMIDIBuffer();
        QCoreApplication::processEvents();
        QVERIFY(!device->outPortOpen);
        QVERIFY(device->queuedOutput().empty());
        // Sending on afterwards is refused quietly, and the poll reports the port gone.
        device->slotSendSysExBA(sysex(10));
        QVERIFY(device->queuedOutput().empty());
        ports->slotPollDevices();
        QVERIFY(ports->inPortMap.isEmpty());
    }

    void busyMidiSystemDelaysWithoutLoss()
    {
        openDevice();
        device->sysexChunkIntervalMs = 0;
        const QByteArray stream = sysex(300);
        device->slotSendSysExBA(stream);
        device->slotSendMIDI(0x90, 1, 2);
        fake->setBusySends(3);
        for (int i = 0; i < 20 && !device->queuedOutput().empty(); ++i)
            device->slotEmptyMIDIBuffer();
        QVERIFY(device->queuedOutput().empty());
        QCOMPARE(fake->sentBytes(), stream + hex("90 01 02"));
        QVERIFY(device->outPortOpen);

        // Busy in message mode keeps the messages in order too.
        fake->clearSent();
        device->slotSendMIDI(0x90, 3, 4);
        device->slotSendMIDI(0x80, 3, 0);
        fake->setBusySends(1);
        device->slotEmptyMIDIBuffer();
        device->slotEmptyMIDIBuffer();
        QCOMPARE(fake->sentMessages(), (QList<QByteArray>{hex("90 03 04"), hex("80 03 00")}));
    }

    // Closing sends what is queued, paced and whole, while the port is still open: the device never gets a
    // stream's start without its end (the settings record queued just before a quit), and nothing stays
    // queued for whatever device opens this port next.
    void closingSendsTheQueueWhole_data()
    {
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<int>("busy");  // sends the MIDI system refuses as busy first
        QTest::newRow("short messages") << QList<QByteArray>{hex("90 01 02"), hex("80 01 00")} << 0;
        QTest::newRow("a request, then a record a little over one piece")
            << QList<QByteArray>{sysex(9), sysex(59)} << 0;
        QTest::newRow("a stream of several pieces, then a short message")
            << QList<QByteArray>{sysex(200, 2), hex("B0 07 64")} << 0;
        QTest::newRow("a stream ending on a piece boundary") << QList<QByteArray>{sysex(96, 3)} << 0;
        QTest::newRow("the MIDI system busy now and then")
            << QList<QByteArray>{sysex(300, 4), hex("90 01 02")} << 3;
    }
    void closingSendsTheQueueWhole()
    {
        QFETCH(QList<QByteArray>, messages);
        QFETCH(int, busy);
        openDevice();
        QByteArray expected;
        for (const QByteArray& m : messages) {
            if (uchar(m.at(0)) == 0xF0)
                device->slotSendSysExBA(m);
            else
                device->slotSendMIDI(uchar(m.at(0)), uchar(m.at(1)), uchar(m.at(2)));
            expected += m;
        }
        fake->setBusySends(busy);
        device->slotCloseMidiOut(false);
        QVERIFY(!device->outPortOpen);
        QVERIFY(device->outputQueueEmpty());
        QByteArray sent;
        for (const QByteArray& piece : fake->sentMessages())
            sent += unpadded(piece);
        QCOMPARE(sent, expected);
        QVERIFY2(!log->contains("dropping queued bytes"), qPrintable(log->lines().join('\n')));

        // The port opened again gets nothing of what was queued before.
        const int sentBefore = int(fake->sentMessages().size());
        QVERIFY(device->slotUpdatePortOut(0));
        device->slotEmptyMIDIBuffer();
        QCOMPARE(int(fake->sentMessages().size()), sentBefore);
    }

    // A MIDI system that takes nothing cannot hold the close: it waits the close's bound, then drops the
    // queue and says so.
    void closingGivesUpOnAPortThatTakesNothing()
    {
        openDevice();
        device->slotSendSysExBA(sysex(200));
        fake->setBusySends(1 << 30);
        QElapsedTimer t;
        t.start();
        device->slotCloseMidiOut(false);
        const qint64 took = t.elapsed();
        fake->setBusySends(0);
        QVERIFY2(took >= timing().closeFlushMs, qPrintable(QString::number(took)));
        QVERIFY2(took < timing().closeFlushMs + 10000, qPrintable(QString::number(took)));
        QVERIFY(!device->outPortOpen);
        QVERIFY(device->outputQueueEmpty());
        QVERIFY(fake->sentMessages().isEmpty());
        QVERIFY(log->contains("output closed, dropping queued bytes: 200"));
    }

    // Whatever the mix and the piece boundaries, the bytes leave complete and in order.
    void byteStreamIsCompleteAndInOrder()
    {
        openDevice();
        QRandomGenerator rng(20240611);
        QByteArray expected;
        device->drainTimer.start();
        for (int round = 0; round < 60; ++round) {
            const int kind = rng.bounded(4);
            if (kind == 0) {
                const QByteArray m = sysex(2 + rng.bounded(400), round);
                device->slotSendSysExBA(m);
                expected += m;
            } else if (kind == 1) {
                const uchar d = uchar(rng.bounded(128));
                const uchar channel = uchar(rng.bounded(16));
                device->slotSendMIDI(0x90, d, 0x40, channel);
                // A full queue may be drained at once, so the expected bytes are built here.
                expected += QByteArray(1, char(0x90 + channel)) + char(d) + char(0x40);
            } else if (kind == 2) {
                device->slotSendMIDI(0xF8);
                expected += hex("F8");
            } else {
                QTest::qWait(rng.bounded(3));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(device->outputQueueEmpty(), 10000);
        QByteArray sentStream;
        for (const QByteArray& m : fake->sentMessages())
            sentStream += unpadded(m);
        QCOMPARE(sentStream.size(), expected.size());
        QCOMPARE(sentStream, expected);
    }
};

QTEST_MAIN(TestMidiManagerSend)
#include "test_midimanager_send.moc"
