#include "app/MainWindow.h"

#include <QApplication>
#include <cstdio>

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
    if (!std::freopen("/dev/null", "w", stdout))
        std::fclose(stdout);
#endif
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
