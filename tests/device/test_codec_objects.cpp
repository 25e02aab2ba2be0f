// Vesk_Encode and Vesk_Decode: what they emit and what they log.
#include "device/Vesk_Decode.h"
#include "device/Vesk_Encode.h"
#include "test_codec_reference.h"
#include "support/LogCapture.h"

#include <QtTest>

namespace {

// Only spaces are stripped, since this file's fixtures use no '/'.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

QByteArray mixedBytes(int n, int seed = 0)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out.append(char((i * 0x47 + seed * 0x29 + 0x90) & 0xFF));
    return out;
}

// Receives the encoder's signal the way the connection manager does: copies during the call.
class SysExSink : public QObject {
    Q_OBJECT
public:
    QList<QByteArray> messages;  // F0 .. F7 inclusive
    QList<int> counts;
public slots:
    void slotSendSysEx(uchar* sysEx, int len)
    {
        // The signal's length leaves out the final F7, so the 21-byte message below arrives with
        // 20, and len + 1 bytes are copied.
        counts << len;
        messages << QByteArray(reinterpret_cast<const char*>(sysEx), len + 1);
    }
};

// Receives the decoder's signal: copies the borrowed payload.
class PacketSink : public QObject {
    Q_OBJECT
public:
    struct Packet {
        int pid, category, type;
        QByteArray payload;
    };
    QList<Packet> packets;
public slots:
    void slotProcessVeskPacket(uint8_t pid, uint8_t category, uint8_t type, uint8_t* ptr, uint16_t length)
    {
        // A length of 0 gives an empty QByteArray, which is what the empty-payload case expects.
        packets << Packet{pid, category, type, QByteArray(reinterpret_cast<const char*>(ptr), length)};
    }
};

}  // namespace

class TestCodecObjects : public QObject {
    Q_OBJECT
private slots:
    void encoderEmitsFramedPacketWithoutF7InCount()
    {
        Vesk_Encode encoder(22);
        SysExSink sink;
        // The string-based connect is checked because a mistyped signature would only fail at run
        // time.
        QVERIFY(connect(&encoder, SIGNAL(signalSendSysEx(uchar*,int)), &sink, SLOT(slotSendSysEx(uchar*,int))));
        LogCapture log;
        // Category 1, type 4 with no payload gives the same 21 bytes as the codec's "calibration
        // request" fixture.
        encoder.slotEncodePacket(1, 4, nullptr, 0);
        QCOMPARE(sink.counts, QList<int>{20});
        QCOMPARE(sink.messages.at(0), hex("F000 3C11 0016 0000 0000 0001 0104 0004 6E30 0000 F7"));
        QVERIFY(log.contains("slotEncodePacket called - category:1 type:4 length:0"));
    }

    void encoderPayloadsReadBackByReference()
    {
        Vesk_Encode encoder(22);
        SysExSink sink;
        connect(&encoder, SIGNAL(signalSendSysEx(uchar*,int)), &sink, SLOT(slotSendSysEx(uchar*,int)));
        // Every short last group, the calibration size and the largest payload, one after another on the
        // same encoder (its buffer is reused).
        QList<int> lengths{1, 2, 3, 4, 5, 6, 7, 8, 270, 872, 3};
        for (int n : lengths) {
            QByteArray payload = mixedBytes(n, n);
            encoder.slotEncodePacket(1, 5, reinterpret_cast<uint8_t*>(payload.data()), uint16_t(n));
        }
        // Each call emits exactly one message, in call order.
        QCOMPARE(sink.messages.size(), lengths.size());
        for (int i = 0; i < lengths.size(); ++i) {
            ref::HostPacket p;
            QString why;
            QVERIFY2(ref::readHostPacket(sink.messages.at(i), p, &why), qPrintable(why));
            QCOMPARE(p.product, uint8_t(22));
            QCOMPARE(p.payload, mixedBytes(lengths.at(i), lengths.at(i)));
            // Every count is one less than the size of its message, because the F7 is left out.
            QCOMPARE(sink.counts.at(i), sink.messages.at(i).size() - 1);
        }
        // The 872-byte payload fills 1,021 bytes, the largest message checked here.
        QCOMPARE(sink.messages.at(lengths.indexOf(872)).size(), 1021);
    }

    void encoderRefusesWhatDoesNotFit_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("nullPayload");
        QTest::newRow("873 bytes") << 873 << false;
        // 65535 is the largest length a uint16_t can carry.
        QTest::newRow("65535 bytes") << 65535 << false;
        QTest::newRow("null payload with length") << 3 << true;
    }
    void encoderRefusesWhatDoesNotFit()
    {
        QFETCH(int, length);
        QFETCH(bool, nullPayload);
        Vesk_Encode encoder(22);
        SysExSink sink;
        connect(&encoder, SIGNAL(signalSendSysEx(uchar*,int)), &sink, SLOT(slotSendSysEx(uchar*,int)));
        QByteArray payload(length, '\x01');
        LogCapture log;
        encoder.slotEncodePacket(1, 5, nullPayload ? nullptr : reinterpret_cast<uint8_t*>(payload.data()),
                                 uint16_t(length));
        // Nothing reaches the sink, yet a log line still reports the refusal.
        QVERIFY(sink.messages.isEmpty());
        QVERIFY(log.contains("nothing sent"));
        // The encoder still works afterwards.
        encoder.slotEncodePacket(1, 4, nullptr, 0);
        QCOMPARE(sink.messages.size(), 1);
    }

    void decoderEmitsDevicePackets()
    {
        Vesk_Decode decoder;
        PacketSink sink;
        QVERIFY(connect(&decoder, SIGNAL(signalRxVeskPacket(uint8_t,uint8_t,uint8_t,uint8_t*,uint16_t)), &sink,
                        SLOT(slotProcessVeskPacket(uint8_t,uint8_t,uint8_t,uint8_t*,uint16_t))));
        LogCapture log;
        // Two leading bytes plus 268 make the 270-byte calibration payload.
        const QByteArray calibration = hex("0101") + mixedBytes(268);
        decoder.slotDecodePacket(ref::devicePacket(22, 1, 5, calibration));
        decoder.slotDecodePacket(ref::devicePacket(20, 3, 7, mixedBytes(4)));  // any category is passed on
        // An empty payload still produces a signal, and the sink records an empty copy.
        decoder.slotDecodePacket(ref::devicePacket(22, 1, 5, QByteArray()));
        QCOMPARE(sink.packets.size(), 3);
        QCOMPARE(sink.packets[0].pid, 22);
        QCOMPARE(sink.packets[0].category, 1);
        QCOMPARE(sink.packets[0].type, 5);
        QCOMPARE(sink.packets[0].payload, calibration);
        QCOMPARE(sink.packets[1].pid, 20);
        QCOMPARE(sink.packets[1].category, 3);
        QCOMPARE(sink.packets[1].type, 7);
        QCOMPARE(sink.packets[1].payload, mixedBytes(4));
        QCOMPARE(sink.packets[2].payload, QByteArray());
        // The line carries the header fields and both lengths; the value after preambleCRC is not
        // checked.
        QVERIFY(log.contains("msgCategory:1 msgType:5 payload.lngth:270 dataLength_with_preamble:276 preambleCRC:"));
    }

    void decoderFailuresLogAndRecover_data()
    {
        QTest::addColumn<QByteArray>("msg");
        QTest::addColumn<QString>("logLine");  // the one error line; empty: no error line
        const QByteArray good = ref::devicePacket(22, 1, 5, mixedBytes(20));
        QByteArray badPayload = good;
        // 12 + 10 falls in the second group, on a payload byte.
        badPayload[12 + 10] = char(badPayload[12 + 10] ^ 0x20);
        QByteArray badHeader = good;
        // 12 + 1 falls in the first group, on the header.
        badHeader[12 + 1] = char(badHeader[12 + 1] ^ 0x01);
        QByteArray otherMaker = good;
        // Index 3 is the last ID byte.
        otherMaker[3] = 0x12;
        QTest::newRow("payload CRC") << badPayload << "ERROR: Payload CRC Fail!\n";
        QTest::newRow("header CRC") << badHeader << "ERROR: preambleCRC fail!\n";
        QTest::newRow("no start marker") << hex("F0003C1100160000") << "ERROR: decodeIndex > length while waiting for decode start, returning\n";
        QTest::newRow("F7 before marker") << hex("F0003C11001600F7") << "ERROR: unexpected end of sysex, returning\n";
        // These four rows are dropped without any ERROR line, yet the decoder must still accept
        // the next message.
        QTest::newRow("other manufacturer") << otherMaker << QString();
        QTest::newRow("short message") << hex("F0003CF7") << QString();
        QTest::newRow("empty message") << QByteArray() << QString();
        // Only five bytes of the second group follow the first group.
        QTest::newRow("last group incomplete") << good.left(12 + 8) + good.mid(12 + 8, 5) + hex("F7") << QString();
    }
    void decoderFailuresLogAndRecover()
    {
        QFETCH(QByteArray, msg);
        QFETCH(QString, logLine);
        Vesk_Decode decoder;
        PacketSink sink;
        connect(&decoder, SIGNAL(signalRxVeskPacket(uint8_t,uint8_t,uint8_t,uint8_t*,uint16_t)), &sink,
                SLOT(slotProcessVeskPacket(uint8_t,uint8_t,uint8_t,uint8_t*,uint16_t)));
        {
            // The capture is scoped so that only lines logged for the bad message are checked, not
            // those of the recovery message.
            LogCapture log;
            decoder.slotDecodePacket(msg);
            QVERIFY(sink.packets.isEmpty());
            const QStringList errors = log.lines().filter("ERROR");
            if (logLine.isEmpty())
                QVERIFY2(errors.isEmpty(), qPrintable(errors.join('|')));
            else
                QCOMPARE(errors, QStringList{logLine});
        }
        // The next good message decodes from a clean state.
        decoder.slotDecodePacket(ref::devicePacket(22, 1, 5, mixedBytes(9)));
        // Exactly one packet arrives, so no part of the bad message was passed on along with the
        // good one.
        QCOMPARE(sink.packets.size(), 1);
        QCOMPARE(sink.packets[0].payload, mixedBytes(9));
    }
};

// Generates a main without a GUI application that runs every private slot of TestCodecObjects.
QTEST_GUILESS_MAIN(TestCodecObjects)
#include "test_codec_objects.moc"
