// The MIDI seam on JACK against the test peer. A send without an open port is no send. The editor has one
// JACK client on the server, and a connection's port is registered once and kept: closing a connection cuts
// its connections, opening it again connects the same port (JACK then never meets a client closed while a
// namesake is being made, nor a port unregistered under libjack's notification thread). Its input hands
// over each JACK event as a message, and a SysEx left open by another program does not hold up the rest.
// The input reads its events on the GUI thread: a SysEx held at a reconnection is forgotten, one that
// grows past its limit is skipped to its end, and one that another program's message cuts (two sources on
// one input, the test's own scripted client beside the peer) is dropped with its rest. A ring filled while
// the GUI thread does not drain it drops and counts what does not fit and reads on whole after the drain;
// a close hands over what arrived before it. A close lets a slow server take what was sent, and what a
// closed output leaves is never sent to its next connection (on a server of slow cycles only: JACK_PERIOD).
// The close loop runs TAVREL_CLOSE_LOOPS times (200 unless set), also meant for sanitizer builds under load.
// A client that comes up holding a gone client's wake-up file is made again before it carries anything.
#include "common/Timing.h"
#include "device/JackMidiPorts.h"
#include "device/MidiBackend.h"
#include "device/PortNames.h"
#include "device/RtMidiBackend.h"
#include "JackTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QMutex>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const QByteArray kNote = QByteArray::fromHex("903C40");

MidiSendResult send(MidiOutClient* out, const QByteArray& bytes, QString* error)
{
    return out->sendMessage(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()), error);
}

int indexOfPeer(const QStringList& names)
{
    for (int i = 0; i < names.size(); ++i)
        if (cleanPortNameLinux(names.at(i)) == QLatin1String("Tavrel2"))
            return i;
    return -1;
}

// What an input's callback received, message by message.
struct Received {
    QMutex lock;
    QList<QByteArray> messages;
    void add(const unsigned char* bytes, std::size_t size)
    {
        QMutexLocker hold(&lock);
        messages << QByteArray(reinterpret_cast<const char*>(bytes), int(size));
    }
    QList<QByteArray> take()
    {
        QMutexLocker hold(&lock);
        return messages;
    }
};

// A wake-up file as libjack leaves it mapped when a client goes while the process's own is being made:
// mapped here, its file deleted, named as a client of the server the seam opens. Undone by release(), by
// the first remake's log line when asked to, or on a thread of its own a while after releaseAfter().
struct LeftoverWakeFile {
    void* map = nullptr;
    bool releaseAtRemake = false;
    QtMessageHandler previous = nullptr;
    std::thread releaser;
    static LeftoverWakeFile* current;

    bool make()
    {
        const QByteArray name = QStringLiteral("/jack_sem.%1_%2_Seam Gone").arg(::getuid()).arg(jackServerName()).toUtf8();
        const int fd = ::shm_open(name.constData(), O_CREAT | O_RDWR, 0600);
        if (fd < 0)
            return false;
        const bool sized = ::ftruncate(fd, 64) == 0;
        void* mapped = sized ? ::mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        ::close(fd);
        ::shm_unlink(name.constData());
        if (mapped == MAP_FAILED)
            return false;
        map = mapped;
        current = this;
        previous = qInstallMessageHandler(&LeftoverWakeFile::handle);
        return true;
    }
    void release()
    {
        if (map)
            ::munmap(map, 64);
        map = nullptr;
    }
    // As libjack unmaps the file of a client that went a moment ago.
    void releaseAfter(int ms)
    {
        releaser = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            release();
        });
    }
    ~LeftoverWakeFile()
    {
        if (releaser.joinable())
            releaser.join();
        release();
        if (current == this) {
            qInstallMessageHandler(previous);
            current = nullptr;
        }
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (current && current->releaseAtRemake && text.contains(QLatin1String("closed and made again")))
            current->release();
        if (current && current->previous)
            current->previous(type, context, text);
    }
};
LeftoverWakeFile* LeftoverWakeFile::current = nullptr;

// Other programs' MIDI on one of the editor's inputs, beside the device: a JACK client of the test's own with
// two outputs, both connected to that input, that plays a script of events in order. Each event of a cycle
// gets a frame of its own, so JACK hands the input the sources' events in the script's order; a cycle takes
// as many as the ports' buffers do. The script is set before it plays and only read on the process thread.
class ScriptedSources {
public:
    struct Event {
        int port;
        QByteArray bytes;
    };
    ~ScriptedSources() { close(); }
    bool open()
    {
        client = jack_client_open("Seam Sources", JackNoStartServer, nullptr);
        if (!client)
            return false;
        for (int i = 0; i < 2; ++i)
            outputs[i] = jack_port_register(client, i ? "other" : "one", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        return outputs[0] && outputs[1] && jack_set_process_callback(client, &ScriptedSources::process, this) == 0
            && jack_activate(client) == 0;
    }
    void close()
    {
        if (client) {
            jack_deactivate(client);
            jack_client_close(client);
        }
        client = nullptr;
    }
    bool connectTo(const QString& input)
    {
        for (jack_port_t* out : outputs)
            if (jack_connect(client, jack_port_name(out), input.toUtf8().constData()) != 0)
                return false;
        return true;
    }
    // "1:903c40" is a note on the second output.
    void play(const QStringList& events)
    {
        std::vector<Event> parsed;
        for (const QString& e : events)
            parsed.push_back({e.startsWith(QLatin1String("1:")) ? 1 : 0,
                              QByteArray::fromHex(e.mid(e.indexOf(':') + 1).toLatin1())});
        play(std::move(parsed));
    }
    void play(std::vector<Event> events)
    {
        script = std::move(events);
        next.store(0);
        playing.store(true);
    }
    // Sleeps, without turning the event loop, until every event has left.
    bool waitPlayed(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (playing.load() && t.elapsed() < timeoutMs)
            QThread::msleep(2);
        return !playing.load();
    }

private:
    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<ScriptedSources*>(arg);
        void* buffers[2];
        for (int i = 0; i < 2; ++i) {
            buffers[i] = jack_port_get_buffer(self->outputs[i], frames);
            jack_midi_clear_buffer(buffers[i]);
        }
        if (!self->playing.load())
            return 0;
        std::size_t i = self->next.load();
        for (jack_nframes_t frame = 0; i < self->script.size() && frame < frames; ++i, ++frame) {
            const Event& e = self->script[i];
            if (jack_midi_event_write(buffers[e.port], frame, reinterpret_cast<const jack_midi_data_t*>(e.bytes.constData()),
                                      std::size_t(e.bytes.size())) != 0)
                break;  // this port's buffer is full: the rest go in the next cycle, in order
        }
        self->next.store(i);
        if (i == self->script.size())
            self->playing.store(false);
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* outputs[2] = {nullptr, nullptr};
    std::vector<Event> script;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> playing{false};
};

} // namespace

class TestSeam : public QObject {
    Q_OBJECT
    jacktest::PeerProcess peer;
    std::unique_ptr<RtMidiBackend> backend;

    QStringList lsp(const QStringList& args = {}) { return jacktest::jackLsp(args); }
    QSet<QString> ownClients() { return jacktest::editorJackClients(); }
    // The peers that `ownPort` is connected to now.
    QStringList connectionsOf(const QString& ownPort)
    {
        QStringList out;
        bool inside = false;
        for (const QString& line : lsp({"-c"})) {
            if (!line.startsWith(' ')) {
                inside = line == ownPort;
                continue;
            }
            if (inside)
                out << line.trimmed();
        }
        return out;
    }

    // The tests of a slow server need cycles longer than 100 ms (JACK_PERIOD=8192: 171 ms); a quick test server
    // skips them. CTest runs them on such a server of their own.
    void skipUnlessSlowCycles()
    {
        jack_client_t* client = backend->jackMidiPorts()->client();
        const double periodMs = 1000.0 * jack_get_buffer_size(client) / jack_get_sample_rate(client);
        if (periodMs < 150.0)
            QSKIP(qPrintable(QString("a JACK cycle takes %1 ms here; run with JACK_PERIOD=8192").arg(periodMs)));
    }
    // The full JACK name of the editor's port for `role`.
    QString ownPort(const QString& role)
    {
        return QString::fromUtf8(jack_get_client_name(backend->jackMidiPorts()->client())) + ':' + role;
    }
    // Returns once the editor's client has run `n` more cycles, without turning the event loop: what its
    // inputs received stays in their rings, not drained.
    bool sleepCycles(int n)
    {
        const uint64_t until = backend->jackMidiPorts()->cycles() + uint64_t(n);
        QElapsedTimer t;
        t.start();
        while (backend->jackMidiPorts()->cycles() < until && t.elapsed() < 5000)
            QThread::msleep(2);
        return backend->jackMidiPorts()->cycles() >= until;
    }
    // An input of the editor's on `role`, opened on the peer, whose messages go into `received`, with the
    // scripted sources connected to it too.
    std::unique_ptr<MidiInClient> openFedInput(const QString& role, Received& received, ScriptedSources& sources)
    {
        std::unique_ptr<MidiInClient> in = backend->createInput(ownClientName(role), 100);
        QString error;
        if (!in->openPort(indexOfPeer(in->portNames()), role + " Port", &error)) {
            qWarning() << "open:" << error;
            return nullptr;
        }
        in->setCallback([&received](double, const unsigned char* bytes, std::size_t size) { received.add(bytes, size); });
        if (!sources.open() || !sources.connectTo(ownPort(role))) {
            qWarning() << "the scripted sources could not be connected to" << ownPort(role);
            return nullptr;
        }
        waitCycles(3);
        return in;
    }
    static QStringList hex(const QList<QByteArray>& messages)
    {
        QStringList out;
        for (const QByteArray& m : messages)
            out << QString::fromLatin1(m.toHex());
        return out;
    }

    // Returns once the editor's client has run `n` more cycles.
    void waitCycles(int n)
    {
        const uint64_t until = backend->jackMidiPorts()->cycles() + uint64_t(n);
        QVERIFY(jacktest::waitFor([&] { return backend->jackMidiPorts()->cycles() >= until; }, 5000));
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
        QVERIFY(jacktest::waitFor([&] { return indexOfPeer(probe->portNames()) >= 0; }, 10000));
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
        QTest::newRow("taken over by a later handle") << "replaced" << int(MidiSendResult::Failed) << "no output port is open";
        QTest::newRow("open port") << "open" << int(MidiSendResult::Sent) << "";
    }
    void sendNeedsAnOpenPort()
    {
        QFETCH(QString, state);
        QFETCH(int, expected);
        QFETCH(QString, reason);
        std::unique_ptr<MidiOutClient> out = backend->createOutput(ownClientName("Seam Send"));
        std::unique_ptr<MidiOutClient> later;
        QString error;
        if (state != QLatin1String("new")) {
            QVERIFY2(out->openPort(indexOfPeer(out->portNames()), "Seam Send Out", &error), qPrintable(error));
            if (state == QLatin1String("closed"))
                QVERIFY(out->closePort(&error));
            if (state == QLatin1String("replaced")) {
                later = backend->createOutput(ownClientName("Seam Send"));
                QVERIFY2(later->openPort(indexOfPeer(later->portNames()), "Seam Send Out", &error), qPrintable(error));
                QVERIFY(!out->isPortOpen());
            }
        }
        error.clear();
        QCOMPARE(int(send(out.get(), kNote, &error)), expected);
        QCOMPARE(error, reason);
    }

    // Closing cuts the connection and keeps the port; opening again connects the same port. Through all of
    // it the program has one client on the server, and the port's bytes arrive after every reopen.
    void aConnectionReopensOnTheSamePort()
    {
        const QSet<QString> clientsBefore = ownClients();
        QCOMPARE(clientsBefore.size(), 1);
        QCOMPARE(peer.command("clear"), QByteArray("ok"));
        const QString port = *clientsBefore.begin() + ":Seam Reopen";
        for (int round = 0; round < 3; ++round) {
            std::unique_ptr<MidiOutClient> out = backend->createOutput(ownClientName("Seam Reopen"));
            QString error;
            QVERIFY2(out->openPort(indexOfPeer(out->portNames()), "Seam Reopen Out", &error), qPrintable(error));
            QVERIFY2(lsp().contains(port), qPrintable(lsp().join(", ")));
            QVERIFY(jacktest::waitFor([&] { return connectionsOf(port).size() == 1; }, 2000));
            QVERIFY(connectionsOf(port).first().startsWith("Tavrel2"));
            QCOMPARE(send(out.get(), kNote, &error), MidiSendResult::Sent);
            QVERIFY2(peer.waitForBytes(3 * (round + 1), 5000), "the note did not arrive");
            if (round % 2 == 0)
                QVERIFY(out->closePort(&error));
            out.reset();  // the rest close by going
            QVERIFY(jacktest::waitFor([&] { return connectionsOf(port).isEmpty(); }, 2000));
            QVERIFY2(lsp().contains(port), "the port was unregistered");
        }
        QCOMPARE(ownClients(), clientsBefore);
        QCOMPARE(peer.received(), kNote + kNote + kNote);
    }

    // A closed input calls nothing, and the same port opened again hears the peer again.
    void aClosedInputIsSilentAndReopens()
    {
        Received received;
        auto open = [&](std::unique_ptr<MidiInClient>& in) {
            in = backend->createInput(ownClientName("Seam In"), 100);
            QString error;
            QVERIFY2(in->openPort(indexOfPeer(in->portNames()), "Seam In Port", &error), qPrintable(error));
            in->setCallback([&](double, const unsigned char* bytes, std::size_t size) { received.add(bytes, size); });
            in->ignoreTypes(false, false, false);
        };
        std::unique_ptr<MidiInClient> in;
        open(in);
        QCOMPARE(peer.command("send 903c40"), QByteArray("ok"));
        QVERIFY(jacktest::waitFor([&] { return received.take().size() == 1; }, 5000));
        in->cancelCallback();
        QString error;
        QVERIFY(in->closePort(&error));
        in.reset();
        QCOMPARE(peer.command("send 803c00"), QByteArray("ok"));
        QTest::qWait(300);
        QCOMPARE(received.take().size(), 1);
        open(in);
        QCOMPARE(peer.command("send 903d40"), QByteArray("ok"));
        QVERIFY(jacktest::waitFor([&] { return received.take().size() == 2; }, 5000));
        QCOMPARE(received.take().last(), QByteArray::fromHex("903d40"));
    }

    // Each JACK event is one message. A SysEx that another program leaves open is dropped at the next status
    // byte, and what follows arrives at once; a SysEx sent in parts arrives whole; a real-time byte inside it
    // passes on its own.
    void inputHandsOverEachMessage_data()
    {
        QTest::addColumn<QStringList>("sends");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("an unterminated SysEx, then a note")
            << QStringList{"f00102", "903c40"} << QStringList{"903c40"};
        QTest::newRow("an unterminated SysEx, then a whole one")
            << QStringList{"f00102", "f07e00060201f7"} << QStringList{"f07e00060201f7"};
        QTest::newRow("an unterminated SysEx, then one in parts")
            << QStringList{"f00102", "f07e01", "0203", "04f7"} << QStringList{"f07e01020304f7"};
        QTest::newRow("a SysEx in three parts") << QStringList{"f00102", "0304", "05f7"} << QStringList{"f0010203 0405f7"};
        QTest::newRow("a clock inside a SysEx") << QStringList{"f00102", "f8", "03f7"} << QStringList{"f8", "f0010203f7"};
    }
    void inputHandsOverEachMessage()
    {
        QFETCH(QStringList, sends);
        QFETCH(QStringList, expected);
        Received received;
        std::unique_ptr<MidiInClient> in = backend->createInput(ownClientName("Seam Events"), 100);
        QString error;
        QVERIFY2(in->openPort(indexOfPeer(in->portNames()), "Seam Events Port", &error), qPrintable(error));
        in->setCallback([&](double, const unsigned char* bytes, std::size_t size) { received.add(bytes, size); });
        for (const QString& s : sends)
            QCOMPARE(peer.command("send " + s.toLatin1()), QByteArray("ok"));
        QStringList want;
        for (const QString& e : expected)
            want << QString(e).remove(' ');
        QStringList got;
        QVERIFY(jacktest::waitFor([&] {
            got = hex(received.take());
            return got.size() >= want.size();
        }, 5000));
        QCOMPARE(got, want);
        in->cancelCallback();
    }

    // A SysEx that the last connection left open is forgotten when the input connects again: its bytes and
    // the next connection's never join into one message (the rest that arrives then continues no SysEx and
    // is dropped). Every event of the first connection is in the input's ring before the close, which hands
    // it over.
    void aReconnectionForgetsAHeldSysEx()
    {
        Received received;
        std::unique_ptr<MidiInClient> in = backend->createInput(ownClientName("Seam Held"), 100);
        QString error;
        QVERIFY2(in->openPort(indexOfPeer(in->portNames()), "Seam Held Port", &error), qPrintable(error));
        in->setCallback([&](double, const unsigned char* bytes, std::size_t size) { received.add(bytes, size); });
        QCOMPARE(peer.command("send f00102"), QByteArray("ok"));
        waitCycles(3);
        in->cancelCallback();
        QVERIFY(in->closePort(&error));
        QVERIFY(received.take().isEmpty());  // held, not handed over
        QVERIFY2(in->openPort(indexOfPeer(in->portNames()), "Seam Held Port", &error), qPrintable(error));
        in->setCallback([&](double, const unsigned char* bytes, std::size_t size) { received.add(bytes, size); });
        QCOMPARE(peer.command("send 0304f7"), QByteArray("ok"));
        QCOMPARE(peer.command("send 903c40"), QByteArray("ok"));
        QVERIFY(jacktest::waitFor([&] { return !received.take().isEmpty(); }, 5000));
        waitCycles(3);
        QCOMPARE(hex(received.take()), (QStringList{"903c40"}));
        in->cancelCallback();
    }

    // 73,000 bytes of SysEx in 48-byte events between a control change and a note: the SysEx is dropped at
    // its limit with one log line, and none of its later events reaches the callback as a message of its own.
    void anOverlongSysExGivesNoStrayMessage()
    {
        Received received;
        std::unique_ptr<MidiInClient> in = backend->createInput(ownClientName("Seam Long"), 100);
        QString error;
        QVERIFY2(in->openPort(indexOfPeer(in->portNames()), "Seam Long Port", &error), qPrintable(error));
        in->setCallback([&](double, const unsigned char* bytes, std::size_t size) { received.add(bytes, size); });
        LogCapture log;
        QCOMPARE(peer.command("send b00740"), QByteArray("ok"));
        QCOMPARE(peer.command("send f0" + QByteArray(47, 0x11).toHex()), QByteArray("ok"));
        QCOMPARE(peer.command("flood 1520 " + QByteArray(48, 0x22).toHex()), QByteArray("ok"));
        QCOMPARE(peer.command("send 2233f7"), QByteArray("ok"));
        QCOMPARE(peer.command("send 903c40"), QByteArray("ok"));
        QVERIFY(jacktest::waitFor([&] { return !received.take().isEmpty() && received.take().last() == QByteArray::fromHex("903c40"); },
                                  10000));
        QStringList got;
        for (const QByteArray& m : received.take())
            got << (m.size() > 16 ? QString("%1 bytes").arg(m.size()) : QString::fromLatin1(m.toHex()));
        QCOMPARE(got, (QStringList{"b00740", "903c40"}));
        QCOMPARE(log.count("dropped a SysEx longer than 65536 bytes"), 1);
        in->cancelCallback();
    }

    // Two programs on one input: the device's messages land between the parts of another program's SysEx,
    // whose data bytes would read as running-status controller messages (an NRPN) after them. Only whole
    // messages reach the callback: the cut SysEx is dropped with one log line, and its rest skipped to its F7.
    // "1:" marks the second source's events.
    void aSysExCutByAnotherSourceGivesOnlyWholeMessages_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("cuts");
        QTest::newRow("controller messages between the parts")
            << QStringList{"f07d", "1:b06300", "62060600", "1:b06301", "2600627f", "0603f7", "1:903c40"}
            << QStringList{"b06300", "b06301", "903c40"} << 1;
        QTest::newRow("a clock in the rest") << QStringList{"f07d", "1:b06300", "6206", "f8", "0600f7", "1:903c40"}
                                             << QStringList{"b06300", "f8", "903c40"} << 1;
        QTest::newRow("a SysEx in parts after the cut one")
            << QStringList{"f07d01", "1:903c40", "0203f7", "1:f07e01", "1:0203", "1:04f7"}
            << QStringList{"903c40", "f07e01020304f7"} << 1;
    }
    void aSysExCutByAnotherSourceGivesOnlyWholeMessages()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);
        QFETCH(int, cuts);
        Received received;
        ScriptedSources sources;
        std::unique_ptr<MidiInClient> in = openFedInput("Seam Cut In", received, sources);
        QVERIFY(in);
        LogCapture log;
        sources.play(events);
        QVERIFY(sources.waitPlayed(5000));
        waitCycles(3);
        QCOMPARE(hex(received.take()), expected);
        QCOMPARE(log.count("dropped a SysEx cut by another message"), cuts);
        QCOMPARE(log.count("dropped"), cuts);
        in->cancelCallback();
    }

    // Another program fills the input's ring while the GUI thread does not drain it. What does not fit is
    // dropped and counted in one line; a SysEx whose middle was lost is dropped with its rest, never joined
    // across the loss; and once drained the input reads the next message whole.
    void aFullInputRingDropsAndRecovers()
    {
        // The ring takes InputRingSize - 1 bytes, each event its bytes and a header. The script leaves 51 bytes
        // free when the SysEx it begins loses its middle: room for a 48-byte part without its header, not with it.
        const int header = int(JackMidiPorts::InputHeaderBytes);
        const QByteArray control = QByteArray::fromHex("b00740");
        const QByteArray whole = "\xf0" + QByteArray(46, 0x11) + "\xf7";
        const QByteArray start = "\xf0" + QByteArray(40, 0x01);
        const QByteArray part(48, 0x22);
        const QByteArray end = QByteArray::fromHex("05f7");
        const int keptParts = 10, lostParts = 20, free = 51;
        const qint64 room = qint64(JackMidiPorts::InputRingSize) - 1 - (control.size() + header) - (start.size() + header)
                          - keptParts * (part.size() + header) - free;
        QCOMPARE(room % (whole.size() + header), qint64(0));
        const int wholes = int(room / (whole.size() + header));
        std::vector<ScriptedSources::Event> script{{0, control}};
        script.insert(script.end(), std::size_t(wholes), {0, whole});
        script.push_back({0, start});
        script.insert(script.end(), std::size_t(keptParts + lostParts), {0, part});
        script.push_back({0, end});  // fits the 51 bytes, after the loss

        Received received;
        ScriptedSources sources;
        std::unique_ptr<MidiInClient> in = openFedInput("Seam Full", received, sources);
        QVERIFY(in);
        LogCapture log;
        sources.play(std::move(script));
        QVERIFY(sources.waitPlayed(20000));
        QVERIFY(sleepCycles(3));
        QVERIFY2(received.take().isEmpty(), "the input was drained while the test held it");
        QVERIFY(jacktest::waitFor([&] { return received.take().size() >= 1 + wholes; }, 10000));
        sources.play(QStringList{"f07e01", "0203", "04f7", "903c40"});
        QVERIFY(sources.waitPlayed(5000));
        QVERIFY(jacktest::waitFor([&] { return received.take().size() >= 3 + wholes; }, 5000));
        waitCycles(3);

        const QList<QByteArray> got = received.take();
        QCOMPARE(got.size(), 3 + wholes);
        QCOMPARE(got.first(), control);
        QCOMPARE(got.count(whole), wholes);
        QCOMPARE(hex(got.mid(1 + wholes)), (QStringList{"f07e01020304f7", "903c40"}));
        QCOMPARE(log.count(QString("its buffer was full; %1 event(s) were dropped").arg(lostParts)), 1);
        QCOMPARE(log.count("dropped a SysEx whose middle was lost"), 1);
        QCOMPARE(log.count("dropped"), 2);
        in->cancelCallback();
    }

    // A message that reached the input's ring is handed over when the input closes right after, before any
    // drain: the close reads what arrived before it.
    void aCloseHandsOverWhatArrivedBefore()
    {
        Received received;
        ScriptedSources sources;
        std::unique_ptr<MidiInClient> in = openFedInput("Seam Last", received, sources);
        QVERIFY(in);
        sources.play(QStringList{"903c40"});
        QVERIFY(sources.waitPlayed(5000));
        QVERIFY(sleepCycles(3));
        QVERIFY(received.take().isEmpty());
        QString error;
        QVERIFY(in->closePort(&error));
        QCOMPARE(hex(received.take()), QStringList{"903c40"});
    }

    // A close waits for a slow server's next cycle while the peer is connected: the last note arrives, every
    // time, also when the next cycle is more than 100 ms away.
    void aCloseWaitsForASlowServer()
    {
        skipUnlessSlowCycles();
        QCOMPARE(peer.command("clear"), QByteArray("ok"));
        for (int round = 0; round < 3; ++round) {
            std::unique_ptr<MidiOutClient> out = backend->createOutput(ownClientName("Seam Slow"));
            QString error;
            QVERIFY2(out->openPort(indexOfPeer(out->portNames()), "Seam Slow Out", &error), qPrintable(error));
            waitCycles(1);  // just after a cycle: the next is a whole period away
            QCOMPARE(send(out.get(), kNote, &error), MidiSendResult::Sent);
            QVERIFY(out->closePort(&error));
            QVERIFY2(peer.waitForBytes(3 * (round + 1), 3000), qPrintable(QString("round %1: the last note was dropped").arg(round)));
        }
    }

    // What a closed output leaves in its ring goes nowhere: not to the connection made next on the port, even
    // when the server runs no cycle between the close and the new connection. (Another program cut the
    // connection here, so the close has nobody to drain to.)
    void aClosedOutputsBytesGoNowhere()
    {
        skipUnlessSlowCycles();
        QCOMPARE(peer.command("clear"), QByteArray("ok"));
        std::unique_ptr<MidiOutClient> out = backend->createOutput(ownClientName("Seam Discard"));
        QString error;
        const int index = indexOfPeer(out->portNames());
        QVERIFY2(out->openPort(index, "Seam Discard Out", &error), qPrintable(error));
        const QString port = QString::fromUtf8(jack_get_client_name(backend->jackMidiPorts()->client())) + ":Seam Discard";
        QCOMPARE(QProcess::execute("jack_disconnect", {port, backend->jackPortNames(false).value(index)}), 0);
        QVERIFY(jacktest::waitFor([&] { return connectionsOf(port).isEmpty(); }, 5000));
        waitCycles(3);  // the cut is reported; the next cycle is a whole period away
        QCOMPARE(send(out.get(), kNote, &error), MidiSendResult::Sent);
        QVERIFY(out->closePort(&error));
        QVERIFY2(out->openPort(index, "Seam Discard Out", &error), qPrintable(error));
        const QByteArray later = QByteArray::fromHex("b00741");
        QCOMPARE(send(out.get(), later, &error), MidiSendResult::Sent);
        QVERIFY(peer.waitForBytes(3, 3000));
        waitCycles(2);
        QCOMPARE(peer.received().toHex(), later.toHex());
        out.reset();
    }

    // A close cuts the connection that it made even when JACK's report of it has not arrived yet (the
    // reports are held here): the port is not taken for unconnected, its note leaves, and nothing stays.
    void aCloseBeforeTheConnectionsReportCutsIt()
    {
        QCOMPARE(peer.command("clear"), QByteArray("ok"));
        JackMidiPorts& ports = *backend->jackMidiPorts();
        const QString port = QString::fromUtf8(jack_get_client_name(ports.client())) + ":Seam Unreported";
        std::unique_ptr<MidiOutClient> out = backend->createOutput(ownClientName("Seam Unreported"));
        QString error;
        ports.holdConnectionReports(true);
        const bool opened = out->openPort(indexOfPeer(out->portNames()), "Seam Unreported Out", &error);
        const MidiSendResult sent = opened ? send(out.get(), kNote, &error) : MidiSendResult::Failed;
        out->closePort(&error);
        ports.holdConnectionReports(false);
        QVERIFY2(opened, qPrintable(error));
        QCOMPARE(sent, MidiSendResult::Sent);
        QVERIFY2(peer.waitForBytes(3, 3000), "the note did not leave before the close");
        QVERIFY2(jacktest::waitFor([&] { return connectionsOf(port).isEmpty(); }, 2000),
                 qPrintable(connectionsOf(port).join(", ")));
        out.reset();
    }

    // Outputs opened, used and closed over and over, the port poll turning between them as in the program:
    // one port, one client, and every note arrives.
    void outputCloseLoop()
    {
        const int loops = qEnvironmentVariableIsSet("TAVREL_CLOSE_LOOPS") ? qEnvironmentVariableIntValue("TAVREL_CLOSE_LOOPS")
                                                                          : 200;
        const QSet<QString> clientsBefore = ownClients();
        QCOMPARE(peer.command("clear"), QByteArray("ok"));
        for (int i = 0; i < loops; ++i) {
            std::unique_ptr<MidiOutClient> out = backend->createOutput(ownClientName("Seam Loop"));
            QString error;
            const int index = indexOfPeer(out->portNames());
            QVERIFY2(index >= 0, "the peer's port is gone");
            QVERIFY2(out->openPort(index, "Seam Loop Out", &error), qPrintable(error));
            for (int k = 0; k < 3; ++k)
                QCOMPARE(send(out.get(), kNote, &error), MidiSendResult::Sent);
            // Every other output is closed by its owner first, the rest only by being destroyed.
            if (i % 2 == 0)
                QVERIFY(out->closePort(&error));
            out.reset();
            backend->pollSystem();
        }
        QVERIFY2(peer.waitForBytes(qint64(loops) * 9, 10000), "not every note arrived");
        QCOMPARE(ownClients(), clientsBefore);
        int loopPorts = 0;
        for (const QString& port : lsp())
            loopPorts += port.endsWith(":Seam Loop") ? 1 : 0;
        QCOMPARE(loopPorts, 1);
        qInfo("%d outputs opened, used and closed on one port", loops);
    }

    // A client made while this process maps a deleted wake-up file of its server is closed and made again
    // (at most twice, so three clients are made at most), and the client kept at the end carries MIDI. The
    // file here is the test's own: it goes at the first remake (as libjack's leftover goes with the
    // process's last client), or it stays, or it goes while the seam waits to look again (as the file of a
    // client that went just before the look is being unmapped): then it is no leftover, and nothing is
    // said. That wait is made long here, and the file goes a third of the way into it.
    void aClientKeepingAGoneClientsWakeFileIsMadeAgain_data()
    {
        QTest::addColumn<bool>("goesAtRemake");
        QTest::addColumn<int>("recheckMs");
        QTest::addColumn<int>("remakes");
        QTest::addColumn<bool>("kept");
        const int usual = timing().jackLeftoverRecheckMs;
        QTest::newRow("the leftover goes with the client") << true << usual << 1 << false;
        QTest::newRow("the leftover stays") << false << usual << 2 << true;
        QTest::newRow("the file goes within the wait") << false << 1500 << 0 << false;
    }
    void aClientKeepingAGoneClientsWakeFileIsMadeAgain()
    {
        QFETCH(bool, goesAtRemake);
        QFETCH(int, recheckMs);
        QFETCH(int, remakes);
        QFETCH(bool, kept);
        const bool goesWithinWait = remakes == 0;
        struct RestoreWait {
            int ms = timing().jackLeftoverRecheckMs;
            ~RestoreWait() { timing().jackLeftoverRecheckMs = ms; }
        } restoreWait;
        timing().jackLeftoverRecheckMs = recheckMs;
        QCOMPARE(peer.command("clear"), QByteArray("ok"));
        const QSet<QString> clientsBefore = ownClients();
        QStringList lines;
        {
            LogCapture log;
            LeftoverWakeFile leftover;  // sees each line before the capture does
            QVERIFY(leftover.make());
            leftover.releaseAtRemake = goesAtRemake;
            QElapsedTimer made;
            made.start();
            if (goesWithinWait)
                leftover.releaseAfter(recheckMs / 3);
            auto second = std::make_unique<RtMidiBackend>();
            const qint64 makingMs = made.elapsed();
            lines = log.lines();
            QCOMPARE(second->apiName(), QString("JACK"));
            QCOMPARE(log.count("closed and made again"), remakes);
            QCOMPARE(log.contains("it is kept"), kept);
            // The first look saw the file (the seam waited to look again), the second did not.
            if (goesWithinWait)
                QVERIFY2(makingMs >= recheckMs, qPrintable(QString("made in %1 ms").arg(makingMs)));
            std::unique_ptr<MidiOutClient> out = second->createOutput(ownClientName("Seam Remade"));
            QString error;
            QVERIFY2(out->openPort(indexOfPeer(out->portNames()), "Seam Remade Out", &error), qPrintable(error));
            // One more client of the editor's, whatever was made and closed on the way.
            QCOMPARE(ownClients().size(), clientsBefore.size() + 1);
            QCOMPARE(send(out.get(), kNote, &error), MidiSendResult::Sent);
            QVERIFY2(peer.waitForBytes(3, 5000), "the note did not arrive");
            out.reset();
            second.reset();
        }
        QCOMPARE(peer.received(), kNote);
        QVERIFY(jacktest::waitFor([&] { return ownClients() == clientsBefore; }, 2000));
        QVERIFY2(lines.join('\n').contains("Seam Gone") != goesWithinWait, qPrintable(lines.join('\n')));
    }

    // A close cuts every connection of the port, also one that another program made, and also after the
    // peer it was opened on has vanished (its own connection went with it, the other one stands).
    void aCloseCutsEveryConnection_data()
    {
        QTest::addColumn<bool>("peerVanishes");
        QTest::newRow("peer present") << false;
        QTest::newRow("peer vanished") << true;
    }
    void aCloseCutsEveryConnection()
    {
        QFETCH(bool, peerVanishes);
        QString error;
        // Another port of the editor's client, for another program to connect the output to.
        std::unique_ptr<MidiInClient> listener = backend->createInput(ownClientName("Seam Listener"), 100);
        QVERIFY2(listener->openPort(indexOfPeer(listener->portNames()), "Seam Listener", &error), qPrintable(error));
        std::unique_ptr<MidiOutClient> out = backend->createOutput(ownClientName("Seam Cut"));
        QVERIFY2(out->openPort(indexOfPeer(out->portNames()), "Seam Cut Out", &error), qPrintable(error));
        const QString client = *ownClients().begin();
        const QString port = client + ":Seam Cut";
        const QString other = client + ":Seam Listener";
        QCOMPARE(QProcess::execute("jack_connect", {port, other}), 0);
        QVERIFY(jacktest::waitFor([&] { return connectionsOf(port).size() == 2; }, 2000));
        if (peerVanishes) {
            peer.kill();
            QVERIFY(jacktest::waitFor([&] { return connectionsOf(port) == QStringList{other}; }, 5000));
            QTest::qWait(300);  // JACK's reports of the peer's going reach the program
        }
        QVERIFY(out->closePort(&error));
        QVERIFY2(jacktest::waitFor([&] { return connectionsOf(port).isEmpty(); }, 2000),
                 qPrintable(connectionsOf(port).join(", ")));
        out.reset();
        listener.reset();
        if (peerVanishes) {
            QVERIFY(peer.start());
            std::unique_ptr<MidiOutClient> probe = backend->createOutput(ownClientName("Seam Probe"));
            QVERIFY(jacktest::waitFor([&] { return indexOfPeer(probe->portNames()) >= 0; }, 10000));
        }
    }
};

QTEST_GUILESS_MAIN(TestSeam)
#include "test_seam.moc"
