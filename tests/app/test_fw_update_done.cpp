// The end of a firmware update in the main window: the update machine reports success and goes back to
// idle in the same tick, and only later the user presses Done in the update window. The setlist must
// still go to the device then, once, before the program relaunches; after a failed update it does not.
// A quit while the success shows sends the setlist, starts nothing again and waits on no notice.
// On the in-memory MIDI system with a started main window.
#include "MainWindowFixture.h"
#include "SendStreamDecoder.h"

#include "common/Timing.h"
#include "device/DeviceManager.h"
#include "support/FakeMidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "setlist/Setlist.h"
#include "support/LogCapture.h"
#include "tools/fwUpdate.h"
#include "ui_fwUpdate.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

namespace {

const QByteArray kMatchingReply = QByteArray::fromHex("F07E000602003C1116000000010002010007F7");  // 22, 1.0.7

} // namespace

class TestFwUpdateDone : public QObject {
    Q_OBJECT
    FakeMidiBackend* fake = nullptr;
    std::unique_ptr<StartedWindow> w;
    int relaunches = 0;
    QList<int> queuedSizes;  // every message the device formatter queued, by size

    int setlistStreams() const
    {
        int streams = 0;
        for (int n : queuedSizes)
            streams += n > 1000 ? 1 : 0;  // the setlist stream; the settings record is 59 bytes
        return streams;
    }

    // The main window and the update window that shows a success, as before a quit; nothing counted yet.
    void showTheSuccess()
    {
        relaunches = 0;
        w->quitRequested = false;
        w->show();
        w->fwUpdateDialog->show();
        w->device->fwUpdateState = 11;
        w->device->slotPollVersion();
    }

    // A started main window whose device arrives and is identified; false when that fails.
    bool openWindowOnTheDevice()
    {
        w = startMainWindow();
        if (!w)
            return false;
        w->ports->portPollTimer->stop();
        w->device->pollTimer->stop();
        w->relaunchHandler = [this] { ++relaunches; };
        setDialogOverride([](const DialogRequest&) { return 0; });
        connect(&w->formatter.deviceManager, &DeviceManager::sigSysex, this, [this](uchar*, int n) { queuedSizes << n; });
        fake->addDevicePorts("Tavrel2");
        w->ports->slotPollDevices();
        if (!w->device->outPortOpen)
            return false;
        w->device->slotPollVersion();
        if (fake->inject("Tavrel2", kMatchingReply) != 1)
            return false;
        return QTest::qWaitFor([this] { return w->connected; }, 5000);
    }

    // Every slot of the setlist empty; returns what the slots held.
    QStringList emptyTheSetlist()
    {
        QStringList slotNames;
        for (QComboBox* menu : w->setlist->setlistMenus) {
            slotNames << menu->currentText();
            menu->setCurrentIndex(menu->findText("[EMPTY]"));
        }
        return slotNames;
    }

    // The application quits ("quit": a signal or a logout) or the user closes the main window ("close"),
    // while the update window shows the success; returns when the event loop has ended.
    void quitWhileTheSuccessShows(const QString& how)
    {
        QTimer::singleShot(0, this, [this, how] {
            if (how == "close")
                w->close();
            else
                QCoreApplication::quit();
        });
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    // The settings records the device received whole (well-formed list messages of the settings command),
    // and what it received that is not whole: a SysEx cut short (its F7 missing before the next message or
    // the end) or a list message that is not well formed.
    void receivedSettingsRecords(int* whole, QStringList* damaged) const
    {
        *whole = 0;
        const QByteArray wire = fake->sentBytes("Tavrel2");
        int open = -1;
        for (int i = 0; i < wire.size(); ++i) {
            const uchar b = uchar(wire.at(i));
            if (open >= 0 && (b == 0xF0 || (b >= 0x80 && b < 0xF8 && b != 0xF7)))
                *damaged << QStringLiteral("a SysEx cut short at byte %1 of the stream").arg(i);
            open = b == 0xF0 ? i : b == 0xF7 || (b >= 0x80 && b < 0xF8) ? -1 : open;
        }
        if (open >= 0)
            *damaged << QStringLiteral("a SysEx without its end at byte %1 of the stream").arg(open);
        for (const QByteArray& m : sendcheck::listMessages(wire)) {
            const sendcheck::ListMessage l = sendcheck::decodeListMessage(m);
            if (!l.error.isEmpty())
                *damaged << l.error;
            else if (l.command == QByteArray::fromHex("000200000000") && l.records.size() == 1)
                ++*whole;
        }
    }

private slots:
    void initTestCase()
    {
        fake = new FakeMidiBackend;
        setMidiBackend(fake);
        timing().sendEventLoopMs = 50;
        QVERIFY(openWindowOnTheDevice());
    }
    void cleanupTestCase()
    {
        setDialogOverride({});
        w.reset();
        setMidiBackend(nullptr);
        delete fake;
    }

    // The update ends by the machine's own tick; Done is pressed afterwards.
    void doneAfterTheUpdateEndedSendsTheSetlist_data()
    {
        QTest::addColumn<int>("finalState");
        QTest::addColumn<bool>("success");
        QTest::newRow("success") << 11 << true;
        QTest::newRow("failure") << 12 << false;
    }
    void doneAfterTheUpdateEndedSendsTheSetlist()
    {
        QFETCH(int, finalState);
        QFETCH(bool, success);
        relaunches = 0;
        w->fwUpdateDialog->show();  // open while the update runs
        w->device->fwUpdateState = finalState;
        w->device->slotPollVersion();
        QCOMPARE(w->device->fwUpdateState, 0);  // the machine is idle before the user presses Done
        QCOMPARE(w->fwUpdateDialog->updateSuccessful, success);

        queuedSizes.clear();
        QPushButton* done = success ? w->fwUpdateDialog->ui->butt_done : w->fwUpdateDialog->ui->butt_cancel;
        done->click();
        QCoreApplication::processEvents();

        QCOMPARE(setlistStreams(), success ? 1 : 0);
        QCOMPARE(relaunches, success ? 1 : 0);
        QVERIFY(!w->device->lastUpdateSucceeded);
    }

    // The program quits while the window shows the success (a signal or a logout asks the application to
    // quit; the user closes the main window): the quit closes the window, the setlist still goes to the
    // device, and the program does not start again. Last: the quit closes the main window too.
    void aQuitWhileTheSuccessShowsSendsTheSetlistOnly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the application quits") << "quit";
        QTest::newRow("the main window closes") << "close";
    }
    void aQuitWhileTheSuccessShowsSendsTheSetlistOnly()
    {
        QFETCH(QString, how);
        showTheSuccess();
        QVERIFY(w->fwUpdateDialog->updateSuccessful);

        queuedSizes.clear();
        quitWhileTheSuccessShows(how);

        QVERIFY(!w->fwUpdateDialog->isVisible());
        QCOMPARE(setlistStreams(), 1);
        QCOMPARE(relaunches, 0);
    }

    // The setlist send after a success ends in a notice (here: the setlist is empty). Done shows it; a quit
    // must not wait for a button nobody may press, so the notice goes to the log and the quit ends.
    void aNoticeOfTheSendWaitsOnlyWithoutAQuit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Done") << "done";
        QTest::newRow("the application quits") << "quit";
        QTest::newRow("the main window closes") << "close";
    }
    void aNoticeOfTheSendWaitsOnlyWithoutAQuit()
    {
        QFETCH(QString, how);
        const QString notice = "The setlist is empty: nothing was sent to the Tavrel.";
        const QStringList slotNames = emptyTheSetlist();
        QCOMPARE(w->setlist->countSetlistEntries(), 0);
        showTheSuccess();
        QVERIFY(w->fwUpdateDialog->updateSuccessful);

        QStringList notices;
        setDialogOverride([&notices](const DialogRequest& r) { notices << r.text; return 0; });
        LogCapture log;
        queuedSizes.clear();
        if (how == "done") {
            w->fwUpdateDialog->ui->butt_done->click();
            QCoreApplication::processEvents();
        } else {
            quitWhileTheSuccessShows(how);
        }
        setDialogOverride([](const DialogRequest&) { return 0; });
        for (int i = 0; i < slotNames.size(); ++i)
            w->setlist->setlistMenus.at(i)->setCurrentIndex(w->setlist->setlistMenus.at(i)->findText(slotNames.at(i)));

        QVERIFY(!w->fwUpdateDialog->isVisible());
        QCOMPARE(setlistStreams(), 0);
        if (how == "done") {
            QCOMPARE(notices, QStringList{notice});
            QCOMPARE(relaunches, 1);
        } else {
            QCOMPARE(notices, QStringList());
            QVERIFY2(log.contains("its notice goes to the log: " + notice), qPrintable(log.lines().join('\n')));
            QCOMPARE(relaunches, 0);
        }
    }

    // The update window's close queues the settings record after the main window's close has drained
    // the output; the output closes as the program ends (the window destroyed). The device still gets
    // the record whole, and nothing queued is dropped. Each row ends its window, so each starts its own.
    void aQuitAtTheSuccessLeavesTheSettingsRecordWhole_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the application quits") << "quit";
        QTest::newRow("the main window closes") << "close";
    }
    void aQuitAtTheSuccessLeavesTheSettingsRecordWhole()
    {
        QFETCH(QString, how);
        if (!w) {
            fake->removeDevicePorts("Tavrel2");
            QVERIFY(openWindowOnTheDevice());
        }
        emptyTheSetlist();
        showTheSuccess();
        QVERIFY(w->fwUpdateDialog->updateSuccessful);
        fake->clearSent();
        LogCapture log;
        quitWhileTheSuccessShows(how);
        w.reset();

        int whole = 0;
        QStringList damaged;
        receivedSettingsRecords(&whole, &damaged);
        QVERIFY2(whole >= 1, qPrintable(QString::number(whole)));
        QVERIFY2(damaged.isEmpty(), qPrintable(damaged.join(", ")));
        QVERIFY2(!log.contains("dropping queued bytes"), qPrintable(log.lines().filter("dropping").join('\n')));
    }
};

QTEST_MAIN(TestFwUpdateDone)
#include "test_fw_update_done.moc"
