// Idle CPU with the device connected over JACK: a started main window connected to the simulated device
// process, nothing to do, every timer of the program running; against the floor, a minimal program that
// holds one RtMidi JACK input and one output on the same device. Both in percent of one core, over the
// same span, with the threads each process holds (every activated JACK client has one that wakes every
// cycle). Run through the JACK wrapper, which starts a private server and names the simulated device:
//   tests/jack/run_with_jack.sh env TAVREL_SIM_DEVICE=build/tests/tavrel_sim_device build/bench/bench_idle_jack [s]
// Also:
//   bench_idle_jack --none [seconds]   the main window with no MIDI system at all.
#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "common/Platform.h"
#include "tests/jack/JackTestSupport.h"

#include <RtMidi.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>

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

struct Idle {
    double process = 0, gui = 0, wall = 0;
};

// The CPU the whole process and the GUI thread use while a plain event loop turns for `seconds`.
Idle measureIdle(int seconds)
{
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
    return idle;
}

// The floor: one RtMidi JACK input and one output, open on the device's ports, nothing else.
int runFloor(int argc, char** argv, int seconds)
{
    QCoreApplication app(argc, argv);
    jacktest::PeerProcess device("TAVREL_SIM_DEVICE");
    if (!device.start({"--firmware", "1.0.7"})) {
        std::fprintf(stderr, "bench_idle_jack: the simulated device did not start\n");
        return 1;
    }
    const int before = threadCount();
    RtMidiIn in(RtMidi::UNIX_JACK, "Floor In");
    RtMidiOut out(RtMidi::UNIX_JACK, "Floor Out");
    auto find = [](RtMidi& rt) {
        for (unsigned i = 0; i < rt.getPortCount(); ++i) {
            if (rt.getPortName(i).find("Tavrel2") != std::string::npos)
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
    return 0;
}

int runProgram(int argc, char** argv, int seconds, bool withDevice)
{
    bench::TemporaryHome home;
    qputenv("QT_SCALE_FACTOR", "1.250000");
    if (!withDevice)
        qputenv("TAVREL_MIDI_BACKEND", "none");
    bench::silenceLog();
    QApplication app(argc, argv);
    QApplication::setOrganizationName("VesklundInstruments");
    QApplication::setApplicationName("Tavrel Editor");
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
    const Idle idle = measureIdle(seconds);
    std::printf("main window, %s, %.1f s: %.2f%% of one core, GUI thread %.2f%% (%d threads besides Qt's own)\n",
                withDevice ? "device connected over JACK" : "no MIDI system", idle.wall, idle.process, idle.gui,
                threadCount() - before);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--none")
        return runProgram(argc, argv, argc > 2 ? atoi(argv[2]) : 20, false);
    if (argc > 1 && QByteArray(argv[1]) == "--floor")
        return runFloor(argc, argv, argc > 2 ? atoi(argv[2]) : 20);
    if (argc > 1 && QByteArray(argv[1]) == "--program")
        return runProgram(argc, argv, argc > 2 ? atoi(argv[2]) : 20, true);
    if (qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER")) {
        std::fprintf(stderr, "bench_idle_jack: run this through tests/jack/run_with_jack.sh\n");
        return 1;
    }
    // The floor and the program, each in a fresh process, one after the other on the same server.
    QCoreApplication app(argc, argv);
    const QString seconds = argc > 1 ? QString(argv[1]) : QString("20");
    for (const QString& mode : {QString("--floor"), QString("--program")}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(), {mode, seconds});
        p.waitForFinished(-1);
    }
    return 0;
}
