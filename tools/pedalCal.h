#pragma once
#include "tools/CalibrationDialog.h"

#include <QVariantMap>
#include <cstdint>

namespace Ui {
class pedalCal;
}

// Pedal response curves by the settings map's "pedal_calibration_table": 0 "Linear" (no table), 1 "Sine",
// 2 "Cosine", 3 "Exponential", 4 "Logarithmic", 5 "DeadZone".
constexpr int kPedalCurveCount = 6;
constexpr int kPedalDefaultMin = 50;
constexpr int kPedalDefaultMax = 233;

// The 128-entry table of curve 1 to 5, or null for Linear and for an index that names no curve.
const uint8_t* pedalCurveTable(int curve);
// The output (0-127) that a live reading (0-255) gives with the thresholds and the curve. The reading is
// scaled linearly from calMin (0) to calMax (127) and then looked up in the curve's table. Readings and
// thresholds outside 0-255 are clamped first; a curve outside 0-5 counts as Linear.
int pedalCalibratedOutput(int reading, int calMin, int calMax, int curve);

// The expression-pedal calibration dialog: shows the live pedal reading, lets the user set the lower and
// upper thresholds and the response curve, and stores them into the settings map on Save.
class pedalCal : public CalibrationDialog {
    Q_OBJECT
public:
    explicit pedalCal(QWidget* parent);
    ~pedalCal() override;

    int inputVal = 0;
    int calMin = kPedalDefaultMin;
    int calMax = kPedalDefaultMax;
    int outputVal = 0;
    Ui::pedalCal* ui = nullptr;

signals:
    void signalWindowClosed();
    void signalStoreValue(QString name, QVariant value);
    void signalSendCalibration();
    void signalSaveCalibration();

public slots:
    void slotConnectElements();
    void slotDisconnectElements();
    void slotSetDefaultValues();
    void slotProcessInput(int val);
    void slotSetInput(int val);
    void slotSetMin(int val);
    void slotSetMax(int val);
    void slotCalculateOutput();
    void slotLoadJSONCalibrationValues(QVariantMap preset);
    void slotSaveAndSendCalibrationValues();

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void announceWindowClosed() override { emit signalWindowClosed(); }

private:
    int currentCurve() const;
};
