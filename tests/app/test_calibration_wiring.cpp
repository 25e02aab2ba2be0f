// The calibration dialogs in a started main window, on the in-memory MIDI system with the simulated device
// behind the device's port: pedal readings from the device reach the pedal dialog; Save puts the three
// values into the settings map, sends the settings record, writes the settings file and switches tether
// off, in that order; a curve index in the settings that names no curve is never used or stored.
#include "MainWindowFixture.h"
#include "SendStreamDecoder.h"

#include "common/Timing.h"
#include "support/FakeMidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "editor/Settings.h"
#include "presets/GlobalPresetInterface.h"
#include "support/SimulatedDevice.h"
#include "tools/cvCal.h"
#include "tools/pedalCal.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

using namespace sendcheck;

class TestCalibrationWiring : public QObject {
    Q_OBJECT
    FakeMidiBackend fake;
    std::unique_ptr<StartedWindow> window;
    std::unique_ptr<SimulatedDevice> sim;
    int delivered = 0;  // sent messages already handed to the simulated device

    MidiDeviceManager* device() const { return window->device; }
    pedalCal* pedal() const { return window->pedalCalDialog.data(); }
    QSlider* slider(const char* name) const { return pedal()->findChild<QSlider*>(name); }

    // Drains the output queue into the simulated device and its answers back into the program.
    void exchange()
    {
        QTRY_VERIFY_WITH_TIMEOUT(device()->outputQueueEmpty(), 10000);
        const QList<QByteArray> sent = fake.sentMessages("Tavrel2");
        for (; delivered < sent.size(); ++delivered)
            sim->receive(reinterpret_cast<const uint8_t*>(sent.at(delivered).constData()), std::size_t(sent.at(delivered).size()));
        for (const SimulatedDevice::Bytes& reply : sim->takeReplies())
            fake.inject("Tavrel2", QByteArray(reinterpret_cast<const char*>(reply.data()), int(reply.size())));
    }
    // Everything sent so far is forgotten (the connection's own settings send included, and a settings
    // change of the Settings tab that still waits for its pause).
    void forgetSent()
    {
        window->settingsTab->slotSavePendingSettings();
        exchange();
        fake.clearSent();
        delivered = 0;
    }
    void reading(int value, uint8_t channel = 0)
    {
        const SimulatedDevice::Bytes nrpn = SimulatedDevice::pedalNrpn(channel, value);
        for (std::size_t i = 0; i + 3 <= nrpn.size(); i += 3)
            fake.inject("Tavrel2", QByteArray(reinterpret_cast<const char*>(nrpn.data() + i), 3));
    }
    // The settings records sent so far (list streams whose command is the settings one).
    QList<QByteArray> settingsRecords()
    {
        QList<QByteArray> out;
        for (const QByteArray& m : listMessages(fake.sentBytes("Tavrel2"))) {
            const ListMessage l = decodeListMessage(m);
            if (l.error.isEmpty() && l.command == QByteArray::fromHex("000200000000") && l.records.size() == 1)
                out << l.records.at(0);
        }
        return out;
    }
    QJsonObject fileGlobal() const
    {
        QFile f(window->globals->settingsPath);
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object().value("Global").toObject()
                                           : QJsonObject();
    }

private slots:
    void initTestCase()
    {
        window = startWindowWithoutPortHandling(fake);
        QVERIFY(window);
        setDialogOverride([](const DialogRequest&) { return 0; });
    }
    void cleanupTestCase()
    {
        setDialogOverride({});
        window.reset();
        setMidiBackend(nullptr);
    }
    void init()
    {
        sim = std::make_unique<SimulatedDevice>();
        QVERIFY(connectFakeDevice(window.get(), fake));
        // The simulated device is of the second generation: a first-generation report would make the
        // Settings tab force full backlight and send the settings again after its pause.
        device()->PID_MIDI = 22;
        window->slotShowConnection(true);
        forgetSent();
    }

    void pedalSaveStoresSendsWritesThenEndsTether()
    {
        window->calibratePedalAction->trigger();
        QVERIFY(pedal()->isVisible());
        QVERIFY(window->pedalOverlay->isVisible());
        exchange();
        QVERIFY(sim->tether);
        QVERIFY(!sim->standalone);

        reading(141, 4);  // any channel
        QTRY_COMPARE(slider("slider_in")->value(), 141);
        // The dialog opens on the stored calibration, the defaults 20 to 230 here: (141 - 20) x 127 / 210.
        QCOMPARE(pedal()->findChild<QLabel*>("label_out_val")->text(), QString("73"));

        slider("slider_min")->setValue(60);
        pedal()->findChild<QComboBox*>("dropdown_table")->setCurrentIndex(3);
        forgetSent();
        pedal()->findChild<QPushButton*>("button_save")->click();
        exchange();

        const QVariantMap stored = window->globals->settingsMap();
        QCOMPARE(stored.value("pedal_calibration_min"), QVariant(60));
        QCOMPARE(stored.value("pedal_calibration_max"), QVariant(230));
        QCOMPARE(stored.value("pedal_calibration_table"), QVariant(3));
        const QJsonObject file = fileGlobal();
        QCOMPARE(file.value("pedal_calibration_min").toInt(-1), 60);
        QCOMPARE(file.value("pedal_calibration_max").toInt(-1), 230);
        QCOMPARE(file.value("pedal_calibration_table").toInt(-1), 3);

        const QList<QByteArray> records = settingsRecords();
        QCOMPARE(records.size(), 1);
        QCOMPARE(uchar(records.at(0).at(7)), uchar(60));
        QCOMPARE(uchar(records.at(0).at(8)), uchar(230));
        QCOMPARE(uchar(records.at(0).at(9)), uchar(3));
        const QStringList bad = settingsRecordMismatches(records.at(0), stored);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join("; ")));

        // The record left before tether went off, and tether is off now.
        const QByteArray wire = fake.sentBytes("Tavrel2");
        QByteArray recordMessage;
        for (const QByteArray& m : listMessages(wire))
            if (decodeListMessage(m).command == QByteArray::fromHex("000200000000"))
                recordMessage = m;
        const QByteArray tetherOff = QByteArray::fromHex("F0003C110014000000000001000900076A360020040000005B7D0030F7");
        const int recordAt = wire.indexOf(recordMessage);
        const int tetherOffAt = wire.indexOf(tetherOff);
        QVERIFY(!recordMessage.isEmpty());
        QVERIFY(tetherOffAt > recordAt);
        QVERIFY(!sim->tether);
        QVERIFY(sim->standalone);
        QVERIFY(!pedal()->isVisible());
        QVERIFY(!window->pedalOverlay->isVisible());
    }

    void storedCurveThatNamesNoCurveIsNeverUsed()
    {
        window->globals->slotStoreSettings("pedal_calibration_table", 9);
        window->globals->slotRecallSettings();
        QComboBox* curve = pedal()->findChild<QComboBox*>("dropdown_table");
        QVERIFY(curve->currentIndex() >= 0 && curve->currentIndex() <= 5);
        pedal()->slotSetDefaultValues();
        window->calibratePedalAction->trigger();
        reading(100);
        QTRY_COMPARE(slider("slider_in")->value(), 100);
        QCOMPARE(pedal()->outputVal, 34);  // Linear
        forgetSent();
        pedal()->findChild<QPushButton*>("button_save")->click();
        exchange();
        QCOMPARE(window->globals->settingsMap().value("pedal_calibration_table"), QVariant(0));
        QCOMPARE(uchar(settingsRecords().value(0).at(9)), uchar(0));
    }

    // While a calibration dialog is open its overlay covers the whole window, as the dim overlay does, at
    // every height the window takes: nothing under it (menus, preset bar, tabs) takes a click, so no
    // in-window dialog can open hidden behind the calibration dialog.
    void calibrationOverlaysCoverTheWholeWindow_data()
    {
        QTest::addColumn<bool>("cvDialog");
        QTest::newRow("expression pedal") << false;
        QTest::newRow("CV outputs") << true;
    }
    void calibrationOverlaysCoverTheWholeWindow()
    {
        QFETCH(bool, cvDialog);
        QAction* action = cvDialog ? window->calibrateCVAction : window->calibratePedalAction;
        QWidget* overlay = cvDialog ? window->cvOverlay : window->pedalOverlay;
        QWidget* dialog = cvDialog ? static_cast<QWidget*>(window->cvCalDialog.data()) : pedal();
        const int height = window->height();
        action->trigger();
        QVERIFY(dialog->isVisible());
        QVERIFY(overlay->isVisible());
        for (const int rows : {6, 2}) {
            window->slotMidiTabHeight(rows);
            QCOMPARE(overlay->geometry(), window->rect());
            const QList<QWidget*> under{window->menuBarWidget, window->ui->saveas, window->ui->presetmenu,
                                        window->tabArea};
            for (QWidget* w : under) {
                const QPoint centre = w->mapTo(window.get(), w->rect().center());
                QVERIFY2(window->childAt(centre) == overlay, qPrintable(w->objectName()));
            }
            const QRect all = window->rect();
            for (const QPoint& corner : {all.topLeft(), all.topRight(), all.bottomLeft(), all.bottomRight()})
                QCOMPARE(window->childAt(corner), overlay);
        }
        dialog->close();
        QVERIFY(!overlay->isVisible());
        window->setFixedHeight(height);
        exchange();
    }

    // Last: the window goes. An open pedal calibration ends tether on the device first, and what its close
    // sends has left when the window's close returns (the ports close right after it), also when the
    // dialog closed just before the window: a quit closes every window, in no set order.
    void closingTheWindowEndsTether_data()
    {
        QTest::addColumn<bool>("dialogFirst");
        QTest::newRow("the window closes the dialog") << false;
        QTest::newRow("the dialog closed before the window") << true;
    }
    void closingTheWindowEndsTether()
    {
        QFETCH(bool, dialogFirst);
        window->show();
        window->calibratePedalAction->trigger();
        exchange();
        QVERIFY(sim->tether);
        if (dialogFirst)
            QVERIFY(pedal()->close());
        QVERIFY(window->close());
        QVERIFY(device()->outputQueueEmpty());
        exchange();
        QVERIFY(!sim->tether);
        QVERIFY(sim->standalone);
    }
};

QTEST_MAIN(TestCalibrationWiring)
#include "test_calibration_wiring.moc"
