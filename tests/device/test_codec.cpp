// Pure codec functions: CRC, 7-bit packing, the packet writer, framing and unframing.
#include "device/VeskCodec.h"
#include "test_codec_reference.h"

#include <QtTest>
#include <vector>

using namespace VeskCodec;

namespace {

// Fixtures are written in hex with spaces between bytes and '/' between packed groups of eight.
// Both are stripped before QByteArray::fromHex reads the digits.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "").replace('/', "")); }

// Views a QByteArray's storage as unsigned bytes for the codec's C-style interface. The pointer
// stays valid only while the array lives unchanged.
const uint8_t* u8(const QByteArray& a) { return reinterpret_cast<const uint8_t*>(a.constData()); }

// Bytes with and without the top bit, so sign extension and the top-bits byte both matter.
QByteArray mixedBytes(int n, int seed = 0)
{
    QByteArray out;
    // With step 0x5B and offset 0x80, byte 0 of seed 0 is 0x80, byte 1 is 0xDB and byte 2 is 0x36.
    // A different seed shifts the start, so each length in a loop gets different contents.
    for (int i = 0; i < n; ++i)
        out.append(char((i * 0x5B + seed * 0x3D + 0x80) & 0xFF));
    return out;
}

QByteArray encode(uint8_t product, uint8_t category, uint8_t type, const QByteArray& payload,
                  size_t capacity = 1024)
{
    // The buffer is prefilled with 0xAA and cut to the returned length. A refusal, which returns
    // length 0, therefore comes back as an empty array, and the refusal tests rely on that.
    QByteArray out(int(capacity), '\xAA');
    // An empty payload is passed as a null pointer with length 0. A null pointer with a nonzero
    // length is tested separately, as a refusal.
    const size_t n = encodePacket(product, category, type, payload.isEmpty() ? nullptr : u8(payload),
                                  uint16_t(payload.size()), reinterpret_cast<uint8_t*>(out.data()), capacity);
    return out.left(int(n));
}

// Holds the status, the header fields and a copy of the payload, so tests can compare by value
// after the decoder's areas are gone.
struct Decoded {
    DecodeStatus status;
    DecodedPacket packet;
    QByteArray payload;
};

Decoded decode(const QByteArray& msg, size_t capacity = 1024)
{
    // The message in a buffer of its exact size, so a sanitizer build sees any read past it.
    std::vector<uint8_t> exact(msg.begin(), msg.end());
    // The payload area is capacity bytes, followed by 16 bytes of 0x5A that must survive the call
    // unchanged.
    QByteArray area(int(capacity) + 16, '\x5A');  // guard bytes after the area
    Decoded d;
    d.status = decodePacket(exact.data(), exact.size(), d.packet, reinterpret_cast<uint8_t*>(area.data()),
                            capacity);
    if (area.mid(int(capacity)) != QByteArray(16, '\x5A'))
        qFatal("decoder wrote past its payload area");
    // The payload is copied only on Ok. On any other status it stays empty and packet.length is
    // never read.
    if (d.status == DecodeStatus::Ok)
        d.payload = area.left(d.packet.length);
    return d;
}

}  // namespace

// Needed so that decodeFailures_data can declare a DecodeStatus column with QTest::addColumn.
Q_DECLARE_METATYPE(VeskCodec::DecodeStatus)

class TestCodec : public QObject {
    Q_OBJECT
private slots:
    // ---- CRC ------------------------------------------------------------------------------------------

    void crcKnownValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        // The check string has no byte above 0x7F, so sign extension cannot affect its CRC.
        QTest::newRow("check string") << QByteArray("123456789") << 0x29B1;
        // A byte of 0x80 or more enters the register sign-extended, which is what makes this row's
        // value differ from an unextended CRC.
        QTest::newRow("single 80 (sign-extended)") << hex("80") << 0x9E88;
        // An empty input leaves the start value FFFF untouched.
        QTest::newRow("empty: start value") << QByteArray() << 0xFFFF;
        QTest::newRow("tether header") << hex("00 09 00 07") << 0x6AB6;
        QTest::newRow("tether block + end word") << hex("00 04 01 00 00") << 0xECCD;
        QTest::newRow("list header") << hex("00 09 00 0A") << 0xBB1B;
        QTest::newRow("settings first block + length") << hex("00 02 00 00 00 00 00 13") << 0x738F;
        QTest::newRow("settings record + end word (DC, E6)")
            << hex("00 03 DC 28 0A 05 0F 14 E6 00 0F 09 00 01 00 00 00") << 0x5570;
        QTest::newRow("request header") << hex("01 04 00 04") << 0x6E30;
    }
    void crcKnownValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, crc);
        QCOMPARE(int(crc16(u8(data), size_t(data.size()))), crc);
        QCOMPARE(int(ref::crc(data)), crc);  // the reference agrees, so it can judge what follows
    }

    // The reference codec that the other tests, the simulated device and the fuzz targets judge by
    // reproduces the sample packets byte for byte, and reads them back.
    void referenceCodecReproducesSamplePackets()
    {
        using namespace refcodec;
        // The two sides are compared as spaced hex text so that a mismatch prints readable bytes.
        QCOMPARE(ref::toArray(hostPacket(20, 0, 9, {0x00, 0x04, 0x01})).toHex(' '), ref::toArray(samples::tetherOn()).toHex(' '));
        // An empty payload gives a 21-byte message: the 12 bytes up to and including the marker 01
        // at index 11, one packed group of eight, then F7.
        QCOMPARE(ref::toArray(hostPacket(20, 0, 5, {})), hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 05 00 04 2F 34 00 20 F7"));
        const HostPacket read = readHostPacket(samples::tetherOn());
        QVERIFY2(read.ok, read.error.c_str());
        QCOMPARE(int(read.product), 20);
        QCOMPARE(int(read.category), 0);
        QCOMPARE(int(read.type), 9);
        QCOMPARE(ref::toArray(read.payload), hex("00 04 01"));
        // One bit off anywhere in the stream is caught.
        Bytes damaged = samples::tetherOn();
        // Index 20 is the first byte of the second packed group, because the first group occupies
        // indexes 12 to 19.
        damaged[20] ^= 0x01;
        QVERIFY(!readHostPacket(damaged).ok);

        // These 59 bytes match the size that writerBuildsSettingsListMessage builds from the same
        // blocks.
        QCOMPARE(int(samples::factorySettings().size()), 59);
        Bytes record = samples::factorySettingsRecord();
        // The two zero bytes are the end word. With them, the sign-extended CRC gives 5570, as in
        // the "settings record + end word" row, while the unextended CRC gives 416E.
        record.push_back(0);
        record.push_back(0);
        QCOMPARE(int(crc(record)), 0x5570);
        QCOMPARE(int(crc(record, false)), 0x416E);
        Bytes logical;
        const Bytes& m = samples::factorySettings();
        // The packed stream starts after the 17-byte header and the marker, 18 bytes in, and stops
        // before F7, hence 19 bytes less. The word at offset 4 is the header CRC BB1B from the
        // "list header" row.
        QVERIFY(unpack(m.data() + 18, m.size() - 19, logical));
        QCOMPARE(int(wordAt(logical, 4)), 0xBB1B);
    }

    void crcEveryByteFromSeveralRegisters()
    {
        // Four start registers, among them 0 and values with the top or low bit set, are each
        // crossed with all 256 bytes. The one-byte step must therefore match the reference from
        // any register state, not only from FFFF.
        for (uint16_t start : {uint16_t(0xFFFF), uint16_t(0x0000), uint16_t(0x1234), uint16_t(0x8001)})
            for (int b = 0; b < 256; ++b)
                QCOMPARE(crcUpdate(start, uint8_t(b)), ref::crcStep(start, uint8_t(b)));
    }

    void crcDiffersFromPlainCcittOnlyForHighBytes()
    {
        // 41 6E is what an unextended CRC would give for the settings record block.
        const QByteArray block = hex("00 03 DC 28 0A 05 0F 14 E6 00 0F 09 00 01 00 00 00");
        // The same 17-byte block gives 5570 in referenceCodecReproducesSamplePackets; here the
        // codec must not produce the unextended value.
        QVERIFY(crc16(u8(block), size_t(block.size())) != 0x416E);
    }

    void crcIncremental()
    {
        const QByteArray data = mixedBytes(300);
        const uint16_t whole = crc16(u8(data), size_t(data.size()));
        // Cuts at 0 and 300 leave an empty first or second part. The second call takes the first
        // part's result as its start register, so the chained result must equal a single pass.
        for (int cut : {0, 1, 7, 150, 299, 300}) {
            uint16_t c = crc16(u8(data), size_t(cut));
            c = crc16(u8(data) + cut, size_t(data.size() - cut), c);
            QCOMPARE(c, whole);
        }
        // A null pointer with length 0 returns the given start register unchanged.
        QCOMPARE(crc16(nullptr, 0, 0x1234), uint16_t(0x1234));
    }

    // ---- packing --------------------------------------------------------------------------------------

    void packFixtures_data()
    {
        QTest::addColumn<QByteArray>("logical");
        QTest::addColumn<QByteArray>("packed");
        // Each group of eight carries seven bytes with their top bits cleared, then a byte of
        // those top bits. In the first group, B6 in place 5 becomes 36 and sets 0x20 in the last
        // byte. In the second group, EC and CD in places 4 and 5 give 0x30.
        QTest::newRow("tether stream")
            << hex("00 09 00 07 6A B6 00 04 01 00 00 EC CD 00")
            << hex("00 09 00 07 6A 36 00 20 / 04 01 00 00 6C 4D 00 30");
        // A short last group is padded with zeros up to eight bytes.
        QTest::newRow("request stream, short group") << hex("01 04 00 04 6E 30") << hex("01 04 00 04 6E 30 00 00");
        // Bit i of the top-bits byte carries the top bit of the group's byte i. So FF in place 0
        // gives 01, and 80 in place 6 gives 40.
        QTest::newRow("one high byte") << hex("FF") << hex("7F 00 00 00 00 00 00 01");
        QTest::newRow("seventh high byte") << hex("00 00 00 00 00 00 80") << hex("00 00 00 00 00 00 00 40");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void packFixtures()
    {
        QFETCH(QByteArray, logical);
        QFETCH(QByteArray, packed);
        QByteArray out(64, '\xAA');
        const size_t n = pack7(u8(logical), size_t(logical.size()), reinterpret_cast<uint8_t*>(out.data()), 64);
        QCOMPARE(out.left(int(n)), packed);
        QCOMPARE(packedSize(size_t(logical.size())), size_t(packed.size()));
        QByteArray back(64, '\0');
        const size_t m = unpack7(u8(packed), size_t(packed.size()), reinterpret_cast<uint8_t*>(back.data()), 64);
        // unpack7 returns whole groups times seven, so padding counts: one logical byte unpacks to
        // 7 bytes. Only the first logical.size() bytes are then compared.
        QCOMPARE(m, packedSize(size_t(logical.size())) / 8 * 7);
        QCOMPARE(back.left(logical.size()), logical);
    }

    void packRoundTripEveryGroupLength()
    {
        // 1..22 bytes: every short last group (1..6) and whole groups, bytes above and below 80.
        for (int n = 1; n <= 22; ++n) {
            const QByteArray logical = mixedBytes(n, n);
            QByteArray out(200, '\0');
            const size_t raw = pack7(u8(logical), size_t(n), reinterpret_cast<uint8_t*>(out.data()), 200);
            out.truncate(int(raw));
            // ref::pack is the judge. Every packed byte must also stay below 0x80 so that it can
            // sit inside a SysEx message.
            QCOMPARE(out, ref::pack(logical));
            for (char ch : out)
                QVERIFY(!(uint8_t(ch) & 0x80));
            for (int i = 0; i < n; ++i) {
                uint8_t b = 0;
                // unpackedByteAt reads one logical byte by its index straight from the packed
                // form, without unpacking the rest.
                QVERIFY(unpackedByteAt(u8(out), raw, size_t(i), b));
                QCOMPARE(b, uint8_t(logical[i]));
            }
        }
    }

    void packRefusesSmallBuffer()
    {
        const QByteArray logical = mixedBytes(8);
        QByteArray out(16, '\xAA');
        // Eight logical bytes need 16 packed bytes. With capacity 15 the call returns 0 and, as
        // the next check shows, writes nothing at all.
        QCOMPARE(pack7(u8(logical), 8, reinterpret_cast<uint8_t*>(out.data()), 15), size_t(0));
        QCOMPARE(out, QByteArray(16, '\xAA'));
    }

    void unpackIgnoresPartialGroupAndRespectsCapacity()
    {
        // Fourteen bytes pack into two full groups, and the three extra bytes are an unfinished
        // third group.
        const QByteArray packed = ref::pack(mixedBytes(14)) + hex("01 02 03");
        QByteArray out(20, '\0');
        // The unfinished group is dropped, so 14 bytes come back, not 17.
        QCOMPARE(unpack7(u8(packed), size_t(packed.size()), reinterpret_cast<uint8_t*>(out.data()), 20), size_t(14));
        QCOMPARE(out.left(14), mixedBytes(14));
        QByteArray small(10, '\x11');
        // With capacity 9 the output stops at 9 bytes, and the tenth byte keeps its 0x11.
        QCOMPARE(unpack7(u8(packed), size_t(packed.size()), reinterpret_cast<uint8_t*>(small.data()), 9), size_t(9));
        QCOMPARE(small.at(9), '\x11');
        uint8_t b = 0;
        // Index 14 would lie in the unfinished third group, which is never read.
        QVERIFY(!unpackedByteAt(u8(packed), size_t(packed.size()), 14, b));
        QVERIFY(!unpackedByteAt(u8(packed), 15, 7, b));  // second group lacks its top-bits byte
    }

    // ---- packet writer --------------------------------------------------------------------------------

    void writerBuildsSettingsListMessage()
    {
        // The SysEx list layout (17-byte header, chained blocks) built from the writer's calls.
        const QByteArray record = hex("00 03 DC 28 0A 05 0F 14 E6 00 0F 09 00 01 00");
        const QByteArray firstBlock = hex("00 02 00 00 00 00");
        uint8_t buf[128];
        PacketWriter w(buf, sizeof buf);
        for (uint8_t b : {0xF0, 0x00, 0x3C, 0x11, 0x00, 0x14})
            w.putRaw(b);
        // The header is padded with raw zeros to 17 bytes. Raw bytes are neither packed nor
        // counted in the CRC, which is why the header CRC below covers only 00 09 00 0A.
        while (w.size() < 17)
            w.putRaw(0);
        // The marker 01 is also raw. Everything after it goes through 7-bit packing until flush.
        w.putRaw(0x01);
        // The word 0x0009 and the length 6 + 4 form 00 09 00 0A. Its CRC BB1B goes out as 3B 1B,
        // and the top bit of its fifth byte shows as 10 in the group's last byte.
        w.putWord(0x0009);
        w.putWord(6 + 4);
        w.putCrc();
        // resetCrc starts each block's CRC afresh, so every block is checked on its own. putCrc
        // writes the running CRC as a word.
        w.resetCrc();
        w.putData(u8(firstBlock), 6);
        // Each length word counts the next block plus 4 bytes: 6 + 4 gave 000A in the header, and
        // 15 + 4 gives 0013 here.
        w.putWord(15 + 4);
        w.putCrc();
        w.resetCrc();
        w.putData(u8(record), 15);
        // A length word of 0 ends the chain. The CRC over the record and this end word is 5570.
        w.putWord(0);
        w.putCrc();
        // flush closes the open group, writing its top-bits byte, so the raw F7 follows a whole
        // group.
        w.flush();
        w.putRaw(0xF7);
        QVERIFY(!w.failed());
        const QByteArray expected = hex("F0 00 3C 11 00 14") + QByteArray(11, '\0') + hex("01")
            + hex("00 09 00 0A 3B 1B 00 10 / 02 00 00 00 00 00 13 00 / 73 0F 00 03 5C 28 0A 12 /"
                  "05 0F 14 66 00 0F 09 08 / 00 01 00 00 00 55 70 00 F7");
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(w.data()), int(w.size())), expected);
        QCOMPARE(w.size(), size_t(59));
    }

    void writerNeverOverruns()
    {
        // Every capacity from 0 to the full size: the writer stops cleanly and never touches the guard.
        const QByteArray payload = mixedBytes(20);
        for (size_t cap = 0; cap <= 64; ++cap) {
            // Only cap of the 80 bytes is given to the writer. Every byte from cap onward must
            // still read 0xAA afterwards.
            QByteArray buf(80, '\xAA');
            PacketWriter w(reinterpret_cast<uint8_t*>(buf.data()), cap);
            // The calls are chained with &&, so the first refused call skips the rest.
            bool ok = w.putRaw(0xF0) && w.putWord(0x0105) && w.putCrc() && w.putData(u8(payload), 20)
                      && w.putCrc() && w.flush() && w.putRaw(0xF7);
            QCOMPARE(buf.mid(int(cap)), QByteArray(80 - int(cap), '\xAA'));
            QVERIFY(w.size() <= cap);
            QCOMPARE(ok, !w.failed());
            // The 26 logical bytes (word 2, CRC 2, data 20, CRC 2) make four groups, which is 32
            // packed bytes. Adding F0 and F7 gives 34, so capacities of 34 and above succeed and
            // 33 and below fail.
            QCOMPARE(ok, cap >= 1 + packedSize(2 + 2 + 20 + 2) + 1);
        }
    }

    void writerRefusedCallLeavesStateUnchanged()
    {
        uint8_t buf[8];
        PacketWriter w(buf, sizeof buf);
        // The bytes 80 to 85 fill six places of one group. The size is 6 because each byte is
        // written as it comes, while the top-bits byte waits for the group to end.
        for (int i = 0; i < 6; ++i)
            QVERIFY(w.putData(uint8_t(0x80 + i)));
        const uint16_t crcBefore = w.crc();
        QVERIFY(!w.putData(u8(QByteArray(3, '\x01')), 3));  // needs 4 raw bytes, 2 are left
        QVERIFY(w.failed());
        // The refused call leaves the CRC, the size and the group count exactly as they were.
        QCOMPARE(w.crc(), crcBefore);
        QCOMPARE(w.size(), size_t(6));
        QCOMPARE(int(w.groupCount()), 6);
        QVERIFY(w.putData(0x7F));  // the seventh byte and the top-bits byte fit exactly
        QCOMPARE(w.size(), size_t(8));
        // Six high bytes followed by a low seventh set bits 0 to 5 of the top-bits byte, which is
        // 0x3F.
        QCOMPARE(buf[7], uint8_t(0x3F));
    }

    // ---- framing --------------------------------------------------------------------------------------

    void encodeFixtures_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("calibration request, no payload")
            << 22 << 1 << 4 << QByteArray()
            << hex("F0 00 3C 11 00 16 00 00 00 00 00 01 01 04 00 04 6E 30 00 00 F7");
        QTest::newRow("tether on")
            << 20 << 0 << 9 << hex("00 04 01")
            << hex("F0 00 3C 11 00 14 00 00 00 00 00 01 00 09 00 07 6A 36 00 20 04 01 00 00 6C 4D 00 30 F7");
    }
    void encodeFixtures()
    {
        QFETCH(int, product);
        QFETCH(int, category);
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        QCOMPARE(encode(uint8_t(product), uint8_t(category), uint8_t(type), payload), expected);
    }

    void encodeRoundTripThroughReference()
    {
        // Lengths 1..30 cover every short last group; 270 is the calibration; 872 the largest.
        QList<int> lengths;
        for (int n = 1; n <= 30; ++n)
            lengths << n;
        lengths << 270 << 871 << 872;
        for (int n : lengths) {
            const QByteArray payload = mixedBytes(n, n);
            const QByteArray msg = encode(22, 1, 5, payload);
            // (n + 16) / 7 is the number of groups for n + 10 logical bytes (header 4, CRC 2,
            // payload n, end word 2, CRC 2), rounded up. The 12 bytes through the marker come
            // before the groups and F7 after: n = 872 gives 12 + 8 × 126 + 1 = 1,021.
            QCOMPARE(size_t(msg.size()), size_t(12 + 8 * ((n + 10 + 6) / 7) + 1));
            ref::HostPacket p;
            QString why;
            // On failure, the row reports the payload length and the reason from the reference
            // reader.
            QVERIFY2(ref::readHostPacket(msg, p, &why), qPrintable(QString("n=%1: %2").arg(n).arg(why)));
            QCOMPARE(int(p.product), 22);
            QCOMPARE(int(p.category), 1);
            QCOMPARE(int(p.type), 5);
            QCOMPARE(p.payload, payload);
        }
    }

    void encodeRefusals()
    {
        // 873 is one byte more than the largest payload that fits: 12 + 8 × 127 + 1 = 1,029.
        const QByteArray payload = mixedBytes(873);
        QVERIFY(encode(22, 1, 5, payload).isEmpty());                      // 1,029 bytes > 1,024
        QVERIFY(encode(22, 1, 5, payload.left(872), 1020).isEmpty());      // 1,021 bytes > 1,020
        // A capacity exactly equal to the message size is enough.
        QCOMPARE(encode(22, 1, 5, payload.left(872), 1021).size(), 1021);
        // An empty payload needs 21 bytes, so a capacity of 20 is refused.
        QVERIFY(encode(22, 1, 4, QByteArray(), 20).isEmpty());
        uint8_t out[64];
        // A null payload with a nonzero length is refused with 0.
        QCOMPARE(encodePacket(22, 1, 5, nullptr, 3, out, sizeof out), size_t(0));
    }

    // ---- unframing ------------------------------------------------------------------------------------

    void decodeValidPackets_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("markerIndex");
        // devicePacket puts the marker at index 11 by default, as in every encoded fixture.
        QTest::newRow("empty payload") << QByteArray() << 11;
        for (int n = 1; n <= 15; ++n)
            QTest::addRow("%d bytes", n) << mixedBytes(n, n) << 11;
        QTest::newRow("calibration 270") << mixedBytes(270) << 11;
        QTest::newRow("all FF") << QByteArray(40, '\xFF') << 11;
        // The marker is found wherever it follows the six ID bytes, whether right after them at 6
        // or further on at 17.
        QTest::newRow("marker at 6") << mixedBytes(9) << 6;
        QTest::newRow("marker at 17") << mixedBytes(9) << 17;
    }
    void decodeValidPackets()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, markerIndex);
        const QByteArray msg = ref::devicePacket(0x16, 1, 5, payload, markerIndex);
        const Decoded d = decode(msg);
        QCOMPARE(d.status, DecodeStatus::Ok);
        QCOMPARE(int(d.packet.product), 0x16);
        QCOMPARE(int(d.packet.category), 1);
        QCOMPARE(int(d.packet.type), 5);
        QCOMPARE(d.payload, payload);
    }

    void decodeEmptyPayloadCrcIsStartValue()
    {
        // Length word 0: the payload CRC must read FF FF.
        QByteArray stream = hex("07 08 00 00") + ref::word(ref::crc(hex("07 08 00 00")));
        // Here the marker sits right after the ID, at index 6. The same stream ending in 00 00
        // instead is reported as a payload CRC failure.
        QByteArray good = hex("F0 00 3C 11 00 16 01") + ref::pack(stream + hex("FF FF")) + hex("F7");
        QByteArray bad = hex("F0 00 3C 11 00 16 01") + ref::pack(stream + hex("00 00")) + hex("F7");
        QCOMPARE(decode(good).status, DecodeStatus::Ok);
        QCOMPARE(decode(good).packet.category, uint8_t(7));
        QCOMPARE(decode(bad).status, DecodeStatus::PayloadCrcFail);
    }

    void decodeFailures_data()
    {
        QTest::addColumn<QByteArray>("msg");
        QTest::addColumn<DecodeStatus>("status");
        const QByteArray good = ref::devicePacket(0x16, 1, 5, mixedBytes(12));

        QByteArray otherMaker = good;
        // Index 2 belongs to the ID bytes F0 00 3C 11. A different value there makes the message
        // Ignored rather than reported as an error.
        otherMaker[2] = 0x3D;
        QByteArray badHeaderCrc = good;
        // 12 + 4 is inside the first packed group, where the header CRC lies.
        badHeaderCrc[12 + 4] = char(badHeaderCrc[12 + 4] ^ 0x01);
        QByteArray badPayloadCrc = good;
        badPayloadCrc[12 + 9] = char(badPayloadCrc[12 + 9] ^ 0x01);  // a payload byte
        QByteArray badTopBit = good;
        // 12 + 15 is the second group's top-bits byte. Its bit 0x04 is the top bit of that group's
        // third byte, logical byte 9.
        badTopBit[12 + 15] = char(badTopBit[12 + 15] ^ 0x04);  // top bit of a payload byte

        QTest::newRow("empty") << QByteArray() << DecodeStatus::Ignored;
        QTest::newRow("F0 only") << hex("F0") << DecodeStatus::Ignored;
        QTest::newRow("ID only") << hex("F0 00 3C 11") << DecodeStatus::Ignored;
        QTest::newRow("six bytes") << hex("F0 00 3C 11 00 16") << DecodeStatus::Ignored;
        // Messages that end at or before the marker are Ignored. Only a run with no marker, or an
        // F7 before the marker, gets a status of its own.
        QTest::newRow("marker at 6, nothing after") << hex("F0 00 3C 11 00 16 01") << DecodeStatus::Ignored;
        QTest::newRow("other manufacturer") << otherMaker << DecodeStatus::Ignored;
        QTest::newRow("no marker") << hex("F0 00 3C 11 00 16 00 00 00 00") << DecodeStatus::NoStartMarker;
        QTest::newRow("F7 before marker") << hex("F0 00 3C 11 00 16 00 00 F7 01 00") << DecodeStatus::UnexpectedEnd;
        QTest::newRow("marker last byte") << hex("F0 00 3C 11 00 16 00 00 01") << DecodeStatus::Ignored;
        QTest::newRow("header CRC") << badHeaderCrc << DecodeStatus::HeaderCrcFail;
        QTest::newRow("payload CRC") << badPayloadCrc << DecodeStatus::PayloadCrcFail;
        QTest::newRow("payload top bit") << badTopBit << DecodeStatus::PayloadCrcFail;
        // Dropping the final two bytes cuts the last group short. The result is Incomplete with or
        // without a final F7.
        QTest::newRow("last group short") << good.left(good.size() - 2) + hex("F7") << DecodeStatus::Incomplete;
        QTest::newRow("no F7, last group short") << good.left(good.size() - 2) << DecodeStatus::Incomplete;
        // Only five bytes of the first group are present, which is too few to hold the header.
        QTest::newRow("header group short") << good.left(12 + 5) + hex("F7") << DecodeStatus::Incomplete;
        // A status byte inside the stream ends it: the groups after it are not read.
        QByteArray cut = good;
        // 12 + 8 + 3 falls inside the second group.
        cut[12 + 8 + 3] = char(0xF7);
        QTest::newRow("F7 inside stream") << cut << DecodeStatus::Incomplete;

        // A correct header whose length word points past the message.
        QByteArray head = hex("01 05 03 E8");  // 1,000 bytes announced
        // The marker is at index 11, then come the header, its CRC and only 20 payload bytes.
        QByteArray longLength = hex("F0 00 3C 11 00 16 00 00 00 00 00 01")
            + ref::pack(head + ref::word(ref::crc(head)) + mixedBytes(20)) + hex("F7");
        QTest::newRow("length past message") << longLength << DecodeStatus::Incomplete;
        QByteArray maxHead = hex("01 05 FF FF");
        QByteArray maxLength = hex("F0 00 3C 11 00 16 01") + ref::pack(maxHead + ref::word(ref::crc(maxHead))) + hex("F7");
        // Even the largest length word, FFFF, is reported as Incomplete, not as PayloadTooLarge,
        // because the message does not carry that much.
        QTest::newRow("length FFFF") << maxLength << DecodeStatus::Incomplete;
    }
    void decodeFailures()
    {
        QFETCH(QByteArray, msg);
        QFETCH(DecodeStatus, status);
        QCOMPARE(decode(msg).status, status);
    }

    void decodeLengthBeyondPayloadArea()
    {
        // The message carries the whole payload, but it is larger than the caller's area.
        const QByteArray msg = ref::devicePacket(0x16, 1, 5, mixedBytes(40));
        // An area one byte short of the payload length gives PayloadTooLarge. The guard check in
        // decode confirms nothing was written past the 39 bytes.
        QCOMPARE(decode(msg, 39).status, DecodeStatus::PayloadTooLarge);
        QCOMPARE(decode(msg, 40).status, DecodeStatus::Ok);
        QCOMPARE(decode(msg, 40).payload, mixedBytes(40));
    }

    void decodeIgnoresBytesAfterPayloadCrc()
    {
        QByteArray msg = ref::devicePacket(0x14, 2, 3, mixedBytes(5));
        // Ten 7F bytes are inserted after the payload CRC, just before F7.
        msg.insert(msg.size() - 1, hex("7F 7F 7F 7F 7F 7F 7F 7F 7F 7F"));
        const Decoded d = decode(msg);
        QCOMPARE(d.status, DecodeStatus::Ok);
        QCOMPARE(d.payload, mixedBytes(5));
    }
};

// Generates a main without a GUI application that runs every private slot of TestCodec.
QTEST_GUILESS_MAIN(TestCodec)
#include "test_codec.moc"
