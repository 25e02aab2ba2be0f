/*
 * Checks that valuesEqual compares by number and text rather than by stored type. Integers and
 * doubles of the same value are equal, while text never equals a number and a bool never equals an
 * int. An invalid value equals only another invalid one, and signed and unsigned 64-bit values
 * with the same bits stay apart. mapsEqual applies the same rule to each key's value, nested maps
 * included.
 */
#include "common/ValueCompare.h"

#include <QtTest>

#include <limits>

class TestValueCompare : public QObject {
    Q_OBJECT
private slots:
    void values_data()
    {
        QTest::addColumn<QVariant>("a");
        QTest::addColumn<QVariant>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("int vs longlong") << QVariant(3) << QVariant(qlonglong(3)) << true;
        QTest::newRow("int vs double same value") << QVariant(3) << QVariant(3.0) << true;
        QTest::newRow("int vs double other value") << QVariant(3) << QVariant(3.5) << false;
        QTest::newRow("text vs number") << QVariant(QString("3")) << QVariant(3) << false;
        QTest::newRow("number vs text") << QVariant(3.0) << QVariant(QString("3")) << false;
        QTest::newRow("texts") << QVariant(QString("Sine")) << QVariant(QString("Sine")) << true;
        QTest::newRow("texts differ") << QVariant(QString("Sine")) << QVariant(QString("sine")) << false;
        QTest::newRow("negative") << QVariant(-1) << QVariant(qlonglong(-1)) << true;
        QTest::newRow("invalid vs invalid") << QVariant() << QVariant() << true;
        QTest::newRow("invalid vs zero") << QVariant() << QVariant(0) << false;
        QTest::newRow("bool vs int") << QVariant(true) << QVariant(1) << false;
        QTest::newRow("empty text vs zero") << QVariant(QString()) << QVariant(0) << false;
        // 64-bit values at the ends of the signed and unsigned ranges: the same bits are not the same number.
        constexpr quint64 u64max = std::numeric_limits<quint64>::max();
        constexpr quint64 twoTo63 = quint64(1) << 63;
        constexpr qint64 i64min = std::numeric_limits<qint64>::min();
        constexpr qint64 i64max = std::numeric_limits<qint64>::max();
        // quint64 max and -1 share all 64 bits in two's complement, yet the expected result is
        // unequal.
        QTest::newRow("quint64 max vs qint64 -1") << QVariant(u64max) << QVariant(qint64(-1)) << false;
        QTest::newRow("quint64 max vs int -1") << QVariant(u64max) << QVariant(-1) << false;
        // 2^63 has the bit pattern of qint64 min, so reading the bits in only one signedness would
        // wrongly match them.
        QTest::newRow("2^63 vs qint64 min") << QVariant(twoTo63) << QVariant(i64min) << false;
        QTest::newRow("2^63 vs qint64 max") << QVariant(twoTo63) << QVariant(i64max) << false;
        QTest::newRow("quint64 max vs itself") << QVariant(u64max) << QVariant(u64max) << true;
        QTest::newRow("2^63 vs itself") << QVariant(twoTo63) << QVariant(twoTo63) << true;
        QTest::newRow("quint64 vs int same value") << QVariant(quint64(7)) << QVariant(7) << true;
        // 9223372036854775807 lies in both ranges, so the unsigned and signed copies count as one
        // number.
        QTest::newRow("qint64 max as quint64 and qint64") << QVariant(quint64(i64max)) << QVariant(i64max) << true;
        // 4294967295 and -1 share their 32 bits, and the row expects them to differ.
        QTest::newRow("uint max vs int -1") << QVariant(std::numeric_limits<uint>::max()) << QVariant(-1) << false;
        QTest::newRow("qint64 min vs itself") << QVariant(i64min) << QVariant(i64min) << true;
    }
    void values()
    {
        QFETCH(QVariant, a);
        QFETCH(QVariant, b);
        QFETCH(bool, equal);
        QCOMPARE(valuesEqual(a, b), equal);
        // Each row runs in both orders, so valuesEqual must be symmetric.
        QCOMPARE(valuesEqual(b, a), equal);
    }

    void maps()
    {
        QVariantMap a{{"gain", 1}, {"name", "x"}};
        QVariantMap b{{"gain", 1.0}, {"name", "x"}};
        QVERIFY(mapsEqual(a, b));
        b["name"] = "y";
        QVERIFY(!mapsEqual(a, b));
        QVariantMap c{{"gain", "1"}, {"name", "x"}};
        // The text "1" against the int 1 makes the maps differ.
        QVERIFY(!mapsEqual(a, c));
        QVariantMap d = a;
        d["extra"] = 0;
        // A key present on one side only is enough to differ, whatever its value.
        QVERIFY(!mapsEqual(a, d));
        QVariantMap nested{{"Preset_000", a}};
        QVariantMap nested2{{"Preset_000", b}};
        // b now holds "y" for its name, so the entry is replaced with a map equal to a except that
        // gain is a qlonglong.
        nested2["Preset_000"] = QVariantMap{{"gain", qlonglong(1)}, {"name", "x"}};
        QVERIFY(mapsEqual(nested, nested2));
    }
};

QTEST_GUILESS_MAIN(TestValueCompare)
#include "test_valuecompare.moc"
