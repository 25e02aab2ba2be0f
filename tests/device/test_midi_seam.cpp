// The MIDI seam's rules that hold without a MIDI system: a send is "Sent" only when the MIDI system took
// the bytes, so never without a client or an open port (the in-memory back end and RtMidi's, here with no
// MIDI system at all). The JACK rows run in jack_test_seam.
#include "device/RtMidiBackend.h"
#include "support/FakeMidiBackend.h"

#include <QtTest>

#include <memory>

class TestMidiSeam : public QObject {
    Q_OBJECT
private slots:
    void fakeSendNeedsAnOpenPort_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no client") << false << "new" << int(MidiSendResult::Failed) << "no MIDI system";
        QTest::newRow("no port") << true << "new" << int(MidiSendResult::Failed) << "no output port is open";
        QTest::newRow("port closed") << true << "closed" << int(MidiSendResult::Failed) << "no output port is open";
        QTest::newRow("open port") << true << "open" << int(MidiSendResult::Sent) << "";
    }
    void fakeSendNeedsAnOpenPort()
    {
        QFETCH(bool, available);
        QFETCH(QString, state);
        QFETCH(int, expected);
        QFETCH(QString, reason);
        FakeMidiBackend fake;
        fake.addDevicePorts("Tavrel2");
        fake.setAvailable(available);
        std::unique_ptr<MidiOutClient> out = fake.createOutput("Seam");
        QString error;
        if (state != QLatin1String("new")) {
            QVERIFY(out->openPort(0, "Seam Out", &error));
            if (state == QLatin1String("closed"))
                QVERIFY(out->closePort(&error));
        }
        const unsigned char note[3] = {0x90, 0x3C, 0x40};
        QCOMPARE(int(out->sendMessage(note, 3, &error)), expected);
        QCOMPARE(error, reason);
        QCOMPARE(fake.sent().size(), expected == int(MidiSendResult::Sent) ? 1 : 0);
    }

    void rtMidiWithoutAMidiSystemSendsNothing()
    {
        qputenv("TAVREL_MIDI_BACKEND", "none");
        RtMidiBackend backend;
        std::unique_ptr<MidiOutClient> out = backend.createOutput("Seam");
        QVERIFY(!out->isValid());
        QString error;
        const unsigned char note[3] = {0x90, 0x3C, 0x40};
        QCOMPARE(out->sendMessage(note, 3, &error), MidiSendResult::Failed);
        QCOMPARE(error, QString("no MIDI system"));
    }
};

QTEST_GUILESS_MAIN(TestMidiSeam)
#include "test_midi_seam.moc"
