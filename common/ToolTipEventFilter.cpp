/*
 * Swallows tool-tip events application-wide while tooltipsEnabled is false; every other event
 * passes on to QObject's default.
 */
#include "common/ToolTipEventFilter.h"

#include <QCoreApplication>
#include <QEvent>

ToolTipEventFilter::ToolTipEventFilter(QObject* parent) : QObject(parent) {}

ToolTipEventFilter::~ToolTipEventFilter()
{
    // Removal happens only while an application object still exists.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ToolTipEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the event, so no tip is shown.
    if (event->type() == QEvent::ToolTip && !tooltipsEnabled)
        return true;
    return QObject::eventFilter(watched, event);
}

void ToolTipEventFilter::installApplicationWide()
{
    // Qt keeps one entry per filter object, so a second install changes nothing.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}
