// Port watcher on the in-memory MIDI system: port events, the port report, name lookups, the program's
// own ports, a missing MIDI system.
#include "support/FakeMidiBackend.h"
#include "device/PortNames.h"
#include "device/Vesk_Ports.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// One emission of signalPortUpdated, unpacked. In these tests direction 0 is an input and 1 an
// output, and event 0 is a connect, 1 a disconnect and 2 a change, as the expectations below use
// them.
struct Event {
    QString name;
    int direction;
    int event;
    int index;
    // All four fields are compared, so equality between two QList<Event> checks both the content
    // and the order of emissions.
    bool operator==(const Event& o) const
    {
        return name == o.name && direction == o.direction && event == o.event && index == o.index;
    }
};

// Reads the spy's recorded emissions in the order they happened. The argument positions 0 to 3
// follow the signal's parameter order (name, direction, event, index).
QList<Event> events(const QSignalSpy& spy)
{
    QList<Event> out;
    for (const QList<QVariant>& args : spy)
        out.append({args.at(0).toString(), args.at(1).toInt(), args.at(2).toInt(), args.at(3).toInt()});
    return out;
}

// Writes each event as name/direction/event/index, joined by ", ". An empty list gives an empty
// string, which is why the "nothing" data row expects "".
QString show(const QList<Event>& list)
{
    QStringList parts;
    for (const Event& e : list)
        parts << QString("%1/%2/%3/%4").arg(e.name).arg(e.direction).arg(e.event).arg(e.index);
    return parts.join(", ");
}

} // namespace

class TestPorts : public QObject {
    Q_OBJECT
private:
    FakeMidiBackend* fake = nullptr;
    Vesk_Ports* ports = nullptr;

    // Prints both lists on failure, since a bare list comparison would not show which emission
    // differs.
    void compareEvents(const QSignalSpy& spy, const QList<Event>& expected)
    {
        const QList<Event> got = events(spy);
        QVERIFY2(got == expected, qPrintable("got: " + show(got) + "\nexpected: " + show(expected)));
    }

private slots:
    // Each test builds the watcher over a fresh fake, so every poll reads exactly the port lists
    // that test set.
    void init()
    {
        resetRememberedDigits();
        fake = new FakeMidiBackend;
        ports = new Vesk_Ports(nullptr, fake);
    }
    // The watcher is deleted before the backend it was built on.
    void cleanup()
    {
        delete ports;
        delete fake;
    }

    // A receiver that refreshes the maps in the middle of the watcher's announcements must not
    // derail the poll or leave stale entries.
    void receiverEmptyingTheMapsDuringAnAnnouncementIsSafe()
    {
        fake->setInputPorts({"A:A MIDI 1 20:0", "B:B MIDI 1 21:0", "C:C MIDI 1 22:0"});
        fake->setOutputPorts({"A:A MIDI 1 20:0", "B:B MIDI 1 21:0", "C:C MIDI 1 22:0"});
        ports->slotPollDevices();
        // A failure path of a receiver refreshes the maps while the watcher is still announcing.
        int refreshes = 0;
        // Only the first disconnect or change event triggers a refresh, so the rest of that
        // announcement runs over maps that were emptied under it.
        connect(ports, &Vesk_Ports::signalPortUpdated, ports, [&](QString, uchar, uchar event, int) {
            if (event != 0 && refreshes++ == 0)
                ports->slotRefreshPortMaps();
        });
        fake->setInputPorts({"C:C MIDI 1 22:0"});
        fake->setOutputPorts({"B:B MIDI 1 20:0", "C:C MIDI 1 21:0"});
        ports->slotPollDevices();
        QCOMPARE(refreshes > 0, true);
        // The next poll starts from the emptied maps and announces what is there now.
        QSignalSpy spy(ports, &Vesk_Ports::signalPortUpdated);
        // The first of these polls announces from the emptied maps and the second finds nothing
        // new. The lookups then give the indexes in the latest lists, with A gone (-1).
        ports->slotPollDevices();
        ports->slotPollDevices();
        QVERIFY(ports->findInPortIndex("C") == 0);
        QVERIFY(ports->findOutPortIndex("B") == 0);
        QVERIFY(ports->findOutPortIndex("C") == 1);
        QVERIFY(ports->findInPortIndex("A") == -1);
    }

    // Inputs are announced before outputs, each in name order, while the index is the position in
    // the backend's list. For example, "Midi Through Port-0" is announced first among the outputs
    // but carries index 1.
    void firstPollAnnouncesEveryPortInNameOrderAndReportsOnce()
    {
        fake->setInputPorts({"Synth:Synth MIDI 1 20:0", "Tavrel2:Tavrel2 MIDI 1 24:0"});
        fake->setOutputPorts({"Tavrel2:Tavrel2 MIDI 1 24:0", "Midi Through:Midi Through Port-0 14:0",
                              "Synth:Synth MIDI 1 20:0"});
        QSignalSpy spy(ports, &Vesk_Ports::signalPortUpdated);
        QSignalSpy inCount(ports, &Vesk_Ports::signalInputCount);
        QSignalSpy outPort(ports, &Vesk_Ports::signalOutputPort);
        ports->slotPollDevices();
        compareEvents(spy, {{"Synth", 0, 0, 0}, {"Tavrel2", 0, 0, 1},
                            {"Midi Through Port-0", 1, 0, 1}, {"Synth", 1, 0, 2}, {"Tavrel2", 1, 0, 0}});
        // The input count is reported once, as 2. signalOutputPort fires once per output port, in
        // the same name order, so the third one is Tavrel2 at index 0.
        QCOMPARE(inCount.count(), 1);
        QCOMPARE(inCount.at(0).at(0).toInt(), 2);
        QCOMPARE(outPort.count(), 3);
        QCOMPARE(outPort.at(2).at(0).toString(), QString("Tavrel2"));
        QCOMPARE(outPort.at(2).at(1).toInt(), 0);

        // Nothing changed: no event and no report.
        spy.clear();
        inCount.clear();
        ports->slotPollDevices();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(inCount.count(), 0);
    }

    // Events are grouped as disconnects, then connects, then changes, each group in name order
    // with the input before the output. Tavrel2's input moving from 2 to 1 is reported as a change
    // carrying the new index 1.
    void disconnectsThenConnectsThenChangesEachInNameOrder()
    {
        fake->setInputPorts({"A", "B", "Tavrel2"});
        fake->setOutputPorts({"A", "Tavrel2"});
        ports->slotPollDevices();
        QSignalSpy spy(ports, &Vesk_Ports::signalPortUpdated);
        // "A" unplugged everywhere, "C" plugged in at the end: the device ports move down.
        fake->setInputPorts({"B", "Tavrel2", "C"});
        fake->setOutputPorts({"Tavrel2", "C"});
        ports->slotPollDevices();
        compareEvents(spy, {{"A", 0, 1, 0}, {"A", 1, 1, 0},          // disconnects with the old index
                            {"C", 0, 0, 2}, {"C", 1, 0, 1},          // connects
                            {"B", 0, 2, 0}, {"Tavrel2", 0, 2, 1},    // changes with the new index
                            {"Tavrel2", 1, 2, 0}});
        // The maps keep the latest indexes from this poll.
        QCOMPARE(ports->inPortMap.value("Tavrel2"), 1);
        QCOMPARE(ports->outPortMap.value("Tavrel2"), 0);
    }

    // The program's own ports are never announced and leave gaps in the indexes. Tavrel2 keeps its
    // list positions: input 1, output 2.
    void ownPortsNeverAppear()
    {
        fake->setInputPorts({"Tavrel Editor Tavrel Out:RtMidi Output", "Tavrel2-01:Tavrel2 MIDI 1"});
        fake->setOutputPorts({"Tavrel Editor Tavrel In:RtMidi Input", "Tavrel Editor MIDI Thru Out-01:RtMidi Output",
                              "Tavrel2:Tavrel2 MIDI 1"});
        QSignalSpy spy(ports, &Vesk_Ports::signalPortUpdated);
        QSignalSpy outPort(ports, &Vesk_Ports::signalOutputPort);
        ports->slotPollDevices();
        compareEvents(spy, {{"Tavrel2", 0, 0, 1}, {"Tavrel2", 1, 0, 2}});
        QCOMPARE(outPort.count(), 1);
        // An own port's name reads as empty, unlike the "None" returned for an index outside the
        // list.
        QCOMPARE(ports->getOutPortName(0), QString());
        QCOMPARE(ports->findOutPortIndex(QString()), -1);
    }

    // A refresh clears without announcing anything. It reports zero counts, and the next poll
    // announces every port as a fresh connect.
    void refreshForgetsEverythingAndTheNextPollAnnouncesAgain()
    {
        fake->addDevicePorts("Tavrel2");
        fake->addOutputPort("Synth");
        ports->slotPollDevices();
        QSignalSpy spy(ports, &Vesk_Ports::signalPortUpdated);
        QSignalSpy cleared(ports, &Vesk_Ports::signalClearPortMaps);
        QSignalSpy inCount(ports, &Vesk_Ports::signalInputCount);
        QSignalSpy outCount(ports, &Vesk_Ports::signalOutputCount);
        ports->slotRefreshPortMaps();
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(inCount.count(), 1);
        QCOMPARE(inCount.at(0).at(0).toInt(), 0);
        QCOMPARE(outCount.at(0).at(0).toInt(), 0);
        ports->slotPollDevices();
        compareEvents(spy, {{"Tavrel2", 0, 0, 0}, {"Synth", 1, 0, 1}, {"Tavrel2", 1, 0, 0}});
    }

    // A poll over unchanged port lists announces nothing only while the maps still hold what was announced:
    // whatever emptied or changed them meanwhile, the next poll announces the difference.
    void unchangedListsAfterTheMapsWereDisturbed_data()
    {
        QTest::addColumn<int>("disturbance");
        QTest::addColumn<QString>("expected");
        // Refreshing during the Tavrel2 output connect empties the maps, so the next poll
        // announces all three ports again.
        QTest::newRow("receiver refreshes while a connect is announced") << 0 << "Synth/0/0/0, Tavrel2/0/0/1, Tavrel2/1/0/0";
        QTest::newRow("refresh between polls") << 1 << "Synth/0/0/0, Tavrel2/0/0/1, Tavrel2/1/0/0";
        // Only the removed output entry is missing, so only its connect is repeated.
        QTest::newRow("an entry removed from a map") << 2 << "Tavrel2/1/0/0";
        // Setting the stored input index to 0 makes the next poll report a change back to the real
        // index, 1.
        QTest::newRow("an entry's index changed in a map") << 3 << "Tavrel2/0/2/1";
        QTest::newRow("nothing") << 4 << "";
    }
    void unchangedListsAfterTheMapsWereDisturbed()
    {
        QFETCH(int, disturbance);
        QFETCH(QString, expected);
        fake->setInputPorts({"Synth:Synth MIDI 1 20:0", "Tavrel2:Tavrel2 MIDI 1 24:0"});
        fake->setOutputPorts({"Tavrel2:Tavrel2 MIDI 1 24:0"});
        if (disturbance == 0) {
            // As the main window does when the device's port fails to open.
            connect(ports, &Vesk_Ports::signalPortUpdated, ports, [&](QString name, uchar direction, uchar event, int) {
                if (name == "Tavrel2" && direction == 1 && event == 0)
                    ports->slotRefreshPortMaps();
            });
        }
        ports->slotPollDevices();
        // Detaches every receiver of signalPortUpdated, including the refreshing lambda, so it
        // cannot disturb the polls below.
        ports->disconnect(ports, &Vesk_Ports::signalPortUpdated, nullptr, nullptr);
        if (disturbance == 1)
            ports->slotRefreshPortMaps();
        else if (disturbance == 2)
            ports->outPortMap.remove("Tavrel2");
        else if (disturbance == 3)
            ports->inPortMap["Tavrel2"] = 0;
        QSignalSpy spy(ports, &Vesk_Ports::signalPortUpdated);
        ports->slotPollDevices();
        QCOMPARE(show(events(spy)), expected);
        // And then the maps hold the lists again.
        spy.clear();
        // A third poll over the same lists must be silent, which shows the second poll rebuilt
        // both maps completely.
        ports->slotPollDevices();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(ports->inPortMap, (QMap<QString, int>{{"Synth", 0}, {"Tavrel2", 1}}));
        QCOMPARE(ports->outPortMap, (QMap<QString, int>{{"Tavrel2", 0}}));
    }

    // Two inputs read as "Tavrel2". The map keeps the later index (2), while findInPortIndex
    // returns the earlier one (1). The lookup is case-sensitive, and out-of-range indexes give
    // "None".
    void equalNamesKeepTheHigherIndexAndFindTheLower()
    {
        fake->setInputPorts({"X", "Tavrel2:Tavrel2 MIDI 1", "Tavrel2-01:Tavrel2 MIDI 1"});
        ports->slotPollDevices();
        QCOMPARE(ports->inPortMap.value("Tavrel2"), 2);
        QCOMPARE(ports->findInPortIndex("Tavrel2"), 1);
        QCOMPARE(ports->findInPortIndex("tavrel2"), -1);
        QCOMPARE(ports->getInPortName(2), QString("Tavrel2"));
        QCOMPARE(ports->getInPortName(3), QString("None"));
        QCOMPARE(ports->getInPortName(-1), QString("None"));
    }

    // With Windows-style names the events follow the resulting names, not the list order: "Korrin
    // CV" at index 1 comes before "Korrin Expander" at index 0.
    void windowsNamesUseTheWindowsRule()
    {
        fake->setNameStyle(PortNameStyle::Windows);
        fake->setInputPorts({"MIDIIN2 (Korrin) 0", "MIDIIN3 (Korrin) 1", "Tavrel2 2"});
        QSignalSpy spy(ports, &Vesk_Ports::signalPortUpdated);
        ports->slotPollDevices();
        compareEvents(spy, {{"Korrin CV", 0, 0, 1}, {"Korrin Expander", 0, 0, 0}, {"Tavrel2", 0, 0, 2}});
    }

    // A watcher built while the MIDI system is unavailable polls silently and finds nothing. Once
    // the system is available, the same watcher picks the device up on its next poll.
    void missingMidiSystemListsNothingUntilItAppears()
    {
        delete ports;
        fake->setAvailable(false);
        fake->addDevicePorts("Tavrel2");
        ports = new Vesk_Ports(nullptr, fake);
        QSignalSpy spy(ports, &Vesk_Ports::signalPortUpdated);
        ports->slotPollDevices();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(ports->findInPortIndex("Tavrel2"), -1);
        QCOMPARE(ports->getOutPortName(0), QString("None"));
        // The MIDI system starts later: the next poll finds the device.
        fake->setAvailable(true);
        ports->slotPollDevices();
        compareEvents(spy, {{"Tavrel2", 0, 0, 0}, {"Tavrel2", 1, 0, 0}});
    }

    // The poll timer calls the poll itself. QTRY_COMPARE spins the event loop until both the input
    // and output connects of Tavrel2 have arrived.
    void pollTimerDrivesThePoll()
    {
        fake->addDevicePorts("Tavrel2");
        QSignalSpy spy(ports, &Vesk_Ports::signalPortUpdated);
        ports->portPollTimer->start(1);
        QTRY_COMPARE(spy.count(), 2);
        ports->portPollTimer->stop();
    }
};

QTEST_MAIN(TestPorts)
#include "test_ports.moc"
