#pragma once
// One fully started main window for a test program: the first-run question is answered with the factory
// copies, the window is shown and active, and both start-up stages have run. Its MIDI system is the one
// the test installed, else an in-memory one.
#include "app/MainWindow.h"
#include "common/Platform.h"
#include "common/Timing.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "support/FakeMidiBackend.h"

#include <QtTest>
#include <memory>

// The main window with its start-up state readable.
class StartedWindow : public MainWindow {
public:
    using MainWindow::startupComplete;
};

// The MIDI system of a test that starts a main window without choosing one: the in-memory one, so that no
// unit test reaches the machine's MIDI system (a device on the desk would receive the settings).
inline FakeMidiBackend& defaultTestMidiSystem()
{
    static FakeMidiBackend fake;
    return fake;
}

inline std::unique_ptr<StartedWindow> startMainWindow()
{
    if (!installedMidiBackend())
        setMidiBackend(&defaultTestMidiSystem());
    setDialogOverride([](const DialogRequest&) { return 0; });
    setUrlOpenerOverride([](const QUrl&) { return true; });
    auto window = std::make_unique<StartedWindow>();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    for (int i = 0; i < 200 && !window->startupComplete(); ++i)
        QTest::qWait(50);
    setDialogOverride({});
    if (!window->startupComplete())
        return nullptr;
    return window;
}

// The started window on `fake`, for a test that connects the device itself (connectFakeDevice): the version
// poll held off and the window's own handling of port changes cut off. Null when it did not start.
inline std::unique_ptr<StartedWindow> startWindowWithoutPortHandling(FakeMidiBackend& fake)
{
    timing().versionPollMs = 1000000;
    setMidiBackend(&fake);
    auto window = startMainWindow();
    if (window)
        QObject::disconnect(window->ports, SIGNAL(signalPortUpdated(QString,uchar,uchar,int)), window.get(),
                            SLOT(slotMIDIPortChange(QString,uchar,uchar,int)));
    return window;
}

// The window's device link to a device "Tavrel2" on `fake` (its ports added where missing), without the
// identity exchange: the ports listed and opened, the identity poll stopped (nothing answers it), the link
// taken as connected. False when a port did not open.
inline bool connectFakeDevice(MainWindow* window, FakeMidiBackend& fake)
{
    if (!fake.outputPorts().contains("Tavrel2"))
        fake.addDevicePorts("Tavrel2");
    window->ports->slotPollDevices();
    MidiDeviceManager* device = window->device;
    if (!device->inPortOpen && !device->slotUpdatePortIn(int(fake.inputPorts().indexOf("Tavrel2"))))
        return false;
    if (!device->outPortOpen && !device->slotUpdatePortOut(int(fake.outputPorts().indexOf("Tavrel2"))))
        return false;
    device->pollTimer->stop();
    device->isConnected = true;
    return true;
}
