#pragma once
#include <QWidget>

// The diagnostics window: status log, port report and advice.
class troubleshoot : public QWidget {
    Q_OBJECT
public:
    troubleshoot(QWidget* parent, QString deviceName, QString firmwareText);

    QString deviceName;
    QString firmwareText;
    bool connectionState = false;

public slots:
    void slotAppendToStatusLog(QString message);
    void slotFirmwareUpdated(bool success);
    void slotConnected(bool status);
    void slotDetected();
    void slotSetDevVersion(QString fwVersion, QString blVersion);
    void slotRequestFwUpdate();
    void slotScrollTroubleUp();
    void slotInputCount(int count);
    void slotInputPort(QString portName, int port);
    void slotOutputCount(int count);
    void slotOutputPort(QString portName, int port);
};
