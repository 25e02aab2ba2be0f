#pragma once
// Helpers for benchmarks of the started program: a preset folder with the factory files, the main window
// started as the program starts it, and the time a user waits for after an action, up to the window's
// repaint, with the program's event loop and timers running.
#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "common/Platform.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace bench {

// The main window with its start-up state readable.
class StartedWindow : public MainWindow {
public:
    using MainWindow::startupComplete;
};

// The factory data files in the preset folder, as a first run's "Factory Default" leaves them, and the
// settings that say so (no first-run question). Call after the application object names the program.
inline void prepareFactoryPresets(const QString& home)
{
    const QString dir = home + "/presets";
    QDir().mkpath(dir);
    for (const char* name : {"Tavrel.json", "Blank.tavrelpreset", "setlist.json", "settings.json"}) {
        QFile::copy(QString(":/presets/") + name, dir + "/" + name);
        QFile::setPermissions(dir + "/" + QString(name), QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    QSettings s;
    s.setValue("PRESET_DIR", dir);
    s.setValue("APP_VERSION", QVariantList{3, 0, 7});
}

// The main window made and shown as main() does, then the event loop run until both start-up stages are
// done (at most a minute). Null, and said on standard error, when it did not start.
inline std::unique_ptr<StartedWindow> startWindow()
{
    auto window = std::make_unique<StartedWindow>();
    window->show();
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (window->startupComplete() || waited.elapsed() > 60000)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    if (!window->startupComplete()) {
        std::fprintf(stderr, "the window did not start\n");
        return nullptr;
    }
    return window;
}

// Runs the event loop for `ms` milliseconds, the program's timers included.
inline void turnLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the paint events that reach the widgets of one window.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* window) : window(window) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && receiver->isWidgetType()
            && static_cast<QWidget*>(receiver)->window() == window)
            ++paints;
        return false;
    }
    int paints = 0;

private:
    QWidget* window;
};

// What a user waits for after an action on `window`: `act` runs from the program's event loop (as input
// is delivered), and the time runs until the loop has repainted the window and is about to wait for new
// events. Milliseconds; -1 when nothing was repainted within two seconds.
inline double timeToRepaint(QWidget* window, const std::function<void()>& act)
{
    PaintWatch watch(window);
    QEventLoop loop;
    QElapsedTimer clock;
    double took = -1;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (clock.isValid() && watch.paints > 0 && took < 0) {
            took = clock.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    QTimer::singleShot(0, &loop, [&] {
        clock.start();
        act();
    });
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(idle);
    return took;
}

// Median, lowest and highest of a set of figures.
struct Spread {
    double median = -1, low = -1, high = -1;
};

inline Spread spreadOf(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.low = v.front();
    s.high = v.back();
    return s;
}

} // namespace bench
