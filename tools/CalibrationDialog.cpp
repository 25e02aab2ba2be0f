/*
 * Makes each way a calibration dialog leaves the screen end in one announcement. Escape goes
 * through close(). A close event and a hide that the program asked for both reach closing(), and
 * closeAnnounced lets only the first of them call the subclass's announceWindowClosed(). A show
 * that the program asked for clears the flag again. The flag starts set, so nothing is announced
 * before the first showing.
 */
#include "tools/CalibrationDialog.h"

#include "common/ResourceBytes.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHideEvent>
#include <QPalette>
#include <QShowEvent>

void CalibrationDialog::reject()
{
    close();
}

void CalibrationDialog::closing()
{
    // close() sends the close event and then hides the widget, so one close reaches closing()
    // twice; this check keeps the second call from announcing again.
    if (closeAnnounced)
        return;
    closeAnnounced = true;
    announceWindowClosed();
}

void CalibrationDialog::closeEvent(QCloseEvent* event)
{
    qDebug().noquote() << metaObject()->className() << "closeEvent";
    closing();
    event->accept();  // a plain widget's close: hidden, nothing else
}

void CalibrationDialog::showEvent(QShowEvent* event)
{
    // A spontaneous show, such as a restore from a minimise, is not a new showing and keeps the
    // flag as it is.
    if (!event->spontaneous())
        closeAnnounced = false;
    QDialog::showEvent(event);
}

void CalibrationDialog::hideEvent(QHideEvent* event)
{
    // A window manager's minimise is no close.
    if (!event->spontaneous())
        closing();
    QDialog::hideEvent(event);
}

void CalibrationDialog::applyPalette(const char* name)
{
    qDebug().noquote() << "set" << name << "palette";
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QColor(10, 10, 10, 90));
    pal.setBrush(QPalette::ButtonText, QColor(Qt::white));
    pal.setBrush(QPalette::Button, QColor(60, 60, 60));
    pal.setBrush(QPalette::WindowText, QColor(242, 242, 242));
    setPalette(pal);
}

void CalibrationDialog::applyStyleSheet(const QString& resource, const char* name)
{
    bool read = false;
    const QString sheet = resourceText(resource, &read);
    if (!read)
        qDebug().noquote() << "Error opening" << name << "stylesheet";
    qDebug().noquote() << "set" << name << "stylesheet";
    setStyleSheet(sheet);
}
