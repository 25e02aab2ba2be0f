// What the RtMidi seam makes of the reports of RtMidi 5.0.0's error callback, with the library's own
// texts: during a send its ALSA back end reports every real error as a warning, which must count as a
// failed send; the "incomplete message" of a SysEx that continues in the next piece is no fault.
#include "device/AlsaMidiClients.h"

#include <QtTest>

Q_DECLARE_METATYPE(RtMidiReport)

class TestRtMidiReports : public QObject {
    Q_OBJECT
private slots:
    void classify_data()
    {
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sending");
        QTest::addColumn<RtMidiReport>("expected");
        QTest::newRow("ALSA send refused") << true << "MidiOutAlsa::sendMessage: error sending MIDI message to port."
                                           << true << RtMidiReport::Failure;
        QTest::newRow("ALSA parse error") << true << "MidiOutAlsa::sendMessage: event parsing error!" << true
                                          << RtMidiReport::Failure;
        QTest::newRow("ALSA SysEx continues") << true << "MidiOutAlsa::sendMessage: incomplete message!" << true
                                              << RtMidiReport::Ignored;
        QTest::newRow("ALSA resize error") << false << "MidiOutAlsa::sendMessage: ALSA error resizing MIDI event buffer."
                                           << true << RtMidiReport::Failure;
        QTest::newRow("warning outside a send") << true << "MidiInAlsa::getPortName: error looking for port name!"
                                                << false << RtMidiReport::Note;
        QTest::newRow("error outside a send") << false << "MidiInAlsa::openPort: error creating ALSA sequencer port."
                                              << false << RtMidiReport::Failure;
    }
    void classify()
    {
        QFETCH(bool, warning);
        QFETCH(QString, text);
        QFETCH(bool, sending);
        QFETCH(RtMidiReport, expected);
        QCOMPARE(int(classifyRtMidiReport(warning, text, sending)), int(expected));
    }
};

QTEST_MAIN(TestRtMidiReports)
#include "test_rtmidi_reports.moc"
