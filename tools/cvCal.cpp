#include "tools/cvCal.h"

#include <QCloseEvent>
#include <QDebug>

cvCal::cvCal(QWidget* parent) : QDialog(parent)
{
    setFixedSize(800, 370);
    setWindowTitle("CV Calibration");
}

void cvCal::slotGetDeviceCVCalibration() { emit signalSendTavrelSXPacket(1, 4, nullptr, 0); }

void cvCal::slotParseDeviceCVCalibration(uint8_t*, uint16_t length)
{
    qDebug() << "slotParseDeviceCVCalibration called - length: " << length;
    if (length != 270)
        qDebug() << "SysEx payload does not match CV_CALIBRATION struct, halting";
}

void cvCal::slotUpdateNRPNChannel(int channel)
{
    qDebug() << "slotUpdateNRPNChannel called - channel: " << channel;
    nrpnChannel = uint8_t(channel >= 16 ? 15 : (channel < 0 ? 0 : channel));
}

void cvCal::slotDisconnectElements() { qDebug() << "cvCal slotDisconnectElements called"; }

void cvCal::closeEvent(QCloseEvent* event)
{
    emit signalWindowClosed();
    QDialog::closeEvent(event);
}
