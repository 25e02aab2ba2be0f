#include "common/ValueCompare.h"

#include <QtTest>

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
    }
    void values()
    {
        QFETCH(QVariant, a);
        QFETCH(QVariant, b);
        QFETCH(bool, equal);
        QCOMPARE(valuesEqual(a, b), equal);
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
        QVERIFY(!mapsEqual(a, c));
        QVariantMap d = a;
        d["extra"] = 0;
        QVERIFY(!mapsEqual(a, d));
        QVariantMap nested{{"Preset_000", a}};
        QVariantMap nested2{{"Preset_000", b}};
        nested2["Preset_000"] = QVariantMap{{"gain", qlonglong(1)}, {"name", "x"}};
        QVERIFY(mapsEqual(nested, nested2));
    }
};

QTEST_GUILESS_MAIN(TestValueCompare)
#include "test_valuecompare.moc"
