// Writing a data file gives, byte for byte, what Qt's JSON document gives for the same map: the direct
// writer for the values the data files hold, QJsonDocument itself for any other value.
#include "presets/DataFile.h"
#include "presets/JsonObjectWriter.h"
#include "presets/PresetMap.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

// Builds the reference bytes: the map goes through QJsonObject and QJsonDocument's indented form,
// and every check in this file compares the writers' output against this.
QByteArray qtBytes(const QVariantMap& map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented);
}

// The first differing line of two texts, for a readable failure.
QString firstDifference(const QByteArray& a, const QByteArray& b)
{
    // Splits both texts into lines. QList::value returns an empty QByteArray past the end, so when
    // one text is longer, its extra lines still count as differences.
    const QList<QByteArray> la = a.split('\n'), lb = b.split('\n');
    // Runs to the longer line count, so a text that is a prefix of the other still reports the
    // first line it lacks. Line numbers in the message start at one.
    for (qsizetype i = 0; i < std::max(la.size(), lb.size()); ++i) {
        if (la.value(i) != lb.value(i))
            return QString("line %1: %2 | %3").arg(i + 1).arg(QString::fromUtf8(la.value(i)), QString::fromUtf8(lb.value(i)));
    }
    // Gives an empty string only when every line matches, which is when the QVERIFY2 using it
    // passes.
    return QString();
}

} // namespace

// Checks two writers against the same Qt reference: jsonwriter::indentedObject, which can decline
// a map, and datafile::indentedJson, which must always match.
class TestDataFileWrite : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a map and whether the direct writer is expected to accept it. A false row
    // declares that the map holds a value the direct writer leaves to QJsonDocument.
    void sameBytesAsQt_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<bool>("direct");
        // Positive infinity, used as such and negated for the non-finite row.
        const double inf = std::numeric_limits<double>::infinity();
        // An empty map must come out exactly as Qt writes an empty object.
        QTest::newRow("empty") << QVariantMap() << true;
        // Covers int, a negative, an unsigned value above the int range, the qlonglong minimum and
        // maximum, and a small qulonglong. The minimum is spelled as -9223372036854775807 - 1
        // because 9223372036854775808 does not fit a long long literal.
        QTest::newRow("integers of every width")
            << QVariantMap{{"i", 60}, {"neg", -1}, {"u", 4000000000u}, {"ll", qlonglong(-9223372036854775807ll - 1)},
                           {"llmax", std::numeric_limits<qlonglong>::max()}, {"ull", qulonglong(12345)}}
            << true;
        // Whole doubles up to 2^53 are written as integers, larger ones and fractions in shortest form.
        QTest::newRow("doubles")
            << QVariantMap{{"a", 1.0}, {"b", -0.0}, {"c", 0.5}, {"d", 1e15}, {"e", 1e16}, {"f", 9007199254740992.0},
                           {"g", 9007199254740994.0}, {"h", 9.2e18}, {"i", 1e-7}, {"j", 0.1 + 0.2}, {"k", -1.5},
                           {"l", 5e-324}, {"m", 1e300}, {"n", 123456.789}, {"o", -9e15}}
            << true;
        // Whatever Qt writes for NaN and the infinities is the reference, and the direct writer is
        // still expected to accept them.
        QTest::newRow("non-finite doubles") << QVariantMap{{"nan", std::nan("")}, {"inf", inf}, {"minf", -inf}} << true;
        // Float values must give the same bytes Qt gives after its own conversion, so 0.1f is not
        // expected to print as 0.1.
        QTest::newRow("float") << QVariantMap{{"f", 0.1f}, {"g", 2.0f}} << true;
        // Booleans, a null pointer and an invalid QVariant. The last two must both give Qt's
        // output.
        QTest::newRow("literals") << QVariantMap{{"t", true}, {"f", false}, {"n", QVariant::fromValue(nullptr)}, {"i", QVariant()}}
                                  << true;
        // Covers the characters JSON must escape, the slash, DEL and a lone NUL character, which
        // also checks that a string is not cut at a zero.
        QTest::newRow("escapes and controls")
            << QVariantMap{{"s", QString::fromUtf16(u"\x01\x1f\"\\/\b\f\n\r\t\x7f end")}, {"z", QString(QChar(0))}} << true;
        // Mixes two- and three-byte UTF-8 characters (including the U+07FF/U+0800 boundary), a
        // character outside the BMP held as a UTF-16 pair, and the noncharacters U+FFFE and
        // U+FFFF.
        QTest::newRow("non-ASCII texts")
            << QVariantMap{{"s", QString::fromUtf16(u"\u00e9 \u20ac \U0001F3B9 \uFFFE \uFFFF \u0800 \u07ff")}} << true;
        // Unpaired and reversed surrogates, where a direct UTF-16 to UTF-8 conversion must still
        // agree with Qt byte for byte.
        QTest::newRow("lone and reversed surrogates")
            << QVariantMap{{"a", QString(QChar(0xD800)) + "x" + QChar(0xDC00)}, {"b", QString(QChar(0xDBFF))},
                           {"c", QString(QChar(0xDC00)) + QChar(0xD800)}}
            << true;
        // Member names go through the same escaping and must be ordered as Qt orders them. "Z" and
        // "a" and the non-ASCII names probe that order.
        QTest::newRow("member names: empty, non-ASCII, outside the BMP, escaped")
            << QVariantMap{{"", 1}, {QString::fromUtf16(u"\U0001F3B9"), 2}, {QString::fromUtf16(u"\uFFFF"), 3},
                           {QString::fromUtf16(u"\u00e9"), 4}, {"q\"uote\n", 5}, {"Z", 6}, {"a", 7}}
            << true;
        // Empty objects and arrays at top level and nested, arrays inside arrays, and a fraction
        // three objects deep.
        QTest::newRow("nesting and empty containers")
            << QVariantMap{{"e", QVariantMap()}, {"l", QVariantList()},
                           {"n", QVariantMap{{"x", QVariantList{1, QVariantMap(), QVariantList{}, QVariantList{QVariantList{"y"}}}},
                                             {"y", QVariantMap{{"z", QVariantMap{{"w", 0.25}}}}}}}}
            << true;
        // Values of other types go through QJsonDocument.
        QTest::newRow("unsigned beyond qlonglong") << QVariantMap{{"ull", qulonglong(18446744073709551615ull)}} << false;
        // A QStringList must make the direct writer decline, and indentedJson must still match
        // through QJsonDocument.
        QTest::newRow("string list") << QVariantMap{{"sl", QStringList{"a", "b"}}} << false;
        // An unsupported type two containers deep must still make the whole map decline, not just
        // the inner value.
        QTest::newRow("date deep inside") << QVariantMap{{"a", QVariantMap{{"b", QVariantList{1, QDateTime::fromSecsSinceEpoch(0, Qt::UTC)}}}}}
                                          << false;
        // A short is not one of the accepted integer types, even though its value is small.
        QTest::newRow("short integer") << QVariantMap{{"s", QVariant::fromValue<short>(-3)}} << false;
    }
    // For each row, compares the direct writer's acceptance and bytes, and indentedJson's bytes,
    // against the Qt reference.
    void sameBytesAsQt()
    {
        QFETCH(QVariantMap, map);
        QFETCH(bool, direct);
        QByteArray bytes;
        // The return value says whether the direct writer handled the map. It must equal the row's
        // expectation.
        QCOMPARE(jsonwriter::indentedObject(map, &bytes), direct);
        const QByteArray expected = qtBytes(map);
        // indentedJson must match in every row, whether or not the direct writer accepted the map.
        const QByteArray written = datafile::indentedJson(map);
        QVERIFY2(written == expected, qPrintable(firstDifference(written, expected)));
        // bytes is only compared when the writer accepted the map, since a declined map leaves
        // nothing meaningful in it.
        if (direct)
            QVERIFY2(bytes == expected, qPrintable(firstDifference(bytes, expected)));
    }

    // The files the editor ships, read and written again, and a full library of 1,000 presets with the
    // values the editors store (int, double, bool, texts).
    void wholeLibrariesAreWrittenAsQtWritesThem()
    {
        // sourceDir() comes from the test support code and locates the checked-in resources.
        const QString dir = sourceDir() + "/resources/presets";
        // Both the library file form (*.json) and the single preset form (*.tavrelpreset) are
        // read.
        const QStringList files = QDir(dir).entryList({"*.json", "*.tavrelpreset"}, QDir::Files);
        // Guards against a wrong folder: with an empty list the loop below would pass without
        // checking anything.
        QVERIFY(files.contains("Tavrel.json"));
        for (const QString& name : files) {
            QFile f(dir + "/" + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Each shipped file must parse to a JSON object before its map is written again.
            const datafile::ParsedObject parsed = datafile::parseObject(f.readAll());
            QCOMPARE(parsed.status, datafile::ParsedObject::Object);
            const QByteArray expected = qtBytes(parsed.map);
            QByteArray bytes;
            // Every shipped file must be fully within the direct writer's range. The file name is
            // the failure message.
            QVERIFY2(jsonwriter::indentedObject(parsed.map, &bytes), qPrintable(name));
            QVERIFY2(bytes == expected, qPrintable(name + ": " + firstDifference(bytes, expected)));
        }

        // Builds a full library in memory, one default preset per slot with a few values varied by
        // slot number.
        QVariantMap library;
        // Fills kMaxPresets slots, the library's limit.
        for (int n = 0; n < presetmap::kMaxPresets; ++n) {
            QVariantMap p = presetmap::defaultPreset();
            // A name with a non-ASCII character and quotes, so every preset exercises escaping and
            // UTF-8.
            p["preset_name"] = QString::fromUtf16(u"Preset n\u00ba %1 \"live\"").arg(n);
            // n % 25 - 12 runs from -12 to 12, so negative and positive ints both appear.
            p["voice_a_transpose"] = (n % 25) - 12;
            // Steps of 0.25 from 0.5 to 2.0. The values 1.0 and 2.0 are whole doubles, which must
            // be written as integers.
            p["modline2_gain"] = 0.5 + (n % 7) * 0.25;
            // A qlonglong from 0 to 15, a different QVariant type from the int above.
            p["voice_b_channel"] = qlonglong(n % 16);
            // Alternates true and false.
            p["modline1_enabled"] = n % 2 == 0;
            library.insert(presetmap::presetKey(n), p);
        }
        // A text member at the top level, next to the preset keys, as the library file holds it.
        library.insert("Version", "3.0.7");
        const QByteArray expected = qtBytes(library);
        QByteArray bytes;
        QVERIFY(jsonwriter::indentedObject(library, &bytes));
        QVERIFY2(bytes == expected, qPrintable(firstDifference(bytes, expected)));
    }
};

// Generates main() for this test class with QtTest.
QTEST_MAIN(TestDataFileWrite)
#include "test_datafile_write.moc"
