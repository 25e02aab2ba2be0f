// Construction of the windows the main window makes at start-up before it is shown, in the main window's
// order: the update check, the pedal and CV calibration dialogs, the firmware-update window and the
// diagnostics window. For each: its first construction in the process (with whatever it loads once), the
// best of several later ones, and the heap the window holds once made. Then the CV calibration dialog's
// first showing (shown and painted) and its first switch to the note page, best of several dialogs.
#include "BenchSupport.h"
#include "tools/Vesk_Updates.h"
#include "tools/cvCal.h"
#include "tools/fwUpdate.h"
#include "tools/pedalCal.h"
#include "tools/troubleshoot.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {
double heapMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}
} // namespace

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
        std::function<std::unique_ptr<QObject>()> make;
    };
    const Window windows[] = {
        {"update check",
         [&settings] {
             return std::make_unique<Vesk_Updates>(nullptr, "tavrel", &settings, QByteArray("\3\0\7", 3), QString());
         }},
        {"pedal calibration dialog", [] { return std::make_unique<pedalCal>(nullptr); }},
        {"CV calibration dialog (134 boxes)", [] { return std::make_unique<cvCal>(nullptr); }},
        {"firmware-update window", [] { return std::make_unique<fwUpdate>(nullptr, "Tavrel", "1.0.7"); }},
        {"diagnostics window", [] { return std::make_unique<troubleshoot>(nullptr, "Tavrel", "1.0.7"); }},
    };
    double first[std::size(windows)];
    double heap[std::size(windows)];
    std::vector<std::unique_ptr<QObject>> kept;
    for (std::size_t i = 0; i < std::size(windows); ++i) {
        const double before = heapMiB();
        first[i] = bench::bestOf(1, [&] { kept.push_back(windows[i].make()); });
        heap[i] = heapMiB() - before;
    }
    kept.clear();
    std::printf("construction in ms, first in the process / best of 10 later; heap held, MiB (%s):\n",
                qPrintable(QGuiApplication::platformName()));
    double firstSum = 0, bestSum = 0, heapSum = 0;
    for (std::size_t i = 0; i < std::size(windows); ++i) {
        const double best = bench::bestOf(10, [&] { windows[i].make(); });
        firstSum += first[i];
        bestSum += best;
        heapSum += heap[i];
        std::printf("  %-36s %7.2f  %7.2f  %6.2f\n", windows[i].name, first[i], best, heap[i]);
    }
    std::printf("  %-36s %7.2f  %7.2f  %6.2f\n", "all five", firstSum, bestSum, heapSum);

    double showMs = 1e9, notesMs = 1e9;
    for (int r = 0; r < 5; ++r) {
        cvCal dialog(nullptr);
        QElapsedTimer t;
        t.start();
        dialog.show();
        dialog.repaint();
        QApplication::processEvents();
        showMs = std::min(showMs, t.nsecsElapsed() / 1e6);
        auto* mode = dialog.findChild<QComboBox*>("cv_cal_mode");
        t.restart();
        mode->setCurrentText("Notes");
        dialog.repaint();
        QApplication::processEvents();
        notesMs = std::min(notesMs, t.nsecsElapsed() / 1e6);
    }
    std::printf("CV calibration dialog, best of 5: first showing %.2f ms, first switch to the note page %.2f ms\n",
                showMs, notesMs);
    return 0;
}
