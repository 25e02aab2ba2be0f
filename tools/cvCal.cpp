/*
 * Edits a device's CV calibration record for two CV outputs, each with six octave points and
 * kCvNotes note values, shown in spin boxes found by object name. A device payload passed to
 * slotParseDeviceCVCalibration is written through calBytes straight into cvCalData and then copied
 * to the boxes. Save reads the boxes back and sends the same layout. Each change in a box is also
 * sent at once as an NRPN. slotCalcNotes fills both note rows from the octave points.
 */
#include "tools/cvCal.h"

#include "common/SharedToolTips.h"
#include "device/DeviceProtocol.h"
#include "tools/veskSpinBoxUpDown.h"
#include "ui_cvCal.h"

#include <QComboBox>
#include <QDebug>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QSysInfo>
#include <algorithm>

namespace {

// These are the octave rows' object-name suffixes, in the order of the record's octave indexes 0
// to 5.
const char* const kOctaveSuffix[6] = {"008v", "1v", "2v", "3v", "4v", "5v"};

// Negative interpolated steps end at 0, and values above the range end at kCvDacMax.
uint16_t clampDac(int v) { return uint16_t(std::clamp(v, 0, kCvDacMax)); }

// The boxes of the form in record order: the octave rows of CV 1 and CV 2, then the note rows.
QList<QSpinBox*> boxesInRecordOrder(QWidget* dialog)
{
    // This order must match recordValues(), because callers walk both lists with one index. A name
    // that is not found leaves a null entry at its place, and callers skip it.
    QList<QSpinBox*> out;
    for (int cv = 1; cv <= 2; ++cv)
        for (const char* suffix : kOctaveSuffix)
            out << dialog->findChild<veskSpinBoxUpDown*>(QString("cv%1_%2").arg(cv).arg(suffix));
    for (int cv = 1; cv <= 2; ++cv)
        for (int n = 0; n < kCvNotes; ++n)
            out << dialog->findChild<veskSpinBoxUpDown*>(QString("cv%1_N_%2").arg(cv).arg(n));
    return out;
}

// The values of the record in record order.
std::array<uint16_t*, kCvCalibrationValues> recordValues(CV_CALIBRATION& r)
{
    std::array<uint16_t*, kCvCalibrationValues> out{};
    // The octave and note rows together must hold exactly kCvCalibrationValues entries for k to
    // fill the array.
    std::size_t k = 0;
    for (auto& row : r.octaves)
        for (uint16_t& v : row)
            out[k++] = &v;
    for (auto& row : r.notes)
        for (uint16_t& v : row)
            out[k++] = &v;
    return out;
}

} // namespace

// Note 0 is 0, note 1 is p[0], and notes 2 to 11 are i times (p[1]-p[0])/11: for p[0]=100 and
// p[1]=1200 they run 200, 300 … 1100. Each later octave steps from p[l] by a twelfth of the gap,
// so for p[1]=1200 and p[2]=2400, notes 12 to 23 are 1200 … 2300. Note 60 is p[5], so kCvNotes
// must be at least 61.
std::array<uint16_t, kCvNotes> cvNotesFromOctaves(const std::array<uint16_t, 6>& p)
{
    std::array<uint16_t, kCvNotes> n{};
    n[0] = 0;
    n[1] = clampDac(p[0]);
    // Signed differences, divisions truncated toward zero.
    int d = (int(p[1]) - int(p[0])) / 11;
    for (int i = 2; i <= 11; ++i)
        n[i] = clampDac(i * d);
    for (int l = 1; l <= 4; ++l) {
        d = (int(p[l + 1]) - int(p[l])) / 12;
        for (int e = 0; e < 12; ++e)
            n[12 * l + e] = clampDac(int(p[l]) + e * d);
    }
    n[60] = clampDac(p[5]);
    return n;
}

cvCal::cvCal(QWidget* parent) : CalibrationDialog(parent)
{
    cvCalData.version = int8_t(-1);  // 255: nothing read yet
    cvCalData.cal_mode = 0;
    const auto values = recordValues(cvCalData);
    for (std::size_t k = 0; k < values.size(); ++k) {
        // calBytes[2k] points at the value's high byte and calBytes[2k+1] at its low byte,
        // whatever the host's order. So 0x0102 travels as 0x01, 0x02.
        auto* bytes = reinterpret_cast<uint8_t*>(values[k]);
        const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
        calBytes[2 * k] = bytes + (little ? 1 : 0);
        calBytes[2 * k + 1] = bytes + (little ? 0 : 1);
    }
    calModeMap.insert("Factory", 0);
    calModeMap.insert("Octaves", 1);
    calModeMap.insert("Notes", 2);

    ui = new Ui::cvCal;
    // The dialog's look is set before its 213 widgets exist, so each is styled once as it is made rather
    // than all of them again afterwards.
    applyPalette("cvCal");
    applyStyleSheet(QStringLiteral(":/stylesheets/cvCalStyleWin.qss"), "cvCal");
    ui->setupUi(this);
    // 122 of the boxes carry the same long tip.
    shareEqualToolTips(this);
    setWindowTitle("CV Calibration");
    setFixedSize(800, 370);
    // The filter sees Return/Enter and clicks that reach the dialog and the mode selector.
    installEventFilter(this);
    ui->cv_cal_mode->installEventFilter(this);
    // The mode starts at "Octaves", which has no use for the note calculation.
    ui->button_calcNotes->hide();
    slotConnectElements();
    // Focus is parked on no_focus, so no box starts out being edited. eventFilter() uses the same
    // widget to end an edit.
    ui->no_focus->setFocus(Qt::OtherFocusReason);
    nrpnChannel = 9;
    // The form carries the instructions text.
}

cvCal::~cvCal()
{
    // The disconnects need ui, so they must run before ui is deleted.
    slotDisconnectElements();
    delete ui;
    ui = nullptr;
    qDebug() << "cvCal ui deleted";
}

void cvCal::slotConnectElements()
{
    // UniqueConnection lets slotUpdateUiVals() call this again without doubling any connection.
    for (veskSpinBoxUpDown* box : findChildren<veskSpinBoxUpDown*>())
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &cvCal::slotValueChanged, Qt::UniqueConnection);
    connect(ui->cv_cal_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &cvCal::slotValueChanged,
            Qt::UniqueConnection);
    connect(ui->button_calcNotes, &QPushButton::clicked, this, &cvCal::slotCalcNotes, Qt::UniqueConnection);
    connect(ui->button_restore, &QPushButton::clicked, this, &cvCal::slotResetDeviceCVCalibration, Qt::UniqueConnection);
    connect(ui->button_cancel, &QPushButton::clicked, this, &QWidget::close, Qt::UniqueConnection);
    connect(ui->button_save, &QPushButton::clicked, this, &cvCal::slotSendCalibrationData, Qt::UniqueConnection);
}

void cvCal::slotDisconnectElements()
{
    qDebug() << "cvCal slotDisconnectElements called";
    if (!ui)
        return;
    for (veskSpinBoxUpDown* box : findChildren<veskSpinBoxUpDown*>())
        disconnect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &cvCal::slotValueChanged);
    disconnect(ui->cv_cal_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &cvCal::slotValueChanged);
    disconnect(ui->button_calcNotes, &QPushButton::clicked, this, &cvCal::slotCalcNotes);
    disconnect(ui->button_restore, &QPushButton::clicked, this, &cvCal::slotResetDeviceCVCalibration);
    disconnect(ui->button_cancel, &QPushButton::clicked, this, &QWidget::close);
    disconnect(ui->button_save, &QPushButton::clicked, this, &cvCal::slotSendCalibrationData);
}

void cvCal::slotUpdateNRPNChannel(int channel)
{
    qDebug() << "slotUpdateNRPNChannel called - channel: " << channel;
    // "Disabled" (16) sends on MIDI channel 16; anything outside 0-15 is dropped by the device link.
    nrpnChannel = channel == 16 ? 15 : uint8_t(channel & 0xFF);
}

void cvCal::slotValueChanged()
{
    QObject* from = sender();
    if (!from)
        return;
    const QString cls = QString::fromLatin1(from->metaObject()->className());
    qDebug() << "slotValueChanged: " << cls;
    // The class name is compared as text, so only veskSpinBoxUpDown boxes send an NRPN. The
    // parameter comes from the object name: "cv1_N_3" gives 1, and a name with neither prefix
    // gives 0.
    if (cls == QLatin1String("veskSpinBoxUpDown")) {
        auto* box = static_cast<QSpinBox*>(from);
        const int val = box->value();
        const QString name = box->objectName();
        const int parameter = name.contains("cv1") ? 1 : name.contains("cv2") ? 2 : 0;
        qDebug() << "veskSpinBoxUpDown: " << name << " val: " << val;
        emit signalSendNRPN(parameter, val, nrpnChannel);
    }
    // The mode selector is a combo box of a class of the program's own (see DeferredComboBox).
    if (auto* selector = qobject_cast<QComboBox*>(from)) {
        // Any other text, such as "Factory", leaves the mode, the page and the button as they are.
        const QString text = selector->currentText();
        if (text == QLatin1String("Octaves")) {
            cvCalData.cal_mode = 1;
            ui->modeStack->setCurrentIndex(0);
            ui->button_calcNotes->hide();
        } else if (text == QLatin1String("Notes")) {
            cvCalData.cal_mode = 2;
            ui->modeStack->setCurrentIndex(1);
            ui->button_calcNotes->show();
        }
    }
}

void cvCal::slotCalcNotes()
{
    // The boxes are read first, so octave points that were typed but not saved are used.
    slotUpdateCVcalData();
    for (int cv = 0; cv < 2; ++cv) {
        std::array<uint16_t, 6> points{};
        std::copy(std::begin(cvCalData.octaves[cv]), std::end(cvCalData.octaves[cv]), points.begin());
        const auto notes = cvNotesFromOctaves(points);
        std::copy(notes.begin(), notes.end(), cvCalData.notes[cv]);
        qDebug() << "cv: " << cv << " note60: " << points[5];
    }
    slotUpdateUiVals();
}

void cvCal::slotUpdateUiVals()
{
    // Without the disconnect, each setValue() would send an NRPN through slotValueChanged.
    slotDisconnectElements();
    const QList<QSpinBox*> boxes = boxesInRecordOrder(this);
    const auto values = recordValues(cvCalData);
    for (int k = 0; k < boxes.size(); ++k)
        if (boxes.at(k))
            boxes.at(k)->setValue(std::min<int>(*values[std::size_t(k)], kCvDacMax));
    slotConnectElements();
}

void cvCal::slotParseDeviceCVCalibration(uint8_t* ptr, uint16_t length)
{
    qDebug() << "slotParseDeviceCVCalibration called - length: " << length << " CV_CALIBRATION: " << kCvCalibrationBytes;
    // The payload must be exactly the record's size: version, mode, then two bytes for each value.
    if (length != kCvCalibrationBytes || ptr == nullptr) {
        qDebug() << "SysEx payload does not match CV_CALIBRATION struct, halting";
        return;
    }
    cvCalData.version = int8_t(ptr[0]);
    cvCalData.cal_mode = ptr[1];
    // The selector's own handling (connected here) sets the mode, the page and the calculation button.
    if (cvCalData.cal_mode == 2) {
        ui->cv_cal_mode->setCurrentText("Notes");
        ui->modeStack->setCurrentIndex(1);
    } else {
        ui->cv_cal_mode->setCurrentText("Octaves");
        ui->modeStack->setCurrentIndex(0);
    }
    if (cvCalData.version != 1)
        qDebug() << "ERROR: cvCal version mismatch - received: " << int(cvCalData.version) << " expected: " << 1;
    qDebug() << "cal_mode: " << calModeMap.key(cvCalData.cal_mode);
    // Byte i+2 of the payload lands in its value's high or low byte through calBytes. The boxes
    // show the new values only after slotUpdateUiVals().
    for (std::size_t i = 0; i < calBytes.size(); ++i)
        *calBytes[i] = ptr[2 + i];
    slotUpdateUiVals();
}

void cvCal::slotGetDeviceCVCalibration()
{
    qDebug() << "slotGetDeviceCVCalibration called";
    emit signalSendTavrelSXPacket(DeviceProtocol::CvCalibrationCategory, DeviceProtocol::CvCalibrationRequestType, nullptr, 0);
}

void cvCal::slotResetDeviceCVCalibration()
{
    qDebug() << "slotResetDeviceCVCalibration called";
    emit signalSendTavrelSXPacket(DeviceProtocol::CvCalibrationCategory, DeviceProtocol::CvCalibrationResetType, nullptr, 0);
}

void cvCal::slotUpdateCVcalData()
{
    // The version is always sent as 1, the only one the parse takes without logging a mismatch.
    cvCalData.version = 1;
    const QString mode = ui->cv_cal_mode->currentText();
    // Any other selector text keeps the cal_mode last set.
    if (mode == QLatin1String("Octaves"))
        cvCalData.cal_mode = 1;
    else if (mode == QLatin1String("Notes"))
        cvCalData.cal_mode = 2;
    const QList<QSpinBox*> boxes = boxesInRecordOrder(this);
    const auto values = recordValues(cvCalData);
    for (int k = 0; k < boxes.size(); ++k)
        if (boxes.at(k))
            *values[std::size_t(k)] = uint16_t(boxes.at(k)->value());
}

void cvCal::slotSendCalibrationData()
{
    qDebug() << "slotSendCalibrationData called";
    slotUpdateCVcalData();
    // The layout mirrors slotParseDeviceCVCalibration: version, mode, then the value bytes high
    // first.
    uint8_t payload[kCvCalibrationBytes];
    payload[0] = uint8_t(cvCalData.version);
    payload[1] = cvCalData.cal_mode;
    for (std::size_t i = 0; i < calBytes.size(); ++i)
        payload[2 + i] = *calBytes[i];
    emit signalSendTavrelSXPacket(DeviceProtocol::CvCalibrationCategory, DeviceProtocol::CvCalibrationDataType, payload,
                                  kCvCalibrationBytes);
}

bool cvCal::eventFilter(QObject* obj, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        qDebug() << "keyPress";
        // The key is consumed, and moving focus to no_focus ends the edit in the box that had
        // focus.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            qDebug() << "clear focus";
            ui->no_focus->setFocus(Qt::OtherFocusReason);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
        // A click on the dialog outside a combo box, spin box or push button takes focus away from
        // the boxes and is consumed. Clicks on those controls go on as usual.
        if (obj->isWidgetType() && !qobject_cast<QComboBox*>(obj) && !obj->inherits("QSpinBox")
            && !obj->inherits("QPushButton")) {
            qDebug() << "clear focus - object: " << obj->objectName() << " meta: " << obj->metaObject()->className();
            ui->no_focus->setFocus(Qt::OtherFocusReason);
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(obj, event);
}
