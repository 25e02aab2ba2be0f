// Sending the setlist and the settings from a started main window to an in-memory device port: the
// records that reach the port (read back with an independent decoder) against the saved presets named in
// the slots, save before send, skipped and unmatched slots, the settings held back during a send, a
// second click during a send, the device vanishing mid-send, and the save button, send button and tab
// title states.
#include "MainWindowFixture.h"
#include "SendStreamDecoder.h"

#include "common/Timing.h"
#include "support/FakeMidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "editor/Settings.h"
#include "presets/GlobalPresetInterface.h"
#include "presets/PresetInterface.h"
#include "setlist/Setlist.h"
#include "support/LogCapture.h"
#include "support/QueueAccess.h"
#include "support/SendWaitClock.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QTabWidget>
#include <QToolButton>

#include <optional>

using namespace sendcheck;

class TestSend : public QObject {
    Q_OBJECT
    FakeMidiBackend fake;
    std::unique_ptr<StartedWindow> window;
    QStringList dialogs;
    std::optional<LogCapture> log;

    MidiDeviceManager* device() const { return window->device; }
    Setlist* setlist() const { return window->setlist; }
    PresetInterface* presets() const { return window->presets; }

    void connectDevice()
    {
        QVERIFY(connectFakeDevice(window.get(), fake));
        window->connected = true;
        window->ui->update->setEnabled(true);  // as the connection display does
    }
    void drain()
    {
        QTRY_VERIFY_WITH_TIMEOUT(device()->outputQueueEmpty(), 10000);
    }
    // The saved preset of a name (the highest-numbered one).
    QVariantMap savedPreset(const QString& name) const
    {
        QVariantMap found;
        for (int c = 0; c < presets()->slotGetNumPresetsInJson(); ++c) {
            const QVariantMap p = presets()->jsonMasterMap.value(presets()->slotGetPresetStringFromInt(c)).toMap();
            if (p.value("preset_name").toString() == name)
                found = p;
        }
        return found;
    }
    QString nameOf(int presetNumber) const
    {
        return presets()->jsonMasterMap.value(presets()->slotGetPresetStringFromInt(presetNumber)).toMap().value("preset_name").toString();
    }
    // Slot i shows names[i] ("" for empty); every other slot is emptied.
    void setSlots(const QStringList& names)
    {
        for (int i = 0; i < 64; ++i) {
            QComboBox* menu = setlist()->setlistMenus.at(i);
            const QString text = i < names.size() && !names.at(i).isEmpty() ? names.at(i) : QString("[EMPTY]");
            const int index = menu->findText(text);
            QVERIFY2(index >= 0, qPrintable(text));
            menu->setCurrentIndex(index);
        }
        QCOMPARE(setlist()->setlistMap.value("0").toString(), names.value(0).isEmpty() ? QString("[EMPTY]") : names.value(0));
    }
    // The list messages that reached the port, decoded.
    QList<ListMessage> sentLists()
    {
        QList<ListMessage> out;
        for (const QByteArray& m : listMessages(fake.sentBytes("Tavrel2")))
            out << decodeListMessage(m);
        return out;
    }
    void verifyRecords(const ListMessage& list, const QStringList& names)
    {
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QCOMPARE(list.command, QByteArray::fromHex("000001000000") .left(5) + char(names.size()));
        QCOMPARE(list.records.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            const QVariantMap preset = savedPreset(names.at(i));
            QVERIFY2(!preset.isEmpty(), qPrintable(names.at(i)));
            const QStringList bad = presetRecordMismatches(list.records.at(i), preset, i);
            QVERIFY2(bad.isEmpty(), qPrintable(QString("record %1 (%2): %3").arg(i).arg(names.at(i)).arg(bad.join("; "))));
        }
    }
    void makeCurrentDirty(int presetNumber, const QString& key, const QVariant& value)
    {
        window->slotSetPresetMenu(presetNumber);
        presets()->slotStoreValue(key, value, -1);
        presets()->slotCheckSaveState();
    }

private slots:
    void initTestCase()
    {
        timing().sendEventLoopMs = 500;
        timing().settingsSendRetryMs = 40;
        // The test opens the device's ports itself.
        window = startWindowWithoutPortHandling(fake);
        QVERIFY(window);
        QVERIFY(presets()->slotGetNumPresetsInJson() >= 8);
        // Each send's wait begins when its stream has left (or the output has closed), so a loaded machine
        // that drains slowly does not end the wait before the drain.
        SendWaitClock::install(device());
    }
    void cleanupTestCase()
    {
        SendWaitClock::uninstall();
        window.reset();
        setMidiBackend(nullptr);
    }
    void init()
    {
        connectDevice();
        drain();
        presets()->slotRevertPreset();
        presets()->slotCheckSaveState();
        fake.clearSent();
        dialogs.clear();
        setDialogOverride([this](const DialogRequest& r) { dialogs << r.text; return 0; });
        log.emplace();
    }
    void cleanup()
    {
        log.reset();
        setDialogOverride({});
        QCOMPARE(window->sendingPresets, false);
    }

    void fullSetlistArrivesAsRecordsOfTheSavedPresets()
    {
        // 64 slots naming every preset in turn, with gaps that the compaction closes.
        QStringList names;
        for (int i = 0; i < 64; ++i)
            names << nameOf(i % presets()->slotGetNumPresetsInJson());
        setSlots(names);
        window->ui->update->click();
        drain();
        const QList<ListMessage> lists = sentLists();
        QCOMPARE(lists.size(), 1);
        verifyRecords(lists.at(0), names);
        QVERIFY(log->contains("slotSendPresets called - numPresets:  64"));
        QVERIFY(window->lastSetlistSendDelivered);
        QVERIFY(dialogs.isEmpty());
    }

    void compactionSendsFilledSlotsInOrder()
    {
        QStringList names(11);
        names[3] = nameOf(2);
        names[10] = nameOf(5);
        setSlots(names);
        window->slotCleanUpSetlist();
        QCOMPARE(setlist()->setlistMap.value("0").toString(), nameOf(2));
        QCOMPARE(setlist()->setlistMap.value("1").toString(), nameOf(5));
        QCOMPARE(setlist()->setlistMap.value("3").toString(), QString("[EMPTY]"));
        drain();
        const QList<ListMessage> lists = sentLists();
        QCOMPARE(lists.size(), 1);
        verifyRecords(lists.at(0), {nameOf(2), nameOf(5)});
    }

    void dirtyPresetAndSaveBeforeSend_data()
    {
        QTest::addColumn<bool>("inSetlist");
        QTest::newRow("named in a slot: saved, then sent") << true;
        QTest::newRow("not in the setlist: sent as saved") << false;
    }
    void dirtyPresetAndSaveBeforeSend()
    {
        QFETCH(bool, inSetlist);
        // A preset of its own per row, whose saved transpose is not -7 yet.
        const int edited = inSetlist ? 3 : 7;
        setSlots({nameOf(0), inSetlist ? nameOf(edited) : nameOf(1), nameOf(2)});
        const QString key = presets()->slotGetPresetStringFromInt(edited);
        const QVariantMap before = presets()->jsonMasterMap.value(key).toMap();
        QVERIFY(before.value("voice_a_transpose").toInt() != -7);
        makeCurrentDirty(edited, "voice_a_transpose", -7);
        QCOMPARE(window->ui->save->styleSheet(),
                 QString("QToolButton { background:red } QToolButton:pressed { background: rgb(230,0,134) }"));
        QCOMPARE(window->ui->update->text(), inSetlist ? QString("Save and Send Setlist") : QString("Send Setlist to Tavrel"));
        QCOMPARE(window->saveBeforeSend, inSetlist);

        window->ui->update->click();
        drain();
        const QVariantMap saved = presets()->jsonMasterMap.value(key).toMap();
        QCOMPARE(saved.value("voice_a_transpose").toInt(), inSetlist ? -7 : before.value("voice_a_transpose").toInt());
        const QList<ListMessage> lists = sentLists();
        QCOMPARE(lists.size(), 1);
        verifyRecords(lists.at(0), {nameOf(0), inSetlist ? nameOf(edited) : nameOf(1), nameOf(2)});
        if (inSetlist)
            QCOMPARE(uint8_t(lists.at(0).records.at(1).at(116)), uint8_t(0xF9));
        // After a save the buttons show a clean preset; without one it is still dirty.
        QCOMPARE(window->ui->save->styleSheet().isEmpty(), inSetlist);
        QCOMPARE(window->ui->update->text(), QString("Send Setlist to Tavrel"));
        QCOMPARE(window->saveBeforeSend, false);
    }

    void duplicateNamesSendTheHighestNumberedPreset()
    {
        // Give preset 4 the saved name of preset 1: the slot naming it sends preset 4.
        const QString name = nameOf(1);
        const QString key4 = presets()->slotGetPresetStringFromInt(4);
        QVariantMap p4 = presets()->jsonMasterMap.value(key4).toMap();
        const QVariantMap original = p4;
        p4["preset_name"] = name;
        presets()->jsonMasterMap[key4] = p4;
        setSlots({name});
        window->slotCleanUpSetlist();
        presets()->jsonMasterMap[key4] = original;
        drain();
        const QList<ListMessage> lists = sentLists();
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.at(0).records.size(), 1);
        QVERIFY(presetRecordMismatches(lists.at(0).records.at(0), p4, 0).isEmpty());
    }

    void unmatchedSlotIsSkippedAndReported()
    {
        // A slot whose preset was renamed without saving: its name is in no saved preset.
        setSlots({nameOf(0), nameOf(6), nameOf(2)});
        const QString key6 = presets()->slotGetPresetStringFromInt(6);
        const QVariantMap original = presets()->jsonMasterMap.value(key6).toMap();
        QVariantMap renamed = original;
        renamed["preset_name"] = "Renamed Elsewhere";
        presets()->jsonMasterMap[key6] = renamed;
        window->slotCleanUpSetlist();
        presets()->jsonMasterMap[key6] = original;
        drain();
        const QList<ListMessage> lists = sentLists();
        QCOMPARE(lists.size(), 1);
        // Two records, numbered on without a gap; no record of defaults in place of the missing one.
        verifyRecords(lists.at(0), {nameOf(0), nameOf(2)});
        QVERIFY(log->contains("no saved preset named \"" + nameOf(6) + "\""));
        QCOMPARE(dialogs.size(), 1);
        QVERIFY2(dialogs.at(0).contains(nameOf(6)), qPrintable(dialogs.at(0)));
    }

    void nothingMatchingSendsNothing()
    {
        setSlots({nameOf(0), nameOf(1)});
        window->tabArea->setTabText(2, "*Setlist");
        const QVariantMap saved = presets()->jsonMasterMap;
        for (int c : {0, 1}) {
            const QString key = presets()->slotGetPresetStringFromInt(c);
            QVariantMap p = saved.value(key).toMap();
            p["preset_name"] = QString("Gone %1").arg(c);
            presets()->jsonMasterMap[key] = p;
        }
        window->slotCleanUpSetlist();
        presets()->jsonMasterMap = saved;
        drain();
        QVERIFY(fake.sentBytes("Tavrel2").isEmpty());
        QVERIFY(!window->lastSetlistSendDelivered);
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.at(0).contains("nothing was sent"));
        // The device did not receive the setlist: the mark stays.
        QCOMPARE(window->tabArea->tabText(2), QString("*Setlist"));
    }

    void emptySetlistSendsNothingAndSettingsGoAtOnce()
    {
        setSlots({});
        window->slotCleanUpSetlist();
        QVERIFY(log->contains("slotSendPresets called - numPresets:  0"));
        QVERIFY(!window->sendingPresets);
        window->slotSendSettings();
        QVERIFY(!device()->queuedOutput().empty());  // queued at once, not held back
        drain();
        const QList<ListMessage> lists = sentLists();
        QCOMPARE(lists.size(), 1);
        QVERIFY2(lists.at(0).error.isEmpty(), qPrintable(lists.at(0).error));
        QCOMPARE(lists.at(0).command, QByteArray::fromHex("000200000000"));
        QCOMPARE(lists.at(0).records.size(), 1);
        const QStringList bad = settingsRecordMismatches(lists.at(0).records.at(0), window->globals->settingsMap());
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join("; ")));
    }

    void settingsAskedDuringASendFollowIt()
    {
        setSlots({nameOf(0), nameOf(1), nameOf(2)});
        int asked = 0;
        QTimer ask;
        ask.setInterval(20);
        connect(&ask, &QTimer::timeout, this, [&] {
            if (asked < 3 && window->sendingPresets) {
                ++asked;
                window->slotSendSettings();
            }
        });
        ask.start();
        window->slotCleanUpSetlist();
        ask.stop();
        QCOMPARE(asked, 3);
        QTRY_COMPARE_WITH_TIMEOUT(sentLists().size(), 4, 5000);
        drain();
        const QList<ListMessage> lists = sentLists();
        QCOMPARE(lists.at(0).command.at(1), char(0));  // the setlist first, whole
        verifyRecords(lists.at(0), {nameOf(0), nameOf(1), nameOf(2)});
        for (int i = 1; i < 4; ++i) {
            QVERIFY2(lists.at(i).error.isEmpty(), qPrintable(lists.at(i).error));
            QCOMPARE(lists.at(i).command, QByteArray::fromHex("000200000000"));
        }
    }

    void secondClickDuringASend_data()
    {
        QTest::addColumn<bool>("changeMeanwhile");
        QTest::newRow("nothing changed: one stream") << false;
        QTest::newRow("a slot changed: a second whole stream after the first") << true;
    }
    void secondClickDuringASend()
    {
        QFETCH(bool, changeMeanwhile);
        setSlots({nameOf(0), nameOf(1)});
        QTimer::singleShot(30, this, [&] {
            if (changeMeanwhile)
                setlist()->setlistMenus.at(1)->setCurrentIndex(setlist()->setlistMenus.at(1)->findText(nameOf(5)));
            window->ui->update->click();
            window->ui->update->click();
        });
        window->slotCleanUpSetlist();
        QVERIFY(log->contains("a further send follows when it ends"));
        QTRY_VERIFY_WITH_TIMEOUT(!window->sendingPresets && !window->setlistSendActive, 5000);
        if (changeMeanwhile) {
            // The second send starts from a zero-delay call once the first has ended: wait for its end
            // (the checks below tell what is missing if it never comes).
            (void)QTest::qWaitFor([&] {
                return log->count("setlist sent -") == 2 && !window->sendingPresets && !window->setlistSendActive;
            }, 10000);
        } else {
            // The first send has ended and decided against a second; a second send would be a zero-delay
            // call from there, which the next pass of the event loop runs.
            QVERIFY(log->contains("nothing changed since the send; no second send"));
            QCoreApplication::processEvents();
        }
        drain();
        const QList<ListMessage> lists = sentLists();
        QCOMPARE(lists.size(), changeMeanwhile ? 2 : 1);
        verifyRecords(lists.at(0), {nameOf(0), nameOf(1)});
        if (changeMeanwhile)
            verifyRecords(lists.at(1), {nameOf(0), nameOf(5)});
    }

    void deviceVanishingDuringASend()
    {
        QStringList names;
        for (int i = 0; i < 64; ++i)
            names << nameOf(i % 8);
        setSlots(names);
        window->tabArea->setTabText(2, "*Setlist");
        QTimer::singleShot(20, this, [&] { fake.removeDevicePorts("Tavrel2"); });
        window->slotCleanUpSetlist();
        QVERIFY(!device()->outPortOpen);
        QVERIFY(!window->lastSetlistSendDelivered);
        QVERIFY(log->contains("send incomplete"));
        QVERIFY(!log->contains("setlist sent"));
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.at(0).contains("connection to the Tavrel was lost"));
        QCOMPARE(window->tabArea->tabText(2), QString("*Setlist"));
        // Whatever stayed queued belongs to the vanished device.
        MidiDeviceManagerTestAccess::clearQueue(device());
    }

    // The device vanishes during the last pieces of a send, into a port that takes bytes without an error
    // once its device has gone (as JACK's does): the loss is reported as the other mid-send losses are,
    // never logged as sent.
    void deviceVanishingDuringTheLastPieces()
    {
        QStringList names;
        for (int i = 0; i < 21; ++i)
            names << nameOf(i % 8);
        setSlots(names);
        fake.setSendFailsWhenPortGone(false);
        // The device goes right after the first piece that leaves fewer than 150 bytes of the stream to
        // send, at the send itself: a stalled test cannot step over that moment.
        qsizetype streamBytes = 0, sentBytes = 0;
        const QMetaObject::Connection queued = connect(&window->formatter.deviceManager, &DeviceManager::sigSysex,
                                                       this, [&](uchar*, int n) { streamBytes = n; });
        bool removed = false;
        fake.setSendHook([&](const FakeMidiBackend::SentMessage& m) {
            sentBytes += m.bytes.size();
            const qsizetype left = streamBytes - sentBytes;
            if (!removed && left > 0 && left < 150) {
                fake.removeDevicePorts("Tavrel2");
                removed = true;
            }
        });
        window->slotCleanUpSetlist();
        fake.setSendHook({});
        disconnect(queued);
        fake.setSendFailsWhenPortGone(true);
        QVERIFY(streamBytes > 150);
        QVERIFY(removed);
        QVERIFY(!window->lastSetlistSendDelivered);
        QVERIFY(!log->contains("setlist sent"));
        QVERIFY(log->contains("send incomplete"));
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.at(0).contains("connection to the Tavrel was lost"));
        device()->slotCloseMidiIn(true);
        device()->slotCloseMidiOut(true);
    }

    // The whole stream has left and the ports are still listed, but the device has gone: its loss is
    // announced later in the wait (JACK lists a killed client's ports for a few hundred milliseconds
    // more). A loss seen before the wait ends outweighs the drain.
    void deviceVanishingAfterTheLastPieceLeft()
    {
        QStringList names;
        for (int i = 0; i < 21; ++i)
            names << nameOf(i % 8);
        setSlots(names);
        window->tabArea->setTabText(2, "*Setlist");
        fake.setSendFailsWhenPortGone(false);
        bool removed = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            // Once the send's wait has seen the whole stream gone with the ports still listed.
            if (removed || !window->setlistSendActive || !device()->outputQueueEmpty()
                || SendWaitClock::readsSinceStreamLeft() == 0)
                return;
            // What the main window's port handling does once the port watcher sees the ports gone.
            fake.removeDevicePorts("Tavrel2");
            device()->slotCloseMidiIn(true);
            device()->slotCloseMidiOut(true);
            removed = true;
        });
        watch.start(1);
        window->slotCleanUpSetlist();
        watch.stop();
        fake.setSendFailsWhenPortGone(true);
        QVERIFY(removed);
        QVERIFY(!listMessages(fake.sentBytes("Tavrel2")).isEmpty());
        QVERIFY(!window->lastSetlistSendDelivered);
        QVERIFY(!log->contains("setlist sent"));
        QVERIFY(log->contains("went away before the send was confirmed; send incomplete"));
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.at(0).contains("connection to the Tavrel was lost"));
        QCOMPARE(window->tabArea->tabText(2), QString("*Setlist"));
    }

    void sendWithTheOutputClosedIsRefused()
    {
        setSlots({nameOf(0)});
        device()->slotCloseMidiOut(true);
        window->slotCleanUpSetlist();
        QVERIFY(fake.sentBytes("Tavrel2").isEmpty());
        QVERIFY(!window->lastSetlistSendDelivered);
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.at(0).contains("not connected"));
    }

    void dirtyMarksOnTheTabTitles()
    {
        setSlots({nameOf(0)});
        window->tabArea->setTabText(2, "Setlist");
        window->tabArea->setTabText(3, "Settings");
        // Not connected: changes leave no mark.
        window->connected = false;
        setSlots({nameOf(1)});
        emit window->settingsTab->signalSettingsDirty();
        QCOMPARE(window->tabArea->tabText(2), QString("Setlist"));
        QCOMPARE(window->tabArea->tabText(3), QString("Settings"));
        // Connected: the setlist marks tab 2, the Settings tab marks tab 3; a direct call marks nothing.
        window->connected = true;
        window->slotShowGlobalDirtyStates();
        QCOMPARE(window->tabArea->tabText(2), QString("Setlist"));
        setSlots({nameOf(2)});
        QCOMPARE(window->tabArea->tabText(2), QString("*Setlist"));
        emit window->settingsTab->signalSettingsDirty();
        QCOMPARE(window->tabArea->tabText(3), QString("*Settings"));
        QVERIFY(log->contains("senderName: Settings"));
        // A send that reaches the device clears both.
        window->ui->update->click();
        QVERIFY(window->lastSetlistSendDelivered);
        QCOMPARE(window->tabArea->tabText(2), QString("Setlist"));
        QCOMPARE(window->tabArea->tabText(3), QString("Settings"));
    }

    void decoderReadsTheWorkedSettingsExample()
    {
        // The decoder itself, against the documented settings message of the factory settings.
        const QByteArray msg = QByteArray::fromHex("F0003C110014" "0000000000000000000000" "01"
                                                   "0009000A3B1B0010" "0200000000001300" "730F00035C280A12"
                                                   "050F1466000F0908" "0001000000557000" "F7");
        const ListMessage d = decodeListMessage(msg);
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        QCOMPARE(d.records.value(0), QByteArray::fromHex("0003DC280A050F14E6000F09000100"));
        const QVariantMap factory{{"globalSensitivity", 3.86}, {"selectSensitivity", 10}, {"backlightBrightness", 15},
                                  {"progchgRXchannel", 9}, {"midiVolume", 0}, {"velocityOverride", 0},
                                  {"onThreshold", 15}, {"offThreshold", 5}};
        QVERIFY(settingsRecordMismatches(d.records.value(0), factory).isEmpty());
        QByteArray broken = msg;
        broken[30] = char(broken.at(30) ^ 1);
        QVERIFY(!decodeListMessage(broken).error.isEmpty());
    }
};

QTEST_MAIN(TestSend)
#include "test_send.moc"
