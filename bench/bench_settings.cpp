// Figures for the Settings tab's save pause: timer wake-ups while nothing changes (the tab alone, and
// the started main window showing the tab, with every timer of the program counted by its owner), the
// ticks and the pause of one burst of changes, and the CPU time the idle window takes.
#include "BenchSupport.h"

#include "app/MainWindow.h"
#include "common/Platform.h"
#include "common/Timing.h"
#include "tests/support/FakeMidiBackend.h"
#include "editor/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

// Counts the timer events of the whole program by the object that owns the timer.
class TimerCounter : public QObject {
public:
    QMap<QString, int> byOwner;
    int total = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer) {
            ++total;
            QString owner = QString::fromLatin1(watched->metaObject()->className());
            if (!watched->objectName().isEmpty())
                owner += " \"" + watched->objectName() + "\"";
            if (watched->parent())
                owner += " in " + QString::fromLatin1(watched->parent()->metaObject()->className());
            ++byOwner[owner];
        }
        return false;
    }
    void reset()
    {
        byOwner.clear();
        total = 0;
    }
};

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Runs the event loop, sleeping while nothing is due, for ms milliseconds (its own single-shot timer is
// one wake-up, listed as QSingleShotTimer).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int ticksOf(const TimerCounter& c, const QString& prefix)
{
    int n = 0;
    for (auto it = c.byOwner.cbegin(); it != c.byOwner.cend(); ++it)
        if (it.key().startsWith(prefix))
            n += it.value();
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    bench::TemporaryHome home;
    QApplication app(argc, argv);
    bench::silenceLog();
    bench::StdoutSilenced quiet;  // the list sender's progress lines
    TimerCounter counter;
    app.installEventFilter(&counter);
    const QString saveTimer = "QTimer \"saveTimer\" in Settings";

    std::FILE* out = fdopen(dup(2), "w");
    // ---- the tab alone
    {
        Settings tab(nullptr, nullptr);
        int writes = 0;
        qint64 lastChangeNs = 0, writeNs = 0;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&tab, &Settings::signalWriteSettings, [&] {
            ++writes;
            writeNs = clock.nsecsElapsed();
        });
        QSlider* slider = tab.findChild<QSlider*>("onThreshold");

        counter.reset();
        runFor(2000);
        std::fprintf(out, "Settings tab alone, idle 2 s: %d save timer wake-ups (%.1f per second)\n",
                     ticksOf(counter, saveTimer), ticksOf(counter, saveTimer) / 2.0);

        double sumPause = 0;
        int sumTicks = 0;
        const int bursts = 20;
        for (int b = 0; b < bursts; ++b) {
            counter.reset();
            writes = 0;
            for (int v = 0; v < 5; ++v) {
                slider->setValue(slider->value() == 20 ? 21 : 20);
                lastChangeNs = clock.nsecsElapsed();
            }
            runFor(100);
            if (writes != 1)
                std::fprintf(out, "  burst %d: %d write requests (expected 1)\n", b + 1, writes);
            sumPause += (writeNs - lastChangeNs) / 1e6;
            sumTicks += ticksOf(counter, saveTimer);
        }
        std::fprintf(out, "one burst of five changes: %.1f save timer ticks, write request %.2f ms after the last "
                          "change (mean of %d bursts; eleven 1 ms ticks)\n",
                     double(sumTicks) / bursts, sumPause / bursts, bursts);
        counter.reset();
        runFor(2000);
        std::fprintf(out, "after the bursts, idle 2 s: %d save timer wake-ups\n", ticksOf(counter, saveTimer));
    }

    // ---- the started main window showing the Settings tab, no device
    {
        FakeMidiBackend fake;
        setMidiBackend(&fake);
        setDialogOverride([](const DialogRequest&) { return 0; });  // first run: the factory files
        auto* window = new MainWindow;
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            std::fprintf(stderr, "the window did not become active; measuring all the same\n");
        QElapsedTimer wait;
        wait.start();
        while (!window->settingsTab && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        runFor(500);
        window->tabArea->setCurrentIndex(3);
        runFor(500);

        counter.reset();
        const double cpu0 = cpuSeconds();
        const int idleMs = 5000;
        runFor(idleMs);
        const double cpu = cpuSeconds() - cpu0;
        std::fprintf(out, "main window on the Settings tab, no device, idle %d s: %.1f timer wake-ups per second "
                          "in all, %d of them the save timer; CPU %.2f%% of one core\n",
                     idleMs / 1000, counter.total * 1000.0 / idleMs, ticksOf(counter, saveTimer), cpu * 100000.0 / idleMs);
        for (auto it = counter.byOwner.cbegin(); it != counter.byOwner.cend(); ++it)
            std::fprintf(out, "  %-60s %6.1f per second\n", qPrintable(it.key()), it.value() * 1000.0 / idleMs);
        delete window;
        setDialogOverride({});
        setMidiBackend(nullptr);
    }
    std::fclose(out);
    return 0;
}
