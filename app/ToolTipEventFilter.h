#pragma once
#include <QObject>

// Event filter installed on every widget of the window: swallows tool-tip events while tool tips are off.
class ToolTipEventFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
