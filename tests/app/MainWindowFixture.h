#pragma once
// One fully started main window for a test program: the first-run question is answered with the factory
// copies, the window is shown and active, and both start-up stages have run. Its MIDI system is the one
// the test installed, else an in-memory one.
#include "app/MainWindow.h"
#include "common/Platform.h"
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
