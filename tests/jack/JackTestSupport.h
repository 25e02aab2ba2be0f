#pragma once
// Shared by the end-to-end programs over a real MIDI system (JACK on the host, the ALSA sequencer in the
// test machine) and the peer programs they start.
//
// Peer side (plain C++, no Qt): the MIDI system to use, sending as the device does, and the
// line-by-line command loop on standard input and output.
// Test side (Qt): a peer process driven line by line (the test peer or the simulated device), the
// device's port-event handling for tests that run the connection manager without a main window, and
// small byte helpers.
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace jacktest {

// The peers use the MIDI system the test program was told to use: TAVREL_MIDI_BACKEND "alsa" or "jack"
// (JACK when unset).
inline bool peerOnAlsa()
{
    const char* forced = std::getenv("TAVREL_MIDI_BACKEND");
    return forced != nullptr && std::string(forced) == "alsa";
}
inline RtMidi::Api peerApi() { return peerOnAlsa() ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK; }

// Sends one message as the device does. Over USB the kernel's MIDI bridge hands the sequencer SysEx in
// events of at most 256 bytes, and a receiver takes only so many at once: on ALSA a long message leaves
// in pieces of 256 bytes, a millisecond apart. JACK takes the message whole.
inline void sendAsDevice(RtMidiOut& out, const std::vector<unsigned char>& message)
{
    constexpr std::size_t kPiece = 256;
    if (!peerOnAlsa() || message.size() <= kPiece) {
        out.sendMessage(&message);
        return;
    }
    for (std::size_t at = 0; at < message.size(); at += kPiece) {
        if (at > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::size_t n = std::min(kPiece, message.size() - at);
        out.sendMessage(message.data() + at, n);
    }
}

// Prints "ready", then reads one command a line from standard input and hands its first word and the
// rest of the line to `handle`, which writes the one answer line. "quit" or the end of input ends it.
inline void runCommandLoop(const std::function<void(const std::string& command, std::istringstream& words)>& handle)
{
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit")
            break;
        handle(command, words);
    }
}

} // namespace jacktest

#ifdef QT_CORE_LIB

#include "device/DevicePortEvents.h"
#include "device/MidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/PortNames.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTimer>

namespace jacktest {

inline QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Every port of the JACK server, as jack_lsp lists it (with -c: each followed by its connections, indented).
inline QStringList jackLsp(const QStringList& args = {})
{
    QProcess p;
    p.start("jack_lsp", args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The JACK clients of this program that have ports on the server, by the names JACK gave them.
inline QSet<QString> editorJackClients()
{
    QSet<QString> clients;
    for (const QString& port : jackLsp())
        if (port.startsWith(ownClientPrefix()))
            clients.insert(port.section(':', 0, 0));
    return clients;
}

// The MIDI system this program was started for, as the back end names it: "ALSA" when
// TAVREL_MIDI_BACKEND is "alsa" (in the test machine, run_with_alsa.sh), else "JACK" (run_with_jack.sh).
inline QString midiSystem()
{
    return qEnvironmentVariable("TAVREL_MIDI_BACKEND").toLower() == QLatin1String("alsa") ? QStringLiteral("ALSA")
                                                                                         : QStringLiteral("JACK");
}
// Empty when the program was started as it must be: its MIDI system chosen explicitly, and on JACK a
// private server running; else what is wrong.
inline QString midiSystemProblem()
{
    const QString forced = qEnvironmentVariable("TAVREL_MIDI_BACKEND").toLower();
    if (forced != QLatin1String("alsa") && forced != QLatin1String("jack"))
        return QStringLiteral("TAVREL_MIDI_BACKEND must choose alsa or jack: run this through run_with_jack.sh or "
                              "run_with_alsa.sh");
    if (forced == QLatin1String("jack") && qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER"))
        return QStringLiteral("no private JACK server: run this through run_with_jack.sh");
    return {};
}
// Checks of wall-clock pace (1 ms pieces) and short time-outs. Off in the test machine, where programs run
// about ten times slower; bytes and order are checked there all the same.
inline bool paceChecked() { return qEnvironmentVariableIsEmpty("TAVREL_IN_VM"); }
// Installs the MIDI system this program was started for (RtMidi on the system TAVREL_MIDI_BACKEND
// names), so a started main window takes it rather than a test default.
inline void chooseMidiSystem()
{
    setMidiBackend(midiBackend());
}

// Turns the event loop until `done` holds or the time is up. Unlike QTRY_* and QTest::qWait, which
// sleep 10 ms between turns, this keeps the 1 ms drain timer of the output queue at its pace, so a
// paced stream leaves as fast as it would in the program.
template <typename Predicate>
bool waitFor(Predicate done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Wakes the loop now and then: a wait whose timers are all stopped and whose ports vanish late would
    // otherwise sleep past its time for ever.
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (t.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The longest time between two turns of the event loop while it runs.
class Heartbeat {
public:
    Heartbeat()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        longest = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    qint64 stop()
    {
        timer.stop();
        return std::max(longest, clock.elapsed() - last);
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

// A peer program, started with the path in an environment variable, registered with run_with_jack.sh
// so that it is stopped however the test ends, and driven one command line at a time.
class PeerProcess {
public:
    explicit PeerProcess(const char* programVariable = "TAVREL_TEST_PEER") : variable(programVariable) {}
    ~PeerProcess() { stop(); }

    bool start(const QStringList& args = {})
    {
        const QString program = qEnvironmentVariable(variable);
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
    QByteArray command(const QByteArray& line)
    {
        process.write(line + "\n");
        return readLine();
    }

    // Test peer: received bytes, message count, first and last arrival (ns).
    QList<qint64> stats()
    {
        const QList<QByteArray> parts = command("stats").split(' ');
        QList<qint64> out;
        for (int i = 1; i < parts.size(); ++i)
            out << parts.at(i).toLongLong();
        return out.size() == 4 ? out : QList<qint64>{-1, -1, -1, -1};
    }
    // Test peer: every byte received since the last "clear".
    QByteArray received() { return QByteArray::fromHex(command("dump").mid(5)); }
    // Test peer: waits (with the event loop turning) until it has received `count` bytes.
    bool waitForBytes(qint64 count, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QTest::qWait(20);
            if (stats().at(0) >= count)
                return true;
        }
        return false;
    }

    // Simulated device: the fields of its "state" line after the word, or none.
    QList<QByteArray> state(int fields)
    {
        const QList<QByteArray> parts = command("state").split(' ');
        return parts.size() == fields + 1 ? parts.mid(1) : QList<QByteArray>();
    }

    // The device is unplugged: the process ends at once, its JACK clients with it.
    void kill()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.write("quit\n");
        if (!process.waitForFinished(3000))
            kill();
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
    const char* variable;
};

// The device half of the main window's port-event handling, the same code the main window runs, for
// tests without a main window.
inline void handleDevicePortEvent(MidiDeviceManager* device, const QString& name, uchar direction, uchar event,
                                  int index, const QByteArray& expectedFirmware = QByteArray::fromHex("010007"))
{
    ::handleDevicePortEvent(device, name, direction, event, index, expectedFirmware);
}

} // namespace jacktest

#endif // QT_CORE_LIB
