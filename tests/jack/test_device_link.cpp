// The device link end to end on RtMidi's JACK back end: a test peer named as the device stands where the
// device would be. Started by run_with_jack.sh, which provides the server and the peer program.
#include "device/MidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/PortNames.h"
#include "common/Platform.h"
#include "device/Vesk_Ports.h"
#include "JackTestSupport.h"
#include "support/LogCapture.h"
#include "support/RecordingMidiBackend.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <jack/jack.h>

namespace {

using jacktest::hex;
using Peer = jacktest::PeerProcess;


QByteArray sysexStream(int n)
{
    QByteArray m(n, '\0');
    m[0] = char(0xF0);
    for (int i = 1; i < n - 1; ++i)
        m[i] = char((i * 31 + i / 128) & 0x7F);
    m[n - 1] = char(0xF7);
    return m;
}

} // namespace

class TestDeviceLink : public QObject {
    Q_OBJECT
private:
    Peer* peer = nullptr;
    Vesk_Ports* ports = nullptr;
    MidiDeviceManager* device = nullptr;
    RecordingMidiBackend* recorder = nullptr;  // the manager's sends, call by call
    QStringList seenEvents;

    // Port events go through the device's port-event handling that the main window calls.
    void onPortEvent(const QString& name, uchar direction, uchar event, int index)
    {
        seenEvents << QString("%1/%2/%3").arg(name).arg(direction).arg(event);
        jacktest::handleDevicePortEvent(device, name, direction, event, index);
    }

    bool waitForPeerBytes(qint64 count, int timeoutMs = 10000) { return peer->waitForBytes(count, timeoutMs); }

    // The JACK clients of this program on the server (on ALSA: none).
    QSet<QString> editorClients()
    {
        return jacktest::midiSystem() == QLatin1String("JACK") ? jacktest::editorJackClients() : QSet<QString>();
    }

    void connectDevice()
    {
        QSignalSpy connected(device, &MidiDeviceManager::signalConnected);
        QTRY_VERIFY_WITH_TIMEOUT(device->inPortOpen && device->outPortOpen, 10000);
        // The version poll asks for the identity; the peer answers with the carried firmware.
        device->slotPollVersion();
        QTRY_VERIFY_WITH_TIMEOUT(device->isConnected, 10000);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(device->deviceName, QString("Tavrel2"));
        QVERIFY(peer->command("clear") == "ok");
    }

private slots:
    void initTestCase()
    {
        const QString problem = jacktest::midiSystemProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        peer = new Peer;
        QVERIFY(peer->start({"--device", "firmware"}));
        ports = new Vesk_Ports(nullptr);
        QCOMPARE(ports->backend->apiName(), jacktest::midiSystem());
        recorder = new RecordingMidiBackend(ports->backend);
        device = new MidiDeviceManager(nullptr, 22, "Tavrel", ports, recorder);
        connect(ports, &Vesk_Ports::signalPortUpdated, this, &TestDeviceLink::onPortEvent);
        ports->portPollTimer->start(100);
    }
    void cleanupTestCase()
    {
        ports->portPollTimer->stop();
        delete device;
        delete recorder;
        delete ports;
        delete peer;
    }

    void watcherSeesTheDeviceUnderItsOwnName()
    {
        QTRY_VERIFY_WITH_TIMEOUT(ports->inPortMap.contains("Tavrel2") && ports->outPortMap.contains("Tavrel2"), 10000);
        connectDevice();
        QCOMPARE(device->inPortName, QString("Tavrel2"));
        QCOMPARE(device->outPortName, QString("Tavrel2"));
        // The program's own JACK ports exist, but never in the maps.
        const QStringList raw = ports->listingOut->portNames() + ports->listingIn->portNames();
        bool ownSeen = false;
        for (const QString& r : raw)
            ownSeen = ownSeen || r.startsWith(ownClientPrefix());
        QVERIFY2(ownSeen, qPrintable(raw.join(", ")));
        for (const QString& key : ports->inPortMap.keys() + ports->outPortMap.keys())
            QVERIFY2(!key.startsWith(ownClientPrefix()), qPrintable(key));
    }

    // JACK: the watcher lists MIDI ports only, and a port that comes, is renamed and goes is announced each
    // time by the next polls.
    void aJackPortComingRenamedAndGoingIsAnnounced()
    {
        if (jacktest::midiSystem() != QLatin1String("JACK"))
            QSKIP("JACK's own port calls");
        jack_client_t* client = jack_client_open("Rename Probe", JackNoStartServer, nullptr);
        QVERIFY(client);
        auto closeClient = qScopeGuard([&] { jack_client_close(client); });
        jack_port_t* midi = jack_port_register(client, "first", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        QVERIFY(jack_port_register(client, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        QVERIFY(midi);
        QVERIFY(jack_activate(client) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(seenEvents.contains("Rename Probe:first/0/0"), 10000);
        const int index = ports->inPortMap.value("Rename Probe:first", -1);
        QCOMPARE(ports->listingIn->portNames().value(index), QString("Rename Probe:first"));
        for (const QString& name : ports->listingIn->portNames() + ports->listingOut->portNames())
            QVERIFY2(!name.contains("audio"), qPrintable(name));

        seenEvents.clear();
        QVERIFY(jack_port_rename(client, midi, "second") == 0);
        QTRY_VERIFY_WITH_TIMEOUT(seenEvents.contains("Rename Probe:second/0/0"), 10000);
        QVERIFY2(seenEvents.contains("Rename Probe:first/0/1"), qPrintable(seenEvents.join(", ")));
        QCOMPARE(ports->inPortMap.value("Rename Probe:second", -1), index);

        seenEvents.clear();
        QVERIFY(jack_port_unregister(client, midi) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(seenEvents.contains("Rename Probe:second/0/1"), 10000);
        QVERIFY(!ports->inPortMap.contains("Rename Probe:second"));
        // The device's ports were never touched meanwhile.
        QVERIFY2(!seenEvents.join(",").contains("Tavrel2"), qPrintable(seenEvents.join(", ")));
    }

    void sysexStreamAndNrpnArriveByteForByte()
    {
        // 14,307 bytes: 298 pieces of 48, then 3 bytes that end in F7 and get ten 00 before it.
        const QByteArray stream = sysexStream(14307);
        QByteArray expected = stream.left(stream.size() - 1) + QByteArray(10, '\0') + char(0xF7);
        recorder->clear();
        device->slotSendSysExBA(stream);
        if (!waitForPeerBytes(expected.size())) {
            const QByteArray got = peer->received();
            int same = 0;
            while (same < got.size() && same < expected.size() && got.at(same) == expected.at(same))
                ++same;
            QFAIL(qPrintable(QString("the stream did not arrive: %1 of %2 bytes, the first %3 as sent, queue %4")
                                 .arg(got.size()).arg(expected.size()).arg(same).arg(device->queuedOutput().size())));
        }
        QTRY_VERIFY(device->queuedOutput().empty());
        // One piece a call, never more: 299 calls of at most 48 bytes (the sequencer drops a long event),
        // and perhaps a version request of the poll in between.
        const QList<RecordingMidiBackend::Send> sends = recorder->sends();
        QVERIFY2(sends.size() >= 299 && sends.size() <= 305, qPrintable(QString::number(sends.size())));
        for (const RecordingMidiBackend::Send& s : sends) {
            QVERIFY2(s.size <= 48, qPrintable(QString("a call of %1 bytes").arg(s.size)));
            QCOMPARE(s.result, MidiSendResult::Sent);
        }
        device->slotSendMIDI_NRPN(86, 1000, 0);
        device->slotSendMIDI_NRPN(86, 1001, 0);
        device->slotSendMIDI_NRPN(2, 300, 5);
        expected += hex("B0 63 00 B0 62 56 B0 06 07 B0 26 68  B0 06 07 B0 26 69  B5 63 00 B5 62 02 B5 06 02 B5 26 2C");
        const bool arrived = waitForPeerBytes(expected.size());
        // A short pause before the diagnostics, and for any stray bytes the size check below would see.
        QTest::qWait(50);
        if (!arrived) {
            qWarning() << "expected" << expected.size() << "stats" << peer->stats();
            qWarning() << "tail" << peer->received().right(64).toHex(' ');
        }
        QVERIFY(arrived);
        const QByteArray got = peer->received();
        QCOMPARE(got.size(), expected.size());
        QVERIFY2(got == expected, "the bytes at the peer differ from the bytes sent");
    }

    void messagesFromThePeerReachTheSignals()
    {
        QSignalSpy nrpn(device, &MidiDeviceManager::signalRxMidi_NRPN);
        QSignalSpy sysex(device, &MidiDeviceManager::signalRxSysExBA);
        QSignalSpy clock(device, &MidiDeviceManager::signalRxMidi_Clock);
        for (const char* m : {"B1 63 00", "B1 62 56", "B1 06 01", "B1 26 10", "F8"})
            QCOMPARE(peer->command(QByteArray("send ") + m), QByteArray("ok"));
        QCOMPARE(peer->command("send F0 00 3C 11 00 16 00 00 00 00 00 01 11 22 F7"), QByteArray("ok"));
        QTRY_COMPARE(sysex.count(), 1);
        QCOMPARE(sysex.at(0).at(0).toByteArray(), hex("F0 00 3C 11 00 16 00 00 00 00 00 01 11 22 F7"));
        // A long reply (the CV calibration is 270 bytes): on ALSA the peer sends it as the device does, in
        // paced pieces of 256 bytes, and it reaches the program joined.
        const QByteArray longReply = sysexStream(600);
        QCOMPARE(peer->command("send " + longReply.toHex()), QByteArray("ok"));
        QTRY_COMPARE(sysex.count(), 2);
        QCOMPARE(sysex.at(1).at(0).toByteArray(), longReply);
        QCOMPARE(nrpn.count(), 1);
        QCOMPARE(nrpn.at(0).at(1).toInt(), 86);
        QCOMPARE(nrpn.at(0).at(2).toInt(), 144);
        QCOMPARE(clock.count(), 1);
    }

    void aFloodFromThePeerIsSurvived()
    {
        QSignalSpy cc(device, &MidiDeviceManager::signalRxMidi_controlChange);
        QCOMPARE(peer->command("flood 20000 B0 07 01"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(cc.count() > 1000, 10000);
        // Until the flood has been read to its end: nothing pending and no new message for half a second.
        // (The ALSA sequencer drops what a full input pool cannot take, so not all of it arrives, and a
        // message sent while the pool is still full would be dropped too.)
        qsizetype lastCount = -1;
        QElapsedTimer still;
        QVERIFY(QTest::qWaitFor([&] {
            if (cc.count() != lastCount) {
                lastCount = cc.count();
                still.start();
            }
            return device->pendingInput.load() == 0 && still.elapsed() >= 500;
        }, 30000));
        // Still working afterwards.
        QSignalSpy noteOn(device, &MidiDeviceManager::signalRxMidi_noteOn);
        QCOMPARE(peer->command("send 90 3C 40"), QByteArray("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(noteOn.count(), 1, 10000);
    }

    void peerVanishingMidStreamAndComingBack()
    {
        // The peer goes while the stream is leaving: once the first pieces are out, with most still queued.
        recorder->clear();
        device->slotSendSysExBA(sysexStream(60000));
        QVERIFY(jacktest::waitFor([&] { return recorder->sends().size() >= 10; }, 5000));
        peer->kill();
        // The port watcher reports the device gone; its ports close; nothing crashes meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!device->inPortOpen && !device->outPortOpen, 10000);
        QVERIFY(seenEvents.contains("Tavrel2/0/1") && seenEvents.contains("Tavrel2/1/1"));
        QVERIFY(!device->isConnected);
        // Sending meanwhile is refused quietly.
        device->slotSendSysExBA(sysexStream(100));
        device->slotSendMIDI(0x90, 1, 2);

        // The device comes back: found again, reconnected, and the link works.
        QVERIFY(peer->start({"--device", "firmware"}));
        // What was still queued for the vanished peer went with its port.
        QVERIFY(device->queuedOutput().empty());
        QVERIFY(!device->lastPieceMarkerSet());
        connectDevice();
        const QByteArray stream = sysexStream(1000);
        device->slotSendSysExBA(stream);
        QVERIFY(waitForPeerBytes(stream.size()));
        QCOMPARE(peer->received(), stream);
    }

    // A device that goes and comes back meets the same JACK client and ports, connected again: its first
    // identity request is answered (no deaf-input reopen is needed). The event loop's longest pause from
    // each vanish (the peer's end) to a second after its ports closed is printed, not checked: a loaded
    // machine stretches it as it likes (bench_vanish_pause measures it).
    void aReturningDeviceIsAnsweredAtOnce()
    {
        QTRY_VERIFY_WITH_TIMEOUT(device->inPortOpen && device->outPortOpen, 10000);
        const QSet<QString> clientsBefore = editorClients();
        QCOMPARE(clientsBefore.size(), jacktest::midiSystem() == QLatin1String("JACK") ? 1 : 0);
        auto log = std::make_unique<LogCapture>();
        QList<qint64> pauses;
        for (int round = 0; round < 5; ++round) {
            peer->kill();  // waits for the peer to end: the pause counts from there
            jacktest::Heartbeat heartbeat;
            heartbeat.start();
            QTRY_VERIFY_WITH_TIMEOUT(!device->inPortOpen && !device->outPortOpen, 10000);
            QTest::qWait(1000);
            pauses << heartbeat.stop();
            QVERIFY(peer->start({"--device", "firmware"}));
            QTRY_VERIFY_WITH_TIMEOUT(device->isConnected, 10000);
            QVERIFY2(!log->contains("nothing received on the input"), qPrintable(log->lines().join("\n")));
            QCOMPARE(editorClients(), clientsBefore);
        }
        log.reset();
        std::sort(pauses.begin(), pauses.end());
        qInfo().noquote() << QString("the event loop's longest pause around a device's vanish: median %1 ms, most %2 ms")
                                 .arg(pauses.at(pauses.size() / 2)).arg(pauses.last());
    }

    // A MIDI loop: a peer that sends back every SysEx message it gets. The peer sends the feedback probe
    // itself first; while the message box is up the port poll finds the ports again and reopens them,
    // and the program's own probe comes back through the loop: the ports close again each time, and
    // the box is not shown a second time.
    void feedbackLoopClosesThePortsWithOneMessageBox()
    {
        peer->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!device->inPortOpen && !device->outPortOpen, 10000);
        QVERIFY(peer->start({"--device", "firmware", "--echo", "1"}));
        connectDevice();

        const QByteArray probe = hex("F0 7E 7F 7F 24 F7");
        int detections = 0;
        bool portsOpenAtDetection = false;  // or the device still counted as connected
        connect(device, &MidiDeviceManager::signalFeedbackLoopDetected, this, [&](MidiDeviceManager* m) {
            ++detections;
            portsOpenAtDetection = portsOpenAtDetection || m->inPortOpen || m->outPortOpen || m->isConnected;
        });
        QSignalSpy passedOn(device, &MidiDeviceManager::signalRxSysExBA);
        int boxes = 0;
        int depth = 0;
        int maxDepth = 0;
        QStringList texts;
        setDialogOverride([&](const DialogRequest& request) {
            ++boxes;
            maxDepth = std::max(maxDepth, ++depth);
            texts << request.text;
            // The event loop turns under the box: the ports are found and opened again, and the
            // program's own probe comes back through the loop.
            if (QTest::qWaitFor([&] { return device->inPortOpen && device->outPortOpen; }, 5000)) {
                device->slotSendSysExBA(probe);
                (void)QTest::qWaitFor([&] { return detections >= 2; }, 5000);
            }
            --depth;
            return 0;
        });
        QCOMPARE(peer->command("send F0 7E 7F 7F 24 F7"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(boxes >= 1 && depth == 0, 15000);
        setDialogOverride({});

        QCOMPARE(detections, 2);
        QVERIFY(!portsOpenAtDetection);
        QCOMPARE(boxes, 1);
        QCOMPARE(maxDepth, 1);
        QCOMPARE(texts, QStringList{"MIDI FEEDBACK LOOP DETECTED\nPorts Closed"});
        // Each probe then goes on to the packet decoder like any other SysEx message.
        int probesPassedOn = 0;
        for (const QList<QVariant>& args : passedOn)
            probesPassedOn += args.at(0).toByteArray() == probe ? 1 : 0;
        QCOMPARE(probesPassedOn, 2);
    }
};

QTEST_MAIN(TestDeviceLink)
#include "test_device_link.moc"
