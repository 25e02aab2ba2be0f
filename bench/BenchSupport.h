#pragma once
// Helpers the benchmarks share: timing the best of several runs, keeping log lines and progress output
// out of the figures, running in a temporary HOME, and the application object as the program makes it.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

// The shortest of `runs` runs of f, in milliseconds.
template <typename F>
double bestOf(int runs, F f)
{
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Drops every log line from now on, as the desktop program does.
inline void silenceLog()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// Sends standard output to /dev/null while alive, for code that prints progress lines as it works.
class StdoutSilenced {
public:
    StdoutSilenced()
    {
        std::fflush(stdout);
        savedOut = dup(STDOUT_FILENO);
        devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0)
            dup2(devNull, STDOUT_FILENO);
    }
    ~StdoutSilenced()
    {
        std::fflush(stdout);
        if (savedOut >= 0) {
            dup2(savedOut, STDOUT_FILENO);
            close(savedOut);
        }
        if (devNull >= 0)
            close(devNull);
    }
    StdoutSilenced(const StdoutSilenced&) = delete;
    StdoutSilenced& operator=(const StdoutSilenced&) = delete;

private:
    int savedOut = -1;
    int devNull = -1;
};

// A temporary folder as HOME and as the XDG configuration and data folders, and the offscreen platform
// unless one is chosen. Made before the application object.
class TemporaryHome {
public:
    TemporaryHome()
    {
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (dir.path() + "/.local/share").toUtf8());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
};

// The program's application as its main() makes it, for a benchmark that runs the program's own code: in a
// temporary HOME, the log silenced as in the desktop program, the scale factor main() sets (unless `scale`
// says otherwise), and the program's organisation and application names, which choose its settings store.
// Made first in main(), with main()'s own argc (the application keeps a reference to it).
class Application {
public:
    enum Scale { ScaledAsTheProgram, Unscaled };

    Application(int& argc, char** argv, Scale scale = ScaledAsTheProgram) : app(beforeApplication(argc, scale), argv)
    {
        QApplication::setOrganizationName("VesklundInstruments");
        QApplication::setApplicationName("Tavrel Editor");
    }
    QString home() const { return temporaryHome.path(); }

private:
    static int& beforeApplication(int& argc, Scale scale)
    {
        if (scale == ScaledAsTheProgram)
            qputenv("QT_SCALE_FACTOR", "1.250000");   // as main() sets it
        silenceLog();
        return argc;
    }

    TemporaryHome temporaryHome;   // before the application object
    QApplication app;
};

} // namespace bench
