// Idle CPU with the device connected over JACK: a started main window connected to the simulated device
// process, nothing to do, every timer of the program running; against the floor, a minimal program that
// holds one RtMidi JACK input and one output on the same device. Both in percent of one core, over spans
// of the same length, with the threads each process holds (a JACK client with a process callback has one
// that wakes every cycle; the server runs no cycle for a client activated without one). Run through the JACK wrapper, which starts a private server and names the simulated device:
//   tests/jack/run_with_jack.sh env TAVREL_SIM_DEVICE=build/tests/tavrel_sim_device build/bench/bench_idle_jack [s]
// The two run one after the other, or with --together [seconds] at the same time over the same span, so
// that a machine busy with other work weighs on both alike. Then the program's figure over the floor's.
// Also:
//   bench_idle_jack --none [seconds]   the main window of a user without a MIDI system: no MIDI system is
//                                      forced, no JACK server answers (a server name that none has) and,
//                                      where the ALSA sequencer cannot be opened (as on a machine without
//                                      sound hardware), the program looks for one again every 3 s.
// Each process also prints the CPU of every thread that used any (BENCH_THREADS=1 adds the thread names),
// and with BENCH_EVENTS=1 the events the program's objects received while idle, by kind and receiver.
#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "common/Platform.h"
#include "device/MidiBackend.h"
#include "tests/jack/JackTestSupport.h"

#include <RtMidi.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The names of this process's threads, for a look at who holds them (BENCH_THREADS=1).
void printThreads(const char* who)
{
    if (!qEnvironmentVariableIsSet("BENCH_THREADS"))
        return;
    QStringList names;
    for (const QString& id : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + id + "/comm");
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    std::fprintf(stderr, "%s threads: %s\n", who, qPrintable(names.join(", ")));
}

int threadCount()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The CPU clock of one thread of this process, by its kernel thread id (what pthread_getcpuclockid
// computes for a pthread).
double threadCpuSeconds(pid_t tid)
{
    const clockid_t clock = clockid_t((~unsigned(tid)) << 3) | 6;
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return -1;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::map<pid_t, double> threadTimes()
{
    std::map<pid_t, double> times;
    for (const QString& id : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        times[pid_t(id.toInt())] = threadCpuSeconds(pid_t(id.toInt()));
    return times;
}

QString threadName(pid_t tid)
{
    QFile comm(QString("/proc/self/task/%1/comm").arg(tid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString("?");
}

// Counts the events that reach the program's objects, by kind and receiver (BENCH_EVENTS=1).
class EventCensus : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        QString who = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty())
            who += " \"" + receiver->objectName() + "\"";
        if (QObject* parent = receiver->parent())
            who += QString(" in ") + parent->metaObject()->className()
                   + (parent->objectName().isEmpty() ? QString() : " \"" + parent->objectName() + "\"");
        ++counts[QString("%1 %2").arg(int(event->type()), 4).arg(who).toStdString()];
        return false;
    }
    std::map<std::string, int> counts;
};

// The CPU clock of the JACK server that run_with_jack.sh started, when it names one.
bool serverClock(clockid_t* clock)
{
    const int pid = qEnvironmentVariableIntValue("TAVREL_JACKD_PID");
    return pid > 0 && clock_getcpuclockid(pid_t(pid), clock) == 0;
}

struct Idle {
    double process = 0, gui = 0, wall = 0;
    double server = -1;  // the JACK server's CPU over the same span, when known
    QStringList threads;  // "tid name: percent" for every thread that used CPU
};

// When set (milliseconds since the epoch), the span measured begins then: the floor and the program
// started together measure the same span.
qint64 measureFrom = 0;

// The CPU the whole process, the GUI thread and every other thread use while a plain event loop turns for
// `seconds`.
Idle measureIdle(int seconds)
{
    const qint64 wait = measureFrom - QDateTime::currentMSecsSinceEpoch();
    if (measureFrom > 0 && wait < 0)
        std::fprintf(stderr, "bench_idle_jack: ready %lld ms after the span began; measuring from now\n", -wait);
    if (wait > 0) {
        QEventLoop loop;
        QTimer::singleShot(int(wait), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EventCensus census;
    const bool countEvents = qEnvironmentVariableIsSet("BENCH_EVENTS");
    if (countEvents)
        qApp->installEventFilter(&census);
    int wakeUps = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
    const std::map<pid_t, double> threads0 = threadTimes();
    clockid_t server = 0;
    const bool withServer = serverClock(&server);
    const double server0 = withServer ? cpuSeconds(server) : 0;
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double gui0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    Idle idle;
    idle.wall = t.elapsed() / 1000.0;
    idle.process = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / idle.wall * 100.0;
    idle.gui = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0) / idle.wall * 100.0;
    if (withServer)
        idle.server = (cpuSeconds(server) - server0) / idle.wall * 100.0;
    const pid_t gui = pid_t(syscall(SYS_gettid));
    for (const auto& [tid, after] : threadTimes()) {
        const auto before = threads0.find(tid);
        const double used = after - (before == threads0.end() ? 0.0 : before->second);
        if (used > 0.0005 * idle.wall)
            idle.threads << QString("%1 %2%3: %4%").arg(tid).arg(threadName(tid)).arg(tid == gui ? " (GUI)" : "")
                                .arg(used / idle.wall * 100.0, 0, 'f', 3);
    }
    if (countEvents) {
        qApp->removeEventFilter(&census);
        std::fprintf(stderr, "GUI thread woke %.1f times a second; events a second, by kind and receiver:\n",
                     wakeUps / idle.wall);
        for (const auto& [what, n] : census.counts)
            std::fprintf(stderr, "  %7.2f  %s\n", n / idle.wall, what.c_str());
    }
    return idle;
}

void printThreadFigures(const Idle& idle)
{
    if (idle.server >= 0)
        std::printf("  JACK server meanwhile: %.2f%% of one core\n", idle.server);
    for (const QString& line : idle.threads)
        std::printf("  thread %s\n", qPrintable(line));
}

// The floor: one RtMidi JACK input and one output, open on the device's ports, nothing else.
int runFloor(int argc, char** argv, int seconds)
{
    QCoreApplication app(argc, argv);
    jacktest::PeerProcess device("TAVREL_SIM_DEVICE");
    // A device of its own name: the program, started beside it (--together), connects only to its own.
    if (!device.start({"--firmware", "1.0.7", "--name", "Floor Device"})) {
        std::fprintf(stderr, "bench_idle_jack: the simulated device did not start\n");
        return 1;
    }
    const int before = threadCount();
    RtMidiIn in(RtMidi::UNIX_JACK, "Floor In");
    RtMidiOut out(RtMidi::UNIX_JACK, "Floor Out");
    auto find = [](RtMidi& rt) {
        for (unsigned i = 0; i < rt.getPortCount(); ++i) {
            if (rt.getPortName(i).find("Floor Device") != std::string::npos)
                return int(i);
        }
        return -1;
    };
    const int inPort = find(in), outPort = find(out);
    if (inPort < 0 || outPort < 0) {
        std::fprintf(stderr, "bench_idle_jack: the device's ports are not listed\n");
        return 1;
    }
    in.openPort(unsigned(inPort));
    out.openPort(unsigned(outPort));
    printThreads("floor");
    const Idle idle = measureIdle(seconds);
    std::printf("floor: one RtMidi JACK input and one output open, %.1f s: %.2f%% of one core (%d threads added)\n",
                idle.wall, idle.process, threadCount() - before);
    printThreadFigures(idle);
    return 0;
}

int runProgram(int argc, char** argv, int seconds, bool withDevice)
{
    if (!withDevice) {
        // The program chooses for itself, as for a user; only no JACK server may answer it.
        qunsetenv("TAVREL_MIDI_BACKEND");
        qputenv("JACK_DEFAULT_SERVER", QByteArray("tavrel-bench-no-server-") + QByteArray::number(qint64(getpid())));
    }
    bench::Application app(argc, argv);
    setDialogOverride([](const DialogRequest&) { return 0; });   // first run: the factory presets

    const int before = threadCount();
    MainWindow window;
    window.show();
    window.activateWindow();
    if (!jacktest::waitFor([&] { return window.startupComplete(); }, 30000)) {
        std::fprintf(stderr, "bench_idle_jack: the main window did not finish starting\n");
        return 1;
    }
    std::unique_ptr<jacktest::PeerProcess> device;
    if (withDevice) {
        device = std::make_unique<jacktest::PeerProcess>("TAVREL_SIM_DEVICE");
        if (!device->start({"--firmware", "1.0.7"}) || !jacktest::waitFor([&] { return window.connected; }, 15000)) {
            std::fprintf(stderr, "bench_idle_jack: the main window did not connect to the simulated device\n");
            return 1;
        }
        jacktest::waitFor([] { return false; }, 4000);   // the settings send after connecting has ended
    } else {
        jacktest::waitFor([] { return false; }, 1000);
    }
    printThreads("main window");
    const QString api = midiBackend()->apiName();
    if (!withDevice && api != QLatin1String("none"))
        std::fprintf(stderr, "bench_idle_jack: the program found a MIDI system (%s): the figure is not one without\n",
                     qPrintable(api));
    const Idle idle = measureIdle(seconds);
    std::printf("main window, %s, %.1f s: %.2f%% of one core, GUI thread %.2f%% (%d threads besides Qt's own)\n",
                withDevice ? "device connected over JACK"
                           : qPrintable("no MIDI system (" + api + ", looked for again every 3 s)"),
                idle.wall, idle.process, idle.gui, threadCount() - before);
    printThreadFigures(idle);
    return 0;
}

// The first "N% of one core" figure of a run's output.
double processFigure(const QString& output)
{
    const QRegularExpressionMatch m = QRegularExpression(": ([0-9.]+)% of one core").match(output);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const int seconds = argc > 2 ? atoi(argv[2]) : 20;
    if (argc > 3)
        measureFrom = QByteArray(argv[3]).toLongLong();
    if (mode == "--none")
        return runProgram(argc, argv, seconds, false);
    if (mode == "--floor")
        return runFloor(argc, argv, seconds);
    if (mode == "--program")
        return runProgram(argc, argv, seconds, true);
    if (qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER")) {
        std::fprintf(stderr, "bench_idle_jack: run this through tests/jack/run_with_jack.sh\n");
        return 1;
    }
    // The floor and the program, each in a fresh process on the same server: one after the other, or both at
    // once with the span to measure beginning when the program has surely connected.
    QCoreApplication app(argc, argv);
    const bool together = mode == "--together";
    const QString span = QString::number(together ? seconds : (argc > 1 ? atoi(argv[1]) : 20));
    const QString from = QString::number(QDateTime::currentMSecsSinceEpoch() + 25000);
    QStringList outputs;
    QProcess floor, program;
    for (QProcess* p : {&floor, &program}) {
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->setReadChannel(QProcess::StandardOutput);
        QStringList args{p == &floor ? "--floor" : "--program", span};
        if (together)
            args << from;
        p->start(QCoreApplication::applicationFilePath(), args);
        if (!together)
            p->waitForFinished(-1);
    }
    for (QProcess* p : {&floor, &program}) {
        p->waitForFinished(-1);
        outputs << QString::fromLocal8Bit(p->readAllStandardOutput());
        std::fputs(qPrintable(outputs.last()), stdout);
        std::fputs(p->readAllStandardError().constData(), stderr);
    }
    const double floorFigure = processFigure(outputs.at(0)), programFigure = processFigure(outputs.at(1));
    if (floorFigure > 0 && programFigure >= 0)
        std::printf("program / floor: %.2f%s\n", programFigure / floorFigure, together ? " (measured together)" : "");
    return 0;
}
