/*
 * Event filter whose eventFilter leaves every event to QObject's handling.
 */
#include "app/ToolTipEventFilter.h"

#include <QEvent>

bool ToolTipEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    return QObject::eventFilter(watched, event);
}
