#pragma once
#include <QObject>

// The program-wide tool-tip switch: swallows tool-tip events while tool tips are off.
// The main window installs it on the whole application (installApplicationWide), so every window, tab and
// dialog follows the one flag, including those created after the main window's constructor. It is the only
// thing that decides whether tool tips show: no window or widget keeps a switch of its own, and the Help
// menu's "Show/Hide Tool Tips" sets this flag (and stores it as "toolTipsEnabled").
class ToolTipEventFilter : public QObject {
    Q_OBJECT
public:
    explicit ToolTipEventFilter(QObject* parent = nullptr);
    ~ToolTipEventFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Filters the events of every object of the application (idempotent).
    void installApplicationWide();

    // Tool tips are shown while this is true.
    bool tooltipsEnabled = true;
};
