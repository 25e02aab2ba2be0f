// The Settings tab end to end over JACK: a started main window with the program's own timings, the
// simulated device as its own process. A slider change reaches the device as one settings message,
// byte for byte as expected, after the tab's quiet pause; a burst of changes gives one message; a
// first-generation device gets its backlight set to full, written and sent once. Prints the time from
// the change to the message's arrival at the device and the part of it that is the pause.
#include "JackTestSupport.h"
#include "MainWindowFixture.h"
#include "SendStreamDecoder.h"

#include "common/Timing.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "editor/Settings.h"
#include "presets/GlobalPresetInterface.h"
#include "support/TestSupport.h"
#include "ui_mainwindow.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSlider>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cstdio>

namespace {

qint64 steadyNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// The list message that carries one settings record, built from the message layout alone: the header,
// then category 0 / type 9 with its length word and CRC, the command block 00 02 00 00 00 00, the
// record as the second block, each block followed by the next length word (0 after the last) and a CRC,
// all packed seven bytes to a group with their top bits in an eighth byte.
QByteArray settingsMessage(const QByteArray& record)
{
    auto word = [](int v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); };
    QByteArray logical = QByteArray::fromHex("0009") + word(6 + 4);
    logical += word(sendcheck::crc16(logical));
    const QByteArray command = QByteArray::fromHex("000200000000") + word(record.size() + 4);
    logical += command + word(sendcheck::crc16(command));
    const QByteArray last = record + word(0);
    logical += last + word(sendcheck::crc16(last));
    while (logical.size() % 7)
        logical.append('\0');
    QByteArray out = QByteArray::fromHex("F0003C110014") + QByteArray(11, '\0') + char(0x01);
    for (int g = 0; g < logical.size(); g += 7) {
        uint8_t top = 0;
        for (int k = 0; k < 7; ++k) {
            out.append(char(uint8_t(logical.at(g + k)) & 0x7F));
            top |= uint8_t((uint8_t(logical.at(g + k)) >> 7) << k);
        }
        out.append(char(top));
    }
    return out + char(0xF7);
}

// The record of the factory settings once the store has added the two thresholds.
const QByteArray kFactoryRecord = QByteArray::fromHex("0003DC280A050F14E6000F09000100");

} // namespace

class TestSettingsE2E : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedWindow> window;
    std::unique_ptr<jacktest::PeerProcess> sim;

    struct Lists {
        int count = -1;
        qint64 lastNs = 0;
        QByteArray last;
    };
    Lists lists()
    {
        const QList<QByteArray> parts = sim->command("lists").split(' ');
        Lists l;
        if (parts.size() == 4 && parts.at(0) == "lists") {
            l.count = parts.at(1).toInt();
            l.lastNs = parts.at(2).toLongLong();
            l.last = parts.at(3) == "-" ? QByteArray() : QByteArray::fromHex(parts.at(3));
        }
        return l;
    }
    // Waits for the device to hold `count` list messages, then a while longer to see that no more come.
    bool settlesAt(int count, int timeoutMs = 5000)
    {
        if (!jacktest::waitFor([&] { return lists().count >= count; }, timeoutMs))
            return false;
        jacktest::waitFor([] { return false; }, 300);
        return lists().count == count;
    }
    QSlider* slider(const char* name) const { return window->settingsTab->findChild<QSlider*>(name); }
    bool connected() const { return window->ui->connected->text() == QLatin1String("CONNECTED"); }
    QVariantMap fileSettings() const
    {
        return QJsonDocument::fromJson(readBytes(window->globals->settingsPath)).object().value("Global").toObject().toVariantMap();
    }
    bool plugIn(const QStringList& args)
    {
        sim = std::make_unique<jacktest::PeerProcess>("TAVREL_SIM_DEVICE");
        return sim->start(args) && jacktest::waitFor([&] { return connected(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        const QString problem = jacktest::midiSystemProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(timing().settingsSaveTickMs, 1);
        jacktest::chooseMidiSystem();
        window = startMainWindow();
        QVERIFY(window);
        QCOMPARE(window->ports->backend->apiName(), jacktest::midiSystem());
        setDialogOverride([](const DialogRequest&) { return 0; });
        QVERIFY(plugIn({"--firmware", "1.0.7"}));
        // The settings go out once on connecting: the factory settings.
        QVERIFY(settlesAt(1));
        QCOMPARE(lists().last, settingsMessage(kFactoryRecord));
    }
    void cleanupTestCase()
    {
        setDialogOverride({});
        sim.reset();
        window.reset();
    }

    void theBuilderOfTheExpectedMessageAgreesWithTheDocumentedOne()
    {
        QCOMPARE(settingsMessage(kFactoryRecord),
                 QByteArray::fromHex("F0003C110014" "0000000000000000000000" "01" "0009000A3B1B0010" "0200000000001300"
                                     "730F00035C280A12" "050F1466000F0908" "0001000000557000" "F7"));
    }

    void aSliderChangeArrivesAsOneRecordAfterThePause()
    {
        Settings* tab = window->settingsTab;
        qint64 writeAt = 0;
        auto marker = connect(tab, &Settings::signalWriteSettings, this, [&] { writeAt = steadyNs(); });
        const int runs = 5;
        double sumTotal = 0, sumPause = 0, maxTotal = 0;
        std::printf("settings change -> settings message at the device over JACK (ms): total = pause + rest\n");
        for (int run = 0; run < runs; ++run) {
            const int before = lists().count;
            const int value = 20 + run;
            writeAt = 0;
            const qint64 changedAt = steadyNs();
            slider("onThreshold")->setValue(value);
            QVERIFY(settlesAt(before + 1));
            const Lists l = lists();
            QByteArray record = kFactoryRecord;
            record[6] = char(value);
            QCOMPARE(l.last, settingsMessage(record));
            QCOMPARE(fileSettings().value("onThreshold").toInt(), value);
            QVERIFY(writeAt > changedAt && l.lastNs > writeAt);
            const double total = (l.lastNs - changedAt) / 1e6;
            const double pause = (writeAt - changedAt) / 1e6;
            std::printf("  run %d: %7.2f = %6.2f + %6.2f\n", run + 1, total, pause, total - pause);
            // The write request waits for eleven 1 ms ticks after the change; a loaded machine runs
            // them late, never early. The total is a figure (it arrived within settlesAt's wait).
            QVERIFY2(pause >= 10.0, qPrintable(QString("pause %1 ms").arg(pause)));
            sumTotal += total;
            sumPause += pause;
            maxTotal = std::max(maxTotal, total);
        }
        std::printf("  mean:  %7.2f = %6.2f + %6.2f   (max total %.2f, %d runs)\n", sumTotal / runs, sumPause / runs,
                    (sumTotal - sumPause) / runs, maxTotal, runs);
        std::fflush(stdout);
        disconnect(marker);
    }

    void aBurstArrivesOnce()
    {
        const int before = lists().count;
        QSignalSpy writes(window->settingsTab, SIGNAL(signalWriteSettings()));
        for (int v : {30, 31, 32, 33, 34})
            slider("onThreshold")->setValue(v);
        QVERIFY(settlesAt(before + 1));
        QCOMPARE(writes.size(), 1);
        QByteArray record = kFactoryRecord;
        record[6] = char(34);
        QCOMPARE(lists().last, settingsMessage(record));
    }

    void firstGenerationDeviceGetsFullBacklightWrittenAndSentOnce()
    {
        // The backlight dimmed while a second-generation device is connected, then that device leaves.
        slider("backlightBrightness")->setValue(12);
        QVERIFY(jacktest::waitFor([&] { return !window->settingsTab->savePending(); }, 2000));
        sim->kill();
        QVERIFY(jacktest::waitFor([&] { return !connected(); }, 5000));
        // Both ports seen gone before the next device comes (a device back within one port poll is not
        // this test's subject).
        QVERIFY(jacktest::waitFor([&] { return !window->device->inPortOpen && !window->device->outPortOpen; }, 5000));
        jacktest::waitFor([] { return false; }, 200);
        QCOMPARE(fileSettings().value("backlightBrightness").toInt(), 12);

        QSignalSpy writes(window->settingsTab, SIGNAL(signalWriteSettings()));
        QVERIFY(plugIn({"--firmware", "1.0.7", "--product", "20"}));
        QVERIFY(!slider("backlightBrightness")->isEnabled());
        QCOMPARE(slider("backlightBrightness")->value(), 29);
        // On connecting the settings go out with full backlight already; the forced value is then
        // written and sent once after the pause.
        QVERIFY(settlesAt(2));
        QCOMPARE(writes.size(), 1);
        QCOMPARE(fileSettings().value("backlightBrightness").toInt(), 29);
        QByteArray record = kFactoryRecord;
        record[6] = char(34);
        record[10] = char(29);
        QCOMPARE(lists().last, settingsMessage(record));
        QCOMPARE(window->settingsTab->findChild<QLabel*>("label_backlight_brightness")->text(),
                 QString("BACKLIGHT BRIGHTNESS - 100%"));
    }
};

QTEST_MAIN(TestSettingsE2E)
#include "test_settings_e2e.moc"
