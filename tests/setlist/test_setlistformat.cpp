// The setlist file's rules without widgets: reading (lenient, normalised to the 64 slot keys), the exact
// bytes written, and the compaction order.
#include "setlist/SetlistFormat.h"

#include <QtTest>

namespace {
// The written layout, built by hand: "{", one member per line indented by four blanks in string order of
// the keys, "}" and a line end.
QByteArray expectedFile(const QStringList& slotTexts)
{
    // Building the keys as numbers and then sorting them as strings gives the file's key order:
    // for 64 slots it runs "0", "1", "10", "11" … "19", "2", "20" and so on, which is the order
    // the prefix check in writtenBytesFollowTheFileLayout expects.
    QStringList keys;
    for (int i = 0; i < slotTexts.size(); ++i)
        keys << QString::number(i);
    std::sort(keys.begin(), keys.end());
    QByteArray out = "{\n";
    for (int k = 0; k < keys.size(); ++k) {
        // toInt turns each sorted key back into its slot index, so the member for key "10" carries
        // slot 10's text. Texts go in unescaped, so this helper only matches texts that need no
        // JSON escaping, such as the factory ones.
        out += "    \"" + keys[k].toUtf8() + "\": \"" + slotTexts[keys[k].toInt()].toUtf8() + "\"";
        // Every member except the last is followed by a comma.
        out += k + 1 < keys.size() ? ",\n" : "\n";
    }
    out += "}\n";
    return out;
}

QStringList factorySlots()
{
    // These are 21 named texts, so Bass is slot 8, Fifths slot 9 and Octaves slot 10. The loop
    // below pads the list with "[EMPTY]" up to the 64 slots.
    QStringList texts{"Chromatic", "Legato", "Toggle", "Hold", "Tilt Bend", "Pressure CC", "Poly AT",
                      "Channel Pressure", "Bass", "Fifths", "Octaves", "Power Chords", "Minor 10ths",
                      "Major 10ths", "5 Octaves", "Sus 9 Chords", "2 Voices", "MIDI CV Out",
                      "Pressure Pedal CV Out", "Live Clip Launching", "init"};
    while (texts.size() < 64)
        texts << "[EMPTY]";
    return texts;
}

// Keys are plain decimal slot indexes with no leading zeros, so slot 5 is "5" and never "05".
QVariantMap mapOf(const QStringList& texts)
{
    QVariantMap map;
    for (int i = 0; i < texts.size(); ++i)
        map.insert(QString::number(i), texts[i]);
    return map;
}
} // namespace

class TestSetlistFormat : public QObject {
    Q_OBJECT
private slots:
    void writtenBytesFollowTheFileLayout()
    {
        const QByteArray bytes = serializeSetlist(mapOf(factorySlots()));
        // The factory setlist in this layout with LF line ends is 1,393 bytes long.
        QCOMPARE(bytes.size(), 1393);
        QCOMPARE(bytes, expectedFile(factorySlots()));
        // Slot 10 comes right after slot 1 because the keys are sorted as strings.
        QVERIFY(bytes.startsWith("{\n    \"0\": \"Chromatic\",\n    \"1\": \"Legato\",\n    \"10\": \"Octaves\",\n"));
        // "9" sorts last, so Fifths is the one member with no trailing comma.
        QVERIFY(bytes.endsWith("    \"8\": \"Bass\",\n    \"9\": \"Fifths\"\n}\n"));
    }

    void writtenTextsAreEscaped()
    {
        QStringList texts = factorySlots();
        // A double quote, a backslash and a non-ASCII letter are given as UTF-8 bytes.
        texts[3] = QString::fromUtf8("Quote \" back\\slash \xc3\xa9");
        const QByteArray bytes = serializeSetlist(mapOf(texts));
        QVERIFY(bytes.contains("    \"3\": \"Quote \\\" back\\\\slash \xc3\xa9\",\n"));
        // Reading the escaped member back gives the original text unchanged.
        QCOMPARE(parseSetlist(bytes).map.value("3").toString(), texts[3]);
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("firstSlots");  // expected texts of texts 0.. (the rest blank)
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("converted");

        // A file that is empty, or holds only white space, reads as EmptyFile. It still counts as
        // usable, and it yields 64 blank slots.
        QTest::newRow("zero bytes") << QByteArray() << int(SetlistReadResult::EmptyFile) << QStringList()
                                    << QStringList() << QStringList() << QStringList();
        QTest::newRow("white space") << QByteArray(" \r\n\t") << int(SetlistReadResult::EmptyFile) << QStringList()
                                     << QStringList() << QStringList() << QStringList();
        QTest::newRow("truncated") << QByteArray("{\n    \"0\": \"Bass\",\n    \"1\": \"Fif")
                                   << int(SetlistReadResult::NotJson) << QStringList() << QStringList()
                                   << QStringList() << QStringList();
        // Text that does not parse as JSON reads as NotJson. This holds both for a cut-off object
        // and for plain words.
        QTest::newRow("not json") << QByteArray("Bass, Fifths") << int(SetlistReadResult::NotJson) << QStringList()
                                  << QStringList() << QStringList() << QStringList();
        // Valid JSON that is not an object reads as NotObject.
        QTest::newRow("array") << QByteArray("[\"Bass\", \"Fifths\"]") << int(SetlistReadResult::NotObject)
                               << QStringList() << QStringList() << QStringList() << QStringList();

        // This builds a one-line object with all 64 keys holding "[EMPTY]". Slots 0 to 5 then get
        // a number, a boolean, null, an array, an object and a fraction. Each pattern starts with
        // the key's opening quote, so "0" matches only key 0 and not key 10.
        QByteArray typed = "{";
        for (int i = 0; i < 64; ++i)
            typed += QByteArray(i ? "," : "") + "\"" + QByteArray::number(i) + "\": \"[EMPTY]\"";
        typed += "}";
        typed.replace("\"0\": \"[EMPTY]\"", "\"0\": 12");
        typed.replace("\"1\": \"[EMPTY]\"", "\"1\": true");
        typed.replace("\"2\": \"[EMPTY]\"", "\"2\": null");
        typed.replace("\"3\": \"[EMPTY]\"", "\"3\": [\"Bass\"]");
        typed.replace("\"4\": \"[EMPTY]\"", "\"4\": {\"a\": 1}");
        typed.replace("\"5\": \"[EMPTY]\"", "\"5\": 2.5");
        QTest::newRow("wrong value types")
            << typed << int(SetlistReadResult::Ok)
            << [] {
                   // Numbers and booleans are turned into their text. Null, arrays and objects
                   // become blank. Every one of the six slots is reported as converted, in slot
                   // order.
                   QStringList l{"12", "true", "", "", "", "2.5"};
                   while (l.size() < 64)
                       l << "[EMPTY]";
                   return l;
               }()
            << QStringList() << QStringList()
            << QStringList{"0", "1", "2", "3", "4", "5"};

        // Keys that are not exactly "0" to "63" are extra and ignored: "64", "-1", "name", and
        // "05" (a different string from "5"). Slots 3 to 63 are missing and read as blank texts.
        // The missing list is built in numeric slot order.
        QTest::newRow("texts 0 to 2 only, extra members")
            << QByteArray("{\"0\": \"Bass\", \"1\": \"Fifths\", \"2\": \"[EMPTY]\", \"64\": \"Hold\", "
                          "\"05\": \"Hold\", \"name\": \"x\", \"-1\": \"Hold\"}")
            << int(SetlistReadResult::Ok) << QStringList{"Bass", "Fifths", "[EMPTY]", ""}
            << [] { QStringList l; for (int i = 3; i < 64; ++i) l << QString::number(i); return l; }()
            << QStringList{"-1", "05", "64", "name"} << QStringList();
    }

    void reading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(QStringList, firstSlots);
        QFETCH(QStringList, missing);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, converted);

        const SetlistReadResult read = parseSetlist(bytes);
        QCOMPARE(int(read.status), status);
        // Only Ok and EmptyFile are usable. Every other status must come with an error text.
        QCOMPARE(read.usable(), status == SetlistReadResult::Ok || status == SetlistReadResult::EmptyFile);
        if (!read.usable())
            QVERIFY(!read.error.isEmpty());
        // Whatever the file, the map has exactly the 64 slot keys, each holding a text.
        QCOMPARE(read.map.size(), 64);
        for (int i = 0; i < 64; ++i) {
            const QVariant v = read.map.value(QString::number(i));
            // Every slot holds a QString, even one that was missing or converted.
            QCOMPARE(v.typeId(), int(QMetaType::QString));
            QCOMPARE(v.toString(), i < firstSlots.size() ? firstSlots[i] : QString());
        }
        // Only the extra keys are sorted before comparing. The missing and converted lists are
        // compared as returned, so their slot order is part of what is checked.
        QStringList gotExtra = read.extraKeys;
        gotExtra.sort();
        QCOMPARE(read.missingKeys, missing);
        QCOMPARE(gotExtra, extra);
        QCOMPARE(read.convertedKeys, converted);
    }

    void readingWhatWasWrittenGivesTheSameSetlist()
    {
        QStringList texts = factorySlots();
        // A blank slot is written as the empty text. It must read back as present, not as missing
        // or converted.
        texts[30] = "";  // a blank slot is written as the empty text
        const SetlistReadResult read = parseSetlist(serializeSetlist(mapOf(texts)));
        QCOMPARE(int(read.status), int(SetlistReadResult::Ok));
        QVERIFY(read.missingKeys.isEmpty() && read.extraKeys.isEmpty() && read.convertedKeys.isEmpty());
        QCOMPARE(read.map, mapOf(texts));
    }

    void compaction_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // Non-blank texts move to the front in their original order, duplicates included. Both ""
        // and "[EMPTY]" count as blank and become "[EMPTY]" at the end, and the list keeps its
        // length.
        QTest::newRow("mixed") << QStringList{"A", "[EMPTY]", "B", "", "A", "[EMPTY]"}
                               << QStringList{"A", "B", "A", "[EMPTY]", "[EMPTY]", "[EMPTY]"};
        QTest::newRow("compact already") << QStringList{"A", "B", "C", "[EMPTY]"}
                                         << QStringList{"A", "B", "C", "[EMPTY]"};
        QTest::newRow("all blank") << QStringList{"", "", ""} << QStringList{"[EMPTY]", "[EMPTY]", "[EMPTY]"};
        QTest::newRow("last slot only") << QStringList{"[EMPTY]", "[EMPTY]", "Z"}
                                        << QStringList{"Z", "[EMPTY]", "[EMPTY]"};
        // Blank detection is case-sensitive: "[empty]" counts as a text and is kept.
        QTest::newRow("case kept") << QStringList{"", "[empty]", "b"} << QStringList{"[empty]", "b", "[EMPTY]"};
    }

    void compaction()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QCOMPARE(compactedSlots(before), after);
    }
};

QTEST_GUILESS_MAIN(TestSetlistFormat)
#include "test_setlistformat.moc"
