#include "tools/troubleshoot.h"

troubleshoot::troubleshoot(QWidget* parent, QString name, QString text)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint), deviceName(name), firmwareText(text)
{
    setFixedSize(1000, 480);
    hide();
}

void troubleshoot::slotAppendToStatusLog(QString) {}
void troubleshoot::slotFirmwareUpdated(bool) {}
void troubleshoot::slotConnected(bool status) { connectionState = status; }
void troubleshoot::slotDetected() {}
void troubleshoot::slotSetDevVersion(QString, QString) {}
void troubleshoot::slotRequestFwUpdate() {}
void troubleshoot::slotScrollTroubleUp() {}
void troubleshoot::slotInputCount(int) {}
void troubleshoot::slotInputPort(QString, int) {}
void troubleshoot::slotOutputCount(int) {}
void troubleshoot::slotOutputPort(QString, int) {}
