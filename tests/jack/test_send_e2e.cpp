// The main window's setlist and settings sends end to end over JACK: a started main window on RtMidi's
// JACK back end, the test peer named as the device. A full 64-slot setlist and the settings must reach
// the peer complete and byte-exact; the records read back there must be the saved presets named in the
// slots; the pieces leave at least 1 ms apart. Prints how long the setlist stream took against the pacing
// floor (48-byte pieces, one a ms): a figure, not a check (bench_midi_jack measures it), as a loaded
// machine makes it as long as it likes.
#include "JackTestSupport.h"
#include "MainWindowFixture.h"
#include "SendStreamDecoder.h"

#include "common/Timing.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "presets/GlobalPresetInterface.h"
#include "presets/PresetInterface.h"
#include "setlist/Setlist.h"
#include "support/RecordingMidiBackend.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QToolButton>
#include <cmath>

using namespace sendcheck;

namespace {


using Peer = jacktest::PeerProcess;

// What the peer receives for one queued message: paced pieces of 48 bytes, the rest of at most one
// piece whole; a last piece shorter than six bytes carries ten 00 bytes before its F7.
QByteArray onTheWire(const QByteArray& message)
{
    if (message.size() <= 48)
        return message;
    const int last = int(message.size() - 48 * ((message.size() + 47) / 48 - 1));
    if (last < 6)
        return message.left(message.size() - 1) + QByteArray(10, '\0') + char(0xF7);
    return message;
}

// What the peer receives for a queue of whole messages queued at once: at most 48 bytes as they are;
// else pieces of 48 bytes and the rest of at most one piece whole, ten 00 bytes before the F7 of a last
// piece shorter than six bytes.
QByteArray onTheWireStream(const QByteArray& queue)
{
    if (queue.size() <= 48)
        return queue;
    QByteArray out;
    int at = 0;
    while (queue.size() - at > 48) {
        out += queue.mid(at, 48);
        at += 48;
    }
    const QByteArray last = queue.mid(at);
    if (last.size() < 6 && uint8_t(last.back()) == 0xF7)
        return out + last.left(last.size() - 1) + QByteArray(10, '\0') + char(0xF7);
    return out + last;
}

// The packet that switches tether mode on, as the calibration dialogs send it.
const char* const kTetherOn = "F0 00 3C 11 00 14 00 00 00 00 00 01 00 09 00 07 6A 36 00 20 04 01 00 00 6C 4D 00 30 F7";

} // namespace

class TestSendE2E : public QObject {
    Q_OBJECT
    Peer peer;
    MidiBackend* system = nullptr;
    std::unique_ptr<RecordingMidiBackend> recorder;  // the program's send calls, for their pace
    std::unique_ptr<StartedWindow> window;
    QList<QByteArray> queuedMessages;

    bool waitForPeerBytes(qint64 count, int timeoutMs = 15000) { return peer.waitForBytes(count, timeoutMs); }
    QVariantMap savedPreset(const QString& name) const
    {
        QVariantMap found;
        PresetInterface* p = window->presets;
        for (int c = 0; c < p->slotGetNumPresetsInJson(); ++c) {
            const QVariantMap m = p->jsonMasterMap.value(p->slotGetPresetStringFromInt(c)).toMap();
            if (m.value("preset_name").toString() == name)
                found = m;
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        const QString problem = jacktest::midiSystemProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        timing().versionPollMs = 1000000;
        // The send's wait always runs to its end; the 299 pieces of a full setlist must have left by then
        // (0.3 s at the pace; up to 1.4 s seen on a loaded machine). The test machine of the ALSA stage
        // runs about ten times slower.
        timing().sendEventLoopMs = jacktest::paceChecked() ? 5000 : 15000;
        QVERIFY(peer.start({"--device", "firmware"}));
        jacktest::chooseMidiSystem();
        system = midiBackend();
        recorder = std::make_unique<RecordingMidiBackend>(system);
        setMidiBackend(recorder.get());
        window = startMainWindow();
        QVERIFY(window);
        QCOMPARE(window->ports->backend->apiName(), jacktest::midiSystem());
        // The test opens the device's ports itself, as the connection handling would.
        disconnect(window->ports, SIGNAL(signalPortUpdated(QString,uchar,uchar,int)), window.get(),
                   SLOT(slotMIDIPortChange(QString,uchar,uchar,int)));
        MidiDeviceManager* device = window->device;
        QTRY_VERIFY_WITH_TIMEOUT(window->ports->inPortMap.contains("Tavrel2") && window->ports->outPortMap.contains("Tavrel2"), 10000);
        QVERIFY(device->slotUpdatePortIn(window->ports->inPortMap.value("Tavrel2")));
        QVERIFY(device->slotUpdatePortOut(window->ports->outPortMap.value("Tavrel2")));
        device->pollTimer->stop();
        device->isConnected = true;
        window->connected = true;
        window->ui->update->setEnabled(true);
        connect(&window->formatter.deviceManager, &DeviceManager::sigSysex, this,
                [this](uchar* bytes, int n) { queuedMessages << QByteArray(reinterpret_cast<const char*>(bytes), n); });
    }
    void cleanupTestCase()
    {
        window.reset();
        peer.stop();
        setMidiBackend(system);
    }

    void fullSetlistAndSettingsArriveByteExact()
    {
        PresetInterface* presets = window->presets;
        const int library = presets->slotGetNumPresetsInJson();
        QVERIFY(library > 0);
        QStringList names;
        for (int i = 0; i < 64; ++i) {
            names << presets->jsonMasterMap.value(presets->slotGetPresetStringFromInt((i * 5) % library)).toMap().value("preset_name").toString();
            QComboBox* menu = window->setlist->setlistMenus.at(i);
            menu->setCurrentIndex(menu->findText(names.last()));
        }
        QVERIFY(peer.command("clear") == "ok");
        queuedMessages.clear();
        recorder->clear();

        // The queue's own view of the stream: from the first piece to the empty queue.
        MidiDeviceManager* device = window->device;
        QElapsedTimer clock;
        qint64 queueStart = -1, queueEnd = -1;
        QTimer watch;
        watch.setInterval(1);
        connect(&watch, &QTimer::timeout, this, [&] {
            const bool busy = !device->queuedOutput().empty() || device->lastPieceMarkerSet();
            if (busy && queueStart < 0)
                queueStart = clock.nsecsElapsed();
            if (!busy && queueStart >= 0 && queueEnd < 0)
                queueEnd = clock.nsecsElapsed();
        });
        clock.start();
        watch.start();
        window->ui->update->click();
        watch.stop();
        QVERIFY(window->lastSetlistSendDelivered);
        QCOMPARE(queuedMessages.size(), 1);
        QCOMPARE(queuedMessages.at(0).size(), 14307);

        const QByteArray expected = onTheWire(queuedMessages.at(0));
        QVERIFY2(waitForPeerBytes(expected.size()), qPrintable(QString("%1 of %2 bytes").arg(peer.stats().at(0)).arg(expected.size())));
        const QList<qint64> stats = peer.stats();
        const QByteArray got = peer.received();
        QCOMPARE(got.size(), expected.size());
        QVERIFY2(got == expected, "the bytes at the peer differ from the bytes queued");
        const QList<QByteArray> events = peer.command("events").split(' ');
        QVERIFY2(events.size() == 4 && events.at(2) == "0", qPrintable(QString(events.join(' '))));

        const QList<QByteArray> lists = listMessages(got);
        QCOMPARE(lists.size(), 1);
        const ListMessage list = decodeListMessage(lists.at(0));
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QCOMPARE(list.command, QByteArray::fromHex("000001000040"));
        QCOMPARE(list.records.size(), 64);
        for (int i = 0; i < 64; ++i) {
            const QStringList bad = presetRecordMismatches(list.records.at(i), savedPreset(names.at(i)), i);
            QVERIFY2(bad.isEmpty(), qPrintable(QString("record %1 (%2): %3").arg(i).arg(names.at(i)).arg(bad.join("; "))));
        }

        // The pace, at the program's send calls: each piece at least 1 ms after the one before, however
        // late a loaded machine runs the drain.
        const int pieces = int((expected.size() + 47) / 48);
        const PaceFigures pace = paceFigures(recorder->sends());
        QCOMPARE(pace.pieces, pieces);
        QVERIFY2(pace.smallestGapNs >= 1000000, qPrintable(QString("two pieces %1 us apart").arg(pace.smallestGapNs / 1000)));

        // Duration against the pacing floor: 299 pieces, the first and the last 298 intervals apart. Printed
        // only: the target (at most 1.05 times the floor) is bench_midi_jack's figure, and a loaded machine
        // makes the stream as long as it likes.
        const double floorMs = pieces - 1;
        const double queueMs = (queueEnd - queueStart) / 1e6;
        std::printf("setlist stream over %s: %lld bytes in %lld messages at the peer\n",
                    qPrintable(jacktest::midiSystem()), stats.at(0), stats.at(1));
        if (stats.at(1) > 1 && jacktest::paceChecked()) {
            const double arrivalMs = (stats.at(3) - stats.at(2)) / 1e6;
            std::printf("  first to last byte at the peer: %.1f ms, pacing floor %.0f ms, ratio %.3f (target <= 1.05)\n",
                        arrivalMs, floorMs, arrivalMs / floorMs);
        } else {
            std::printf("  no arrival span (whole messages at the peer, or pace not checked here)\n");
        }
        std::printf("  first piece to empty queue in the program: %.1f ms, ratio %.3f; smallest gap between pieces "
                    "%.3f ms\n", queueMs, queueMs / floorMs, pace.smallestGapNs / 1e6);
        std::fflush(stdout);

        // The settings, right after.
        QVERIFY(peer.command("clear") == "ok");
        queuedMessages.clear();
        window->slotSendSettings();
        QCOMPARE(queuedMessages.size(), 1);
        QCOMPARE(queuedMessages.at(0).size(), 59);
        QVERIFY(waitForPeerBytes(59));
        const QByteArray settingsGot = peer.received();
        QCOMPARE(settingsGot, onTheWire(queuedMessages.at(0)));
        const ListMessage settings = decodeListMessage(settingsGot);
        QVERIFY2(settings.error.isEmpty(), qPrintable(settings.error));
        QCOMPARE(settings.command, QByteArray::fromHex("000200000000"));
        QCOMPARE(settings.records.size(), 1);
        const QStringList bad = settingsRecordMismatches(settings.records.at(0), window->globals->settingsMap());
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join("; ")));
    }

    // Paced pieces that hold the end of one message and the start of the next still reach a JACK
    // receiver as one message per event, and the bytes stay as they were queued.
    void eachEventHoldsOneMessage_data()
    {
        QTest::addColumn<QString>("mix");
        QTest::newRow("two tether packets and a box change (NRPN)") << "tether tether nrpn";
        QTest::newRow("two SysEx records in one piece") << "record record";
        QTest::newRow("a SysEx, a program change, a note and a SysEx") << "record program note record";
        QTest::newRow("a box change cut by a piece's end") << "tether nrpn nrpn nrpn tether";
    }
    void eachEventHoldsOneMessage()
    {
        QFETCH(QString, mix);
        MidiDeviceManager* device = window->device;
        QVERIFY(device->outPortOpen && device->isConnected);
        // Whatever an earlier send left (the settings after a setlist) has arrived before the count starts.
        const int quietMs = jacktest::paceChecked() ? 300 : 3000;
        qint64 before = -1;
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 30000) {
            QVERIFY(jacktest::waitFor([device] { return device->outputQueueEmpty(); }, 5000));
            const qint64 now = peer.stats().at(0);
            if (now == before)
                break;
            before = now;
            QTest::qWait(quietMs);
        }
        QCOMPARE(peer.command("clear"), QByteArray("ok"));
        QByteArray queued;
        static int parameter = 10;  // across rows too: a parameter sent before would send two controllers only
        for (const QString& part : mix.split(' ')) {
            if (part == "tether") {
                queued += jacktest::hex(kTetherOn);
                device->slotSendSysExBA(jacktest::hex(kTetherOn));
            } else if (part == "record") {
                QByteArray record(59, '\x21');
                record[0] = char(0xF0);
                record[58] = char(0xF7);
                queued += record;
                device->slotSendSysExBA(record);
            } else if (part == "nrpn") {
                // A new parameter each time, so each sends all four controllers.
                ++parameter;
                queued += jacktest::hex("B0 63 00 B0 62") + char(parameter) + jacktest::hex("B0 06 01 B0 26 7F");
                device->slotSendMIDI_NRPN(parameter, 0xFF, 0);
            } else if (part == "program") {
                queued += jacktest::hex("C0 05");
                device->slotSendMIDI(0xC0, 5, 255, 0);
            } else if (part == "note") {
                queued += jacktest::hex("90 3C 40");
                device->slotSendMIDI(0x90, 0x3C, 0x40, 0);
            }
        }
        const QByteArray expected = onTheWireStream(queued);
        QVERIFY2(waitForPeerBytes(expected.size(), 5000),
                 qPrintable(QString("%1 of %2 bytes").arg(peer.stats().at(0)).arg(expected.size())));
        QCOMPARE(peer.received().toHex(' '), expected.toHex(' '));
        const QList<QByteArray> events = peer.command("events").split(' ');
        QCOMPARE(events.size(), 4);
        QVERIFY2(events.at(2) == "0", qPrintable(QString("%1 of %2 events were not one message; the first: %3")
                                                     .arg(QString(events.at(2)), QString(events.at(1)),
                                                          QString(events.at(3)))));
    }
};

QTEST_MAIN(TestSendE2E)
#include "test_send_e2e.moc"
