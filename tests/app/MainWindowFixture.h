#pragma once
// One fully started main window for a test program: the first-run question is answered with the factory
// copies, the window is shown and active, and both start-up stages have run.
#include "app/MainWindow.h"
#include "common/Platform.h"

#include <QtTest>
#include <memory>

// The main window with its start-up state readable.
class StartedWindow : public MainWindow {
public:
    using MainWindow::startupComplete;
};

inline std::unique_ptr<StartedWindow> startMainWindow()
{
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
