/*
 * Turns a live pedal reading into a calibrated output and hosts the dialog that tunes it. The
 * reading is first scaled linearly between the two thresholds, then reshaped by one of five curve
 * tables. The dialog keeps inputVal, calMin, calMax and outputVal as shared state. Each slider
 * setter updates its member and label, then recomputes the output. Save emits the three settings,
 * then the send and save signals, and then closes the dialog.
 */
#include "tools/pedalCal.h"

#include "common/GlobalSettingsValues.h"

#include "ui_pedalCal.h"

#include <QDebug>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

namespace {

// Response curves of the pedal: entry k is the output for the linearly scaled value k (0-127).
const uint8_t kCurves[5][128] = {
    // 1: Sine
    {
        0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 4,
        4, 5, 6, 6, 7, 8, 9, 10, 10, 11, 12, 13, 14, 15, 16, 17,
        19, 20, 21, 22, 23, 24, 26, 27, 28, 30, 31, 32, 34, 35, 37, 38,
        40, 41, 43, 44, 46, 47, 49, 50, 52, 53, 55, 56, 58, 60, 61, 63,
        64, 66, 67, 69, 71, 72, 74, 75, 77, 78, 80, 81, 83, 84, 86, 87,
        89, 90, 92, 93, 95, 96, 97, 99, 100, 101, 103, 104, 105, 106, 107, 108,
        110, 111, 112, 113, 114, 115, 116, 117, 117, 118, 119, 120, 121, 121, 122, 123,
        123, 124, 124, 125, 125, 126, 126, 126, 127, 127, 127, 127, 127, 127, 127, 127,
    },
    // 2: Cosine
    {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2,
        2, 2, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9,
        9, 10, 11, 11, 12, 13, 13, 14, 15, 16, 16, 17, 18, 19, 20, 21,
        21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
        38, 39, 40, 41, 42, 43, 45, 46, 47, 48, 49, 51, 52, 53, 55, 56,
        57, 59, 60, 61, 63, 64, 65, 67, 68, 70, 71, 72, 74, 75, 77, 78,
        80, 81, 83, 84, 86, 87, 89, 90, 92, 93, 95, 96, 98, 99, 101, 102,
        104, 105, 107, 109, 110, 112, 113, 115, 116, 118, 120, 121, 123, 124, 126, 127,
    },
    // 3: Exponential
    {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
        2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7,
        8, 8, 9, 9, 10, 10, 11, 12, 12, 13, 13, 14, 15, 16, 16, 17,
        18, 19, 19, 20, 21, 22, 23, 24, 24, 25, 26, 27, 28, 29, 30, 31,
        32, 33, 34, 35, 36, 37, 38, 40, 41, 42, 43, 44, 45, 47, 48, 49,
        50, 52, 53, 54, 55, 57, 58, 60, 61, 62, 64, 65, 67, 68, 70, 71,
        73, 74, 76, 77, 79, 80, 82, 84, 85, 87, 89, 90, 92, 94, 96, 97,
        99, 101, 103, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 125, 127,
    },
    // 4: Logarithmic
    {
        0, 3, 7, 10, 13, 16, 19, 22, 24, 27, 29, 32, 34, 36, 38, 40,
        42, 43, 45, 47, 49, 50, 52, 53, 55, 56, 58, 59, 60, 62, 63, 64,
        65, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 81, 81,
        82, 83, 84, 85, 85, 86, 87, 88, 89, 89, 90, 91, 92, 92, 93, 94,
        95, 95, 96, 97, 97, 98, 99, 99, 100, 101, 101, 102, 103, 103, 104, 104,
        105, 106, 106, 107, 107, 108, 108, 109, 110, 110, 111, 111, 112, 112, 113, 113,
        114, 114, 115, 115, 116, 116, 117, 117, 118, 118, 119, 119, 119, 120, 120, 121,
        121, 122, 122, 123, 123, 123, 124, 124, 125, 125, 125, 126, 126, 127, 127, 127,
    },
    // 5: DeadZone
    {
        0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17,
        19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 32, 33, 34, 35, 36,
        38, 39, 40, 41, 42, 43, 45, 46, 47, 48, 49, 51, 52, 53, 54, 55,
        57, 58, 59, 60, 61, 62, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
        64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 65, 66, 67, 68, 70,
        71, 72, 73, 74, 76, 77, 78, 79, 80, 81, 83, 84, 85, 86, 87, 89,
        90, 91, 92, 93, 95, 96, 97, 98, 99, 100, 102, 103, 104, 105, 106, 108,
        109, 110, 111, 112, 113, 115, 116, 117, 118, 119, 121, 122, 123, 124, 125, 127,
    },
};

// Rich text for the instructions box, set once at the end of the constructor.
const char* const kInstructions =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /></head>"
    "<body style=\" font-family:'Open Sans'; font-size:10pt; font-weight:400; font-style:normal;\">"
    "<p>1. Plug in your expression pedal.<br /><br />"
    "2. Adjust the expression pedal from heel to toe and observe the live values on the left slider. The middle "
    "slider adjusts the min and max thresholds, and the right slider shows the calibrated output value.<br /><br />"
    "3. Put the expression pedal at the zero (heel) position. Adjust the min threshold (middle slider, "
    "bottom/blue handle) until the output slider value is zero.<br /><br />"
    "4. Put the expression pedal at the max (toe) position. Adjust the max threshold (middle slider, top/red "
    "handle) until the output slider value is 127.<br /><br />"
    "5. When satisfied, click [save] to send the calibration values to the device.<br /></p></body></html>";

} // namespace

// Curves 1 to 5 map to rows 0 to 4 of kCurves; for example, curve 3 returns kCurves[2]. Curve 0
// (Linear) and any index from kPedalCurveCount up return null, which callers take as "use the
// scaled value as it is".
const uint8_t* pedalCurveTable(int curve)
{
    if (curve < 1 || curve >= kPedalCurveCount)
        return nullptr;
    return kCurves[curve - 1];
}

// Example with the defaults 50 and 233 and a reading of 141: (141 - 50) * 127 / (233 - 50) = 11557
// / 183, which truncates to 63; Linear returns 63, and any other curve returns its entry 63.
int pedalCalibratedOutput(int reading, int calMin, int calMax, int curve)
{
    const int i = std::clamp(reading, 0, 255);
    const int lo = std::clamp(calMin, 0, 255);
    const int hi = std::clamp(calMax, 0, 255);
    // The order of the tests matters: with hi <= lo every reading above lo gives 127 and nothing divides by 0.
    int s = 0;
    if (i <= lo)
        s = 0;
    else if (i >= hi)
        s = 127;
    else
        s = (i - lo) * 127 / (hi - lo);
    const uint8_t* table = pedalCurveTable(curve);
    return table ? table[s] : s;
}

pedalCal::pedalCal(QWidget* parent) : CalibrationDialog(parent)
{
    ui = new Ui::pedalCal;
    // The dialog's look is set before its widgets exist, so each is styled once as it is made rather than all
    // of them again afterwards.
    applyPalette("pedalCal");
    applyStyleSheet(QStringLiteral(":/stylesheets/pedalCalStylesWin.qss"), "pedalCal");
    ui->setupUi(this);
    // A text box's scroll bars are made and styled while the box is still only a scroll area, so the sheet's
    // rules for scroll bars inside a text box missed them: they are styled again now that it is whole.
    for (QScrollBar* bar : {ui->text_instructions->verticalScrollBar(), ui->text_instructions->horizontalScrollBar()}) {
        bar->style()->unpolish(bar);
        bar->style()->polish(bar);
    }
    // Every setter (input, min, max) ends here, so the output slider and label always follow the
    // latest change.
    setFixedSize(640, 369);
    setWindowTitle("Expression Pedal Calibration");
    // Connecting before the defaults are set lets a default that changes a slider's value pass
    // through slotSetMin/slotSetMax, which fill in the labels and the output.
    slotConnectElements();
    slotSetDefaultValues();
    // Key presses delivered to the dialog itself pass through eventFilter below.
    installEventFilter(this);

    ui->text_instructions->setHtml(QString::fromLatin1(kInstructions));
}

pedalCal::~pedalCal()
{
    // Disconnecting first keeps the slider slots from running against the ui that is deleted next;
    // nulling ui makes any later slotDisconnectElements call return at its guard.
    slotDisconnectElements();
    delete ui;
    ui = nullptr;
}

void pedalCal::slotConnectElements()
{
    connect(ui->slider_in, &QSlider::valueChanged, this, &pedalCal::slotSetInput, Qt::UniqueConnection);
    connect(ui->slider_min, &QSlider::valueChanged, this, &pedalCal::slotSetMin, Qt::UniqueConnection);
    connect(ui->slider_max, &QSlider::valueChanged, this, &pedalCal::slotSetMax, Qt::UniqueConnection);
    connect(ui->button_restore, &QPushButton::clicked, this, &pedalCal::slotSetDefaultValues, Qt::UniqueConnection);
    connect(ui->button_cancel, &QPushButton::clicked, this, &QWidget::close, Qt::UniqueConnection);
    connect(ui->button_save, &QPushButton::clicked, this, &pedalCal::slotSaveAndSendCalibrationValues,
            Qt::UniqueConnection);
}

// Only the three slider connections are removed; the restore, cancel and save buttons stay
// connected.
void pedalCal::slotDisconnectElements()
{
    if (!ui)
        return;
    disconnect(ui->slider_in, &QSlider::valueChanged, this, &pedalCal::slotSetInput);
    disconnect(ui->slider_min, &QSlider::valueChanged, this, &pedalCal::slotSetMin);
    disconnect(ui->slider_max, &QSlider::valueChanged, this, &pedalCal::slotSetMax);
}

// calMin and calMax are assigned directly because a slider that already holds the default emits no
// valueChanged, and its slot would not run. Index 0 of the dropdown is Linear.
void pedalCal::slotSetDefaultValues()
{
    qDebug() << "PedalCal slotSetDefaultValues called";
    calMin = kPedalDefaultMin;
    calMax = kPedalDefaultMax;
    ui->dropdown_table->setCurrentIndex(0);
    ui->slider_min->setValue(kPedalDefaultMin);
    ui->slider_max->setValue(kPedalDefaultMax);
}

// Setting the slider clamps the value to 0-255 and may already fire slotSetInput. The direct call
// makes sure the output is recomputed even when the slider value did not change. inputVal takes
// the raw value, which pedalCalibratedOutput clamps anyway.
void pedalCal::slotProcessInput(int val)
{
    qDebug() << "slotProcessInput called - val: " << val;
    ui->slider_in->setValue(val);  // the slider keeps within 0-255
    slotSetInput(val);
}

void pedalCal::slotSetInput(int val)
{
    qDebug() << "slotSetInput called - val: " << val;
    inputVal = val;
    ui->label_in_val->setText(QString::number(val));
    slotCalculateOutput();
}

void pedalCal::slotSetMin(int val)
{
    qDebug() << "slotSetMin called - val: " << val;
    calMin = val;
    ui->label_min_val->setText(QString::number(val));
    slotCalculateOutput();
}

void pedalCal::slotSetMax(int val)
{
    qDebug() << "slotSetMax called - val: " << val;
    calMax = val;
    ui->label_max_val->setText(QString::number(val));
    slotCalculateOutput();
}

// An empty dropdown gives -1, and an index past the known curves counts as Linear (0) instead of
// reaching the table lookup.
int pedalCal::currentCurve() const
{
    const int c = ui->dropdown_table->currentIndex();
    return c >= 0 && c < kPedalCurveCount ? c : 0;
}

void pedalCal::slotCalculateOutput()
{
    const int c = currentCurve();
    if (c != 0)
        qDebug() << "table index: " << c;
    // pedalCalibratedOutput does the clamping, scaling and curve lookup, so the members can hold
    // values outside range without harm here.
    outputVal = pedalCalibratedOutput(inputVal, calMin, calMax, c);
    ui->slider_out->setValue(outputVal);
    ui->label_out_val->setText(QString::number(outputVal));
    qDebug() << "slotCalculateOutput called - outputVal: " << outputVal;
}

void pedalCal::slotLoadJSONCalibrationValues(QVariantMap preset)
{
    qDebug() << "pedalCal slotLoadJSONCalibrationValues called - pedal_calibration_min: "
             << preset.value("pedal_calibration_min").toInt();
    // The values the device's settings record carries (common/GlobalSettingsValues): a missing value, one
    // that is no number or one outside a slider's range shows as what the device gets in its place.
    ui->slider_min->setValue(globalvalues::pedalCalibrationMin(preset));
    // The members are read back from the sliders so that they hold the slider-clamped values, not
    // the ones requested.
    calMin = ui->slider_min->value();
    ui->slider_max->setValue(globalvalues::pedalCalibrationMax(preset));
    calMax = ui->slider_max->value();
    // The curve index from the settings goes straight to the dropdown; currentCurve() maps an
    // index it does not know to Linear.
    ui->dropdown_table->setCurrentIndex(globalvalues::pedalCalibrationTable(preset));
}

void pedalCal::slotSaveAndSendCalibrationValues()
{
    // The stored table index is the checked curve from currentCurve(), not the raw dropdown index.
    const int c = currentCurve();
    qDebug() << "slotSendCalibrationValues called - calMin: " << calMin << " calMax:" << calMax << " tableIndex: " << c;
    // All three values are emitted before the send and save signals, so anything connected to
    // those signals runs after the store requests have been made.
    emit signalStoreValue("pedal_calibration_min", QVariant(int(calMin)));
    emit signalStoreValue("pedal_calibration_max", QVariant(int(calMax)));
    emit signalStoreValue("pedal_calibration_table", QVariant(int(c)));
    emit signalSendCalibration();
    emit signalSaveCalibration();
    // close() is the same path Cancel takes.
    close();
}

bool pedalCal::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Each of these keys moves focus to the no_focus widget. Tab, Return and Enter are then
        // consumed, so neither focus traversal nor the dialog's default-button handling sees them.
        if (key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter) {
            qDebug() << "clear focus";
            ui->no_focus->setFocus(Qt::OtherFocusReason);
            // Escape goes on to the dialog's rejection, which closes it like Cancel.
            return key != Qt::Key_Escape;
        }
    }
    // Every other event gets the base dialog's filtering.
    return QDialog::eventFilter(obj, event);
}
