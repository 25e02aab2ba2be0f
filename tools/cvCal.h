#pragma once
#include "tools/CalibrationDialog.h"

#include <QMap>
#include <QString>
#include <array>
#include <cstdint>

namespace Ui {
class cvCal;
}

// The device's CV calibration table as it travels in a category 1, type 5 packet (270 bytes): version,
// mode, six octave points and 61 note values per output, each value a 12-bit DAC code sent high byte first.
struct CV_CALIBRATION {
    int8_t version = 0;
    uint8_t cal_mode = 0;
    uint16_t octaves[2][6] = {};
    uint16_t notes[2][61] = {};
};

constexpr int kCvCalibrationBytes = 270;
constexpr int kCvCalibrationValues = 134;
constexpr int kCvNotes = 61;
constexpr int kCvDacMax = 4095;

// The 61 note values of one output from its six octave points p0 (one semitone above 0 V) to p5 (5 V).
// The first octave is a line through 0 V with the slope from note 1 to note 12; every higher octave steps
// by the truncated twelfth of its span. Points that fall give results that are clamped to 0..4095, never
// wrapped.
std::array<uint16_t, kCvNotes> cvNotesFromOctaves(const std::array<uint16_t, 6>& points);

// The CV-output calibration dialog: edits the calibration table of the second-generation device, sends each
// edited value live as NRPN 1 (CV 1) or 2 (CV 2), and exchanges the whole table with the device.
class cvCal : public CalibrationDialog {
    Q_OBJECT
public:
    explicit cvCal(QWidget* parent);
    ~cvCal() override;

    CV_CALIBRATION cvCalData;
    std::array<uint8_t*, 2 * kCvCalibrationValues> calBytes{};  // per value: its high byte, then its low byte
    uint8_t nrpnChannel = 9;
    QMap<QString, uint8_t> calModeMap;
    Ui::cvCal* ui = nullptr;

signals:
    void signalWindowClosed();
    void signalSendTavrelSXPacket(uint8_t category, uint8_t type, uint8_t* ptr, uint16_t length);
    void signalSendNRPN(int parameter, int value, uchar channel);

public slots:
    void slotConnectElements();
    void slotDisconnectElements();
    void slotUpdateNRPNChannel(int channel);
    void slotValueChanged();
    void slotCalcNotes();
    void slotUpdateUiVals();
    void slotParseDeviceCVCalibration(uint8_t* ptr, uint16_t length);
    void slotGetDeviceCVCalibration();
    void slotResetDeviceCVCalibration();
    void slotUpdateCVcalData();
    void slotSendCalibrationData();

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void announceWindowClosed() override { emit signalWindowClosed(); }
};
