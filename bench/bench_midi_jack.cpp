// Figures of the program as it runs, over a real MIDI server: a started main window (its own event loop,
// its port poll, version poll and 1 ms output drain, all its other timers), which finds and connects the
// test peer playing the device by its own connection handling. Run through the JACK wrapper:
//   tests/jack/run_with_jack.sh --peer build/tests/tavrel_test_peer build/bench/bench_midi_jack [idle seconds]
// 1. Output pacing, ten runs each of the 83,339-byte firmware image queued as the update queues it (1,737
//    pieces at one per ms: the floor is 1,737 ms) and of a 64-slot setlist sent with the send button (the
//    program's own send and wait), measured at the program's own send calls (a recording wrapper on the
//    seam): the smallest gap between two pieces, and the time against the floor (one interval per piece);
//    and the span from the first to the last byte at the peer (JACK delivers by cycle, 10.7 ms here).
//    For the setlist also "click to done": from the click on the send button to the end of the send's own
//    wait (the event loop it keeps turning for 3 s), which is what the user waits for.
//    The bench only waits on the event loop (it sleeps until the program's own timers or the MIDI system
//    wake it), never polls it. The peer checks that every byte arrived and that each JACK event held one
//    message.
// 2. Idle cost: the device connected, nothing to send, every timer running: the process CPU time over
//    30 s, in percent of one core.
#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "common/Platform.h"
#include "device/MidiDeviceManager.h"
#include "setlist/Setlist.h"
#include "presets/PresetInterface.h"
#include "tests/jack/JackTestSupport.h"
#include "tests/support/RecordingMidiBackend.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <ctime>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The sends of one stream: from the first call of the run to the one that completes the stream's bytes
// (a version request the program sends meanwhile may ride along inside a piece; later ones are left out).
QList<RecordingMidiBackend::Send> streamSends(const QList<RecordingMidiBackend::Send>& all, qint64 streamBytes)
{
    QList<RecordingMidiBackend::Send> out;
    qint64 bytes = 0;
    for (const RecordingMidiBackend::Send& s : all) {
        if (s.result != MidiSendResult::Sent)
            continue;
        out << s;
        bytes += s.size;
        if (bytes >= streamBytes)
            break;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    bench::Application app(argc, argv);
    const int idleSeconds = argc > 1 ? atoi(argv[1]) : 30;
    if (qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER")) {
        std::fprintf(stderr, "bench_midi_jack: run this through tests/jack/run_with_jack.sh --peer ...\n");
        return 1;
    }

    jacktest::PeerProcess peer;
    if (!peer.start({"--device", "firmware"})) {
        std::fprintf(stderr, "bench_midi_jack: the test peer did not start (run through run_with_jack.sh --peer)\n");
        return 1;
    }
    RecordingMidiBackend recorder(midiBackend());
    setMidiBackend(&recorder);
    setDialogOverride([](const DialogRequest&) { return 0; });  // first run: the factory presets; sends: OK
    int rc = 0;
    {
        MainWindow window;
        window.show();
        window.activateWindow();
        if (!jacktest::waitFor([&] { return window.startupComplete(); }, 30000)
            || !jacktest::waitFor([&] { return window.connected; }, 20000)) {
            std::fprintf(stderr, "bench_midi_jack: the main window did not start or did not connect the device\n");
            return 1;
        }
        jacktest::waitFor([] { return false; }, 4000);  // the settings send after connecting has ended
        MidiDeviceManager* device = window.device;

        QByteArray image(83339, '\0');
        image[0] = char(0xF0);
        for (int i = 1; i < image.size() - 1; ++i)
            image[i] = char(i & 0x7F);
        image[image.size() - 1] = char(0xF7);

        PresetInterface* presets = window.presets;
        const int library = presets->slotGetNumPresetsInJson();
        for (int i = 0; i < 64; ++i) {
            QComboBox* menu = window.setlist->setlistMenus.at(i);
            menu->setCurrentIndex(menu->findText(presets->jsonMasterMap.value(presets->slotGetPresetStringFromInt(i % library))
                                                     .toMap().value("preset_name").toString()));
        }
        qint64 setlistBytes = 0;
        QObject::connect(&window.formatter.deviceManager, &DeviceManager::sigSysex,
                         [&](uchar*, int n) { setlistBytes = n; });

        for (const char* name : {"firmware image", "64-slot setlist"}) {
            const bool firmware = name[0] == 'f';
            std::printf("output pacing over JACK, %s, the program as it runs (goals: gap at least 1 ms; the 1 ms "
                        "floor is one interval per piece):\n", name);
            double worstRatio = 0, bestRatio = 1e9;
            double shortestClickMs = 1e9, longestClickMs = 0;
            for (int run = 0; run < 10; ++run) {
                peer.command("clear");
                recorder.clear();
                qint64 streamBytes = 0;
                double clickToDoneMs = 0;
                if (firmware) {
                    device->slotSendSysExBA(image);
                    streamBytes = image.size();
                    jacktest::waitFor([&] { return device->outputQueueEmpty(); }, 20000);
                } else {
                    bench::StdoutSilenced quiet;  // the list sender's progress lines, silent in the program
                    QElapsedTimer clicked;
                    clicked.start();
                    window.ui->update->click();    // returns when the program's own wait has ended
                    clickToDoneMs = clicked.nsecsElapsed() / 1e6;
                    shortestClickMs = std::min(shortestClickMs, clickToDoneMs);
                    longestClickMs = std::max(longestClickMs, clickToDoneMs);
                    streamBytes = setlistBytes;
                }
                const QList<RecordingMidiBackend::Send> sends = streamSends(recorder.sends(), streamBytes);
                qint64 sentBytes = 0;
                for (const RecordingMidiBackend::Send& s : sends)
                    sentBytes += s.size;
                const bool arrived = peer.waitForBytes(sentBytes, 10000);
                const QList<qint64> stats = peer.stats();  // bytes, messages, first and last arrival (ns)
                const double arrivalMs = stats.size() == 4 ? (stats.at(3) - stats.at(2)) / 1e6 : 0.0;
                const QList<QByteArray> events = peer.command("events").split(' ');
                const bool oneMessageEach = events.size() == 4 && events.at(2) == "0";
                const PaceFigures f = paceFigures(sends);
                const QString clickText = firmware ? QString() : QString(", click to done %1 ms").arg(clickToDoneMs, 0, 'f', 1);
                std::printf("  run %2d: %d pieces, smallest gap %.3f ms, %.1f ms = %.3fx the floor, at the peer "
                            "%.1f ms%s%s%s\n", run + 1,
                            f.pieces, f.smallestGapNs / 1e6, f.totalNs / 1e6, f.ratioToFloor, arrivalMs, qPrintable(clickText),
                            arrived ? "" : " (peer incomplete)",
                            oneMessageEach ? "" : qPrintable(" (events not one message each: " + QString(events.join(' ')) + ")"));
                std::fflush(stdout);
                worstRatio = std::max(worstRatio, f.ratioToFloor);
                bestRatio = std::min(bestRatio, f.ratioToFloor);
                if (!arrived || !oneMessageEach || f.smallestGapNs < 1000000)
                    rc = 1;
                jacktest::waitFor([] { return false; }, 200);
            }
            std::printf("  over ten runs: %.3fx to %.3fx the floor\n", bestRatio, worstRatio);
            if (!firmware)
                std::printf("  click to done (click on the send to the end of its own wait): %.1f to %.1f ms\n",
                            shortestClickMs, longestClickMs);
        }

        const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double gui0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer idle;
        idle.start();
        QEventLoop loop;  // a plain event loop: only the program's own timers wake it
        QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        const double gui = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
        const double wall = idle.elapsed() / 1000.0;
        std::printf("idle cost, main window with the device connected, nothing to send, %.1f s:\n", wall);
        std::printf("  whole process: %.3f s CPU = %.2f%% of one core (with RtMidi's JACK client threads)\n", cpu,
                    cpu / wall * 100.0);
        std::printf("  GUI thread (timers, port poll, queue): %.3f s CPU = %.2f%% of one core\n", gui, gui / wall * 100.0);
    }
    setDialogOverride({});
    setMidiBackend(nullptr);
    peer.stop();
    return rc;
}
