// The JACK send model: how a paced piece of the output stream is cut into JACK events (one message, or
// one part of a SysEx, per event; bytes and order kept), and when RtMidi 5.0.0's JACK output ring takes a
// write (its 16,383 bytes, a length word per event, drained two periods after the write's cycle).
#include "device/JackSendModel.h"
#include "device/MidiMessages.h"
#include "support/MidiEventCheck.h"

#include <QtTest>

Q_DECLARE_METATYPE(MidiSendResult)

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QString hexList(const std::vector<QByteArray>& events)
{
    QStringList out;
    for (const QByteArray& e : events)
        out << QString::fromLatin1(e.toHex(' '));
    return out.join(" | ");
}

// One step of a ring scenario: a write of `bytes` at JACK frame `frame`, `ms` after the start, and what
// the model must answer; a write it admits is taken.
struct RingStep {
    uint32_t frame;
    int64_t ms;
    std::size_t bytes;
    MidiSendResult expected;
};
struct RingScenario {
    const char* name;
    uint32_t period;
    std::vector<RingStep> steps;
};

const std::vector<RingScenario>& ringScenarios()
{
    using R = MidiSendResult;
    static const std::vector<RingScenario> all = {
        {"the ring takes 16,383 bytes and no more", 512,
         {{1000, 0, 16383, R::Sent}, {1000, 1, 1, R::Busy}}},
        {"one message larger than the ring fails at once", 512, {{1000, 0, 16384, R::Failed}}},
        {"a write still counts one period later (it may have landed after its cycle read the ring)", 512,
         {{1000, 0, 16000, R::Sent}, {1512, 11, 400, R::Busy}}},
        {"two periods later the ring has been read", 512,
         {{1000, 0, 16000, R::Sent}, {2024, 22, 16000, R::Sent}, {2024, 22, 400, R::Busy}}},
        {"only the writes older than two periods are forgotten", 256,
         {{0, 0, 8000, R::Sent}, {256, 5, 8000, R::Sent}, {512, 10, 8000, R::Sent}, {512, 10, 400, R::Busy}}},
        {"the frame counter wraps around", 512,
         {{0xFFFFFF00u, 0, 16000, R::Sent}, {0x00000300u, 22, 16000, R::Sent}}},
        {"a full ring with no cycle for half a second: the server has stopped", 512,
         {{1000, 0, 16000, R::Sent}, {1000, 400, 1000, R::Busy}, {1000, 501, 1000, R::Failed}}},
    };
    return all;
}

// A stream as the output queue holds it: SysEx records and short messages, message after message.
QByteArray mixedStream()
{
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
        row("a short message cut by the end of the piece waits", "", true, "01 F7 B0 63",
            {"01 f7"}, "b0 63", false);
        row("the next piece completes it", "b0 63", false, "00 B0 62 56", {"b0 63 00", "b0 62 56"}, "", false);
        row("a head that a status byte follows goes as it is", "b0 63", false, "F0 01",
            {"b0 63", "f0 01"}, "", true);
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
            const QByteArray piece = pacedPiece(reinterpret_cast<const uint8_t*>(stream.constData()) + at,
                                                std::size_t(std::min(pieceSize, int(stream.size()) - at)));
            expected += piece;
            const JackSendModel::Cut cut =
                model.cut(reinterpret_cast<const uint8_t*>(piece.constData()), std::size_t(piece.size()));
            QCOMPARE(model.admit(cut.ringBytes, true, nullptr, 0, nullptr), MidiSendResult::Sent);
            model.taken(cut);
            for (const QByteArray& e : cut.events) {
                const std::string problem = receiver.check(reinterpret_cast<const uint8_t*>(e.constData()),
                                                           std::size_t(e.size()));
                QVERIFY2(problem.empty(), qPrintable(QString("event %1 (%2): %3").arg(events).arg(
                                              QString::fromLatin1(e.toHex(' ')), QString::fromStdString(problem))));
                sent += e;
                ++events;
            }
        }
        QVERIFY(model.held().isEmpty());
        QCOMPARE(sent.toHex(' '), expected.toHex(' '));
        QVERIFY(!receiver.sysexOpen);
    }

    void ringTakesWhatRtMidisJackOutputTakes_data()
    {
        QTest::addColumn<int>("scenario");
        for (std::size_t i = 0; i < ringScenarios().size(); ++i)
            QTest::newRow(ringScenarios()[i].name) << int(i);
    }
    void ringTakesWhatRtMidisJackOutputTakes()
    {
        QFETCH(int, scenario);
        const RingScenario& s = ringScenarios()[std::size_t(scenario)];
        JackSendModel model;
        for (std::size_t i = 0; i < s.steps.size(); ++i) {
            const RingStep& step = s.steps[i];
            JackSendModel::Cycle cycle;
            cycle.frame = step.frame;
            cycle.periodFrames = s.period;
            QString error;
            const MidiSendResult result = model.admit(step.bytes, true, &cycle, step.ms * 1000000, &error);
            QVERIFY2(result == step.expected,
                     qPrintable(QString("step %1: %2 (%3)").arg(i).arg(int(result)).arg(error)));
            QCOMPARE(error.isEmpty(), result == MidiSendResult::Sent);
            if (result == MidiSendResult::Sent) {
                JackSendModel::Cut cut;
                cut.ringBytes = step.bytes;
                model.taken(cut);
            }
        }
    }

    void goneServerAndMissingCycleTimes()
    {
        JackSendModel model;
        QString error;
        QCOMPARE(model.admit(100, false, nullptr, 0, &error), MidiSendResult::Failed);
        QVERIFY(error.contains("gone"));
        // Without cycle times nothing is counted: the ring is left to RtMidi, and what was counted before
        // is forgotten.
        JackSendModel::Cycle cycle;
        cycle.frame = 10;
        cycle.periodFrames = 512;
        QCOMPARE(model.admit(16000, true, &cycle, 0, nullptr), MidiSendResult::Sent);
        JackSendModel::Cut cut;
        cut.ringBytes = 16000;
        model.taken(cut);
        QCOMPARE(model.admit(16000, true, nullptr, 0, nullptr), MidiSendResult::Sent);
        QCOMPARE(model.pendingRingBytes(), std::size_t(0));
    }

    // Closing the port forgets the ring and drops a held head: the next port starts clean.
    void resetStartsClean()
    {
        JackSendModel model;
        const QByteArray piece = hex("F0 01 02 F7 B0 63");
        JackSendModel::Cycle cycle;
        cycle.frame = 0;
        cycle.periodFrames = 512;
        JackSendModel::Cut cut = model.cut(reinterpret_cast<const uint8_t*>(piece.constData()), std::size_t(piece.size()));
        QCOMPARE(model.admit(cut.ringBytes, true, &cycle, 0, nullptr), MidiSendResult::Sent);
        model.taken(cut);
        QCOMPARE(model.held(), hex("B0 63"));
        QCOMPARE(model.pendingRingBytes(), std::size_t(4 + 4));
        model.reset();
        QVERIFY(model.held().isEmpty());
        QCOMPARE(model.pendingRingBytes(), std::size_t(0));
        const QByteArray next = hex("01 02");
        cut = model.cut(reinterpret_cast<const uint8_t*>(next.constData()), std::size_t(next.size()));
        QCOMPARE(hexList(cut.events), QString("01 02"));
    }
};

QTEST_MAIN(TestJackSendModel)
#include "test_jack_send_model.moc"
