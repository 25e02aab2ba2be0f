// The device is unplugged during a setlist send: a started main window on RtMidi's JACK back end, the test
// peer standing in for the device and killed (its JACK clients go with it) at a different moment of each
// send, from the first pieces to the last ones and just after them. JACK goes on listing a killed
// client's ports for a few hundred milliseconds and takes bytes for them without an error, so the stream
// drains as if delivered; the send must still never count as sent, and the user is told. After each kill
// the device comes back, is connected again, and the next kill follows.
//
// TAVREL_KILL_TRIALS sets the number of kills (8 unless set).
#include "JackTestSupport.h"
#include "MainWindowFixture.h"

#include "common/Timing.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "presets/PresetInterface.h"
#include "setlist/Setlist.h"
#include "support/LogCapture.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QToolButton>

#include <cstdio>

class TestSendDeviceKillE2E : public QObject {
    Q_OBJECT
    std::unique_ptr<jacktest::PeerProcess> peer;
    std::unique_ptr<StartedWindow> window;
    QStringList dialogs;

    bool startPeer()
    {
        peer = std::make_unique<jacktest::PeerProcess>();
        return peer->start({"--device", "firmware"});
    }
    bool connected()
    {
        return jacktest::waitFor([this] { return window->connected && window->device->outPortOpen; }, 20000);
    }

private slots:
    void initTestCase()
    {
        const QString problem = jacktest::midiSystemProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        timing().versionPollMs = 250;
        // Longer than a kill plus JACK's late announcement of the ports' removal (200-300 ms).
        timing().sendEventLoopMs = 1500;
        QVERIFY(startPeer());
        jacktest::chooseMidiSystem();
        window = startMainWindow();
        QVERIFY(window);
        QCOMPARE(window->ports->backend->apiName(), jacktest::midiSystem());
        setDialogOverride([this](const DialogRequest& r) {
            dialogs << r.text;
            return 0;
        });
        QVERIFY2(connected(), "the device did not connect");
        PresetInterface* presets = window->presets;
        const int library = presets->slotGetNumPresetsInJson();
        for (int i = 0; i < 64; ++i) {
            QComboBox* menu = window->setlist->setlistMenus.at(i);
            const QString name = i < 21 ? presets->jsonMasterMap.value(presets->slotGetPresetStringFromInt(i % library))
                                              .toMap().value("preset_name").toString()
                                        : QString("[EMPTY]");
            menu->setCurrentIndex(menu->findText(name));
        }
    }
    void cleanupTestCase()
    {
        setDialogOverride({});
        window.reset();
        peer.reset();
    }

    void killDuringASendIsNeverSent()
    {
        const int trials = qEnvironmentVariableIsSet("TAVREL_KILL_TRIALS")
                               ? qEnvironmentVariableIntValue("TAVREL_KILL_TRIALS") : 8;
        int falseSent = 0, noDialog = 0;
        QStringList wrong;
        for (int trial = 0; trial < trials; ++trial) {
            QVERIFY2(connected(), qPrintable(QString("kill %1: the device did not come back").arg(trial)));
            // 13 to 161 ms into the send, spread over the trials; the stream takes about 90 ms.
            const int killMs = 13 + (trial * 37) % 149;
            dialogs.clear();
            LogCapture log;
            jacktest::PeerProcess* victim = peer.get();
            QTimer::singleShot(killMs, this, [victim] { victim->kill(); });
            window->ui->update->click();
            const bool sent = window->lastSetlistSendDelivered || log.contains("setlist sent");
            const bool told = !dialogs.isEmpty() && dialogs.last().contains("connection to the Tavrel was lost");
            if (sent) {
                ++falseSent;
                wrong << QString("kill at %1 ms: sent").arg(killMs);
            } else if (!told) {
                ++noDialog;
                wrong << QString("kill at %1 ms: no loss reported (%2)").arg(killMs).arg(dialogs.join(" | "));
            }
            QVERIFY(startPeer());
        }
        std::printf("device killed during a 21-slot setlist send, %d times (13-161 ms in): %d reported sent, "
                    "%d without the loss dialog\n", trials, falseSent, noDialog);
        std::fflush(stdout);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }
};

QTEST_MAIN(TestSendDeviceKillE2E)
#include "test_send_device_kill_e2e.moc"
