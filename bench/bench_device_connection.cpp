// Figure: from the device's ports appearing to "CONNECTED" on the main window, with the program's own
// timers at their real values (port poll 100 ms, version poll 1,000 ms). The MIDI system is the in-memory
// one; a scripted device answers the identity request as soon as it has been sent. Prints figures, is not
// a test. Runs in a temporary HOME.
#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "common/Platform.h"
#include "tests/support/FakeMidiBackend.h"
#include "device/MidiDeviceManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

const QByteArray kIdentityRequest = QByteArray::fromHex("F07E7F0601F7");
struct Trial {
    double detected = -1;   // "Detected" shown
    double requested = -1;  // identity request left the program
    double connected = -1;  // "CONNECTED" shown
};

// Plugs the device in and answers its identity request; times in ms from the plug.
Trial runTrial(MainWindow& w, FakeMidiBackend& fake, QPushButton* indicator, const QByteArray& reply)
{
    Trial t;
    fake.clearSent();
    QElapsedTimer clock;
    fake.addDevicePorts("Tavrel2");
    clock.start();
    while (clock.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (t.detected < 0 && indicator->text() == "Detected")
            t.detected = now;
        if (t.requested < 0 && fake.sentBytes("Tavrel2").contains(kIdentityRequest)) {
            t.requested = now;
            fake.inject("Tavrel2", reply);
        }
        if (indicator->text() == "CONNECTED" && w.connected) {
            t.connected = now;
            break;
        }
        QTest::qSleep(0);
    }
    return t;
}

void unplug(FakeMidiBackend& fake, MainWindow& w)
{
    fake.removeDevicePorts("Tavrel2");
    QElapsedTimer c;
    c.start();
    while (c.elapsed() < 2000 && (w.connected || w.device->inPortOpen))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void waitMs(int ms)
{
    QElapsedTimer c;
    c.start();
    while (c.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void print(const char* label, const QList<Trial>& trials)
{
    QList<double> total, detect, pollWait, answer;
    for (const Trial& t : trials) {
        if (t.connected < 0) {
            std::printf("  %s: a trial did not connect within 15 s\n", label);
            continue;
        }
        total << t.connected;
        detect << t.detected;
        pollWait << t.requested - t.detected;
        answer << t.connected - t.requested;
    }
    auto stats = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v)
            sum += x;
        return QString("mean %1 ms, min %2, max %3")
            .arg(v.isEmpty() ? 0 : sum / v.size(), 0, 'f', 1)
            .arg(v.isEmpty() ? 0 : v.first(), 0, 'f', 1)
            .arg(v.isEmpty() ? 0 : v.last(), 0, 'f', 1);
    };
    std::printf("%s (%d trials)\n", label, int(total.size()));
    std::printf("  ports appear -> CONNECTED:          %s\n", qPrintable(stats(total)));
    std::printf("  ports appear -> Detected (port poll, 100 ms): %s\n", qPrintable(stats(detect)));
    std::printf("  Detected -> request sent (version poll, 1,000 ms): %s\n", qPrintable(stats(pollWait)));
    std::printf("  request sent -> CONNECTED (reply, checks, display, settings): %s\n", qPrintable(stats(answer)));
}

} // namespace

int main(int argc, char** argv)
{
    bench::TemporaryHome home;
    bench::silenceLog();

    QApplication app(argc, argv);
    FakeMidiBackend fake;
    setMidiBackend(&fake);
    setDialogOverride([](const DialogRequest&) { return 0; });  // first run: the factory copies

    const QByteArray reply = QByteArray::fromHex("F07E000602003C1116000000010002010007F7");
    int trials = argc > 1 ? QByteArray(argv[1]).toInt() : 6;
    if (trials <= 0)
        trials = 6;
    {
        MainWindow w;
        w.show();
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            std::fprintf(stderr, "the window did not become active; measuring all the same\n");
        QElapsedTimer c;
        c.start();
        while (!w.startupComplete() && c.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!w.startupComplete()) {
            std::printf("the window did not start\n");
            return 1;
        }
        auto* indicator = w.findChild<QPushButton*>("connected");

        // First arrival after start, then replugs spaced beyond the 5-s gap between version requests,
        // each at a random phase of the two poll timers.
        QList<Trial> spaced;
        for (int i = 0; i < trials; ++i) {
            waitMs(int(QRandomGenerator::global()->bounded(1000)));
            spaced << runTrial(w, fake, indicator, reply);
            unplug(fake, w);
            waitMs(5200);
        }
        print("device arrival, version request gap elapsed", spaced);

        // A quick replug: the last version request is less than 5 s old.
        QList<Trial> quick;
        for (int i = 0; i < 2; ++i) {
            quick << runTrial(w, fake, indicator, reply);
            unplug(fake, w);
            waitMs(300);
        }
        print("quick replug (within 5 s of the last request)", quick);
    }
    setDialogOverride({});
    setMidiBackend(nullptr);
    return 0;
}
