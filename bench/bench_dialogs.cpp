// Construction of the windows the main window makes at start-up before it is shown: the CV and pedal
// calibration dialogs, the firmware-update window and the diagnostics window. Best of several runs.
#include "BenchSupport.h"
#include "tools/cvCal.h"
#include "tools/pedalCal.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    bench::TemporaryHome home;
    bench::silenceLog();
    QApplication app(argc, argv);
    QApplication::setOrganizationName("VesklundInstruments");
    QApplication::setApplicationName("Tavrel Editor");
    const double cv = bench::bestOf(10, [] { cvCal dialog(nullptr); });
    const double pedal = bench::bestOf(10, [] { pedalCal dialog(nullptr); });
    std::printf("construction, best of 10 (%s):\n", qPrintable(QGuiApplication::platformName()));
    std::printf("  CV calibration dialog (134 boxes):  %7.2f ms\n", cv);
    std::printf("  pedal calibration dialog:           %7.2f ms\n", pedal);
    return 0;
}
