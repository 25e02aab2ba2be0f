// The MIDI seam's JACK output on its own, against the test peer: a send without an open port is no send,
// and an output whose port closes is destroyed only after the server's cycles have moved on (RtMidi's
// JACK output frees its ring before it closes its client, while a process cycle that began before the
// close may still read that ring). The close loop runs TAVREL_CLOSE_LOOPS times (200 unless set): under
// AddressSanitizer and load it is the check that no output is destroyed under a running cycle.
#include "device/MidiBackend.h"
#include "device/PortNames.h"
#include "device/RtMidiBackend.h"
#include "JackTestSupport.h"

#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kNote = QByteArray::fromHex("903C40");

MidiSendResult send(MidiOutClient* out, const QByteArray& bytes, QString* error)
{
    return out->sendMessage(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()), error);
}

} // namespace

class TestSeam : public QObject {
    Q_OBJECT
    jacktest::PeerProcess peer;
    std::unique_ptr<RtMidiBackend> backend;

    int peerIndex(MidiOutClient* out)
    {
        const QStringList names = out->portNames();
        for (int i = 0; i < names.size(); ++i)
            if (cleanPortNameLinux(names.at(i)) == QLatin1String("Tavrel2"))
                return i;
        return -1;
    }
    // The output ports of this process's clients named `client`, as JACK lists them now.
    int ownPorts(const QString& client)
    {
        int n = 0;
        for (const QString& name : backend->jackPortNames(true))
            n += name.startsWith(client) ? 1 : 0;
        return n;
    }
    // Connections from this process's clients named `client` to the peer's input, as JACK shows them now.
    int peerConnections(const QString& client)
    {
        int n = 0;
        for (const QString& name : backend->jackPortNames(true)) {
            if (!name.startsWith(client))
                continue;
            QProcess lsp;
            lsp.start("jack_lsp", {"-c", name});
            lsp.waitForFinished(5000);
            n += int(lsp.readAllStandardOutput().count("Tavrel2"));
        }
        return n;
    }
    // Turns the port poll until no closed output waits, or the limit.
    bool retiredOutputsDestroyed(int timeoutMs)
    {
        return jacktest::waitFor([&] {
            backend->pollSystem();
            return backend->retiredJackClients() == 0;
        }, timeoutMs);
    }

private slots:
    void initTestCase()
    {
        const QString problem = jacktest::midiSystemProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(jacktest::midiSystem(), QString("JACK"));
        backend = std::make_unique<RtMidiBackend>();
        QCOMPARE(backend->apiName(), QString("JACK"));
        QVERIFY(peer.start());
        std::unique_ptr<MidiOutClient> probe = backend->createOutput(ownClientName("Seam Probe"));
        QVERIFY(jacktest::waitFor([&] { return peerIndex(probe.get()) >= 0; }, 10000));
    }
    void cleanupTestCase()
    {
        peer.stop();
        backend.reset();
    }

    // "Sent" means the MIDI system took every byte: never without a client or an open port.
    void sendNeedsAnOpenPort_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no port yet") << "new" << int(MidiSendResult::Failed) << "no output port is open";
        QTest::newRow("port closed") << "closed" << int(MidiSendResult::Failed) << "no output port is open";
        QTest::newRow("open port") << "open" << int(MidiSendResult::Sent) << "";
    }
    void sendNeedsAnOpenPort()
    {
        QFETCH(QString, state);
        QFETCH(int, expected);
        QFETCH(QString, reason);
        std::unique_ptr<MidiOutClient> out = backend->createOutput(ownClientName("Seam Send"));
        QString error;
        if (state != QLatin1String("new")) {
            QVERIFY(out->openPort(peerIndex(out.get()), "Seam Send Out", &error));
            if (state == QLatin1String("closed"))
                QVERIFY(out->closePort(&error));
        }
        error.clear();
        QCOMPARE(int(send(out.get(), kNote, &error)), expected);
        QCOMPARE(error, reason);
        out.reset();
        QVERIFY(retiredOutputsDestroyed(5000));
    }

    // A closed output waits for the server's cycles, then goes; its port is not unregistered on its own (that
    // races libjack's notification thread) but goes with the client.
    void aClosedOutputIsDestroyedAfterTheCycles()
    {
        const QString client = ownClientName("Seam Retire");
        std::unique_ptr<MidiOutClient> out = backend->createOutput(client);
        QString error;
        QVERIFY(out->openPort(peerIndex(out.get()), "Seam Retire Out", &error));
        QCOMPARE(send(out.get(), kNote, &error), MidiSendResult::Sent);
        QVERIFY(jacktest::waitFor([&] { return ownPorts(client) == 1; }, 5000));
        out.reset();
        // At once: the client and its port are kept, its connection is cut.
        QCOMPARE(backend->retiredJackClients(), std::size_t(1));
        backend->pollSystem();
        QCOMPARE(backend->retiredJackClients(), std::size_t(1));
        QCOMPARE(ownPorts(client), 1);
        QVERIFY(jacktest::waitFor([&] { return peerConnections(client) == 0; }, 2000));
        QVERIFY(retiredOutputsDestroyed(5000));
        QVERIFY(jacktest::waitFor([&] { return ownPorts(client) == 0; }, 5000));
    }

    // An input too: its port closes at once, its client goes later, and nothing reaches the callback of
    // the wrapper that is gone meanwhile.
    void aClosedInputIsDestroyedLater()
    {
        std::unique_ptr<MidiInClient> in = backend->createInput(ownClientName("Seam In"), 100);
        int index = -1;
        const QStringList names = in->portNames();
        for (int i = 0; i < names.size(); ++i)
            if (cleanPortNameLinux(names.at(i)) == QLatin1String("Tavrel2"))
                index = i;
        QVERIFY(index >= 0);
        QString error;
        QVERIFY2(in->openPort(index, "Seam In Port", &error), qPrintable(error));
        std::atomic<int> calls{0};
        in->setCallback([&](double, const unsigned char*, std::size_t) { ++calls; });
        in->ignoreTypes(false, false, false);
        in.reset();
        QCOMPARE(backend->retiredJackClients(), std::size_t(1));
        QCOMPARE(peer.command("send 903c40"), QByteArray("ok"));
        QVERIFY(retiredOutputsDestroyed(5000));
        QCOMPARE(calls.load(), 0);
    }

    // Outputs opened, used and closed over and over, the port poll turning between them as in the program.
    void outputCloseLoop()
    {
        const int loops = qEnvironmentVariableIsSet("TAVREL_CLOSE_LOOPS") ? qEnvironmentVariableIntValue("TAVREL_CLOSE_LOOPS")
                                                                          : 200;
        const QString client = ownClientName("Seam Loop");
        for (int i = 0; i < loops; ++i) {
            std::unique_ptr<MidiOutClient> out = backend->createOutput(client);
            QString error;
            const int index = peerIndex(out.get());
            QVERIFY2(index >= 0, "the peer's port is gone");
            QVERIFY2(out->openPort(index, "Seam Loop Out", &error), qPrintable(error));
            for (int k = 0; k < 3; ++k)
                QCOMPARE(send(out.get(), kNote, &error), MidiSendResult::Sent);
            // Every other output is closed by its owner first, the rest only by being destroyed.
            if (i % 2 == 0)
                QVERIFY(out->closePort(&error));
            out.reset();
            // Closed clients wait a second to be destroyed: a few at a time, not the server's whole table.
            QVERIFY(jacktest::waitFor([&] {
                backend->pollSystem();
                return backend->retiredJackClients() < 8;
            }, 10000));
        }
        QVERIFY(retiredOutputsDestroyed(10000));
        QVERIFY(jacktest::waitFor([&] { return ownPorts(client) == 0; }, 5000));
        qInfo("%d outputs opened, used, closed and destroyed", loops);
    }
};

QTEST_GUILESS_MAIN(TestSeam)
#include "test_seam.moc"
