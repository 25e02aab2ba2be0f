// The JACK server stops in the middle of a setlist send and in the middle of a firmware transfer, with a
// started main window on RtMidi's JACK back end and the test peer standing in for the device. Each time:
// the loss is reported (the send's message to the user; the update's failure text), the window keeps
// turning its event loop (RtMidi's JACK output would otherwise spin on the GUI thread for room in a ring
// that no server empties), and when the server and the device come back the device is connected again,
// without a message box on the way, and a setlist send arrives whole. TAVREL_SERVER_STOP_SIGNAL=KILL
// stops the server with SIGKILL instead of SIGTERM (the server that comes back has the same name, which
// frees the killed one's registry slot).
#include "JackTestSupport.h"
#include "MainWindowFixture.h"

#include "common/Platform.h"
#include "common/Timing.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "presets/PresetInterface.h"
#include "setlist/Setlist.h"
#include "tools/fwUpdate.h"
#include "ui_fwUpdate.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QTextEdit>
#include <QToolButton>

#include <csignal>
#include <sys/types.h>

namespace {


using Peer = jacktest::PeerProcess;

// The MIDI system's log lines ("MIDI: ..."), in order.
QStringList midiLog;
QtMessageHandler previousHandler = nullptr;
void captureMidiLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith(QLatin1String("MIDI: ")))
        midiLog << text;
    if (previousHandler)
        previousHandler(type, context, text);
}


} // namespace

class TestServerLossE2E : public QObject {
    Q_OBJECT
    std::unique_ptr<Peer> peer;
    std::unique_ptr<StartedWindow> window;
    QProcess restartedServer;
    qint64 serverPid = 0;
    QStringList dialogs;

    MidiDeviceManager* device() const { return window->device; }

    bool startPeer()
    {
        peer = std::make_unique<Peer>();
        return peer->start({"--device", "firmware"});
    }
    // SIGTERM (or SIGKILL) to the server this program was given or started; it goes away on its own time.
    void stopServer()
    {
        const bool kill = qEnvironmentVariable("TAVREL_SERVER_STOP_SIGNAL") == QLatin1String("KILL");
        if (serverPid > 0)
            ::kill(pid_t(serverPid), kill ? SIGKILL : SIGTERM);
    }
    static bool serverAnswers() { return QProcess::execute("jack_lsp", {}) == 0; }
    bool waitUntilServerGone() { return jacktest::waitFor([] { return !serverAnswers(); }, 10000); }
    bool startServer()
    {
        const QStringList command = qEnvironmentVariable("TAVREL_JACKD_COMMAND").split(' ', Qt::SkipEmptyParts);
        if (command.isEmpty())
            return false;
        restartedServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        restartedServer.setStandardOutputFile(QProcess::nullDevice());
        restartedServer.start(command.first(), command.mid(1));
        if (!restartedServer.waitForStarted(5000))
            return false;
        serverPid = restartedServer.processId();
        QFile pids(qEnvironmentVariable("TAVREL_PEER_PIDS"));
        if (pids.open(QIODevice::Append))
            pids.write(QByteArray::number(serverPid) + "\n");
        // The server answers once a client can open on it.
        return jacktest::waitFor([] { return serverAnswers(); }, 10000);
    }
    // The server and the device come back; the window finds the device and connects it (connected means
    // that its identity reply arrived through the reopened input), without a box
    // on the way (the ports are not in use by another program: the MIDI system was merely away).
    void recover()
    {
        // No JACK server is looked for (a JACK client opened) before the lost server's client is closed:
        // libjack would close them itself, cancelling their threads wherever they are.
        QVERIFY2(jacktest::waitFor([] { return midiLog.filter("client is closed").size() > 0; }, 15000),
                 qPrintable(midiLog.join(" | ")));
        for (int i = 0; !midiLog.at(i).contains("client is closed"); ++i)
            QVERIFY2(!midiLog.at(i).contains("JACK server runs") && !midiLog.at(i).contains("using JACK"),
                     qPrintable(midiLog.join(" | ")));
        QVERIFY(waitUntilServerGone());
        dialogs.clear();
        QVERIFY(startServer());
        QElapsedTimer back;
        back.start();
        QVERIFY(startPeer());
        QVERIFY2(jacktest::waitFor([this] { return window->connected && device()->outPortOpen; }, 30000),
                 "the device was not connected again after the server returned");
        std::printf("the device was connected again %lld ms after the server returned\n", back.elapsed());
        QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs.join(" | ")));
        midiLog.clear();
    }
    void fillSetlist(int filled)
    {
        PresetInterface* presets = window->presets;
        const int library = presets->slotGetNumPresetsInJson();
        for (int i = 0; i < 64; ++i) {
            QComboBox* menu = window->setlist->setlistMenus.at(i);
            const QString name = i < filled
                ? presets->jsonMasterMap.value(presets->slotGetPresetStringFromInt((i * 3) % library)).toMap().value("preset_name").toString()
                : QString("[EMPTY]");
            menu->setCurrentIndex(menu->findText(name));
        }
    }
    // A setlist send that arrives whole at the peer.
    void sendArrives()
    {
        fillSetlist(64);
        QCOMPARE(peer->command("clear"), QByteArray("ok"));
        window->ui->update->click();
        QVERIFY(window->lastSetlistSendDelivered);
        QVERIFY(peer->waitForBytes(14307, 15000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("TAVREL_JACKD_PID"), "run this through run_with_jack.sh");
        previousHandler = qInstallMessageHandler(captureMidiLog);
        serverPid = qEnvironmentVariable("TAVREL_JACKD_PID").toLongLong();
        qputenv("JACK_NO_START_SERVER", "1");  // probing with jack_lsp never starts a server of its own
        timing().versionPollMs = 250;
        timing().sendEventLoopMs = 2500;
        timing().fwUpdateTimeoutMs = 3000;
        timing().fwCountdownFromMs = 2000;
        QVERIFY(startPeer());
        jacktest::chooseMidiSystem();
        window = startMainWindow();
        QVERIFY(window);
        QCOMPARE(window->ports->backend->apiName(), QString("JACK"));
        setDialogOverride([this](const DialogRequest& r) {
            dialogs << r.text;
            return 0;
        });
        QVERIFY2(jacktest::waitFor([this] { return window->connected; }, 20000), "the device did not connect");
        sendArrives();
        midiLog.clear();
    }
    void cleanupTestCase()
    {
        setDialogOverride({});
        qInstallMessageHandler(previousHandler);
        window.reset();
        peer.reset();
        if (restartedServer.state() != QProcess::NotRunning) {
            restartedServer.terminate();
            restartedServer.waitForFinished(10000);
        }
    }

    void serverStopsDuringASetlistSend()
    {
        fillSetlist(64);
        dialogs.clear();
        QTimer::singleShot(80, this, [this] { stopServer(); });
        jacktest::Heartbeat heartbeat;
        heartbeat.start();
        window->ui->update->click();
        const qint64 longest = heartbeat.stop();
        std::printf("server stopped mid-send: the event loop's longest pause %lld ms\n", longest);
        QVERIFY2(longest < 1000, qPrintable(QString("the window stood still for %1 ms").arg(longest)));
        QVERIFY(!window->lastSetlistSendDelivered);
        QVERIFY(!dialogs.isEmpty());
        QVERIFY2(dialogs.last().contains("connection to the Tavrel was lost"), qPrintable(dialogs.join(" | ")));
        QVERIFY(jacktest::waitFor([this] { return !window->connected; }, 5000));

        recover();
        sendArrives();
    }

    void serverStopsDuringAFirmwareTransfer()
    {
        fwUpdate* updateWindow = window->fwUpdateDialog;
        updateWindow->show();
        updateWindow->slotPressButtOk();  // the update machine starts (state 1)
        device()->bootloaderMode = true;  // the peer plays a device already in its bootloader
        QVERIFY(jacktest::waitFor([this] { return device()->fwUpdateState == 9; }, 10000));
        QVERIFY(!device()->queuedOutput().empty());
        jacktest::Heartbeat heartbeat;
        heartbeat.start();
        QTimer::singleShot(150, this, [this] { stopServer(); });
        const bool failed = jacktest::waitFor(
            [&] { return updateWindow->ui->console->toPlainText().contains("Firmware update failed."); }, 20000);
        const qint64 longest = heartbeat.stop();
        std::printf("server stopped mid-transfer: the event loop's longest pause %lld ms\n", longest);
        QVERIFY2(failed, "no failure report");
        QVERIFY2(longest < 1000, qPrintable(QString("the window stood still for %1 ms").arg(longest)));
        QVERIFY(device()->queuedOutput().empty());
        updateWindow->close();
        device()->bootloaderMode = false;

        recover();
        sendArrives();
    }
};

QTEST_MAIN(TestServerLossE2E)
#include "test_server_loss_e2e.moc"
