// The expression-pedal calibration dialog: the output of a reading through the thresholds and the five
// curves, the live reading, loading the stored values (also wrong ones), Save's order, and every way the
// dialog closes.
#include "common/GlobalSettingsValues.h"
#include "common/ToolTipEventFilter.h"
#include "tools/pedalCal.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTextEdit>

// init and cleanup run around every test function and every data row, so each starts from a newly
// built dialog with its defaults and no leftover connections.
class TestPedalCal : public QObject {
    Q_OBJECT

    pedalCal* dialog = nullptr;

    QSlider* slider(const char* name) { return dialog->findChild<QSlider*>(name); }
    QString label(const char* name) { return dialog->findChild<QLabel*>(name)->text(); }
    QComboBox* curve() { return dialog->findChild<QComboBox*>("dropdown_table"); }
    QPushButton* button(const char* name) { return dialog->findChild<QPushButton*>(name); }

private slots:
    void initTestCase()
    {
        // Runs once, before the first init.
        QCoreApplication::setOrganizationName("VesklundInstruments");
        QCoreApplication::setApplicationName("Tavrel Editor");
    }
    void init()
    {
        dialog = new pedalCal(nullptr);
    }
    void cleanup()
    {
        delete dialog;
        dialog = nullptr;
    }

    void output_data()
    {
        QTest::addColumn<int>("reading");
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::addColumn<int>("curve");
        QTest::addColumn<int>("expected");
        // Linear output is (reading-lo)*127/(hi-lo), rounded down and clamped to 0-127. With lo 50
        // and hi 233 (range 183): 100 gives 50*127/183 = 34.7, so 34; 141 gives 91*127/183 = 63.2,
        // so 63; 51 gives 0.69, so 0.
        const int readings[] = {0, 50, 51, 52, 100, 141, 232, 233, 255};
        const int linear[] = {0, 0, 0, 1, 34, 63, 126, 127, 127};
        for (int i = 0; i < 9; ++i)
            QTest::addRow("linear %d", readings[i]) << readings[i] << 50 << 233 << 0 << linear[i];
        const char* names[] = {"Sine", "Cosine", "Exponential", "Logarithmic", "DeadZone"};
        // Curves map the linear value through their table: reading 100 is linear 34, and DeadZone
        // gives 19*34/16 = 40; reading 141 is linear 63, which falls in DeadZone's flat stretch at
        // 64.
        const int at100[] = {21, 11, 9, 68, 40};
        const int at141[] = {63, 36, 31, 94, 64};
        for (int c = 1; c <= 5; ++c) {
            QTest::addRow("%s 100", names[c - 1]) << 100 << 50 << 233 << c << at100[c - 1];
            QTest::addRow("%s 141", names[c - 1]) << 141 << 50 << 233 << c << at141[c - 1];
            QTest::addRow("%s at min", names[c - 1]) << 50 << 50 << 233 << c << 0;
            QTest::addRow("%s at max", names[c - 1]) << 233 << 50 << 233 << c << 127;
        }
        // With equal thresholds the range is zero; the output jumps from 0 at the threshold to 127
        // just above it, with no division.
        QTest::newRow("equal thresholds, at them") << 100 << 100 << 100 << 0 << 0;
        QTest::newRow("equal thresholds, above") << 101 << 100 << 100 << 0 << 127;
        // A max below the min likewise sends any reading above the min to the top.
        QTest::newRow("max below min, above min") << 120 << 100 << 90 << 0 << 127;
        // Range 55: 20*127/55 = 46.2, so 46.
        QTest::newRow("narrow band") << 120 << 100 << 155 << 0 << 46;
        // Out-of-range readings clamp to 0-255 rather than wrap (300 would wrap to 44 and read as heel).
        QTest::newRow("reading 300 clamps to the top") << 300 << 50 << 233 << 0 << 127;
        QTest::newRow("negative reading") << -5 << 50 << 233 << 4 << 0;
        // A curve index that names no curve never reads past the tables: it counts as Linear.
        QTest::newRow("curve 6 counts as linear") << 100 << 50 << 233 << 6 << 34;
        QTest::newRow("curve 255 counts as linear") << 100 << 50 << 233 << 255 << 34;
        QTest::newRow("curve -1 counts as linear") << 141 << 50 << 233 << -1 << 63;
    }
    void output()
    {
        QFETCH(int, reading);
        QFETCH(int, lo);
        QFETCH(int, hi);
        QFETCH(int, curve);
        QFETCH(int, expected);
        QCOMPARE(pedalCalibratedOutput(reading, lo, hi, curve), expected);
    }

    // Curve 0 is Linear and has no table, which is why it and any index past 5 return null.
    void curveTablesHaveTheirShapes()
    {
        QVERIFY(pedalCurveTable(0) == nullptr);
        QVERIFY(pedalCurveTable(6) == nullptr);
        // Every table runs from 0 to 127 over 128 entries and never falls, so any linear value
        // 0-127 maps back into 0-127.
        for (int c = 1; c <= 5; ++c) {
            const uint8_t* t = pedalCurveTable(c);
            QVERIFY(t);
            QCOMPARE(int(t[0]), 0);
            QCOMPARE(int(t[127]), 127);
            for (int k = 1; k < 128; ++k)
                QVERIFY2(t[k] >= t[k - 1], qPrintable(QString("curve %1 falls at %2").arg(c).arg(k)));
        }
        const uint8_t* sine = pedalCurveTable(1);
        for (int k = 0; k < 128; ++k)
            QCOMPARE(sine[k] + sine[127 - k], 127);
        QCOMPARE(int(sine[7]), 0);
        QCOMPARE(int(sine[119]), 126);
        QCOMPARE(int(sine[120]), 127);
        const uint8_t* dead = pedalCurveTable(5);
        // DeadZone rises as 19*k/16 up to k 53 (62 there), then holds 64 from 54 to 74, the flat
        // stretch around the centre.
        for (int k = 0; k <= 53; ++k)
            QCOMPARE(int(dead[k]), 19 * k / 16);
        for (int k = 54; k <= 74; ++k)
            QCOMPARE(int(dead[k]), 64);
        QVERIFY(pedalCurveTable(4)[10] > 10);  // Logarithmic rises quickly
        QVERIFY(pedalCurveTable(3)[10] < 10);  // Exponential slowly
    }

    void constructionShowsTheDefaults()
    {
        // Until values are loaded the thresholds are 50 and 233, not the 20 and 230 that an empty
        // record gives.
        QCOMPARE(dialog->calMin, 50);
        QCOMPARE(dialog->calMax, 233);
        QCOMPARE(label("label_min_val"), QString("50"));
        QCOMPARE(label("label_max_val"), QString("233"));
        QCOMPARE(label("label_in_val"), QString("0"));
        QCOMPARE(label("label_out_val"), QString("0"));
        QCOMPARE(curve()->currentIndex(), 0);
        // Six entries: Linear at index 0 and then the five tabled curves, in the same order as
        // pedalCurveTable's indices 1-5.
        QCOMPARE(curve()->count(), 6);
        QCOMPARE(curve()->itemText(5), QString("DeadZone"));
        QCOMPARE(dialog->size(), QSize(640, 369));
        QCOMPARE(dialog->windowTitle(), QString("Expression Pedal Calibration"));
        QVERIFY(!dialog->styleSheet().isEmpty());
    }

    // The instructions' scroll bar takes the sheet's dark look (black groove, dark grey handle and pages),
    // not the light one of the platform.
    void instructionsScrollBarIsDark()
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QScrollBar* bar = dialog->findChild<QTextEdit*>("text_instructions")->verticalScrollBar();
        QVERIFY(bar->isVisible());
        const QImage img = bar->grab().toImage();
        QVERIFY(!img.isNull());
        // Counts pixels whose grey level is above 0x50 (80 of 255); a single lighter pixel
        // anywhere in the bar fails the test.
        int light = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                light += qGray(img.pixel(x, y)) > 0x50;
        QCOMPARE(light, 0);
    }

    void liveReadingsMoveTheSliders()
    {
        dialog->slotProcessInput(141);
        QCOMPARE(slider("slider_in")->value(), 141);
        QCOMPARE(label("label_in_val"), QString("141"));
        QCOMPARE(slider("slider_out")->value(), 63);
        QCOMPARE(label("label_out_val"), QString("63"));

        // The input slider stops at its maximum of 255, while the label shows the raw 300; the
        // output is computed from the clamped value.
        dialog->slotProcessInput(300);
        QCOMPARE(slider("slider_in")->value(), 255);
        QCOMPARE(label("label_in_val"), QString("300"));
        QCOMPARE(dialog->outputVal, 127);

        // Another curve shows from the next reading or threshold change, not before.
        dialog->slotProcessInput(100);
        QCOMPARE(dialog->outputVal, 34);
        // Index 4 is Logarithmic; changing the curve alone does not recompute, so the label keeps
        // 34 until the next reading.
        curve()->setCurrentIndex(4);
        QCOMPARE(label("label_out_val"), QString("34"));
        dialog->slotProcessInput(100);
        QCOMPARE(label("label_out_val"), QString("68"));
        // Raising the min to 100 puts the last reading of 100 exactly on the threshold, which
        // gives 0 on any curve.
        slider("slider_min")->setValue(100);
        QCOMPARE(label("label_min_val"), QString("100"));
        QCOMPARE(dialog->outputVal, 0);
    }

    void restoreDefaultsWithTheSlidersInPlaceOnlyResetsTheCurve()
    {
        dialog->slotProcessInput(100);
        // Index 2 is Cosine, which maps reading 100 (linear 34) to 11.
        curve()->setCurrentIndex(2);
        dialog->slotProcessInput(100);
        QCOMPARE(dialog->outputVal, 11);
        button("button_restore")->click();
        QCOMPARE(curve()->currentIndex(), 0);
        // The sliders already hold the defaults, and QSlider emits no change when set to its
        // current value, so nothing recomputes and the old Cosine output stays.
        QCOMPARE(dialog->outputVal, 11);
    }

    void outputSliderIgnoresTheMouse()
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QSlider* out = slider("slider_out");
        // Clicks at the top and bottom of the slider would move an enabled one; the value staying
        // 0 shows it takes no mouse input.
        QTest::mouseClick(out, Qt::LeftButton, {}, QPoint(30, 10));
        QTest::mouseClick(out, Qt::LeftButton, {}, QPoint(30, 240));
        QCOMPARE(out->value(), 0);
    }

    // The dialog shows what the device's settings record carries: a missing value, one that is no number
    // or a curve that names none gives the default (20, 230, "Linear"), a threshold outside its slider the
    // slider's end.
    void loadsStoredValues_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("curveIndex");
        QTest::newRow("nothing stored: the defaults") << QVariantMap() << 20 << 230 << 0;
        QTest::newRow("all three") << QVariantMap{{"pedal_calibration_min", 60}, {"pedal_calibration_max", 200},
                                                  {"pedal_calibration_table", 3}} << 60 << 200 << 3;
        QTest::newRow("numbers from JSON are doubles") << QVariantMap{{"pedal_calibration_min", 21.0},
                                                                      {"pedal_calibration_table", 5.0}} << 21 << 230 << 5;
        QTest::newRow("null keys give the defaults") << QVariantMap{{"pedal_calibration_min", QVariant()},
                                                                    {"pedal_calibration_table", QVariant()}} << 20 << 230 << 0;
        QTest::newRow("curve 6 is the default") << QVariantMap{{"pedal_calibration_table", 6}} << 20 << 230 << 0;
        QTest::newRow("curve -1 is the default") << QVariantMap{{"pedal_calibration_table", -1}} << 20 << 230 << 0;
        QTest::newRow("curve 300 is the default") << QVariantMap{{"pedal_calibration_table", 300}} << 20 << 230 << 0;
        // Min 150 stops at 100, the top of slider_min; max 400 stops at 255, the top of
        // slider_max.
        QTest::newRow("thresholds outside the sliders clamp")
            << QVariantMap{{"pedal_calibration_min", 150}, {"pedal_calibration_max", 400}} << 100 << 255 << 0;
        // Max 20 rises to 155, the bottom of slider_max, while the min keeps its default of 20.
        QTest::newRow("max below its slider") << QVariantMap{{"pedal_calibration_max", 20}} << 20 << 155 << 0;
        QTest::newRow("texts that are no numbers give the defaults")
            << QVariantMap{{"pedal_calibration_min", "low"}, {"pedal_calibration_max", QVariantList{1}},
                           {"pedal_calibration_table", "Sine"}} << 20 << 230 << 0;
    }
    // The reading the dialog and the device's settings record share bounds the thresholds to the sliders.
    void storedValuesAreBoundToTheSliders()
    {
        // Each pair ties a stored key to the slider that shows it, so the shared rule's range must
        // equal that slider's range.
        for (const auto& [key, name] : {std::pair{"pedal_calibration_min", "slider_min"}, {"pedal_calibration_max", "slider_max"}}) {
            const globalvalues::Rule* rule = globalvalues::ruleFor(key);
            QVERIFY(rule);
            QCOMPARE(int(rule->min), slider(name)->minimum());
            QCOMPARE(int(rule->max), slider(name)->maximum());
        }
        // The curve rule's maximum of 5 matches the six menu entries, indices 0 to 5.
        QCOMPARE(int(globalvalues::ruleFor("pedal_calibration_table")->max), curve()->count() - 1);
    }

    void loadsStoredValues()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, curveIndex);
        dialog->slotLoadJSONCalibrationValues(stored);
        QCOMPARE(dialog->calMin, min);
        QCOMPARE(dialog->calMax, max);
        QCOMPARE(slider("slider_min")->value(), min);
        QCOMPARE(slider("slider_max")->value(), max);
        QCOMPARE(label("label_min_val"), QString::number(min));
        QCOMPARE(label("label_max_val"), QString::number(max));
        QCOMPARE(curve()->currentIndex(), curveIndex);
        // Save stores what the dialog shows, the curve always within 0-5.
        QList<QPair<QString, QVariant>> saved;
        // Capturing saved by reference is sound because the dialog, and with it the connection, is
        // deleted in cleanup before the local goes away.
        connect(dialog, &pedalCal::signalStoreValue, this, [&](const QString& k, const QVariant& v) { saved << qMakePair(k, v); });
        dialog->slotSaveAndSendCalibrationValues();
        // Save emits exactly three values, in the order min, max, curve.
        QCOMPARE(saved.size(), 3);
        QCOMPARE(saved[0].second, QVariant(min));
        QCOMPARE(saved[1].second, QVariant(max));
        QCOMPARE(saved[2].second, QVariant(curveIndex));
    }

    void saveStoresSendsWritesThenCloses()
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QStringList order;
        connect(dialog, &pedalCal::signalStoreValue, this, [&](const QString& k, const QVariant& v) {
            // A QCOMPARE inside the lambda only returns from the lambda, but its failure is still
            // recorded; the check shows values go out as ints, even when they were loaded from
            // JSON doubles.
            QCOMPARE(v.typeId(), QMetaType::Int);
            order << k + "=" + v.toString();
        });
        connect(dialog, &pedalCal::signalSendCalibration, this, [&] { order << "send"; });
        connect(dialog, &pedalCal::signalSaveCalibration, this, [&] { order << "write"; });
        connect(dialog, &pedalCal::signalWindowClosed, this, [&] { order << "closed"; });
        button("button_save")->click();  // nothing changed: all of it happens all the same
        // All three stores come before the send, the send before the write, and the close report
        // comes last.
        QCOMPARE(order, (QStringList{"pedal_calibration_min=50", "pedal_calibration_max=233", "pedal_calibration_table=0",
                                     "send", "write", "closed"}));
        QVERIFY(!dialog->isVisible());
    }

    void keysEndTheEditWithoutPressingAButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Tab") << int(Qt::Key_Tab);
    }
    void keysEndTheEditWithoutPressingAButton()
    {
        QFETCH(int, key);
        dialog->show();
        // Waiting for activation, not just exposure, makes the window hold keyboard focus, so the
        // key reaches the dialog.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QSignalSpy stored(dialog, &pedalCal::signalStoreValue);
        QSignalSpy closed(dialog, &pedalCal::signalWindowClosed);
        dialog->setFocus();
        QTest::keyClick(dialog, Qt::Key(key));
        // The key moves focus onto the no_focus label instead of pressing a button, so nothing is
        // stored and the dialog stays open.
        QVERIFY(dialog->findChild<QLabel*>("no_focus")->hasFocus());
        QVERIFY(dialog->isVisible());
        QCOMPARE(stored.count(), 0);
        QCOMPARE(closed.count(), 0);
    }

    void everyWayOutAnnouncesTheCloseOnce_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("window close") << "window close";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Escape on the curve menu") << "escape on menu";
        QTest::newRow("hidden when the device goes") << "hide";
    }
    void everyWayOutAnnouncesTheCloseOnce()
    {
        QFETCH(QString, way);
        // A second round after a reshow shows that each close is reported exactly once, with no
        // extra report from an earlier close; the spies are made new in every round.
        for (int round = 0; round < 2; ++round) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            QSignalSpy closed(dialog, &pedalCal::signalWindowClosed);
            QSignalSpy stored(dialog, &pedalCal::signalStoreValue);
            if (way == "cancel")
                button("button_cancel")->click();
            else if (way == "window close")
                dialog->close();
            else if (way == "escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else if (way == "escape on menu") {
                // The menu has focus but its popup is closed, so Escape reaches the dialog through
                // the combo box.
                curve()->setFocus();
                QTest::keyClick(curve(), Qt::Key_Escape);
            } else
                dialog->hide();
            QVERIFY(!dialog->isVisible());
            QCOMPARE(closed.count(), 1);
            // No way of closing except Save stores a value.
            QCOMPARE(stored.count(), 0);
        }
    }

    // The dialog keeps no switch of its own: the program's one switch, installed on the whole application as
    // the main window installs it, decides for it.
    void toolTipsFollowTheSwitch()
    {
        // The filter is a local, so it is removed when the test function returns; tooltipsEnabled
        // is read at the moment a tip would show.
        ToolTipEventFilter toolTipSwitch;
        toolTipSwitch.installApplicationWide();
        toolTipSwitch.tooltipsEnabled = false;
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->setToolTip("dialog tip");
        // toolTipShownBy reports the tip that appears for the dialog; comparing it with the text
        // set here tells this tip from any other.
        auto tipShown = [this] { return toolTipShownBy(dialog) == "dialog tip"; };
        QVERIFY(!tipShown());
        toolTipSwitch.tooltipsEnabled = true;
        QVERIFY(tipShown());
    }
};

QTEST_MAIN(TestPedalCal)
#include "test_pedalcal.moc"
