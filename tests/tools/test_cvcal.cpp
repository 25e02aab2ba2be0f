// The CV calibration dialog: the note values computed from the octave points, the form's boxes, the
// calibration record in both directions (byte-exact, with bad records), the live NRPN values down to the
// bytes the device link queues, the mode selector, and every way the dialog closes.
#include "common/ToolTipEventFilter.h"
#include "support/QueueAccess.h"
#include "tools/cvCal.h"
#include "tools/veskSpinBoxUpDown.h"

#include "support/FakeMidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

using NoteMap = QMap<int, int>;

namespace {

using Notes = std::array<uint16_t, kCvNotes>;

// One captured signalSendTavrelSXPacket emission; nullPayload separates a null pointer from an
// empty payload, which payload alone cannot do.
struct Packet {
    int category = -1;
    int type = -1;
    bool nullPayload = false;
    QByteArray payload;
};

// One captured signalSendNRPN emission; the equality operator lets whole lists be compared with
// QCOMPARE.
struct Nrpn {
    int parameter;
    int value;
    int channel;
    bool operator==(const Nrpn& o) const { return parameter == o.parameter && value == o.value && channel == o.channel; }
};

// A record of 270 bytes: version, mode, then the 134 values high byte first, each from `value(k)`.
QByteArray record(int version, int mode, const std::function<int(int)>& value)
{
    // Example: version 1, mode 1 and every value 0x0FFF give 01 01 followed by 134 pairs of 0F FF,
    // 270 bytes in all.
    QByteArray r;
    r.append(char(version));
    r.append(char(mode));
    for (int k = 0; k < kCvCalibrationValues; ++k) {
        const int v = value(k);
        r.append(char((v >> 8) & 0xFF));
        r.append(char(v & 0xFF));
    }
    return r;
}

// Box names in record order.
QStringList recordNames()
{
    // The twelve octave boxes come first, cv1 then cv2, then each output's note boxes from N_0 up,
    // so index 133 is cv2_N_60.
    QStringList out;
    for (int cv = 1; cv <= 2; ++cv)
        for (const char* s : {"008v", "1v", "2v", "3v", "4v", "5v"})
            out << QString("cv%1_%2").arg(cv).arg(s);
    for (int cv = 1; cv <= 2; ++cv)
        for (int n = 0; n < kCvNotes; ++n)
            out << QString("cv%1_N_%2").arg(cv).arg(n);
    return out;
}

} // namespace

// Each test function gets a new dialog from init(). Its two send signals are captured into packets
// and nrpns, which the checks compare.
class TestCvCal : public QObject {
    Q_OBJECT

    cvCal* dialog = nullptr;
    QList<Packet> packets;
    QList<Nrpn> nrpns;

    // Looked up by object name on each call, so a box renamed in the form gives a null pointer
    // here.
    veskSpinBoxUpDown* box(const QString& name) { return dialog->findChild<veskSpinBoxUpDown*>(name); }
    QComboBox* mode() { return dialog->findChild<QComboBox*>("cv_cal_mode"); }
    QStackedWidget* stack() { return dialog->findChild<QStackedWidget*>("modeStack"); }
    QPushButton* button(const char* name) { return dialog->findChild<QPushButton*>(name); }
    // Hands the bytes to the dialog's parser as if they came from the device; the QByteArray is
    // taken by value so its data can be passed as a writable pointer.
    void receive(QByteArray bytes) { dialog->slotParseDeviceCVCalibration(reinterpret_cast<uint8_t*>(bytes.data()), uint16_t(bytes.size())); }
    // All 134 box values in record order, for comparing with a record.
    QList<int> values()
    {
        QList<int> out;
        for (const QString& n : recordNames())
            out << box(n)->value();
        return out;
    }
    // Sets the six octave boxes of one output, 0.08 V first; like any edit, each change can send
    // an NRPN.
    void setOctaves(int cv, const std::array<int, 6>& p)
    {
        int i = 0;
        for (const char* s : {"008v", "1v", "2v", "3v", "4v", "5v"})
            box(QString("cv%1_%2").arg(cv).arg(s))->setValue(p[std::size_t(i++)]);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("VesklundInstruments");
        QCoreApplication::setApplicationName("Tavrel Editor");
    }
    void init()
    {
        packets.clear();
        nrpns.clear();
        // A fresh dialog for each test function, so the initial state of all boxes at 4095 and
        // mode Octaves holds at the start of each.
        dialog = new cvCal(nullptr);
        // The payload lives only for the emission: copy it there, as the encoder does.
        connect(dialog, &cvCal::signalSendTavrelSXPacket, this, [this](uint8_t c, uint8_t t, uint8_t* p, uint16_t n) {
            packets << Packet{c, t, p == nullptr, p ? QByteArray(reinterpret_cast<const char*>(p), n) : QByteArray()};
        });
        connect(dialog, &cvCal::signalSendNRPN, this, [this](int parameter, int value, uchar channel) {
            nrpns << Nrpn{parameter, value, channel};
        });
    }
    void cleanup()
    {
        delete dialog;
        dialog = nullptr;
    }

    void notesFromOctaves_data()
    {
        QTest::addColumn<QList<int>>("points");
        QTest::addColumn<NoteMap>("expected");  // note index -> value
        // N[12], N[24] and N[60] are the 1 V, 2 V and 5 V points. N[13] = 819 + 68, where 68 is
        // (1638 − 819) / 12 = 68.25 truncated, and N[59] = 3276 + 11 × 68 = 4024.
        QMap<int, int> rising;
        const int head[14] = {0, 68, 136, 204, 272, 340, 408, 476, 544, 612, 680, 748, 819, 887};
        for (int n = 0; n < 14; ++n)
            rising[n] = head[n];
        rising[24] = 1638;
        rising[58] = 3956;
        rising[59] = 4024;
        rising[60] = 4095;
        QTest::newRow("rising points") << QList<int>{68, 819, 1638, 2457, 3276, 4095} << rising;

        // With every point at 4095, N[0] and N[2] to N[11] come out 0, while N[1] and N[12] upward
        // are 4095. In every row N[1] equals the first point, clamped.
        QMap<int, int> flat{{0, 0}, {1, 4095}, {60, 4095}};
        for (int n = 2; n <= 11; ++n)
            flat[n] = 0;
        for (int n = 12; n <= 59; ++n)
            flat[n] = 4095;
        QTest::newRow("all 4095 (after construction)") << QList<int>{4095, 4095, 4095, 4095, 4095, 4095} << flat;

        QMap<int, int> small{{1, 100}, {2, 0}, {11, 0}, {12, 90}};
        QTest::newRow("p1 just below p0: the slope truncates to 0") << QList<int>{100, 90, 200, 300, 400, 500} << small;

        // The first octave falls below 0 V: clamped to 0, never wrapped to 65536 - 180.
        QMap<int, int> falling{{1, 1000}, {2, 0}, {3, 0}, {11, 0}, {12, 0}, {13, 8}};
        QTest::newRow("falling first octave clamps at 0") << QList<int>{1000, 0, 100, 200, 300, 400} << falling;

        // A falling upper octave steps down by its truncated twelfth.
        QMap<int, int> down{{12, 2000}, {13, 1917}, {23, 1087}, {24, 1000}};
        // (1000 − 2000) / 12 = −83.3 truncates to −83, so N[13] = 2000 − 83 = 1917 and N[23] =
        // 2000 − 11 × 83 = 1087, with N[24] the 2 V point itself.
        QTest::newRow("falling upper octave") << QList<int>{100, 2000, 1000, 3000, 3500, 4000} << down;

        // Points from a device record can exceed 12 bits; every result stays within 0..4095.
        QMap<int, int> high{{1, 4095}, {11, 4095}, {48, 4095}, {59, 4095}, {60, 4095}};
        // 60000 and 65535 fit the 16-bit points unchanged, so the function itself must bring every
        // listed note down to 4095.
        QTest::newRow("points above 4095 clamp") << QList<int>{5000, 60000, 60000, 60000, 60000, 65535} << high;
    }
    void notesFromOctaves()
    {
        QFETCH(QList<int>, points);
        QFETCH(NoteMap, expected);
        std::array<uint16_t, 6> p{};
        for (int i = 0; i < 6; ++i)
            p[std::size_t(i)] = uint16_t(points.at(i));
        const Notes n = cvNotesFromOctaves(p);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(n[std::size_t(it.key())] == it.value(),
                     qPrintable(QString("N[%1] = %2, expected %3").arg(it.key()).arg(n[std::size_t(it.key())]).arg(it.value())));
        // Besides the listed notes, all kCvNotes results must stay within 12 bits.
        for (uint16_t v : n)
            QVERIFY(v <= 4095);
    }

    void calculateButtonFillsTheNoteBoxesWithoutSending()
    {
        setOctaves(1, {68, 819, 1638, 2457, 3276, 4095});
        setOctaves(2, {100, 90, 200, 300, 400, 500});
        // Clears what setOctaves sent, so the check below sees only the calculation's own sends.
        nrpns.clear();
        mode()->setCurrentText("Notes");
        QVERIFY(button("button_calcNotes")->isVisibleTo(dialog));
        button("button_calcNotes")->click();
        // These are the values of the rising row and the p1-just-below-p0 row of
        // notesFromOctaves_data, applied to cv1 and cv2.
        QCOMPARE(box("cv1_N_13")->value(), 887);
        QCOMPARE(box("cv1_N_59")->value(), 4024);
        QCOMPARE(box("cv1_N_60")->value(), 4095);
        QCOMPARE(box("cv2_N_1")->value(), 100);
        QCOMPARE(box("cv2_N_11")->value(), 0);
        QVERIFY(nrpns.isEmpty());
        QVERIFY(packets.isEmpty());
        // The boxes' connections are back: a change after the calculation is sent.
        box("cv2_N_11")->setValue(5);
        // Parameter 2 belongs to output 2, with value 5 on channel 9, the dialog's channel before
        // any slotUpdateNRPNChannel call.
        QCOMPARE(nrpns, (QList<Nrpn>{{2, 5, 9}}));
    }

    void formHasTheBoxesInTheirRowsAndColumns()
    {
        const QList<veskSpinBoxUpDown*> boxes = dialog->findChildren<veskSpinBoxUpDown*>();
        // 134 matches kCvCalibrationValues, one box for each value in a record.
        QCOMPARE(boxes.size(), 134);
        QCOMPARE(dialog->findChildren<QSpinBox*>().size(), 134);
        for (veskSpinBoxUpDown* b : boxes) {
            QCOMPARE(b->minimum(), 0);
            QCOMPARE(b->maximum(), 4095);
            QCOMPARE(b->value(), 4095);
        }
        // A note box stands under its pitch's column header and beside its octave's row header.
        auto headerX = [this](const char* name) { return dialog->findChild<QLabel*>(name)->geometry().x(); };
        auto headerY = [this](const char* name) { return dialog->findChild<QLabel*>(name)->geometry().y(); };
        // Exact pixel geometry pins the form's layout; N_60 is the C of the 5 V octave, so it sits
        // in the C column and the 5V row.
        QCOMPARE(box("cv1_N_60")->geometry(), QRect(65, 243, 55, 30));
        QCOMPARE(box("cv1_N_60")->x(), headerX("label_C"));
        QCOMPARE(box("cv1_N_60")->y(), headerY("label_V_6"));
        QCOMPARE(dialog->findChild<QLabel*>("label_V_6")->text(), QString("5V"));
        QCOMPARE(box("cv1_N_59")->x(), headerX("label_C_12"));
        QCOMPARE(dialog->findChild<QLabel*>("label_C_12")->text(), QString("B"));
        QCOMPARE(box("cv1_N_59")->y(), headerY("label_V_5"));
        QCOMPARE(box("cv1_N_12")->x(), headerX("label_C"));
        QCOMPARE(box("cv1_N_12")->y(), headerY("label_V_2"));
        QCOMPARE(box("cv1_N_1")->x(), headerX("label_C_2"));
        QCOMPARE(dialog->findChild<QLabel*>("label_C_2")->text(), QString("C#"));
        QCOMPARE(box("cv2_N_17")->x(), headerX("label_t2_C_6"));
        QCOMPARE(box("cv2_N_17")->parentWidget()->objectName(), QString("tab_2"));
        QCOMPARE(box("cv2_5v")->geometry(), QRect(470, 46, 70, 29));
        QCOMPARE(box("cv2_5v")->parentWidget()->objectName(), QString("CVOut2"));
        QCOMPARE(mode()->count(), 2);
        QCOMPARE(mode()->itemText(0), QString("Octaves"));
        QCOMPARE(mode()->itemText(1), QString("Notes"));
        QCOMPARE(dialog->size(), QSize(800, 370));
        QCOMPARE(dialog->windowTitle(), QString("CV Calibration"));
        QVERIFY(!dialog->styleSheet().isEmpty());
    }

    void typedValueAboveTheRangeIsNotTaken()
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        veskSpinBoxUpDown* b = box("cv1_2v");
        b->setValue(1000);
        b->setFocus();
        // The typed text goes to the focused box; the checks accept any outcome except a value
        // above 4095 or exactly 5000.
        QTest::keyClicks(b, "5000");
        QTest::keyClick(b, Qt::Key_Return);
        QVERIFY(b->value() <= 4095);
        QVERIFY(b->value() != 5000);
    }

    void sendRightAfterConstruction()
    {
        button("button_save")->click();
        QCOMPARE(packets.size(), 1);
        QCOMPARE(packets[0].category, 1);
        QCOMPARE(packets[0].type, 5);
        // Version 1, mode 1 (Octaves) and all 134 values at 0x0FFF (4095); category 1 type 5 is
        // the packet the save button sends.
        QCOMPARE(packets[0].payload, record(1, 1, [](int) { return 0x0FFF; }));
    }

    void receivedRecordFillsTheBoxesAndGoesBackByteExact()
    {
        LogCapture log;
        // Every value distinct, with high bytes above 0x7F only where they clamp; box 0 gets 0x10 0x00 (4096).
        auto value = [](int k) { return k == 0 ? 0x1000 : k == 1 ? 0x0FFF : (k * 29) % 4096; };
        receive(record(1, 1, value));
        QVERIFY(nrpns.isEmpty());  // filling the boxes sends nothing
        const QList<int> shown = values();
        for (int k = 0; k < kCvCalibrationValues; ++k)
            QCOMPARE(shown.at(k), std::min(value(k), 4095));
        QCOMPARE(box("cv1_008v")->value(), 4095);
        // Index 133 is the last note of output 2, so the end of the record lands in the last box.
        QCOMPARE(box("cv2_N_60")->value(), value(133));

        button("button_save")->click();
        QCOMPARE(packets.size(), 1);
        // The saved record equals the received one, except that 4096 goes back as 4095 (0F FF).
        QCOMPARE(packets[0].payload, record(1, 1, [&](int k) { return std::min(value(k), 4095); }));
        QVERIFY(!log.contains("version mismatch"));
    }

    void badRecordsChangeNothingButTheLog_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("269 bytes") << 269;
        QTest::newRow("271 bytes") << 271;
        QTest::newRow("empty") << 0;
    }
    void badRecordsChangeNothingButTheLog()
    {
        QFETCH(int, length);
        LogCapture log;
        // Mode 2 and the values 0 to 133 would change both the mode and the boxes if the record
        // were taken; resizing makes it 269, 271 or 0 bytes long.
        QByteArray r = record(1, 2, [](int k) { return k; });
        r.resize(length);
        receive(r);
        QCOMPARE(log.count("SysEx payload does not match CV_CALIBRATION struct, halting"), 1);
        QCOMPARE(values(), QList<int>(kCvCalibrationValues, 4095));
        QCOMPARE(mode()->currentText(), QString("Octaves"));
        // The stored version stays −1, so no part of the bad record was copied in.
        QCOMPARE(dialog->cvCalData.version, int8_t(-1));
        // A null pointer with the right length of 270 is refused the same way and logged a second
        // time.
        dialog->slotParseDeviceCVCalibration(nullptr, 270);
        QCOMPARE(log.count("SysEx payload does not match CV_CALIBRATION struct, halting"), 2);
        QCOMPARE(values(), QList<int>(kCvCalibrationValues, 4095));
    }

    void wrongVersionIsLoggedAndTaken()
    {
        LogCapture log;
        // Version 3 differs from the 1 the dialog sends; the mismatch is logged as an error, yet
        // the values are still taken.
        receive(record(3, 1, [](int) { return 1234; }));
        QVERIFY(log.contains("ERROR: cvCal version mismatch - received:"));
        QCOMPARE(box("cv2_3v")->value(), 1234);
        button("button_save")->click();
        // Byte 0 of a sent record is the version: 1, not the 3 just received.
        QCOMPARE(packets.last().payload.at(0), char(1));  // the next send carries version 1
    }

    void receivedModeSwitchesTheSelector()
    {
        LogCapture log;
        receive(record(1, 2, [](int) { return 7; }));
        QCOMPARE(mode()->currentText(), QString("Notes"));
        QCOMPARE(stack()->currentIndex(), 1);
        QVERIFY(button("button_calcNotes")->isVisibleTo(dialog));
        // cal_mode 2 is Notes and 1 is Octaves; the record's mode 0 is handled below.
        QCOMPARE(dialog->cvCalData.cal_mode, uint8_t(2));

        // Mode 0 while "Notes" shows: back to "Octaves", named by the selector's mode.
        log.clear();
        receive(record(1, 0, [](int) { return 7; }));
        QCOMPARE(mode()->currentText(), QString("Octaves"));
        QCOMPARE(stack()->currentIndex(), 0);
        QVERIFY(!button("button_calcNotes")->isVisibleTo(dialog));
        QVERIFY(log.contains("cal_mode:  \"Octaves\""));

        // Mode 0 while "Octaves" shows: the device's mode stays and is named "Factory"; sending carries 1.
        log.clear();
        receive(record(1, 0, [](int) { return 7; }));
        QCOMPARE(dialog->cvCalData.cal_mode, uint8_t(0));
        QVERIFY(log.contains("cal_mode:  \"Factory\""));
        button("button_save")->click();
        // Byte 1 of the sent record is the mode: 1, though the device's stored cal_mode is 0.
        QCOMPARE(packets.last().payload.at(1), char(1));
    }

    void requestAndResetCarryNoPayload()
    {
        dialog->slotGetDeviceCVCalibration();
        button("button_restore")->click();
        // Type 4 is the request from slotGetDeviceCVCalibration and type 6 is the restore button's
        // packet; neither carries a payload, and no box changes.
        QCOMPARE(packets.size(), 2);
        QCOMPARE(packets[0].category, 1);
        QCOMPARE(packets[0].type, 4);
        QVERIFY(packets[0].nullPayload);
        QCOMPARE(packets[1].type, 6);
        QVERIFY(packets[1].nullPayload);
        QCOMPARE(values(), QList<int>(kCvCalibrationValues, 4095));
    }

    void liveValuesGoOutAsNrpn()
    {
        box("cv1_3v")->setValue(2457);
        nrpns.clear();
        box("cv1_3v")->setValue(2458);
        box("cv2_N_17")->setValue(10);
        // Each change sends parameter 1 for output 1 or 2 for output 2, with the new value and
        // channel 9.
        QCOMPARE(nrpns, (QList<Nrpn>{{1, 2458, 9}, {2, 10, 9}}));

        nrpns.clear();
        dialog->slotUpdateNRPNChannel(16);  // "Disabled": channel 16
        box("cv1_N_0")->setValue(1);
        dialog->slotUpdateNRPNChannel(0);
        box("cv1_N_0")->setValue(2);
        dialog->slotUpdateNRPNChannel(-1);  // no channel: 255, which the device link drops
        box("cv1_N_0")->setValue(3);
        QCOMPARE(nrpns, (QList<Nrpn>{{1, 1, 15}, {1, 2, 0}, {1, 3, 255}}));
    }

    void focusingABoxSendsItsValueOnce()
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // Set before the list is cleared, so the focus event alone accounts for the one NRPN of
        // 321.
        box("cv2_2v")->setValue(321);
        nrpns.clear();
        box("cv2_2v")->setFocus(Qt::TabFocusReason);
        QCOMPARE(nrpns, (QList<Nrpn>{{2, 321, 9}}));
    }

    void nrpnBytesReachTheOutputQueue()
    {
        // The dialog wired to the device link as the main window wires it, on the in-memory MIDI system.
        FakeMidiBackend fake;
        Vesk_Ports ports(nullptr, &fake);
        MidiDeviceManager device(nullptr, 22, "Tavrel", &ports);
        // Polling is stopped so the manager does not poll on its own, the drain timer is stopped
        // so queued bytes wait to be read, and isConnected is set by hand.
        device.slotStopPolling("test");
        fake.addDevicePorts("Tavrel2");
        ports.slotPollDevices();
        QVERIFY(device.slotUpdatePortIn(0));
        QVERIFY(device.slotUpdatePortOut(0));
        device.drainTimer.stop();
        device.isConnected = true;
        connect(dialog, &cvCal::signalSendNRPN, &device, &MidiDeviceManager::slotSendMIDI_NRPN);
        auto queued = [&] {
            // Copies the queue and then empties it, so each check sees only the bytes of one edit.
            QByteArray q(reinterpret_cast<const char*>(device.queuedOutput().data()), int(device.queuedOutput().size()));
            MidiDeviceManagerTestAccess::clearQueue(&device);
            return q;
        };
        box("cv1_3v")->setValue(2457);
        // Drains the full parameter select and the value 2457, leaving parameter 1 selected for
        // the next edit.
        queued();
        box("cv1_3v")->setValue(2458);
        // Status B9 is a control change on channel 9 (the tenth). CC 6 and CC 38 carry 2458 in
        // 7-bit halves: 2458 >> 7 = 19 = 0x13, and 2458 & 0x7F = 26 = 0x1A.
        QCOMPARE(queued(), QByteArray::fromHex("B906 13 B926 1A"));  // parameter 1 already selected
        box("cv2_N_17")->setValue(4000);
        // A new parameter is selected first, with CC 99 (0x63) = 0 and CC 98 (0x62) = 2; 4000 then
        // splits into 31 = 0x1F and 32 = 0x20.
        QCOMPARE(queued(), QByteArray::fromHex("B963 00 B962 02 B906 1F B926 20"));
        box("cv1_N_0")->setValue(0);
        QCOMPARE(queued(), QByteArray::fromHex("B963 00 B962 01 B906 00 B926 00"));
        dialog->slotUpdateNRPNChannel(-1);
        box("cv1_N_0")->setValue(1);
        // With no channel, the manager queues nothing at all.
        QCOMPARE(queued(), QByteArray());
    }

    void selectorSwitchesPagesAndSendsNothing()
    {
        QVERIFY(!button("button_calcNotes")->isVisibleTo(dialog));
        mode()->setCurrentText("Notes");
        QCOMPARE(stack()->currentIndex(), 1);
        QCOMPARE(dialog->cvCalData.cal_mode, uint8_t(2));
        QVERIFY(button("button_calcNotes")->isVisibleTo(dialog));
        mode()->setCurrentText("Octaves");
        QCOMPARE(stack()->currentIndex(), 0);
        QCOMPARE(dialog->cvCalData.cal_mode, uint8_t(1));
        QVERIFY(packets.isEmpty());
        QVERIFY(nrpns.isEmpty());
    }

    void returnEndsTheEditWithoutPressingAButton()
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QSignalSpy closed(dialog, &cvCal::signalWindowClosed);
        box("cv1_1v")->setFocus();
        QTest::keyClicks(box("cv1_1v"), "819");
        QTest::keyClick(box("cv1_1v"), Qt::Key_Return);
        QCOMPARE(box("cv1_1v")->value(), 819);
        QVERIFY(dialog->findChild<QLabel*>("no_focus")->hasFocus());
        // Return must not reach a default button: no packet goes out and the dialog stays open.
        QVERIFY(packets.isEmpty());
        QVERIFY(dialog->isVisible());
        QCOMPARE(closed.count(), 0);
    }

    void everyWayOutAnnouncesTheCloseOnce_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Close button") << "close button";
        QTest::newRow("window close") << "window close";
        QTest::newRow("Escape in a box") << "escape";
        QTest::newRow("hidden from outside") << "hide";
    }
    void everyWayOutAnnouncesTheCloseOnce()
    {
        QFETCH(QString, way);
        // Two rounds show the dialog again after each way out, so a close announced only on the
        // first hide would fail the second round.
        for (int round = 0; round < 2; ++round) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            // A fresh spy each round counts only that round's signals.
            QSignalSpy closed(dialog, &cvCal::signalWindowClosed);
            if (way == "close button") {
                button("button_cancel")->click();
            } else if (way == "window close") {
                dialog->close();
            } else if (way == "escape") {
                box("cv1_2v")->setFocus();
                QTest::keyClick(box("cv1_2v"), Qt::Key_Escape);
            } else {
                // hide() from outside, with no close event, must still announce the close.
                dialog->hide();
            }
            QVERIFY(!dialog->isVisible());
            QCOMPARE(closed.count(), 1);
        }
    }

    // The dialog keeps no switch of its own: the program's one switch, installed on the whole application as
    // the main window installs it, decides for it.
    void toolTipsFollowTheSwitch()
    {
        ToolTipEventFilter toolTipSwitch;
        toolTipSwitch.installApplicationWide();
        // Tool tips start off, so the first check shows that the filter suppresses the selector's
        // tip.
        toolTipSwitch.tooltipsEnabled = false;
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Matches only part of the selector's tip text, so rewording the rest of the tip does not
        // break the test.
        auto tipShown = [this] { return toolTipShownBy(mode()).contains("Sets the method"); };
        QVERIFY(!tipShown());
        toolTipSwitch.tooltipsEnabled = true;
        QVERIFY(tipShown());
        toolTipSwitch.tooltipsEnabled = false;
        QVERIFY(!tipShown());
    }

    // The boxes and their image arrows take their look from the window's style sheet: a dark field that
    // lightens with the focus, and arrows with neither the frame nor the fill of the window's
    // buttons, at rest and while held.
    void boxesAndArrowsTakeTheWindowsLook()
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        veskSpinBoxUpDown* b = box("cv1_1v");
        QCOMPARE(b->font().family(), QString("Open Sans"));
        QCOMPARE(b->font().pointSize(), 10);
        // The white arrows show at the box's right edge.
        const QImage shown = b->grab().toImage();
        int white = 0;
        // Counts near-white pixels (lightness above 230) in the rightmost 15 columns, where the
        // arrows are drawn; more than 10 means the arrows show.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = shown.width() - 15; x < shown.width(); ++x)
                white += shown.pixelColor(x, y).lightness() > 230 ? 1 : 0;
        QVERIFY(white > 10);
        // Above the digits, over the window's background.
        auto fieldAt = [b] { return b->grab().toImage().pixelColor(b->width() / 2, 3); };
        const QColor rest = fieldAt();
        b->setFocus(Qt::TabFocusReason);
        const QColor focused = fieldAt();
        // At rest each channel stays under 10. With focus, red rises by more than 20 yet stays
        // under 100, and green equals red, giving a grey.
        QVERIFY2(rest.red() < 10 && rest.green() < 10 && rest.blue() < 10, qPrintable(rest.name(QColor::HexArgb)));
        QVERIFY2(focused.red() > rest.red() + 20 && focused.red() < 100, qPrintable(focused.name(QColor::HexArgb)));
        QCOMPARE(focused.green(), focused.red());

        auto bare = [](QPushButton* arrow) {
            const QImage img = arrow->grab().toImage();
            // Corners and the middle of the top edge, where a button's frame and fill would be, show the
            // translucent window through.
            for (const QPoint p : {QPoint(0, 0), QPoint(img.width() / 2, 0), QPoint(1, img.height() - 2)})
                if (img.pixelColor(p).alpha() == 255)
                    return false;
            return true;
        };
        for (QPushButton* arrow : {b->upButton, b->downButton}) {
            QVERIFY(bare(arrow));
            // Checked again while pressed, since a button's pressed state could draw its own fill.
            QTest::mousePress(arrow, Qt::LeftButton);
            QVERIFY(arrow->isDown());
            QVERIFY(bare(arrow));
            QTest::mouseRelease(arrow, Qt::LeftButton);
        }
        // The window's own buttons keep their frame.
        QVERIFY(!bare(button("button_save")));
    }

    // Tab goes from each box's field to its up arrow, then its down arrow, then on to the next box, on
    // every page: the arrows stand in the tab order right behind their box.
    void tabOrderKeepsEachBoxWithItsArrows()
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Shows the Notes page and both tabs, then goes back, so the chain below is checked after
        // every page has been shown.
        mode()->setCurrentText("Notes");
        auto* tabs = dialog->findChild<QTabWidget*>("tabWidget");
        tabs->setCurrentIndex(1);
        tabs->setCurrentIndex(0);
        mode()->setCurrentText("Octaves");
        QList<QWidget*> chain;
        // Walks the whole focus chain once, from the widget after the dialog round to the dialog
        // again.
        for (QWidget* w = dialog->nextInFocusChain(); w != dialog; w = w->nextInFocusChain())
            chain << w;
        int seen = 0;
        for (qsizetype i = 0; i < chain.size(); ++i) {
            auto* b = qobject_cast<veskSpinBoxUpDown*>(chain[i]);
            if (!b)
                continue;
            ++seen;
            // Each box needs three successors: its line edit, then its up arrow, then its down
            // arrow.
            QVERIFY2(i + 3 < chain.size(), qPrintable(b->objectName()));
            QCOMPARE(chain[i + 1], b->findChild<QLineEdit*>());
            QCOMPARE(chain[i + 2], static_cast<QWidget*>(b->upButton));
            QCOMPARE(chain[i + 3], static_cast<QWidget*>(b->downButton));
        }
        // Every one of the 134 boxes must be met in the chain.
        QCOMPARE(seen, kCvCalibrationValues);
        // The boxes keep the form's order.
        QList<QWidget*> boxes;
        for (QWidget* w : chain)
            if (qobject_cast<veskSpinBoxUpDown*>(w))
                boxes << w;
        // Boxes adjacent in the form stay adjacent in the chain, checked at one octave pair and
        // one note pair.
        QCOMPARE(boxes.indexOf(box("cv1_1v")), boxes.indexOf(box("cv1_008v")) + 1);
        QCOMPARE(boxes.indexOf(box("cv2_N_1")), boxes.indexOf(box("cv2_N_0")) + 1);
    }
};

// Creates the QApplication the widget tests need and runs each private slot as a test function.
QTEST_MAIN(TestCvCal)
#include "test_cvcal.moc"
