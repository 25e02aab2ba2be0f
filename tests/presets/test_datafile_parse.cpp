// Reading a data file's object gives exactly what Qt's own JSON conversion gives: the same members,
// values and value types, whatever the nesting; names and short texts are held once.
#include "presets/DataFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestDataFileParse : public QObject {
    Q_OBJECT

    // Equality of two variant trees including the stored type at every level.
    static bool sameTree(const QVariant& a, const QVariant& b, QString* where, const QString& path = "/")
    {
        if (a.metaType() != b.metaType()) {
            *where = path + ": " + a.metaType().name() + " vs " + b.metaType().name();
            return false;
        }
        if (a.metaType().id() == QMetaType::QVariantMap) {
            const QVariantMap ma = a.toMap(), mb = b.toMap();
            if (ma.keys() != mb.keys()) {
                *where = path + ": members differ";
                return false;
            }
            for (auto it = ma.cbegin(); it != ma.cend(); ++it) {
                if (!sameTree(it.value(), mb.value(it.key()), where, path + it.key() + "/"))
                    return false;
            }
            return true;
        }
        if (a.metaType().id() == QMetaType::QVariantList) {
            const QVariantList la = a.toList(), lb = b.toList();
            if (la.size() != lb.size()) {
                *where = path + ": lengths differ";
                return false;
            }
            for (int i = 0; i < la.size(); ++i) {
                if (!sameTree(la[i], lb[i], where, path + QString::number(i) + "/"))
                    return false;
            }
            return true;
        }
        if (a != b) {
            *where = path + ": " + a.toString() + " vs " + b.toString();
            return false;
        }
        return true;
    }

private slots:
    void sameAsQtConversion_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("numbers") << QByteArray(R"({"i": 3, "neg": -24, "d": 0.5, "big": 12345678901, "e": 1e3})");
        QTest::newRow("texts and literals") << QByteArray(R"({"t": "Velocity", "u": "Ünïcode ✓", "n": null, "b": true, "f": false, "empty": ""})");
        QTest::newRow("long text") << QByteArray("{\"long\": \"" + QByteArray(500, 'x') + "\"}");
        QTest::newRow("nested presets") << QByteArray(R"({"Preset_000": {"preset_name": "A", "key01_note1": 60, "modline1_destination": "CC"},
                                                         "Preset_001": {"preset_name": "B", "key01_note1": -1, "modline1_destination": "CC"}})");
        QTest::newRow("arrays") << QByteArray(R"({"a": [1, "x", {"k": 2}, [3]], "o": {"deep": {"deeper": [null]}}})");
        QTest::newRow("empty object") << QByteArray("{}");
    }
    void sameAsQtConversion()
    {
        QFETCH(QByteArray, json);
        const datafile::ParsedObject parsed = datafile::parseObject(json);
        QCOMPARE(parsed.status, datafile::ParsedObject::Object);
        const QVariantMap expected = QJsonDocument::fromJson(json).object().toVariantMap();
        QString where;
        QVERIFY2(sameTree(parsed.map, expected, &where), qPrintable(where));
    }

    void repeatedNamesAreHeldOnce()
    {
        const datafile::ParsedObject parsed = datafile::parseObject(
            R"({"Preset_000": {"preset_name": "A", "modline1_destination": "CC"},
                "Preset_001": {"preset_name": "B", "modline1_destination": "CC"}})");
        const QVariantMap a = parsed.map.value("Preset_000").toMap();
        const QVariantMap b = parsed.map.value("Preset_001").toMap();
        QCOMPARE(a.firstKey().constData(), b.firstKey().constData());
        QCOMPARE(a.value("modline1_destination").toString().constData(),
                 b.value("modline1_destination").toString().constData());
    }
};

QTEST_MAIN(TestDataFileParse)
#include "test_datafile_parse.moc"
