#pragma once
#include <QDialog>
#include <cstdint>

// The CV-output calibration dialog.
class cvCal : public QDialog {
    Q_OBJECT
public:
    explicit cvCal(QWidget* parent);

    uint8_t nrpnChannel = 0;

signals:
    void signalSendNRPN(int parameter, int value, uchar channel);
    void signalSendTavrelSXPacket(uint8_t category, uint8_t type, uint8_t* payload, uint16_t length);
    void signalWindowClosed();

public slots:
    void slotGetDeviceCVCalibration();
    void slotParseDeviceCVCalibration(uint8_t* ptr, uint16_t length);
    void slotUpdateNRPNChannel(int channel);
    void slotDisconnectElements();

protected:
    void closeEvent(QCloseEvent* event) override;
};
