#pragma once
#include <QDialog>
#include <QVariantMap>

// The expression-pedal calibration dialog.
class pedalCal : public QDialog {
    Q_OBJECT
public:
    explicit pedalCal(QWidget* parent);

    int calMin = 50;
    int calMax = 233;
    int curveIndex = 0;

signals:
    void signalStoreValue(QString name, QVariant value);
    void signalSendCalibration();
    void signalSaveCalibration();
    void signalWindowClosed();

public slots:
    void slotLoadJSONCalibrationValues(QVariantMap preset);
    void slotProcessInput(int val);

protected:
    void closeEvent(QCloseEvent* event) override;
};
