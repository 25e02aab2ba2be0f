// What a user waits for at start-up, in fresh processes with a cold presets file:
// - the program: from process start (the parent's exec) to the window's first paint, and to the first idle
//   turn of the event loop after the second start-up stage, which waits for the window's activation: the
//   user waits for that too, so it is part of the figure and of its ratio to the floor. The time the loop
//   lay idle waiting for an active window is also shown on its own, as information, measured as the loop's
//   own waiting, so a paint that runs inside that wait still counts; the main thread's CPU in the second
//   after the program logs that its start-up is complete; the heap in use and the widgets at the first
//   idle turn; the process's peak RSS; a refill of the menus and the first showing of the Setlist tab
//   after it;
// - the floor: a bare Qt window shown, plus a plain-Qt read of the same presets file, cold.
// The program's own "[startup] ..." log lines mark its steps: the benchmark reads them as they are logged
// and takes its own samples (time, heap in use) there.
// Medians of several runs at 21 and at 1,000 presets. Prints figures; it is not a test.
//
//   bench_startup [runs]          (default 10)
// BENCH_STARTUP_STEPS=1 prints each child's start-up steps (time, heap kept) and its memory at the end;
// BENCH_STARTUP_EXIT_AT_IDLE=1 ends a child at its first idle turn (run one under heaptrack or massif: what
// it still holds then is what the started program holds).
#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "common/Platform.h"
#include "common/Timing.h"
#include "presets/PresetInterface.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

double monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Peak (VmHWM) or current (VmRSS) resident set size of this process, in MiB.
double rssMiB(const QByteArray& field = "VmHWM:")
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The heap's bytes in use by the program (allocator's own slack not counted), in MiB.
double heapInUseMiB()
{
    return mallinfo2().uordblks / 1048576.0;
}

// Drops the file's pages from the page cache, so the next read comes from the disk.
void evict(const QString& path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// The dispatcher says it is about to wait at the start of every turn of the loop, before that turn delivers
// the events posted to it: a window's widgets made in the last turn still wait for their polish and
// paint. Those are delivered here, as the turn would have, so what follows finds the loop really idle.
// Events posted while they are delivered come in later rounds.
void deliverPostedWork()
{
    for (int round = 0; round < 10; ++round)
        QCoreApplication::sendPostedEvents();
}

// Runs `then` at the first moment the event loop has nothing left to do and is about to wait.
void atFirstIdle(std::function<void()> then)
{
    auto* dispatcher = QAbstractEventDispatcher::instance();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [connection, then] {
        QObject::disconnect(*connection);
        deliverPostedWork();
        then();
    });
}

QString presetKey(int n)
{
    return n < 10 ? QString("Preset_00%1").arg(n) : n < 100 ? QString("Preset_0%1").arg(n) : QString("Preset_%1").arg(n);
}

// A preset folder with the factory files and the library grown (or cut) to `count` presets.
void preparePresetFolder(const QString& dir, int count)
{
    QDir().mkpath(dir);
    for (const QString& name : {QString("Blank.tavrelpreset"), QString("setlist.json"), QString("settings.json")}) {
        QFile::remove(dir + "/" + name);
        QFile::copy(":/presets/" + name, dir + "/" + name);
        QFile::setPermissions(dir + "/" + name, QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    QFile factory(":/presets/Tavrel.json");
    factory.open(QIODevice::ReadOnly);
    const QVariantMap factoryMap = QJsonDocument::fromJson(factory.readAll()).object().toVariantMap();
    QVariantMap library;
    const QStringList keys = factoryMap.keys();
    for (int n = 0; n < count; ++n) {
        QVariantMap preset = factoryMap.value(keys.at(n % keys.size())).toMap();
        if (n >= keys.size())
            preset["preset_name"] = QString("Preset %1").arg(n);
        library[presetKey(n)] = preset;
    }
    QFile out(dir + "/Tavrel.json");
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(QJsonObject::fromVariantMap(library)).toJson(QJsonDocument::Indented));
}

// ---- child processes: each prints one line of figures ----

// What the program's "[startup] ..." log lines tell, with the benchmark's own samples taken as each is
// logged.
struct StartupLog {
    struct Step {
        QString name;
        qint64 ms = 0;         // the step's time, as the program logs it
        double heapMiB = 0;    // heap in use when the step was logged
    };
    QList<Step> steps;
    bool loopWaitLogged = false;   // the step that waits for an active window has ended
    bool complete = false;
    double completeAt = 0;     // monotonic time and main-thread CPU when the start-up was logged complete
    double cpuAtComplete = 0;
};
StartupLog* startupLog = nullptr;

void readStartupLine(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (!startupLog || !text.startsWith(QLatin1String("[startup] ")))
        return;
    // Sampled first, before this line's own parsing allocates.
    const double now = monotonicMs();
    const double cpu = threadCpuMs();
    const double heap = heapInUseMiB();
    if (text.startsWith(QLatin1String("[startup] second stage complete"))) {
        startupLog->complete = true;
        startupLog->completeAt = now;
        startupLog->cpuAtComplete = cpu;
        return;
    }
    // "[startup] <step>: <n> ms"
    const int colon = text.lastIndexOf(QLatin1String(": "));
    if (colon < 0 || !text.endsWith(QLatin1String(" ms")))
        return;
    bool ok = false;
    const qint64 ms = text.mid(colon + 2, text.size() - colon - 5).toLongLong(&ok);
    if (!ok)
        return;
    const QString name = text.mid(10, colon - 10);
    startupLog->steps.append({name, ms, heap});
    if (name == QLatin1String("waiting for the event loop"))
        startupLog->loopWaitLogged = true;
}

int runProgram(int argc, char** argv, double processStart, const QString& home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("QT_SCALE_FACTOR", "1.250000");
    StartupLog log;
    startupLog = &log;
    qInstallMessageHandler(readStartupLine);
    QApplication app(argc, argv);
    QApplication::setOrganizationName("VesklundInstruments");
    QApplication::setApplicationName("Tavrel Editor");
    setDialogOverride([](const DialogRequest&) { return 0; });

    const double heapBeforeWindow = heapInUseMiB();
    const double beforeWindow = monotonicMs();
    MainWindow window;
    const double afterWindow = monotonicMs();
    const double heapAfterWindow = heapInUseMiB();
    window.show();
    const double heapAfterShow = heapInUseMiB();
    window.activateWindow();

    auto* dispatcher = QAbstractEventDispatcher::instance();
    // The loop's own waiting until the program finds its window active: from each time it is about to wait
    // to its waking up, until the step that waits for the loop is logged.
    double waitedMs = 0, blockedAt = -1;
    QMetaObject::Connection waitStart = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                                         [&] { blockedAt = monotonicMs(); });
    QMetaObject::Connection waitEnd = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] {
        if (blockedAt >= 0)
            waitedMs += monotonicMs() - blockedAt;
        blockedAt = -1;
        if (log.loopWaitLogged) {
            QObject::disconnect(waitStart);
            QObject::disconnect(waitEnd);
        }
    });

    // The window's first paint: the turn that delivers it paints the window's widgets and flushes them to
    // the screen; the moment the loop is next about to wait is when the user sees it.
    double paintedAt = 0;
    struct PaintWatch : QObject {
        QWidget* window = nullptr;
        bool seen = false;
        bool eventFilter(QObject* watched, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && watched->isWidgetType()
                && static_cast<QWidget*>(watched)->window() == window)
                seen = true;
            return false;
        }
    } paintWatch;
    paintWatch.window = &window;
    app.installEventFilter(&paintWatch);
    QMetaObject::Connection paintDone = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (!paintWatch.seen)
            return;
        paintedAt = monotonicMs();
        app.removeEventFilter(&paintWatch);
        QObject::disconnect(paintDone);
    });

    double idleAt = 0, cpuSecond = 0, refillMs = 0, showMs = 0, rss = 0, heapAtIdle = 0;
    int widgetsAtIdle = 0;
    // The first time the loop is about to wait with the second stage done is the first idle turn after it.
    QMetaObject::Connection idleWatch;
    idleWatch = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (!window.startupComplete())
            return;
        QObject::disconnect(idleWatch);
        deliverPostedWork();
        idleAt = monotonicMs();
        rss = rssMiB();
        heapAtIdle = heapInUseMiB();
        widgetsAtIdle = int(QApplication::allWidgets().size());
        // For heap profilers: what is still allocated when the process ends here is what the first idle
        // turn holds.
        if (qEnvironmentVariableIsSet("BENCH_STARTUP_EXIT_AT_IDLE"))
            std::exit(0);
        // The main thread's CPU in the second after the start-up was logged complete: the first idle turn's
        // work (posted events, layouts, paints) is part of it.
        const int untilSecondEnds = std::max(0, int(log.completeAt + 1000 - monotonicMs() + 0.5));
        QTimer::singleShot(untilSecondEnds, [&] {
            cpuSecond = threadCpuMs() - log.cpuAtComplete;
            // A refill of the preset and setlist menus, then the first showing of the Setlist tab.
            QElapsedTimer t;
            t.start();
            window.presets->slotPopulatePresetMenu(window.findChild<QComboBox*>("presetmenu"));
            refillMs = t.nsecsElapsed() / 1e6;
            t.restart();
            window.tabArea->setCurrentIndex(2);   // "Setlist"
            atFirstIdle([&, t] {
                showMs = t.nsecsElapsed() / 1e6;
                QCoreApplication::quit();
            });
        });
    });
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
    const int rc = QApplication::exec();
    startupLog = nullptr;   // the handler stays, silent: the program's log is not the benchmark's output
    if (!log.complete)
        std::fprintf(stderr, "  the program logged no completed start-up\n");
    if (qEnvironmentVariableIsSet("BENCH_STARTUP_STEPS")) {
        // Each step's time, and the heap it left in use (growth over the step before; the first step
        // counts from before the window).
        double heapBefore = heapBeforeWindow;
        for (const auto& step : log.steps) {
            std::fprintf(stderr, "  %-60s %6lld ms  %+6.1f MiB heap\n", qPrintable(step.name),
                         static_cast<long long>(step.ms), step.heapMiB - heapBefore);
            heapBefore = step.heapMiB;
        }
        std::fprintf(stderr, "  heap in use: after the window's construction %.1f MiB, after show() %.1f, "
                             "at first idle %.1f; %d widgets\n", heapAfterWindow, heapAfterShow, heapAtIdle,
                     widgetsAtIdle);
        std::fprintf(stderr, "  resident now %.1f MiB (anonymous %.1f, files %.1f), peak %.1f MiB\n", rssMiB("VmRSS:"),
                     rssMiB("RssAnon:"), rssMiB("RssFile:"), rssMiB());
        malloc_trim(0);
        std::fprintf(stderr, "  after malloc_trim: resident %.1f MiB (anonymous %.1f)\n", rssMiB("VmRSS:"), rssMiB("RssAnon:"));
        std::fprintf(stderr, "  process start to window construction: %.1f ms, construction %.1f ms; "
                             "the loop waited %.1f ms for an active window\n",
                     beforeWindow - processStart, afterWindow - beforeWindow, waitedMs);
    }
    std::printf("%.1f %.1f %.1f %.1f %.2f %.1f %.1f %.2f %d\n", idleAt - processStart, waitedMs, cpuSecond, rss,
                refillMs, showMs, paintedAt - processStart, heapAtIdle, widgetsAtIdle);
    return rc;
}

int runFloor(int argc, char** argv, double processStart, const QString& file)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    double shownAt = 0, readMs = 0, rss = 0;
    atFirstIdle([&] {
        shownAt = monotonicMs();
        rss = rssMiB();
        QElapsedTimer t;
        t.start();
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        const QVariantMap map = QJsonDocument::fromJson(f.readAll()).object().toVariantMap();
        readMs = t.nsecsElapsed() / 1e6;
        if (map.isEmpty())
            readMs = -1;
        QCoreApplication::quit();
    });
    QApplication::exec();
    std::printf("%.1f %.1f %.1f\n", shownAt - processStart, readMs, rss);
    return 0;
}

// ---- the driver ----

QList<double> runChild(const QString& mode, const QString& arg, const QString& evictPath)
{
    evict(evictPath);
    QProcess p;
    p.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setArguments({mode, QString::number(monotonicMs(), 'f', 3), arg});
    p.start();
    p.waitForFinished(120000);
    QList<double> values;
    for (const QByteArray& v : p.readAllStandardOutput().trimmed().split('\n').last().split(' '))
        values << v.toDouble();
    return values;
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && QByteArray(argv[1]) == "--program")
        return runProgram(argc, argv, QByteArray(argv[2]).toDouble(), QString::fromLocal8Bit(argv[3]));
    if (argc >= 4 && QByteArray(argv[1]) == "--floor")
        return runFloor(argc, argv, QByteArray(argv[2]).toDouble(), QString::fromLocal8Bit(argv[3]));

    if (argc >= 4 && QByteArray(argv[1]) == "--prepare") {
        // Leaves a home folder with an N-preset library for profiling one start by hand:
        //   bench_startup --prepare DIR N; bench_startup --program 0 DIR
        const QString dir = QString::fromLocal8Bit(argv[2]);
        qputenv("HOME", dir.toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir + "/.config").toUtf8());
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName("VesklundInstruments");
        QCoreApplication::setApplicationName("Tavrel Editor");
        preparePresetFolder(dir + "/presets", atoi(argv[3]));
        QSettings s;
        s.setValue("PRESET_DIR", dir + "/presets");
        s.setValue("APP_VERSION", QVariantList{3, 0, 7});
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    bench::TemporaryHome home;
    QCoreApplication app(argc, argv);   // for the resources and the application path
    QCoreApplication::setOrganizationName("VesklundInstruments");
    QCoreApplication::setApplicationName("Tavrel Editor");
    std::printf("start-up, fresh processes, cold presets file, medians of %d runs (%s)\n", runs,
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen")));
    for (int count : {21, 1000}) {
        const QString dir = home.path() + QString("/presets-%1").arg(count);
        preparePresetFolder(dir, count);
        {
            QSettings s;
            s.setValue("PRESET_DIR", dir);
            s.setValue("APP_VERSION", QVariantList{3, 0, 7});
        }
        QList<double> idle, waited, cpu, rss, refill, show, painted, heap, widgets, floorWindow, floorRead, floorRss;
        for (int r = 0; r < runs; ++r) {
            const QList<double> f = runChild("--floor", dir + "/Tavrel.json", dir + "/Tavrel.json");
            const QList<double> p = runChild("--program", home.path(), dir + "/Tavrel.json");
            if (f.size() < 3 || p.size() < 9 || p[0] <= 0) {
                std::printf("  run %d failed\n", r + 1);
                continue;
            }
            floorWindow << f[0];
            floorRead << f[1];
            floorRss << f[2];
            idle << p[0];
            waited << p[1];
            cpu << p[2];
            rss << p[3];
            refill << p[4];
            show << p[5];
            painted << p[6];
            heap << p[7];
            widgets << p[8];
        }
        const double floor = median(floorWindow) + median(floorRead);
        std::printf("%d presets:\n", count);
        std::printf("  start to the window's first paint:   %7.1f ms  bare window %.1f ms\n", median(painted),
                    median(floorWindow));
        // The wait for the window's activation is in the figure: the user waits for it too.
        std::printf("  start to first idle:                 %7.1f ms  floor %.1f ms (window %.1f + read %.1f): %.2fx\n",
                    median(idle), floor, median(floorWindow), median(floorRead),
                    floor > 0 ? median(idle) / floor : 0.0);
        std::printf("    of which the loop waited for an active window: %.0f ms\n", median(waited));
        std::printf("  main-thread CPU in the second after the start-up is logged complete: %.1f ms\n", median(cpu));
        std::printf("  widgets at first idle:               %7.0f\n", median(widgets));
        std::printf("  heap in use at first idle:           %7.2f MiB\n", median(heap));
        std::printf("  peak RSS at first idle:              %7.1f MiB  bare window %.1f MiB (+%.1f)\n", median(rss),
                    median(floorRss), median(rss) - median(floorRss));
        std::printf("  refill of the menus:                 %7.2f ms\n", median(refill));
        std::printf("  first showing of the Setlist tab:    %7.1f ms\n", median(show));
        std::fflush(stdout);
    }
    return 0;
}
