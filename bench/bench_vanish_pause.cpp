// How long the program's window stops answering around a device's vanish: a started main window (its
// own event loop and every timer of the program) finds and connects the test peer playing the device;
// then, each round, the peer is killed (the device vanishes), the program notices and closes its ports,
// runs on for 1.5 s, the peer starts again and the program connects it again. Run through the JACK
// wrapper:
//   tests/jack/run_with_jack.sh --peer build/tests/tavrel_test_peer build/bench/bench_vanish_pause [rounds]
//
// The figure of a round is the GUI thread's longest busy span from the vanish to 1.5 s after the close:
// the time from the end of one wait for events to the start of the next, during which a click or a
// repaint would not be served. The waits are timed where the thread really sleeps, at the poll of GLib's
// main context that Qt's event dispatcher iterates: Qt's awake/aboutToBlock signals enclose the wait
// and the dispatch of what woke it together under that dispatcher (aboutToBlock comes before the
// iteration, awake after it), so the span between them leaves the program's work out; it is printed
// beside the real figure only to show that. No probe timer runs, and the bench waits on plain event
// loops that sleep until the program's own timers or events wake them.
//
// Each round also says where its longest span began and what the thread did in it: its CPU time, how often
// it went to sleep (waiting for a reply or a lock) and how often the scheduler took its core away. A quiet
// control window of the same length follows each round: the device connected again and settled, nothing
// happening.
#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "common/Platform.h"
#include "device/MidiDeviceManager.h"
#include "tests/jack/JackTestSupport.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <glib.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The calling thread's CPU time and context switches.
struct ThreadUsage {
    int64_t cpuNs = 0;
    long voluntary = 0, involuntary = 0;
    static ThreadUsage now()
    {
        ThreadUsage u;
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        u.cpuNs = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        rusage r{};
        getrusage(RUSAGE_THREAD, &r);
        u.voluntary = r.ru_nvcsw;
        u.involuntary = r.ru_nivcsw;
        return u;
    }
};

// The longest busy span of the GUI thread within a window, where in it that span began, and what the
// thread did meanwhile: on a core, or off it (waiting for another process, or for a core).
struct Window {
    double longestMs = 0;
    double longestAtMs = 0;     // start of the longest span, from the window's start
    double longestCpuMs = 0;    // the GUI thread's CPU time in the longest span
    long longestBlocked = 0;    // times it went to sleep in it (a reply, a lock)
    long longestPreempted = 0;  // times the scheduler took its core away in it
    double signalSpanMs = 0;    // longest awake-to-aboutToBlock span, for comparison only
    double lengthMs = 0;
    int waits = 0;
};

// Times the GUI thread's waits at the poll of GLib's default main context (the one the GUI thread's
// event dispatcher iterates). A poll with a time-out of zero is no wait: the thread only looks whether
// something is ready, and its busy span goes on.
class BusyWatch {
public:
    static BusyWatch& instance()
    {
        static BusyWatch watch;
        return watch;
    }
    void install()
    {
        guiThread = pthread_self();
        GMainContext* context = g_main_context_default();
        originalPoll = g_main_context_get_poll_func(context);
        g_main_context_set_poll_func(context, &BusyWatch::timedPoll);
        auto* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
            if (recording)
                signalAwakeNs = nowNs();
        });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
            if (recording && signalAwakeNs >= 0)
                current.signalSpanMs = std::max(current.signalSpanMs, (nowNs() - signalAwakeNs) / 1e6);
            signalAwakeNs = -1;
        });
    }
    // Waits seen so far: none means the event dispatcher is not GLib's.
    long waitsSeen() const { return totalWaits; }

    // The window starts inside a busy span (the bench's own step that opened it has just ended).
    void begin()
    {
        current = Window();
        startNs = nowNs();
        busySinceNs = startNs;
        busySinceUsage = ThreadUsage::now();
        signalAwakeNs = -1;
        recording = true;
    }
    Window end()
    {
        const int64_t now = nowNs();
        if (busySinceNs >= 0)
            noteSpan(busySinceNs, now);
        recording = false;
        current.lengthMs = (now - startNs) / 1e6;
        return current;
    }

private:
    static gint timedPoll(GPollFD* fds, guint count, gint timeout)
    {
        BusyWatch& w = instance();
        const bool waits = timeout != 0 && pthread_equal(pthread_self(), w.guiThread);
        if (waits) {
            ++w.totalWaits;
            if (w.recording && w.busySinceNs >= 0) {
                w.noteSpan(w.busySinceNs, nowNs());
                ++w.current.waits;
            }
            w.busySinceNs = -1;
        }
        const gint result = w.originalPoll(fds, count, timeout);
        if (waits) {
            w.busySinceNs = nowNs();
            if (w.recording)
                w.busySinceUsage = ThreadUsage::now();
        }
        return result;
    }
    void noteSpan(int64_t from, int64_t to)
    {
        const double ms = (to - from) / 1e6;
        if (ms > current.longestMs) {
            const ThreadUsage u = ThreadUsage::now();
            current.longestMs = ms;
            current.longestAtMs = (from - startNs) / 1e6;
            current.longestCpuMs = (u.cpuNs - busySinceUsage.cpuNs) / 1e6;
            current.longestBlocked = u.voluntary - busySinceUsage.voluntary;
            current.longestPreempted = u.involuntary - busySinceUsage.involuntary;
        }
    }

    GPollFunc originalPoll = nullptr;
    pthread_t guiThread{};
    bool recording = false;
    int64_t startNs = 0;
    int64_t busySinceNs = -1;
    ThreadUsage busySinceUsage;
    int64_t signalAwakeNs = -1;
    long totalWaits = 0;
    Window current;
};

// Runs the event loop for `ms` milliseconds: only the program's own timers and events wake it.
void runOn(int ms)
{
    QEventLoop loop;
    QTimer end;
    end.setTimerType(Qt::PreciseTimer);
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    end.start(ms);
    loop.exec();
}

// Runs the event loop until `done` holds when the loop is about to wait, or `timeoutMs` has passed.
template <typename Predicate>
bool runUntil(Predicate done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    bool held = false;
    const QMetaObject::Connection check =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
            if (!held && done()) {
                held = true;
                loop.quit();
            }
        });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(check);
    return held || done();
}

// Connected, everything the connection sent has left, and one more second of quiet for the sends that
// follow a connection.
bool connectedAndSettled(MainWindow& window)
{
    bench::StdoutSilenced quiet;  // the settings send's progress lines, silent in the program
    MidiDeviceManager* device = window.device;
    if (!runUntil([&] { return window.connected && device->outputQueueEmpty(); }, 20000))
        return false;
    runOn(1000);
    return window.connected;
}

// The machine's load averages over 1, 5 and 15 minutes.
QString loadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(' ', 0, 2);
}

struct Figures {
    double median = 0, p90 = 0, max = 0;
};

Figures figuresOf(std::vector<double> v)
{
    Figures f;
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    f.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    f.p90 = v[std::size_t(std::ceil(0.9 * double(n))) - 1];  // nearest rank
    f.max = v.back();
    return f;
}

void printFigures(const char* what, const std::vector<double>& values)
{
    const Figures f = figuresOf(values);
    std::printf("  %-44s median %6.1f ms, p90 %6.1f ms, max %6.1f ms\n", what, f.median, f.p90, f.max);
}

} // namespace

int main(int argc, char** argv)
{
    bench::Application app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER")) {
        std::fprintf(stderr, "bench_vanish_pause: run this through tests/jack/run_with_jack.sh --peer ...\n");
        return 1;
    }
    jacktest::PeerProcess peer;
    const QStringList peerArgs{"--device", "firmware"};
    if (!peer.start(peerArgs)) {
        std::fprintf(stderr, "bench_vanish_pause: the test peer did not start (run through run_with_jack.sh --peer)\n");
        return 1;
    }
    setDialogOverride([](const DialogRequest&) { return 0; });  // first run: the factory presets
    int rc = 0;
    {
        MainWindow window;
        window.show();
        window.activateWindow();
        if (!jacktest::waitFor([&] { return window.startupComplete(); }, 30000) || !connectedAndSettled(window)) {
            std::fprintf(stderr, "bench_vanish_pause: the main window did not start or did not connect the device\n");
            return 1;
        }
        MidiDeviceManager* device = window.device;
        BusyWatch& watch = BusyWatch::instance();
        watch.install();
        runOn(300);
        if (watch.waitsSeen() == 0) {
            std::fprintf(stderr, "bench_vanish_pause: the event dispatcher (%s) does not poll through GLib's main "
                                 "context; its waits cannot be timed\n",
                         QAbstractEventDispatcher::instance()->metaObject()->className());
            return 1;
        }
        std::printf("device vanish: GUI thread's longest busy span from the vanish to 1.5 s after the close, "
                    "%d rounds (%s; load average %s)\n",
                    rounds, QAbstractEventDispatcher::instance()->metaObject()->className(), qPrintable(loadAverage()));
        std::vector<double> vanish, control, closeAfter, vanishSignal, controlSignal;
        for (int round = 1; round <= rounds; ++round) {
            // The vanish: the peer is killed from inside the event loop, and the window starts when it
            // has ended. The close is seen when the loop is about to wait after it.
            QEventLoop loop;
            QTimer end;
            end.setTimerType(Qt::PreciseTimer);
            end.setSingleShot(true);
            QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
            int64_t vanishNs = 0, closeNs = -1;
            const QMetaObject::Connection seeClose = QObject::connect(
                QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
                    if (vanishNs != 0 && closeNs < 0 && !device->inPortOpen && !device->outPortOpen) {
                        closeNs = nowNs();
                        end.start(1500);
                    }
                });
            QTimer::singleShot(0, &loop, [&] {
                peer.kill();
                vanishNs = nowNs();
                watch.begin();
            });
            QTimer::singleShot(15000, &loop, &QEventLoop::quit);  // never reached while the program works
            loop.exec();
            QObject::disconnect(seeClose);
            const Window v = watch.end();
            if (closeNs < 0) {
                std::fprintf(stderr, "round %d: the program did not close its ports within 15 s\n", round);
                rc = 1;
                break;
            }
            const double closeMs = (closeNs - vanishNs) / 1e6;

            if (!peer.start(peerArgs) || !connectedAndSettled(window)) {
                std::fprintf(stderr, "round %d: the device was not connected again\n", round);
                rc = 1;
                break;
            }
            watch.begin();
            runOn(int(std::lround(v.lengthMs)));
            const Window c = watch.end();

            vanish.push_back(v.longestMs);
            vanishSignal.push_back(v.signalSpanMs);
            control.push_back(c.longestMs);
            controlSignal.push_back(c.signalSpanMs);
            closeAfter.push_back(closeMs);
            std::printf("  round %2d: closed %6.1f ms after the vanish; longest busy %6.1f ms (from %+7.1f ms: "
                        "%.1f ms on a core, %ld sleeps, %ld preemptions); control %5.1f ms\n",
                        round, closeMs, v.longestMs, v.longestAtMs, v.longestCpuMs, v.longestBlocked,
                        v.longestPreempted, c.longestMs);
            std::fflush(stdout);
        }
        if (!vanish.empty()) {
            std::printf("over %zu rounds:\n", vanish.size());
            printFigures("vanish window, longest busy span:", vanish);
            printFigures("quiet control window, longest busy span:", control);
            printFigures("vanish to the close:", closeAfter);
            printFigures("(awake to aboutToBlock only, vanish:)", vanishSignal);
            printFigures("(awake to aboutToBlock only, control:)", controlSignal);
            std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
        }
    }
    setDialogOverride({});
    peer.stop();
    return rc;
}
