// Port-name rules: the Windows rule on Windows-style names, the Linux rule on ALSA and JACK names.
#include "device/PortNames.h"

#include <QtTest>

// Each test checks one port-name function against fixed expected strings. The Windows rule keeps
// an input digit and an output digit between calls, so the result for one name can depend on the
// calls made before it.
class TestNames : public QObject {
    Q_OBJECT
private slots:
    // The remembered digits persist across calls and across test functions. Resetting them before
    // every slot makes each test start from the same state, whatever order QtTest runs the slots
    // in.
    void init() { resetRememberedDigits(); }

    // Per these rows, the Windows rule drops a trailing space and index of one or two digits. It
    // maps some base names to fixed names, keeps unknown names, and compares case-sensitively.
    void windowsRule_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("expected");
        QTest::newRow("index 0") << "Tavrel2 0" << "Tavrel2";
        QTest::newRow("two-digit index") << "Tavrel2 12" << "Tavrel2";
        QTest::newRow("first generation") << "Tavrel 3" << "Tavrel";
        QTest::newRow("bootloader") << "Tavrel Bootloader 1" << "Tavrel Bootloader";
        QTest::newRow("other port") << "USB MIDI Interface 10" << "USB MIDI Interface";
        QTest::newRow("Korrin") << "Korrin 0" << "Korrin Control Surface";
        QTest::newRow("Plinth") << "Plinth 1" << "Plinth Control Surface";
        QTest::newRow("Plinth with more is not the surface") << "Plinth X 1" << "Plinth X";
        QTest::newRow("OSTREL") << "OSTREL MIDI 4" << "Ostrel";
        QTest::newRow("Audio Control") << "Audio Control 2" << "Calder Control";
        QTest::newRow("Control Surface") << "Control Surface 2" << "Calder Surface";
        QTest::newRow("PLCOM") << "PLCOM Port 11" << "PLCOM";
        // A MIDIIN or MIDIOUT name is mapped to the expander name only when the bracketed name is
        // Plinth or PLCOM. Any other bracketed name is kept as it stands, minus its index.
        QTest::newRow("MIDIIN of Plinth") << "MIDIIN3 (Plinth) 4" << "Plinth Expander";
        QTest::newRow("MIDIOUT of PLCOM") << "MIDIOUT2 (PLCOM) 5" << "Plinth Expander";
        QTest::newRow("MIDIIN of something else") << "MIDIIN2 (Synth) 6" << "MIDIIN2 (Synth)";
        QTest::newRow("case-sensitive") << "tavrel2 0" << "tavrel2";
        // These rows pin down very short inputs: a one-character name comes back unchanged, while
        // a two-character name comes back empty.
        QTest::newRow("one character stays whole") << "A" << "A";
        QTest::newRow("two characters become empty") << "AB" << "";
        QTest::newRow("empty") << "" << "";
    }
    void windowsRule()
    {
        QFETCH(QString, library);
        QFETCH(QString, expected);
        QCOMPARE(cleanPortNameWindows(library), expected);
    }

    // The two remembered digits are shared by every call: the order of the calls names the ports.
    void windowsRuleRemembersDigitsPerDirection()
    {
        // The third call repeats the second call's name yet expects Expander rather than CV. So
        // the result depends on the digit left behind by the calls before it; afterwards the input
        // digit is 3.
        QCOMPARE(cleanPortNameWindows("MIDIIN2 (Korrin) 3"), QString("Korrin Expander"));
        QCOMPARE(cleanPortNameWindows("MIDIIN3 (Korrin) 4"), QString("Korrin CV"));
        QCOMPARE(cleanPortNameWindows("MIDIIN3 (Korrin) 4"), QString("Korrin Expander"));
        QCOMPARE(rememberedInDigit, 3);
        // Outputs keep their own digit.
        QCOMPARE(rememberedOutDigit, 0);
        // After MIDIOUT2 gives Expander, MIDIOUT4 gives CV, tracked apart from the input digit.
        QCOMPARE(cleanPortNameWindows("MIDIOUT2 (Korrin) 3"), QString("Korrin Expander"));
        QCOMPARE(cleanPortNameWindows("MIDIOUT4 (Korrin) 5"), QString("Korrin CV"));
        // Output calls leave the input digit at 3.
        QCOMPARE(rememberedInDigit, 3);
    }

    // In ALSA and JACK names, the trailing client:port ids and JACK's -NN client suffix are
    // stripped. Per these rows, a port named after its own client's first MIDI port reduces to the
    // client name, and other ports keep their port part.
    void linuxRule_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ALSA device") << "Tavrel2:Tavrel2 MIDI 1 24:0" << "Tavrel2";
        QTest::newRow("ALSA first generation") << "Tavrel:Tavrel MIDI 1 20:0" << "Tavrel";
        QTest::newRow("ALSA bootloader") << "Tavrel Bootloader:Tavrel Bootloader MIDI 1 24:0" << "Tavrel Bootloader";
        QTest::newRow("ALSA high ids") << "Tavrel2:Tavrel2 MIDI 1 131:12" << "Tavrel2";
        QTest::newRow("JACK input side") << "Tavrel2:Tavrel2 MIDI 1" << "Tavrel2";
        QTest::newRow("JACK second client") << "Tavrel2-01:Tavrel2 MIDI 1" << "Tavrel2";
        QTest::newRow("JACK bootloader renamed") << "Tavrel Bootloader-02:Tavrel Bootloader MIDI 1" << "Tavrel Bootloader";
        QTest::newRow("a2j bridge capture") << "a2j:Tavrel2 [24] (capture): Tavrel2 MIDI 1" << "Tavrel2";
        QTest::newRow("a2j bridge playback") << "a2j:Tavrel [20] (playback): Tavrel MIDI 1" << "Tavrel";
        QTest::newRow("bare name") << "Tavrel2" << "Tavrel2";
        // The client must match the port's name exactly, so a longer name that only begins with
        // the same text is not shortened to it.
        QTest::newRow("longer device name stays itself") << "Tavrel22:Tavrel22 MIDI 1 24:0" << "Tavrel22";
        QTest::newRow("second port of a device") << "MIDI4x4:MIDI4x4 MIDI 2 28:1" << "MIDI4x4 MIDI 2";
        QTest::newRow("ALSA through port") << "Midi Through:Midi Through Port-0 14:0" << "Midi Through Port-0";
        QTest::newRow("unrelated port name") << "USB Hub:Tavrel2 MIDI 1 30:0" << "USB Hub:Tavrel2 MIDI 1";
        QTest::newRow("JACK system port") << "system:midi_capture_1" << "system:midi_capture_1";
        // Names from the program's own clients come back empty, with or without a port part and
        // with or without a -NN suffix.
        QTest::newRow("own ALSA port") << "Tavrel Editor Tavrel Out:RtMidi Output 129:0" << "";
        QTest::newRow("own JACK port renamed") << "Tavrel Editor MIDI Thru Out-01:RtMidi Output" << "";
        QTest::newRow("own client without port") << "Tavrel Editor Ports In" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks") << "   " << "";
    }
    void linuxRule()
    {
        QFETCH(QString, library);
        QFETCH(QString, expected);
        QCOMPARE(cleanPortNameLinux(library), expected);
    }

    // cleanPortName picks the Windows or Linux rule from the style it is given.
    void ruleFollowsTheStyle()
    {
        QCOMPARE(cleanPortName("Tavrel2 0", PortNameStyle::Windows), QString("Tavrel2"));
        QCOMPARE(cleanPortName("Tavrel2:Tavrel2 MIDI 1 24:0", PortNameStyle::Linux), QString("Tavrel2"));
        // A name made for one rule is not silently accepted by the other as the device.
        QVERIFY(cleanPortName("Tavrel2:Tavrel2 MIDI 1 24:0", PortNameStyle::Windows) != QString("Tavrel2"));
        // Every client the program makes is recognised as its own.
        QCOMPARE(cleanPortNameLinux(ownClientName("Tavrel In") + ":RtMidi Input 130:0"), QString());
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication rather than a GUI application.
QTEST_GUILESS_MAIN(TestNames)
#include "test_names.moc"
