// The JACK send model: how a paced piece of the output stream is cut into JACK events (one message, or
// one part of a SysEx, per event; bytes and order kept), and when a write may go into the output's ring
// (room for all of it, else busy; failed once the server is gone or runs no cycles while the ring is full).
#include "device/JackSendModel.h"
#include "device/MidiMessages.h"
#include "support/MidiEventCheck.h"

#include <QtTest>

// Registers MidiSendResult with Qt's metatype system, so that its values can be held in a
// QVariant.
Q_DECLARE_METATYPE(MidiSendResult)

namespace {

// Decodes spaced hex text into bytes. The spaces are stripped first, so "B0 63 00" becomes the
// three bytes B0, 63 and 00.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Renders each event as lowercase spaced hex, as toHex gives it, and joins the events with " | "
// so a whole cut compares as one string. The events B0 63 00 and C0 05 read "b0 63 00 | c0 05",
// and a failing comparison prints every event.
QString hexList(const std::vector<QByteArray>& events)
{
    QStringList out;
    for (const QByteArray& e : events)
        out << QString::fromLatin1(e.toHex(' '));
    return out.join(" | ");
}

// One step of a ring scenario: a write of `bytes` with `free` bytes free in the ring, the process callback
// having run `cycles` cycles, `ms` after the start, and what the model must answer.
struct RingStep {
    // The process-cycle count shown to the model. A step with the same count as the step before
    // means no cycle ran between them.
    uint64_t cycles;
    // Time since the scenario's start, in milliseconds. The test hands it to admit multiplied by
    // 1000000, that is, in nanoseconds.
    int64_t ms;
    std::size_t free;
    std::size_t bytes;
    MidiSendResult expected;
};
// A named list of steps run in order against one fresh model, so what the model saw in an earlier
// step counts in a later one.
struct RingScenario {
    const char* name;
    std::vector<RingStep> steps;
};

// Built once as a function-local static. The data function names its rows after these scenarios
// and passes only the index, which the test uses to look up the same scenario again.
const std::vector<RingScenario>& ringScenarios()
{
    using R = MidiSendResult;
    // Worked numbers: 16383 bytes free is taken as an empty ring here. So 16383 bytes go, 16383
    // bytes into 16382 free waits, and 16384 bytes can never fit and fail at once. In the first
    // stall, the count stays at 7 and 501 ms fails. In the next one, cycle 8 appears at 450 ms, so
    // 900 ms is only 450 ms past it, and 951 ms, 501 ms past it, is the first failure.
    static const std::vector<RingScenario> all = {
        {"a write that fits goes", {{1, 0, 16383, 16383, R::Sent}}},
        {"a write one byte too large waits", {{1, 0, 16382, 16383, R::Busy}}},
        {"one message larger than the ring fails at once, however empty", {{1, 0, 16383, 16384, R::Failed}}},
        {"a full ring while cycles run stays busy", {{1, 0, 10, 400, R::Busy}, {2, 400, 10, 400, R::Busy},
                                                     {3, 800, 10, 400, R::Busy}, {4, 1200, 10, 400, R::Busy}}},
        {"a full ring with no cycle for half a second: the server has stopped",
         {{7, 0, 10, 400, R::Busy}, {7, 400, 10, 400, R::Busy}, {7, 501, 10, 400, R::Failed}}},
        {"a stall counts from the last cycle seen, not from the first write",
         {{7, 0, 10, 400, R::Busy}, {8, 450, 10, 400, R::Busy}, {8, 900, 10, 400, R::Busy}, {8, 951, 10, 400, R::Failed}}},
        {"room again after a stall: the write goes", {{7, 0, 10, 400, R::Busy}, {7, 600, 16383, 400, R::Sent}}},
    };
    return all;
}

// A stream as the output queue holds it: SysEx records and short messages, message after message.
QByteArray mixedStream()
{
    // Eight records of 29, 29, 59, 191, 6, 49, 96 and 7 bytes (466 in all) are each followed by 12
    // NRPN bytes, and odd records also by 3 more bytes: 466 + 96 + 12 = 574 bytes. Of the paced
    // test's piece sizes only 1 divides 574, so with 48 the last piece is 574 - 528 = 46 bytes.
    QByteArray stream;
    const int sysexLengths[] = {29, 29, 59, 191, 6, 49, 96, 7};
    for (int k = 0; k < 8; ++k) {
        QByteArray sysex(sysexLengths[k], '\0');
        sysex[0] = char(0xF0);
        for (int i = 1; i < sysex.size() - 1; ++i)
            sysex[i] = char((i * 7 + k) & 0x7F);
        sysex[sysex.size() - 1] = char(0xF7);
        stream += sysex;
        // An NRPN of four controllers, a program change and a clock between the records.
        stream += hex("B0 63 00 B0 62 56 B0 06 01 B0 26 7F");
        // Only odd k (1, 3, 5 and 7) adds the program change and clock, so the stream ends on C3
        // 05 F8 after the last record.
        if (k % 2)
            stream += hex("C3 05 F8");
    }
    return stream;
}

} // namespace

class TestJackSendModel : public QObject {
    Q_OBJECT
private slots:
    void cutsPiecesIntoOneMessagePerEvent_data()
    {
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<bool>("sysexOpen");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QByteArray>("heldAfter");
        QTest::addColumn<bool>("openAfter");
        // Each row gives the state carried in (held head, open SysEx), the piece, the expected
        // events in lowercase hex as hexList prints them, and the state carried out.
        auto row = [](const char* name, const char* held, bool open, const char* piece, QStringList events,
                      const char* heldAfter, bool openAfter) {
            QTest::newRow(name) << hex(held) << open << hex(piece) << events << hex(heldAfter) << openAfter;
        };
        row("a SysEx tail and a short message", "", true, "11 22 F7 B0 63 00", {"11 22 f7", "b0 63 00"}, "", false);
        row("a SysEx tail and the start of the next SysEx", "", true, "01 02 F7 F0 00 3C 11",
            {"01 02 f7", "f0 00 3c 11"}, "", true);
        row("whole messages stay whole, in order", "", false, "90 3C 40 80 3C 00 F0 7E 7F 06 01 F7",
            {"90 3c 40", "80 3c 00", "f0 7e 7f 06 01 f7"}, "", false);
        row("the middle of a SysEx is one event", "", true, "04 05 06", {"04 05 06"}, "", true);
        row("a SysEx that goes on", "", false, "F0 01 02 03", {"f0 01 02 03"}, "", true);
        row("a lone F7 ends the open SysEx", "", true, "F7", {"f7"}, "", false);
        row("a padded last piece", "", true, "2A 00 00 00 00 00 00 00 00 00 00 F7",
            {"2a 00 00 00 00 00 00 00 00 00 00 f7"}, "", false);
        row("two-byte messages", "", false, "C0 05 D1 06", {"c0 05", "d1 06"}, "", false);
        // B0 63 is a control change one data byte short, so it goes out in no event and is held,
        // while 01 F7 closes the open SysEx.
        row("a short message cut by the end of the piece waits", "", true, "01 F7 B0 63",
            {"01 f7"}, "b0 63", false);
        // Continues the row above: the held B0 63 takes the piece's first byte, 00, to become a
        // whole event, and B0 62 56 follows as its own.
        row("the next piece completes it", "b0 63", false, "00 B0 62 56", {"b0 63 00", "b0 62 56"}, "", false);
        // Here the next byte is F0, so the held head cannot be completed. It goes out short as its
        // own event, and the new SysEx is left open.
        row("a head that a status byte follows goes as it is", "b0 63", false, "F0 01",
            {"b0 63", "f0 01"}, "", true);
        // With no SysEx open, F7 goes alone, and the status byte 90, having no data after it, is
        // held.
        row("a head of one status byte only", "", false, "F7 90", {"f7"}, "90", false);
        row("a real-time byte inside a SysEx stands alone", "", true, "01 F8 02 F7", {"01", "f8", "02 f7"}, "",
            false);
        row("a status byte ends an unterminated SysEx", "", true, "01 02 90 3C 40", {"01 02", "90 3c 40"}, "",
            false);
        row("stray data bytes", "", false, "01 02", {"01 02"}, "", false);
        row("an F7 outside a SysEx stands alone", "", false, "90 3C 40 F7", {"90 3c 40", "f7"}, "", false);
    }
    void cutsPiecesIntoOneMessagePerEvent()
    {
        QFETCH(QByteArray, held);
        QFETCH(bool, sysexOpen);
        QFETCH(QByteArray, piece);
        QFETCH(QStringList, events);
        QFETCH(QByteArray, heldAfter);
        QFETCH(bool, openAfter);
        const JackSendModel::Cut cut = JackSendModel::cutEvents(reinterpret_cast<const uint8_t*>(piece.constData()),
                                                                std::size_t(piece.size()), held, sysexOpen);
        QCOMPARE(hexList(cut.events), events.join(" | "));
        QCOMPARE(cut.held, heldAfter);
        QCOMPARE(cut.sysexOpen, openAfter);
        // A cut's ring cost is each event's bytes plus sizeof(int) per event. For the first row,
        // where int has four bytes, two 3-byte events cost 3 + 4 + 3 + 4 = 14.
        std::size_t ring = 0;
        for (const QByteArray& e : cut.events)
            ring += std::size_t(e.size()) + sizeof(int);
        QCOMPARE(cut.ringBytes, ring);
    }

    // A mixed stream cut into paced pieces as the output queue cuts it, piece size by piece size: the
    // events carry every byte in order, and a receiver reads each as one message.
    void pacedStreamLeavesAsOneMessagePerEvent_data()
    {
        QTest::addColumn<int>("pieceSize");
        for (int size : {48, 5, 1, 29, 200})
            QTest::newRow(qPrintable(QString("pieces of %1").arg(size))) << size;
    }
    void pacedStreamLeavesAsOneMessagePerEvent()
    {
        QFETCH(int, pieceSize);
        const QByteArray stream = mixedStream();
        JackSendModel model;
        MidiEventCheck receiver;
        QByteArray sent;
        QByteArray expected;
        int events = 0;
        for (int at = 0; at < stream.size(); at += pieceSize) {
            // Each slice is clipped by min so the last one stops at the stream's end. What
            // pacedPiece returns is both what expected collects and what gets cut, so the final
            // comparison is against the paced bytes.
            const QByteArray piece = pacedPiece(reinterpret_cast<const uint8_t*>(stream.constData()) + at,
                                                std::size_t(std::min(pieceSize, int(stream.size()) - at)));
            expected += piece;
            const JackSendModel::Cut cut =
                model.cut(reinterpret_cast<const uint8_t*>(piece.constData()), std::size_t(piece.size()));
            // Every cut here is admitted with the server present, a whole ring free, one cycle and
            // time 0, so admit must say Sent. taken follows before the next piece is cut, as the
            // cut rows show each piece depends on the head and open flag left before it.
            QCOMPARE(model.admit(cut.ringBytes, true, JackSendModel::RingBytes, 1, 0, nullptr), MidiSendResult::Sent);
            model.taken(cut);
            for (const QByteArray& e : cut.events) {
                // An empty problem string means the receiver read this event as one message.
                const std::string problem = receiver.check(reinterpret_cast<const uint8_t*>(e.constData()),
                                                           std::size_t(e.size()));
                QVERIFY2(problem.empty(), qPrintable(QString("event %1 (%2): %3").arg(events).arg(
                                              QString::fromLatin1(e.toHex(' ')), QString::fromStdString(problem))));
                sent += e;
                ++events;
            }
        }
        // The stream ends on whole messages, so after the last piece no head may be left held and
        // the receiver must not be inside a SysEx.
        QVERIFY(model.held().isEmpty());
        QCOMPARE(sent.toHex(' '), expected.toHex(' '));
        QVERIFY(!receiver.sysexOpen);
    }

    void admitsWhatTheRingTakes_data()
    {
        QTest::addColumn<int>("scenario");
        // Row names come from the scenarios, and each row carries only the index.
        for (std::size_t i = 0; i < ringScenarios().size(); ++i)
            QTest::newRow(ringScenarios()[i].name) << int(i);
    }
    void admitsWhatTheRingTakes()
    {
        QFETCH(int, scenario);
        const RingScenario& s = ringScenarios()[std::size_t(scenario)];
        JackSendModel model;
        for (std::size_t i = 0; i < s.steps.size(); ++i) {
            const RingStep& step = s.steps[i];
            QString error;
            // Each step gets a fresh error string, so a message from an earlier step cannot leak
            // into this step's check.
            const MidiSendResult result = model.admit(step.bytes, true, step.free, step.cycles, step.ms * 1000000, &error);
            QVERIFY2(result == step.expected,
                     qPrintable(QString("step %1: %2 (%3)").arg(i).arg(int(result)).arg(error)));
            // An error text is expected exactly when the write is not Sent, for Busy as well as
            // for Failed.
            QCOMPARE(error.isEmpty(), result == MidiSendResult::Sent);
        }
    }

    void aGoneServerFailsEveryWrite()
    {
        JackSendModel model;
        QString error;
        // A server marked gone fails even a small write into a fully free ring, on a model that
        // has seen nothing yet, and the error text says why.
        QCOMPARE(model.admit(100, false, 16383, 5, 0, &error), MidiSendResult::Failed);
        QVERIFY(error.contains("gone"));
    }

    // Closing the port drops a held head and an open SysEx: the next port starts clean.
    void resetStartsClean()
    {
        JackSendModel model;
        const QByteArray piece = hex("F0 01 02 F7 B0 63");
        // The 4-byte SysEx F0 01 02 F7 is the only event, costing 4 + 4 ring bytes, and the short
        // B0 63 is left over.
        JackSendModel::Cut cut = model.cut(reinterpret_cast<const uint8_t*>(piece.constData()), std::size_t(piece.size()));
        QCOMPARE(cut.ringBytes, std::size_t(4 + 4));
        QCOMPARE(model.admit(cut.ringBytes, true, JackSendModel::RingBytes, 1, 0, nullptr), MidiSendResult::Sent);
        model.taken(cut);
        QCOMPARE(model.held(), hex("B0 63"));
        // After reset, 01 02 comes out as the single event 01 02, not joined to the dropped B0 63
        // head.
        model.reset();
        QVERIFY(model.held().isEmpty());
        const QByteArray next = hex("01 02");
        cut = model.cut(reinterpret_cast<const uint8_t*>(next.constData()), std::size_t(next.size()));
        QCOMPARE(hexList(cut.events), QString("01 02"));
    }
};

QTEST_MAIN(TestJackSendModel)
#include "test_jack_send_model.moc"
