// Construction of the windows the main window makes at start-up before it is shown, in the main window's
// order: the update check, the pedal and CV calibration dialogs, the firmware-update window and the
// diagnostics window. For each: its first construction in the process (with whatever it loads once) and
// the best of several later ones.
#include "BenchSupport.h"
#include "tools/Vesk_Updates.h"
#include "tools/cvCal.h"
#include "tools/fwUpdate.h"
#include "tools/pedalCal.h"
#include "tools/troubleshoot.h"

#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <functional>

int main(int argc, char** argv)
{
    bench::TemporaryHome home;
    bench::silenceLog();
    QApplication app(argc, argv);
    QApplication::setOrganizationName("VesklundInstruments");
    QApplication::setApplicationName("Tavrel Editor");
    QSettings settings;
    struct Window {
        const char* name;
        std::function<void()> make;
    };
    const Window windows[] = {
        {"update check", [&settings] { Vesk_Updates updates(nullptr, "tavrel", &settings, QByteArray("\3\0\7", 3), QString()); }},
        {"pedal calibration dialog", [] { pedalCal dialog(nullptr); }},
        {"CV calibration dialog (134 boxes)", [] { cvCal dialog(nullptr); }},
        {"firmware-update window", [] { fwUpdate window(nullptr, "Tavrel", "1.0.7"); }},
        {"diagnostics window", [] { troubleshoot window(nullptr, "Tavrel", "1.0.7"); }},
    };
    double first[std::size(windows)];
    for (std::size_t i = 0; i < std::size(windows); ++i)
        first[i] = bench::bestOf(1, windows[i].make);
    std::printf("construction in ms, first in the process / best of 10 later (%s):\n",
                qPrintable(QGuiApplication::platformName()));
    double firstSum = 0, bestSum = 0;
    for (std::size_t i = 0; i < std::size(windows); ++i) {
        const double best = bench::bestOf(10, windows[i].make);
        firstSum += first[i];
        bestSum += best;
        std::printf("  %-36s %7.2f  %7.2f\n", windows[i].name, first[i], best);
    }
    std::printf("  %-36s %7.2f  %7.2f\n", "all five", firstSum, bestSum);
    return 0;
}
