// The MIDI seam on a real ALSA sequencer with Debian's RtMidi, against the test peer (run in the test
// machine by scripts/test_alsa.sh). RtMidi's ALSA output has traps of its own: it warns about every piece
// of a SysEx stream that does not end in F7 while the bytes still arrive; it hands the sequencer a long
// message whole, which a receiver cannot take; and an event the sequencer could not deliver stays at the
// head of the client's output buffer. The seam must report what was taken as sent and what was not as
// failed, and an output must work again after a failure.
#include "device/MidiBackend.h"
#include "device/PortNames.h"
#include "device/RtMidiBackend.h"
#include "JackTestSupport.h"

#include <QtTest>

#include <memory>

namespace {

using jacktest::hex;
using Peer = jacktest::PeerProcess;

// F0, `n - 2` data bytes that run through every 7-bit value, F7.
QByteArray sysex(int n, int seed = 0)
{
    QByteArray m(n, '\0');
    m[0] = char(0xF0);
    for (int i = 1; i < n - 1; ++i)
        m[i] = char((i * 7 + seed) & 0x7F);
    m[n - 1] = char(0xF7);
    return m;
}

} // namespace

class TestAlsaSeam : public QObject {
    Q_OBJECT
    Peer peer;
    std::unique_ptr<RtMidiBackend> backend;
    std::unique_ptr<MidiOutClient> out;

    // A new output client of the program, open on the peer's port.
    bool openOutputOnPeer()
    {
        out = backend->createOutput(ownClientName(QStringLiteral("Seam Test")));
        int index = -1;
        QElapsedTimer t;
        t.start();
        while (index < 0 && t.elapsed() < 10000) {
            const QStringList names = out->portNames();
            for (int i = 0; i < names.size() && index < 0; ++i)
                if (cleanPortNameLinux(names.at(i)) == QLatin1String("Tavrel2"))
                    index = i;
            if (index < 0)
                QTest::qWait(50);
        }
        QString error;
        const bool open = index >= 0 && out->openPort(index, QStringLiteral("Seam Test Out"), &error);
        if (!open)
            qWarning() << "could not open the peer's port:" << index << error;
        return open;
    }
    MidiSendResult send(const QByteArray& message, QString* error = nullptr)
    {
        return out->sendMessage(reinterpret_cast<const unsigned char*>(message.constData()),
                                std::size_t(message.size()), error);
    }
    // Waits until the peer's bytes end with `tail`; returns everything it received.
    QByteArray peerBytesEndingWith(const QByteArray& tail, int timeoutMs = 10000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        do {
            QTest::qWait(20);
            got = peer.received();
        } while (!got.endsWith(tail) && t.elapsed() < timeoutMs);
        return got;
    }

private slots:
    void initTestCase()
    {
        const QString problem = jacktest::midiSystemProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(jacktest::midiSystem(), QString("ALSA"));
        backend = std::make_unique<RtMidiBackend>();
        QCOMPARE(backend->apiName(), QString("ALSA"));
        QVERIFY(peer.start());
    }
    void init()
    {
        QVERIFY(openOutputOnPeer());
        QCOMPARE(peer.command("clear"), QByteArray("ok"));
    }
    void cleanup() { out.reset(); }
    void cleanupTestCase()
    {
        peer.stop();
        backend.reset();
    }

    // A stream in 48-byte pieces, as the output queue sends it. After a longer message on the same
    // client, RtMidi warns "incomplete message!" for every piece that does not end in F7 and keeps its
    // bytes until the event is complete: every call counts as sent, and every byte arrives, in order.
    void piecesOfAStreamArriveWhateverRtMidiWarns_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("streamSize");
        QTest::newRow("new client") << QByteArray() << 1000;
        QTest::newRow("after a 100-byte message") << sysex(100, 3) << 1000;
        QTest::newRow("after a 100-byte message, short last piece") << sysex(100, 5) << 965;
        QTest::newRow("after a note") << hex("90 3C 40") << 48 * 9;
    }
    void piecesOfAStreamArriveWhateverRtMidiWarns()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, streamSize);
        const QByteArray stream = sysex(streamSize, 11);
        const QByteArray after = hex("80 3C 00");
        QList<QByteArray> calls;
        if (!before.isEmpty())
            calls << before;
        for (int at = 0; at < stream.size(); at += 48)
            calls << stream.mid(at, 48);
        calls << after;
        for (int i = 0; i < calls.size(); ++i) {
            QString error;
            QCOMPARE(send(calls.at(i), &error), MidiSendResult::Sent);
            QTest::qWait(1);
        }
        const QByteArray expected = before + stream + after;
        const QByteArray got = peerBytesEndingWith(after);
        QCOMPARE(got.size(), expected.size());
        QVERIFY2(got == expected, "the bytes at the peer differ from the bytes sent");
    }

    // A message too long for the sequencer: with 6,000 bytes the receiver cannot take the event and it
    // is dropped without a word to the sender, and RtMidi's encoder then loses the SysEx messages after
    // it too; with 20,000 bytes the ALSA library refuses it and RtMidi only warns. Either way the send is
    // a failure that says why, and a stream sent after it arrives whole. A message of the longest length
    // the seam takes arrives as sent.
    void aMessageTooLongForTheSequencerFailsAndTheOutputGoesOn_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("taken");
        QTest::newRow("4,096 bytes") << 4096 << true;
        QTest::newRow("6,000 bytes") << 6000 << false;
        QTest::newRow("20,000 bytes") << 20000 << false;
    }
    void aMessageTooLongForTheSequencerFailsAndTheOutputGoesOn()
    {
        QFETCH(int, size);
        QFETCH(bool, taken);
        const QByteArray message = sysex(size, 1);
        QString error;
        const MidiSendResult result = send(message, &error);
        if (taken) {
            QCOMPARE(result, MidiSendResult::Sent);
        } else {
            QCOMPARE(result, MidiSendResult::Failed);
            QVERIFY2(!error.isEmpty(), "a failed send says why");
        }
        const QByteArray stream = sysex(1000, 9);
        for (int at = 0; at < stream.size(); at += 48) {
            QCOMPARE(send(stream.mid(at, 48)), MidiSendResult::Sent);
            QTest::qWait(1);
        }
        const QByteArray expected = (taken ? message : QByteArray()) + stream;
        const QByteArray got = peerBytesEndingWith(stream);
        QVERIFY2(got == expected, qPrintable(QString("%1 bytes at the peer, %2 expected").arg(got.size()).arg(expected.size())));
    }
};

QTEST_GUILESS_MAIN(TestAlsaSeam)
#include "test_alsa_seam.moc"
