// Construction of the windows the main window makes at start-up before it is shown, in the main window's
// order: the update check, the pedal and CV calibration dialogs, the firmware-update window and the
// diagnostics window. For each: its first construction in the process (with whatever it loads once), the
// median of several later ones, and the heap the window holds once made. Then what a user waits for
// when opening the CV calibration dialog: in fresh processes, each a started main window connected to a
// second-generation device on the in-memory MIDI system, Hardware > "Calibrate CV Outs" until the window
// is repainted with the dialog, then its switch to the note page; medians with the lowest and highest.
// What it leaves out: real window-system input (the dialog is opened by triggering the menu's action and
// switched by setting the mode box's text: no click goes through an X server, a window manager or Qt's
// input handling) and a real MIDI system (the connected device is the in-memory fake back end: no MIDI
// server, and no device answers). The platform is offscreen unless QT_QPA_PLATFORM says otherwise.
//   bench_dialogs [processes]   (default 7)
#include "BenchWindow.h"
#include "tests/support/FakeMidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "tools/Vesk_Updates.h"
#include "tools/cvCal.h"
#include "tools/fwUpdate.h"
#include "tools/pedalCal.h"
#include "tools/troubleshoot.h"

#include <QApplication>
#include <QComboBox>
#include <QAction>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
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

// One fresh process: the started window connected, the CV calibration dialog opened from the menu and
// switched to the note page. Prints "open <ms> notes <ms>".
int runCvInWindow(int argc, char** argv)
{
    bench::Application app(argc, argv);
    bench::prepareFactoryPresets(app.home());
    setDialogOverride([](const DialogRequest&) { return 0; });
    FakeMidiBackend fake;
    fake.addDevicePorts("Tavrel2");
    setMidiBackend(&fake);
    auto window = bench::startWindow();
    if (!window)
        return 1;
    // Connected to a second-generation device: its ports open, the window showing the connection.
    MidiDeviceManager* device = window->device;
    window->ports->slotPollDevices();
    if (!device->inPortOpen)
        device->slotUpdatePortIn(int(fake.inputPorts().indexOf("Tavrel2")));
    if (!device->outPortOpen)
        device->slotUpdatePortOut(int(fake.outputPorts().indexOf("Tavrel2")));
    device->pollTimer->stop();   // no device answers its identity poll here
    device->isConnected = true;
    device->PID_MIDI = 22;
    window->slotShowConnection(true);
    bench::turnLoop(500);
    if (!window->calibrateCVAction->isEnabled()) {
        std::fprintf(stderr, "the CV calibration is not available\n");
        return 1;
    }
    cvCal* dialog = window->cvCalDialog.data();
    const double openMs = bench::timeToRepaint(dialog->window(), [&] { window->calibrateCVAction->trigger(); });
    bench::turnLoop(200);
    auto* mode = dialog->findChild<QComboBox*>("cv_cal_mode");
    const double notesMs = bench::timeToRepaint(dialog->window(), [&] { mode->setCurrentText("Notes"); });
    std::printf("open %.3f notes %.3f\n", openMs, notesMs);
    window.reset();
    setMidiBackend(nullptr);
    return openMs < 0 || notesMs < 0 ? 1 : 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--cv-in-window")
        return runCvInWindow(argc, argv);
    const int processes = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    bench::Application app(argc, argv, bench::Application::Unscaled);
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
    std::printf("construction in ms, first in the process / median of 10 later; heap held, MiB (%s; no input, "
                "no MIDI system):\n",
                qPrintable(QGuiApplication::platformName()));
    double firstSum = 0, laterSum = 0, heapSum = 0;
    for (std::size_t i = 0; i < std::size(windows); ++i) {
        std::vector<double> later;
        for (int r = 0; r < 10; ++r)
            later.push_back(bench::bestOf(1, [&] { windows[i].make(); }));
        const double laterMedian = bench::spreadOf(later).median;
        firstSum += first[i];
        laterSum += laterMedian;
        heapSum += heap[i];
        std::printf("  %-36s %7.2f  %7.2f  %6.2f\n", windows[i].name, first[i], laterMedian, heap[i]);
    }
    std::printf("  %-36s %7.2f  %7.2f  %6.2f\n", "all five", firstSum, laterSum, heapSum);

    std::vector<double> openMs, notesMs;
    for (int p = 0; p < processes; ++p) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--cv-in-window"});
        child.waitForFinished(120000);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QRegularExpressionMatch m = QRegularExpression("open ([0-9.]+) notes ([0-9.]+)").match(out);
        if (child.exitCode() != 0 || !m.hasMatch()) {
            std::fprintf(stderr, "a CV dialog process failed: %s\n", qPrintable(out));
            return 1;
        }
        openMs.push_back(m.captured(1).toDouble());
        notesMs.push_back(m.captured(2).toDouble());
    }
    const bench::Spread open = bench::spreadOf(openMs), notes = bench::spreadOf(notesMs);
    std::printf("CV calibration dialog in a started, connected window, first in the process, until repainted; "
                "left out: window-system input (menu action triggered, no clicks), a real MIDI system (the "
                "in-memory fake back end);\n"
                "median (lowest-highest) of %d processes:\n", processes);
    std::printf("  Hardware > \"Calibrate CV Outs\":  %7.2f ms (%.2f-%.2f)\n", open.median, open.low, open.high);
    std::printf("  first switch to the note page:    %7.2f ms (%.2f-%.2f)\n", notes.median, notes.low, notes.high);
    return 0;
}
