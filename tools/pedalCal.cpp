#include "tools/pedalCal.h"

#include <QCloseEvent>
#include <QDebug>

pedalCal::pedalCal(QWidget* parent) : QDialog(parent)
{
    setFixedSize(640, 369);
    setWindowTitle("Expression Pedal Calibration");
}

void pedalCal::slotLoadJSONCalibrationValues(QVariantMap preset)
{
    qDebug() << "pedalCal slotLoadJSONCalibrationValues called - pedal_calibration_min: " << preset.value("pedal_calibration_min");
    if (preset.contains("pedal_calibration_min") && !preset.value("pedal_calibration_min").isNull())
        calMin = preset.value("pedal_calibration_min").toInt();
    if (preset.contains("pedal_calibration_max") && !preset.value("pedal_calibration_max").isNull())
        calMax = preset.value("pedal_calibration_max").toInt();
    if (preset.contains("pedal_calibration_table") && !preset.value("pedal_calibration_table").isNull())
        curveIndex = preset.value("pedal_calibration_table").toInt();
}

void pedalCal::slotProcessInput(int) {}

void pedalCal::closeEvent(QCloseEvent* event)
{
    emit signalWindowClosed();
    QDialog::closeEvent(event);
}
