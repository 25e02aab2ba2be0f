// Receiving on a connection: the short-message parser, the input hand-over from the MIDI system's thread,
// bad and hostile input, and the SysEx handling (version replies, feedback probe, pass-through).
#include "MidiManagerFixture.h"

#include "common/Platform.h"
#include "device/MidiMessages.h"

#include <QSignalSpy>
#include <QtTest>

#include <thread>

namespace {

// Decodes spaced hex text into bytes, so "B1 63 00" becomes B1, 63 and 00.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Feeds one message to parseShortMessage with a state the caller keeps, so running status and the
// per-channel parameter registers carry from one call to the next.
ParsedShortMessage parse(ShortMessageState& state, const QByteArray& bytes)
{
    return parseShortMessage(reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size()), state);
}

} // namespace

// Private inheritance gives the tests the fixture's fake back end, port list, device manager and
// log. init builds a new manager for each test, and cleanup tears it down.
class TestMidiManagerReceive : public QObject, private MidiManagerFixture {
    Q_OBJECT
private:
    // The device's ports are present and open, as the main window opens them.
    void openDevice(const QString& name = "Tavrel2")
    {
        // The device's ports are added to the fake back end, and a poll makes the port list see
        // them. Both ports are then opened by the indices found for the name.
        fake->addDevicePorts(name);
        ports->slotPollDevices();
        QVERIFY(device->slotUpdatePortIn(ports->findInPortIndex(name)));
        QVERIFY(device->slotUpdatePortOut(ports->findOutPortIndex(name)));
    }
    // A message from the device, through the MIDI system's callback and the hand-over.
    void fromDevice(const QByteArray& bytes)
    {
        // Exactly one open input must take the bytes. processEvents then runs the hand-over queued
        // from the callback, so the signals have fired before the caller looks.
        QCOMPARE(fake->inject("Tavrel2", bytes), 1);
        QCoreApplication::processEvents();
    }

private slots:
    void init() { createManager(); }
    void cleanup()
    {
        destroyManager();
        // Clearing the override after each test keeps a lambda that captured a test's local list
        // by reference from outliving that list.
        setDialogOverride({});
    }

    // ---- the parser

    void nrpnAndRpnReassembly()
    {
        // NRPN: 63 00 and 62 56 give parameter 0 << 7 | 0x56 = 86, and 06 01 and 26 10 give the
        // value 1 << 7 | 0x10 = 144. Only the data LSB (controller 26) completes it, on channel 1
        // from B1.
        ShortMessageState s;
        resetParameterState(s);
        QCOMPARE(int(parse(s, hex("B1 63 00")).parameter), int(ParsedShortMessage::NoParameter));
        parse(s, hex("B1 62 56"));
        QCOMPARE(int(parse(s, hex("B1 06 01")).parameter), int(ParsedShortMessage::NoParameter));
        ParsedShortMessage p = parse(s, hex("B1 26 10"));
        QCOMPARE(int(p.parameter), int(ParsedShortMessage::Nrpn));
        QCOMPARE(int(p.channel), 1);
        QCOMPARE(p.parameterNumber, 86);
        QCOMPARE(p.parameterValue, 144);

        // RPN on another channel does not disturb channel 1's NRPN registers.
        parse(s, hex("B2 65 00"));
        parse(s, hex("B2 64 02"));
        parse(s, hex("B2 06 40"));
        // RPN on channel 2: 65 00 and 64 02 give parameter 2, and 06 40 and 26 00 give the value
        // 0x40 << 7.
        p = parse(s, hex("B2 26 00"));
        QCOMPARE(int(p.parameter), int(ParsedShortMessage::Rpn));
        QCOMPARE(p.parameterNumber, 2);
        QCOMPARE(p.parameterValue, 0x40 << 7);
        QCOMPARE(int(s.nrpnParamLsb[1]), 0x56);
    }

    void incrementStopsAt127AndDecrementAt0()
    {
        ShortMessageState s;
        resetParameterState(s);
        // The value is set to 0 << 7 | 0x7E = 126. Controller 60 then steps it to 127, which is
        // emitted as an NRPN.
        parse(s, hex("B0 63 00"));
        parse(s, hex("B0 62 05"));
        parse(s, hex("B0 06 00"));
        parse(s, hex("B0 26 7E"));
        ParsedShortMessage p = parse(s, hex("B0 60 00"));
        QCOMPARE(int(p.parameter), int(ParsedShortMessage::Nrpn));
        QCOMPARE(p.parameterValue, 127);
        p = parse(s, hex("B0 60 00"));  // at 127: no further step, nothing emitted
        QCOMPARE(int(p.parameter), int(ParsedShortMessage::NoParameter));
        QCOMPARE(int(s.nrpnDataLsb[0]), 127);
        // Data LSB 0 with MSB 0 puts the value at 0, where controller 61 steps no further and
        // emits nothing.
        parse(s, hex("B0 26 00"));
        p = parse(s, hex("B0 61 00"));
        QCOMPARE(int(p.parameter), int(ParsedShortMessage::NoParameter));
        QCOMPARE(int(s.nrpnDataLsb[0]), 0);
    }

    void statusAndRunningStatus()
    {
        ShortMessageState s;
        resetParameterState(s);
        // Truncated: missing data bytes read as 0, nothing past the message is read.
        ParsedShortMessage p = parse(s, hex("93"));
        QVERIFY(p.valid);
        QCOMPARE(int(p.type), 0x90);
        QCOMPARE(int(p.channel), 3);
        QCOMPARE(int(p.data1), 0);
        // Data bytes continue the channel status.
        p = parse(s, hex("3C 40"));
        QVERIFY(p.valid && p.runningStatus);
        QCOMPARE(int(p.status), 0x93);
        QCOMPARE(int(p.data1), 0x3C);
        QCOMPARE(int(p.data2), 0x40);
        // A clock in between leaves the running status alone.
        p = parse(s, hex("F8"));
        // A real-time byte reports type 0xF0, with its low nibble, 8, in the channel field.
        QCOMPARE(int(p.type), 0xF0);
        QCOMPARE(int(p.channel), 8);
        // 3E alone still takes running status 0x93 as data1, and the missing data2 reads as 0.
        p = parse(s, hex("3E"));
        QVERIFY(p.valid);
        QCOMPARE(int(p.status), 0x93);
        QCOMPARE(int(p.data2), 0);
        // A system common message ends it: later data bytes are garbage.
        parse(s, hex("F3 01"));
        QVERIFY(!parse(s, hex("3C 40")).valid);
        // A status byte where a data byte belongs ends the message: values stay 7-bit.
        p = parse(s, hex("B0 06 B2"));
        QVERIFY(p.valid);
        QCOMPARE(int(p.data1), 6);
        QCOMPARE(int(p.data2), 0);
        // Even the 40 after F8 is not read: F8 ends the note-on right after its status, so both
        // data bytes are 0.
        p = parse(s, hex("90 F8 40"));
        QCOMPARE(int(p.data1), 0);
        QCOMPARE(int(p.data2), 0);
        // Data bytes before any status at all.
        ShortMessageState fresh;
        QVERIFY(!parse(fresh, hex("01 02 03")).valid);
        QVERIFY(!parse(fresh, QByteArray()).valid);
    }

    // ---- through the manager

    void signalsOfEachMessageKind()
    {
        openDevice();
        QSignalSpy raw(device, &MidiDeviceManager::signalRxMidi_raw);
        QSignalSpy nrpn(device, &MidiDeviceManager::signalRxMidi_NRPN);
        QSignalSpy cc(device, &MidiDeviceManager::signalRxMidi_controlChange);
        QSignalSpy bend(device, &MidiDeviceManager::signalRxMidi_pitchBend);
        QSignalSpy clock(device, &MidiDeviceManager::signalRxMidi_Clock);
        QSignalSpy noteOn(device, &MidiDeviceManager::signalRxMidi_noteOn);

        for (const char* m : {"B1 63 00", "B1 62 56", "B1 06 01"})
            fromDevice(hex(m));
        QCOMPARE(nrpn.count(), 0);
        fromDevice(hex("B1 26 10"));
        QCOMPARE(nrpn.count(), 1);
        QCOMPARE(nrpn.at(0), (QList<QVariant>{QVariant::fromValue(uchar(1)), 86, 144}));
        // The four controller messages that build the NRPN are each also reported as a control
        // change, hence four.
        QCOMPARE(cc.count(), 4);

        fromDevice(hex("E0 00 40"));
        QCOMPARE(bend.count(), 1);
        // E0 00 40 is LSB 0 and MSB 0x40, so the bend is 0x40 << 7 = 8192.
        QCOMPARE(bend.at(0).at(1).toInt(), 8192);

        raw.clear();
        fromDevice(hex("F8"));
        QCOMPARE(raw.count(), 1);
        // The clock comes out raw as type 0xF0, two zero data bytes and 8 in the last field, the
        // same split the parser gives for F8.
        QCOMPARE(raw.at(0), (QList<QVariant>{QVariant::fromValue(uchar(0xF0)), QVariant::fromValue(uchar(0)),
                                             QVariant::fromValue(uchar(0)), QVariant::fromValue(uchar(8))}));
        QCOMPARE(clock.count(), 1);

        // Running status and garbage survive; order is kept.
        fromDevice(hex("92 3C 40"));
        fromDevice(hex("3E 41"));
        fromDevice(hex("F7"));
        fromDevice(hex("F5 7F 7F 7F"));
        // 92 3C 40 and the running-status 3E 41 make the two note-ons, the second with note 0x3E.
        // The lone F7 and F5 7F 7F 7F add none.
        QCOMPARE(noteOn.count(), 2);
        QCOMPARE(noteOn.at(1).at(1).value<uchar>(), uchar(0x3E));
        QVERIFY(log->contains("running status!"));
    }

    void oversizedEmptyAndGatedInput()
    {
        openDevice();
        QSignalSpy sysex(device, &MidiDeviceManager::signalRxSysExBA);
        QSignalSpy raw(device, &MidiDeviceManager::signalRxMidi_raw);

        // A 998-byte SysEx, F0 and F7 included, passes whole. 999 bytes is the first size refused,
        // as the log line for the 999-byte message shows.
        QByteArray big(998, '\x11');
        big[0] = char(0xF0);
        big[997] = char(0xF7);
        fromDevice(big);
        QCOMPARE(sysex.count(), 1);
        QCOMPARE(sysex.at(0).at(0).toByteArray(), big);

        // These end in 0x11, not F7, and are refused by size, so none adds a SysEx signal.
        for (int size : {999, 1000, 65536}) {
            QByteArray tooBig(size, '\x11');
            tooBig[0] = char(0xF0);
            fromDevice(tooBig);
        }
        QCOMPARE(sysex.count(), 1);
        QVERIFY(log->contains("ERROR- MIDI Message greater than 999 bytes ( 999  bytes)"));

        // An empty message never reaches the parser; one without its F7 is passed on as it came.
        MidiDeviceManager::midiInCallback(0, nullptr, 0, device);
        fromDevice(hex("F0 00 3C 11 00 16"));
        // The count goes from 1 to 2 with this one message, so the direct empty call before it
        // signalled nothing.
        QCOMPARE(sysex.count(), 2);
        QCOMPARE(sysex.at(1).at(0).toByteArray(), hex("F0 00 3C 11 00 16"));

        // With the gate closed, the message is dropped and logged with its size. The gate is
        // reopened at once so that only this message meets it.
        device->ioGate.store(false);
        fromDevice(hex("90 3C 40"));
        device->ioGate.store(true);
        QCOMPARE(raw.count(), 0);
        QVERIFY(log->contains("ioGate stopped midiInCallback - message size: 3"));
    }

    // RtMidi joins every event after a SysEx that does not end in F7 to it, up to an event that ends in F7:
    // what it hands over is taken apart again where a new message began.
    void joinedInputIsTakenApart_data()
    {
        // The rows trace these rules. A SysEx without F7 is dropped when a new message begins
        // after it and kept when it ends the input. An F7 outside a SysEx is dropped. A real-time
        // byte is lifted out ahead of the SysEx it sat in, and that SysEx is joined up again.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("dropped");
        QTest::newRow("one whole SysEx") << hex("F0 7E 7F 06 01 F7") << QStringList{"f0 7e 7f 06 01 f7"} << QStringList{};
        QTest::newRow("a SysEx without its F7, alone, as it came")
            << hex("F0 00 3C 11 00 16") << QStringList{"f0 00 3c 11 00 16"} << QStringList{};
        QTest::newRow("a foreign SysEx, then the device's")
            << hex("F0 12 34 56 F0 7E 00 06 02 F7") << QStringList{"f0 7e 00 06 02 f7"} << QStringList{"f0 12 34 56"};
        QTest::newRow("two foreign SysEx, then the device's")
            << hex("F0 01 F0 02 03 F0 7E F7") << QStringList{"f0 7e f7"} << QStringList{"f0 01", "f0 02 03"};
        QTest::newRow("a status byte ends the foreign SysEx; the short messages after it are kept")
            << hex("F0 11 22 B0 63 00 B0 62 56 C2 05 F0 01 F7")
            << QStringList{"b0 63 00", "b0 62 56", "c2 05", "f0 01 f7"} << QStringList{"f0 11 22"};
        // 26 7F is kept as its own message, to be read under the running status set by B0 06 01.
        QTest::newRow("running status after a short message")
            << hex("F0 11 B0 06 01 26 7F F0 01 F7") << QStringList{"b0 06 01", "26 7f", "f0 01 f7"}
            << QStringList{"f0 11"};
        QTest::newRow("a real-time byte inside a SysEx stands alone; the SysEx goes on")
            << hex("F0 01 F8 02 F7") << QStringList{"f8", "f0 01 02 f7"} << QStringList{};
        QTest::newRow("messages after a whole SysEx")
            << hex("F0 01 F7 90 3C 40 F7") << QStringList{"f0 01 f7", "90 3c 40"} << QStringList{"f7"};
        QTest::newRow("a foreign SysEx, then a device SysEx that goes on")
            << hex("F0 12 F0 00 3C") << QStringList{"f0 00 3c"} << QStringList{"f0 12"};
    }
    void joinedInputIsTakenApart()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, dropped);
        // Kept and dropped parts are compared as lowercase hex lists, so their order counts.
        const ReceivedParts parts =
            splitReceivedMessage(reinterpret_cast<const uint8_t*>(input.constData()), std::size_t(input.size()));
        QStringList gotMessages, gotDropped;
        for (const QByteArray& m : parts.messages)
            gotMessages << QString::fromLatin1(m.toHex(' '));
        for (const QByteArray& d : parts.dropped)
            gotDropped << QString::fromLatin1(d.toHex(' '));
        QCOMPARE(gotMessages, messages);
        QCOMPARE(gotDropped, dropped);
    }

    // A foreign sender's unterminated SysEx (a random-byte flood on a shared port) is joined to the
    // device's identity reply and to its pedal reading; both still reach the program, and so does a
    // device reply too long to pass if the foreign bytes counted.
    void foreignUnterminatedSysexSwallowsNothing()
    {
        openDevice();
        device->slotSetExpectedFW(hex("01 00 07"));
        device->pollingStatus = true;
        QSignalSpy detected(device, &MidiDeviceManager::signalFirmwareDetected);
        QSignalSpy nrpn(device, &MidiDeviceManager::signalRxMidi_NRPN);
        QByteArray foreign(1000, '\x55');
        foreign[0] = char(0xF0);
        // The input is one 1033-byte event: the 1000-byte foreign SysEx, a 12-byte NRPN, the
        // 2-byte foreign F0 05 and the 19-byte identity reply. Split first, only the dropped parts
        // are logged, and no size error is. The reply is read, and the NRPN gives parameter 86 and
        // value 1 << 7 | 0x10 = 0x90.
        fromDevice(foreign + hex("B0 63 00 B0 62 56 B0 06 01 B0 26 10") + hex("F0 05 F0 7E 00 06 02 00 3C 11 16 00 00 00 01 00 02 01 00 07 F7"));
        QCOMPARE(detected.count(), 1);
        QCOMPARE(detected.at(0).at(1).toBool(), true);
        QCOMPARE(device->deviceName, QString("Tavrel2"));
        QCOMPARE(nrpn.count(), 1);
        QCOMPARE(nrpn.at(0).at(1).toInt(), 86);
        QCOMPARE(nrpn.at(0).at(2).toInt(), 0x90);
        QVERIFY(log->contains("input: dropped an unterminated SysEx of 1000 bytes"));
        QVERIFY(log->contains("input: dropped an unterminated SysEx of 2 bytes"));
        QVERIFY(!log->contains("greater than 999 bytes"));
    }

    void inputFromAnotherThreadKeepsOrderAndAFloodIsBounded()
    {
        openDevice();
        QSignalSpy cc(device, &MidiDeviceManager::signalRxMidi_controlChange);
        // 3000 more messages than the pending limit are injected from another thread. The join
        // comes first, so all of them arrive before the main thread runs its event loop.
        const int flood = MidiDeviceManager::MaxPendingInput + 3000;
        std::thread driver([this, flood] {
            for (int i = 0; i < flood; ++i)
                fake->inject("Tavrel2", hex("B0 07").append(char(i % 128)));
        });
        driver.join();
        // QTRY_COMPARE runs the event loop until the pending count drains to zero. The extra
        // processEvents gives any remaining queued calls a run before the counts are read.
        QTRY_COMPARE(device->pendingInput.load(), 0);
        QCoreApplication::processEvents();
        // What was handed over arrived in order; the rest of the flood was dropped and said so.
        QCOMPARE(cc.count(), MidiDeviceManager::MaxPendingInput);
        // The kept values run 0, 1, 2 and on, modulo 128 and in order, as the first messages sent
        // do.
        for (int i = 0; i < cc.count(); ++i)
            QCOMPARE(int(cc.at(i).at(2).value<uchar>()), i % 128);
        QVERIFY(log->contains("input flood: dropped 3000 messages"));

        // Afterwards input flows normally again.
        cc.clear();
        fromDevice(hex("B0 07 01"));
        QCOMPARE(cc.count(), 1);
    }

    void inputStopsWhenThePortCloses()
    {
        openDevice();
        QSignalSpy raw(device, &MidiDeviceManager::signalRxMidi_raw);
        // With the input closed, inject finds no open input and reports 0.
        QVERIFY(device->slotCloseMidiIn(false));
        QCOMPARE(fake->inject("Tavrel2", hex("90 3C 40")), 0);
        // A copy handed over before the close is still processed.
        QVERIFY(device->slotUpdatePortIn(0));
        QCOMPARE(fake->inject("Tavrel2", hex("90 3C 40")), 1);
        device->slotCloseMidiIn(true);
        QCoreApplication::processEvents();
        QCOMPARE(raw.count(), 1);
    }

    // ---- SysEx handling

    void identityReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("match");
        QTest::addColumn<QString>("name");
        // The expected version is 01 00 07. The mismatch row differs only in the byte before F7
        // (06 for 07), and the first-generation row only in byte 8 (14 for 16), which names the
        // device Tavrel1.
        QTest::newRow("match") << hex("F0 7E 00 06 02 00 3C 11 16 00 00 00 01 00 02 01 00 07 F7") << true << "Tavrel2";
        QTest::newRow("mismatch") << hex("F0 7E 00 06 02 00 3C 11 16 00 00 00 01 00 02 01 00 06 F7") << false << "Tavrel2";
        QTest::newRow("first generation") << hex("F0 7E 00 06 02 00 3C 11 14 00 00 00 01 00 02 01 00 07 F7") << true << "Tavrel1";
    }
    void identityReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, match);
        QFETCH(QString, name);
        openDevice();
        device->slotSetExpectedFW(hex("01 00 07"));
        device->pollingStatus = true;
        QSignalSpy detected(device, &MidiDeviceManager::signalFirmwareDetected);
        QSignalSpy connected(device, &MidiDeviceManager::signalConnected);
        QSignalSpy decoder(device, &MidiDeviceManager::signalRxSysExBA);
        fromDevice(reply);
        QVERIFY(!device->pollingStatus);
        QCOMPARE(device->deviceName, name);
        QCOMPARE(detected.count(), 1);
        QCOMPARE(detected.at(0).at(1).toBool(), match);
        QCOMPARE(connected.count(), match ? 1 : 0);
        QCOMPARE(device->isConnected, match);
        QCOMPARE(decoder.count(), 0);
    }

    void shortVersionRepliesAreNotRead()
    {
        openDevice();
        device->slotSetExpectedFW(hex("01 00 07"));
        QSignalSpy detected(device, &MidiDeviceManager::signalFirmwareDetected);
        QSignalSpy decoder(device, &MidiDeviceManager::signalRxSysExBA);
        fromDevice(hex("F0 7E 00 06 02 00 3C 11 16 00 00 00 01 00 02 01 00"));  // 17 bytes, no F7
        fromDevice(hex("F0 7E 00 06 02"));
        fromDevice(hex("F0 00 3C 0B 7A 14 00 F7"));                           // legacy signature, too short
        QCOMPARE(detected.count(), 0);
        QCOMPARE(decoder.count(), 0);
        // Nothing was read, so fwv keeps 00 00 00.
        QCOMPARE(device->fwv, hex("00 00 00"));

        // A legacy reply long enough carries its version in byte 68.
        QByteArray legacy = hex("F0 00 3C 0B 7A 14") + QByteArray(62, 0);  // byte 68 follows
        // 6 header bytes and 62 zeros put the appended 23 at index 68, and F7 ends the 70-byte
        // reply. 23 reads as fwv 00 02 03, which is not the expected 01 00 07, so it is reported
        // as a mismatch.
        legacy.append(char(23)).append(char(0xF7));
        fromDevice(legacy);
        QCOMPARE(device->fwv, hex("00 02 03"));
        QCOMPARE(detected.count(), 1);
        QCOMPARE(detected.at(0).at(1).toBool(), false);
    }

    void feedbackProbeClosesBothPortsAndIsPassedOn()
    {
        // This spy starts before openDevice, and the whole test must see exactly one clearing.
        QSignalSpy refreshed(ports, &Vesk_Ports::signalClearPortMaps);
        openDevice();
        // A second manager fed from the device's raw signal makes a thru route that the probe must
        // cut.
        MidiDeviceManager thru(nullptr, 0, "MIDI Thru", ports);
        connect(device, SIGNAL(signalRxMidi_raw(uchar,uchar,uchar,uchar)), &thru,
                SLOT(slotSendMIDI(uchar,uchar,uchar,uchar)));
        device->isConnected = true;
        QStringList shown;
        // The override records each dialog's text and answers 0, so the text can be compared
        // afterwards.
        setDialogOverride([&](const DialogRequest& r) { shown << r.text; return 0; });
        QSignalSpy connected(device, &MidiDeviceManager::signalConnected);
        QSignalSpy loop(device, &MidiDeviceManager::signalFeedbackLoopDetected);
        QSignalSpy decoder(device, &MidiDeviceManager::signalRxSysExBA);
        // On the probe F0 7E 7F 7F 24 F7, both ports close, a disconnected state and a loop are
        // reported, and the port maps are cleared. The probe is still passed on to the decoder
        // once.
        fromDevice(hex("F0 7E 7F 7F 24 F7"));
        QVERIFY(!device->inPortOpen && !device->outPortOpen);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(connected.at(0).at(0).toBool(), false);
        QCOMPARE(loop.count(), 1);
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(shown, QStringList{"MIDI FEEDBACK LOOP DETECTED\nPorts Closed"});
        QCOMPARE(decoder.count(), 1);
        // No input of the device is left open in the fake back end.
        QCOMPARE(fake->openInputCount("Tavrel2"), 0);
        // The thru route is cut.
        QVERIFY(!disconnect(device, SIGNAL(signalRxMidi_raw(uchar,uchar,uchar,uchar)), &thru,
                            SLOT(slotSendMIDI(uchar,uchar,uchar,uchar))));
    }
};

QTEST_MAIN(TestMidiManagerReceive)
#include "test_midimanager_receive.moc"
