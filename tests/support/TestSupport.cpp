/*
 * Helpers for test programs: finding the source tree, reading and writing whole files, and reading
 * the tool tip a widget shows for a synthetic tool-tip event.
 */
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QToolTip>
#include <QtGlobal>
#include <QtTest>

QString sourceDir()
{
    return qEnvironmentVariable("TAVREL_SOURCE_DIR", QStringLiteral(TAVREL_TEST_SOURCE_DIR));
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString toolTipShownBy(QWidget* w)
{
    QToolTip::hideText();
    // The wait lets an earlier tip finish hiding, so the visibility check after the event reflects
    // only this widget's tip.
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000))
        return QString();
    const QPoint at(5, 5);
    QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &help);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return shown;
}
