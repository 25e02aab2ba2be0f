// Figure: the cost of one port poll (every 100 ms) with 20 input and 20 output ports, on the in-memory
// MIDI system, with ALSA-style names; nothing changes between polls, as on a quiet machine.
#include "tests/support/FakeMidiBackend.h"
#include "device/Vesk_Ports.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    FakeMidiBackend fake;
    QStringList names;
    for (int i = 0; i < 20; ++i)
        names << QString("Device %1:Device %1 MIDI %2 %3:0").arg(i / 2).arg(i % 2 + 1).arg(20 + i);
    fake.setInputPorts(names);
    fake.setOutputPorts(names);
    {
        Vesk_Ports ports(nullptr, &fake);
        ports.slotPollDevices();  // the first poll announces everything
        const int rounds = 20000;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rounds; ++i)
            ports.slotPollDevices();
        const double usPerPoll = double(t.nsecsElapsed()) / rounds / 1000.0;
        std::printf("port poll, 20 inputs + 20 outputs, no change: %.2f us per poll (%.3f%% of one core at 10 polls/s)\n",
                    usPerPoll, usPerPoll * 10 / 1e6 * 100);
    }
    return 0;
}
