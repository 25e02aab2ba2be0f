// Figures over a real MIDI server; run through the JACK wrapper, which starts the server and names the peer:
//   tests/jack/run_with_jack.sh --peer build/tests/tavrel_test_peer build/bench/bench_midi_jack [idle seconds]
// 1. Output pacing, ten runs each of the 83,339-byte firmware image (1,737 pieces at one per ms: the floor
//    is 1,737 ms) and of a 64-slot setlist stream, measured at the program's own send calls (a recording
//    wrapper on the seam): the smallest gap between two pieces, and the time against the floor. The peer
//    checks that every byte arrived.
// 2. Idle cost: the device's ports open, nothing to send, the port poll and every timer running: the
//    process CPU time over 30 s, in percent of one core.
#include "device/MidiDeviceManager.h"
#include "device/imageFormatter.h"
#include "tests/support/RecordingMidiBackend.h"
#include "device/Vesk_Ports.h"

#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QByteArray ask(QProcess& peer, const QByteArray& line)
{
    if (!line.isEmpty())
        peer.write(line + "\n");
    QElapsedTimer t;
    t.start();
    while (!peer.canReadLine() && t.elapsed() < 10000)
        peer.waitForReadyRead(50);
    return peer.readLine().trimmed();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const int idleSeconds = argc > 1 ? atoi(argv[1]) : 30;

    QProcess peer;
    peer.start(qEnvironmentVariable("TAVREL_TEST_PEER"), {});
    if (!peer.waitForStarted(5000) || ask(peer, QByteArray()).isEmpty()) {
        std::fprintf(stderr, "bench_midi_jack: the test peer did not start (run through run_with_jack.sh --peer)\n");
        return 1;
    }
    int rc = 0;
    {
        RecordingMidiBackend recorder(midiBackend());
        Vesk_Ports ports(nullptr, &recorder);
        MidiDeviceManager device(nullptr, 22, "Tavrel", &ports, &recorder);
        device.slotStopPolling("bench");
        QObject::connect(&ports, &Vesk_Ports::signalPortUpdated, [&](QString name, uchar dir, uchar event, int index) {
            if (name != QLatin1String("Tavrel2") || event != 0)
                return;
            if (dir == 0)
                device.slotUpdatePortIn(index);
            else
                device.slotUpdatePortOut(index);
        });
        ports.portPollTimer->start(100);
        QElapsedTimer wait;
        wait.start();
        while (!(device.inPortOpen && device.outPortOpen) && wait.elapsed() < 10000)
            spin(20);
        if (!(device.inPortOpen && device.outPortOpen)) {
            std::fprintf(stderr, "bench_midi_jack: the device ports did not open (backend %s)\n",
                         qPrintable(ports.backend->apiName()));
            return 1;
        }
        device.isConnected = true;
        spin(300);

        QByteArray image(83339, '\0');
        image[0] = char(0xF0);
        for (int i = 1; i < image.size() - 1; ++i)
            image[i] = char(i & 0x7F);
        image[image.size() - 1] = char(0xF7);
        QByteArray setlist;
        {
            imageFormatter formatter;
            QObject::connect(&formatter.deviceManager, &DeviceManager::sigSysex,
                             [&](uchar* bytes, int n) { setlist += QByteArray(reinterpret_cast<char*>(bytes), n); });
            QVariantMap slotMap;
            for (int s = 0; s < 64; ++s)
                slotMap.insert(QString::number(s), QVariantMap{{"preset_name", QStringLiteral("Slot %1").arg(s)}});
            formatter.formatImage(slotMap);
        }
        struct Stream {
            const char* name;
            QByteArray bytes;
        };
        for (const Stream& st : {Stream{"firmware image", image}, Stream{"64-slot setlist", setlist}}) {
            const int floorPieces = int((st.bytes.size() + 47) / 48);
            std::printf("output pacing over JACK, %s of %d bytes (floor %d ms; goals: gap at least 1 ms, at most "
                        "1.05x the floor):\n", st.name, int(st.bytes.size()), floorPieces);
            for (int run = 0; run < 10; ++run) {
                ask(peer, "clear");
                recorder.clear();
                device.slotSendSysExBA(st.bytes);
                QElapsedTimer t;
                t.start();
                while (!(device.outputQueueEmpty()) && t.elapsed() < 20000)
                    spin(5);
                qint64 sentBytes = 0;
                const QList<RecordingMidiBackend::Send> sends = recorder.sends();
                for (const RecordingMidiBackend::Send& s : sends)
                    sentBytes += s.size;
                QList<QByteArray> stats;
                do {
                    spin(20);
                    stats = ask(peer, "stats").split(' ');
                } while (stats.size() == 5 && stats.at(1).toLongLong() < sentBytes && t.elapsed() < 25000);
                const PaceFigures f = paceFigures(sends);
                const bool complete = stats.size() == 5 && stats.at(1).toLongLong() == sentBytes;
                std::printf("  run %2d: %d pieces, smallest gap %.3f ms, %.1f ms = %.4fx the floor%s\n", run + 1,
                            f.pieces, f.smallestGapNs / 1e6, f.totalNs / 1e6, f.ratioToFloor,
                            complete ? "" : " (peer incomplete)");
                if (!complete || f.smallestGapNs < 1000000)
                    rc = 1;
                spin(100);
            }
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
        std::printf("idle cost, device ports open, nothing to send, %.1f s:\n", wall);
        std::printf("  whole process: %.3f s CPU = %.2f%% of one core (with RtMidi's two JACK client threads)\n", cpu,
                    cpu / wall * 100.0);
        std::printf("  GUI thread (timers, port poll, queue): %.3f s CPU = %.2f%% of one core\n", gui, gui / wall * 100.0);
        ports.portPollTimer->stop();
    }
    ask(peer, "quit");
    peer.waitForFinished(3000);
    return rc;
}
