#pragma once
#include <QDialog>

// The firmware-update window: confirmation page, then console and progress.
class fwUpdate : public QDialog {
    Q_OBJECT
public:
    fwUpdate(QWidget* parent, QString deviceName, QString firmwareText);

    QString deviceName;
    QString firmwareText;

signals:
    void signalRequestFwUpdate();
    void signalFwUpdateSuccess();
    void signalFwUpdateSuccessCloseDialog(bool success);

public slots:
    void slotAppendTextToConsole(QString thisText);
    void slotClearText();
    void slotUpdateProgressBar(int thisPercent);
    void slotFwUpdateComplete(bool success);
};
