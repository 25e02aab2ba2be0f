// Reading a data file's object gives exactly what Qt's own JSON conversion gives: the same members,
// values and value types, whatever the nesting; names and short texts are held once. The direct reader
// takes plain files itself and declines the rest, and what it takes it reads as QJsonDocument does.
#include "presets/DataFile.h"
#include "presets/JsonObjectReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestDataFileParse : public QObject {
    Q_OBJECT

    // Equality of two variant trees including the stored type at every level.
    static bool sameTree(const QVariant& a, const QVariant& b, QString* where, const QString& path = "/")
    {
        // The stored type is compared before anything else, so an int and a qlonglong holding the
        // same number differ. A plain QVariant comparison could call them equal.
        if (a.metaType() != b.metaType()) {
            *where = path + ": " + a.metaType().name() + " vs " + b.metaType().name();
            return false;
        }
        // QVariantMap keys are sorted, so comparing the key lists checks the same member set
        // regardless of the order in the file.
        if (a.metaType().id() == QMetaType::QVariantMap) {
            const QVariantMap ma = a.toMap(), mb = b.toMap();
            if (ma.keys() != mb.keys()) {
                *where = path + ": members differ";
                return false;
            }
            for (auto it = ma.cbegin(); it != ma.cend(); ++it) {
                // The walk stops at the first difference, and where gets its path. A value
                // mismatch at element 2 of member "a" reads "/a/2/: ...".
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
        // Leaves are compared only after their types have matched above.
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
        // 12345678901 lies outside int's range, and 1e3 is a whole number written with an
        // exponent.
        QTest::newRow("numbers") << QByteArray(R"({"i": 3, "neg": -24, "d": 0.5, "big": 12345678901, "e": 1e3})");
        QTest::newRow("texts and literals") << QByteArray(R"({"t": "Velocity", "u": "Ünïcode ✓", "n": null, "b": true, "f": false, "empty": ""})");
        // A 500-character text, next to the short texts the other rows repeat.
        QTest::newRow("long text") << QByteArray("{\"long\": \"" + QByteArray(500, 'x') + "\"}");
        // Both presets repeat the same member names and the text "CC", so shared storage must not
        // change any value.
        QTest::newRow("nested presets") << QByteArray(R"({"Preset_000": {"preset_name": "A", "key01_note1": 60, "modline1_destination": "CC"},
                                                         "Preset_001": {"preset_name": "B", "key01_note1": -1, "modline1_destination": "CC"}})");
        QTest::newRow("arrays") << QByteArray(R"({"a": [1, "x", {"k": 2}, [3]], "o": {"deep": {"deeper": [null]}}})");
        QTest::newRow("empty object") << QByteArray("{}");
    }
    void sameAsQtConversion()
    {
        QFETCH(QByteArray, json);
        const datafile::ParsedObject parsed = datafile::parseObject(json);
        // Every row here is a valid object, so the status must be Object before the trees are
        // compared.
        QCOMPARE(parsed.status, datafile::ParsedObject::Object);
        const QVariantMap expected = QJsonDocument::fromJson(json).object().toVariantMap();
        QString where;
        QVERIFY2(sameTree(parsed.map, expected, &where), qPrintable(where));
    }

    // Each row: bytes, and whether the direct reader takes them (false: QJsonDocument reads them instead).
    // Whatever it takes must read exactly as QJsonDocument reads it; whatever it declines, parseObject
    // must still give what QJsonDocument gives.
    void directReaderAgreesWithQt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("taken");
        // row lets a plain string literal stand for the bytes, so each case fits on one line.
        auto row = [](const char* name, const QByteArray& json, bool taken) { QTest::newRow(name) << json << taken; };
        // Numbers: Qt gives a whole number in qlonglong's range as qlonglong however it is written.
        row("integers", R"({"a": 0, "b": -0, "c": 127, "d": -24, "e": 123456789012345678})", true);
        row("int64 limits", R"({"max": 9223372036854775807, "min": -9223372036854775808})", true);
        // These are still taken: whatever type and value Qt gives beyond qlonglong's range, the
        // direct reader must give the same.
        row("beyond int64", R"({"a": 9223372036854775808, "b": -9223372036854775809, "c": 100000000000000000000})", true);
        row("whole numbers written as fractions", R"({"a": 1.0, "b": -0.0, "c": 1E2, "d": 0e0, "e": 9.2e18, "f": 9007199254740993.0})", true);
        row("fractions", R"({"a": 0.5, "b": -0.25, "c": 5e-1, "d": 1.5e300, "e": 2.2250738585072014e-308})", true);
        // Numbers outside double's range are declined and left to QJsonDocument.
        row("number overflow", R"({"a": 1e400})", false);
        row("number underflow", R"({"a": 1e-400})", false);
        row("leading zero", R"({"a": 01})", false);
        row("bare fraction point", R"({"a": 1.})", false);
        row("plus sign", R"({"a": +1})", false);
        row("fraction without integer part", R"({"a": .5})", false);
        row("minus alone", R"({"a": -})", false);
        // Texts.
        row("escapes", "{\"q\": \"say \\\"hi\\\"\", \"s\": \"a\\\\b\\/c\", \"c\": \"\\b\\f\\n\\r\\t\", "
                       "\"u\": \"\\u00e9\\u20AC\\u0041\"}", true);
        row("escaped surrogate pair", R"({"a": "\uD83D\uDE00 \ud83c\udfb9"})", true);
        row("lone escaped surrogates", R"({"a": "\ud800", "b": "\udc00\ud800"})", true);
        row("escaped NUL", R"({"a": "x\u0000y"})", true);
        row("UTF-8 of every length", "{\"a\": \"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9 \xF4\x8F\xBF\xBD\"}", true);
        row("UTF-8 member names", "{\"\xC3\xA9t\xC3\xA9\": 1, \"\xE2\x82\xAC\": 2, \"e\": 3}", true);
        row("unknown escape", R"({"a": "\x"})", false);
        row("short unicode escape", R"({"a": "\u12"})", false);
        row("bad hex in unicode escape", R"({"a": "\u12G4"})", false);
        row("control character", "{\"a\": \"x\x01y\"}", false);
        row("raw tab", "{\"a\": \"x\ty\"}", false);
        row("noncharacter", "{\"a\": \"\xEF\xBF\xBE\"}", false);
        row("lone continuation byte", "{\"a\": \"\x80\"}", false);
        row("overlong encoding", "{\"a\": \"\xC0\xAF\"}", false);
        row("encoded surrogate", "{\"a\": \"\xED\xA0\x80\"}", false);
        row("beyond U+10FFFF", "{\"a\": \"\xF4\x90\x80\x80\"}", false);
        row("cut multibyte character", "{\"a\": \"\xE2\x82\"}", false);
        row("invalid byte", "{\"a\": \"\xFF\"}", false);
        // Structure.
        row("literals, lists, nesting", R"({"t": true, "f": false, "n": null, "l": [1, "x", {"k": [[], {}]}, [null]], "o": {"p": {"q": {}}}})", true);
        row("members out of order", R"({"b": 1, "a": 2, "c": {"z": 1, "y": 2}})", true);
        row("names written twice (the last wins)", R"({"a": 1, "b": 2, "a": "x", "c": {"d": 1, "d": [2]}})", true);
        // Names and texts met again at the same place of a sibling object, the same or only nearly.
        row("repeated places, same and nearly the same",
            "{\"p0\": {\"ab\": \"x\\\"\", \"c\": \"Off\", \"d\": \"\"}, \"p1\": {\"a\": \"x\\\"y\", \"c\": \"Offset\", \"d\": \"\"}, "
            "\"p2\": {\"ab\": \"x\\\"\", \"c\": \"Of\", \"d\": 1}, \"p3\": {\"abc\": \"x\\\\\", \"c\": [\"Off\"], \"d\": {\"c\": \"Off\"}}}", true);
        row("white space everywhere", " \r\n\t{ \"a\" :\n[ 1 ,\t2 ] ,\"b\":{ } }\n\n", true);
        row("empty object", "{}", true);
        row("long texts are not shared but read", "{\"a\": \"" + QByteArray(300, 'x') + "\", \"b\": \"" + QByteArray(300, 'x') + "\"}", true);
        row("deep nesting within reach", QByteArray(100, '[').prepend("{\"a\": ") + QByteArray(100, ']') + "}", true);
        // At 300 levels the direct reader declines but Qt still reads the text. At 2000 even Qt
        // fails, so parseObject must report Qt's error.
        row("deep nesting beyond the reader", QByteArray(300, '[').prepend("{\"a\": ") + QByteArray(300, ']') + "}", false);
        row("nesting beyond Qt", QByteArray(2000, '[').prepend("{\"a\": ") + QByteArray(2000, ']') + "}", false);
        row("top-level array", "[1, 2]", false);
        row("top-level text", "\"x\"", false);
        // The direct reader declines a byte-order mark. parseObject, as the check below expects,
        // reads past it.
        row("byte-order mark", "\xEF\xBB\xBF{\"a\": 1}", false);
        row("text after the object", "{\"a\": 1} x", false);
        row("second object", "{\"a\": 1}{}", false);
        // The explicit length keeps the trailing NUL, which a string literal alone would drop.
        row("NUL after the object", QByteArray("{\"a\": 1}\0", 9), false);
        row("trailing comma in object", R"({"a": 1,})", false);
        row("trailing comma in list", R"({"a": [1,]})", false);
        row("missing colon", R"({"a" 1})", false);
        row("missing comma", R"({"a": 1 "b": 2})", false);
        row("unquoted name", R"({a: 1})", false);
        row("single quotes", "{\'a\': 1}", false);
        row("misspelled literal", R"({"a": tru})", false);
        row("comment", "{\"a\": 1 /* x */}", false);
        // Each prefix of one valid object is cut mid-token or mid-structure, and every one must be
        // declined.
        for (const int cut : {1, 6, 9, 12, 20, 31}) {
            const QByteArray whole = R"({"a": "text", "b": [1, 2.5], "c": {"d": null}})";
            QTest::newRow(qPrintable(QString("truncated after %1 bytes").arg(cut))) << whole.left(cut) << false;
        }
    }
    void directReaderAgreesWithQt()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, taken);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        const jsonreader::Result direct = jsonreader::readObject(json);
        QCOMPARE(direct.taken, taken);
        QString where;
        // Anything taken must also be valid for Qt as an object, and must match it type for type.
        if (direct.taken) {
            QCOMPARE(error.error, QJsonParseError::NoError);
            QVERIFY(doc.isObject());
            QVERIFY2(sameTree(direct.map, doc.object().toVariantMap(), &where), qPrintable(where));
        }
        // parseObject, whichever way it reads, gives what QJsonDocument gives.
        const datafile::ParsedObject parsed = datafile::parseObject(json);
        // The expected results come from Qt on the text without a leading byte-order mark. Its
        // error offset is then shifted by the removed bytes: a Qt offset of 5 after a 3-byte mark
        // must be 8 in parseObject.
        QByteArray withoutMark = json;
        if (withoutMark.startsWith("\xEF\xBB\xBF"))
            withoutMark.remove(0, 3);
        const QJsonDocument plain = QJsonDocument::fromJson(withoutMark, &error);
        if (error.error != QJsonParseError::NoError) {
            QCOMPARE(parsed.status, datafile::ParsedObject::NotJson);
            QCOMPARE(parsed.errorOffset, error.offset + int(json.size() - withoutMark.size()));
        } else if (!plain.isObject()) {
            QCOMPARE(parsed.status, datafile::ParsedObject::NotObject);
        } else {
            QCOMPARE(parsed.status, datafile::ParsedObject::Object);
            QVERIFY2(sameTree(parsed.map, plain.object().toVariantMap(), &where), qPrintable(where));
        }
    }

    // A top-level name written twice is reported (the file's reader then says which); a repeat inside a
    // preset is not a top-level one.
    void repeatedTopLevelNamesAreReported_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("repeated");
        // The same name inside two different members is not a top-level repeat.
        QTest::newRow("none") << QByteArray(R"({"a": {"x": 1}, "b": {"x": 1}})") << false;
        QTest::newRow("in order") << QByteArray(R"({"a": 1, "a": 2})") << true;
        QTest::newRow("after another") << QByteArray(R"({"b": 1, "a": 2, "b": 3})") << true;
        // A repeat inside one member's object is not reported at the top level.
        QTest::newRow("only inside a member") << QByteArray(R"({"a": {"x": 1, "x": 2}})") << false;
    }
    void repeatedTopLevelNamesAreReported()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, repeated);
        const datafile::ParsedObject parsed = datafile::parseObject(json);
        QCOMPARE(parsed.status, datafile::ParsedObject::Object);
        QCOMPARE(parsed.topLevelNameRepeated, repeated);
    }

    void repeatedNamesAreHeldOnce()
    {
        const datafile::ParsedObject parsed = datafile::parseObject(
            R"({"Preset_000": {"preset_name": "A", "modline1_destination": "CC"},
                "Preset_001": {"preset_name": "B", "modline1_destination": "CC"}})");
        const QVariantMap a = parsed.map.value("Preset_000").toMap();
        const QVariantMap b = parsed.map.value("Preset_001").toMap();
        // Equal data pointers show the name is stored once. The first key of each map is
        // "modline1_destination" because QVariantMap sorts its keys.
        QCOMPARE(a.firstKey().constData(), b.firstKey().constData());
        // The short text "CC" met twice at the same place also shares one storage.
        QCOMPARE(a.value("modline1_destination").toString().constData(),
                 b.value("modline1_destination").toString().constData());
    }
};

QTEST_MAIN(TestDataFileParse)
#include "test_datafile_parse.moc"
