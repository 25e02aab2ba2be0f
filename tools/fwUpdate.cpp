#include "tools/fwUpdate.h"

#include <QDebug>

fwUpdate::fwUpdate(QWidget* parent, QString name, QString text)
    : QDialog(parent), deviceName(name), firmwareText(text)
{
    setWindowTitle(deviceName);
    qDebug() << "Create new fwUpdate window: " << deviceName;
}

void fwUpdate::slotAppendTextToConsole(QString thisText) { qDebug() << "slotAppendTextToConsole called - thisText: " << thisText; }
void fwUpdate::slotClearText() { qDebug() << "slotClearText called"; }
void fwUpdate::slotUpdateProgressBar(int) {}
void fwUpdate::slotFwUpdateComplete(bool success)
{
    if (success)
        emit signalFwUpdateSuccess();
}
