#include "app/MainWindow.h"
#include "common/Platform.h"
#include "common/QuitOnSignals.h"
#include "device/MidiBackend.h"

#include <QApplication>

#ifndef TAVREL_CONSOLE_BUILD
namespace {
// The desktop program has no console: its debug log stays silent.
void silentMessageHandler(QtMsgType, const QMessageLogContext&, const QString&) {}
}
#endif

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", QString::asprintf("%f", 1.25).toLatin1());
    qputenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "Round");
#ifndef TAVREL_CONSOLE_BUILD
    qInstallMessageHandler(silentMessageHandler);
    // What the program prints goes nowhere; where /dev/null cannot be opened, standard output stays as it is.
    redirectStandardOutput("/dev/null");
#endif
    QApplication app(argc, argv);
    // SIGTERM, SIGINT and SIGHUP quit as closing the window does.
    quitOnTerminationSignals(&app);
    int code;
    {
        MainWindow window;
        window.show();
        code = app.exec();
        // Nothing reads a quit request from now on. A signal gives the teardown a bound instead, so that
        // one that hangs (a JACK server that does not answer keeps libjack's calls waiting for ever) still
        // ends, and one that goes on is not cut short.
        terminationSignalsAfterEventLoop();
    }
    // The window and its device links are gone (their ports are closed): the MIDI system's client goes
    // now, while the application still stands.
    endMidiBackend();
    return code;
}
