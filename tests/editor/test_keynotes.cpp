// The note rules of the key tab without widgets: names, reading notes from preset values, the layout of
// the keys and the keyboard, and the note-set operations.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "editor/KeyNotes.h"

using IntList = QList<int>;

// Tests the widget-free note rules one function at a time. Most cases are data tables whose rows
// each name the input and the expected result.
class TestKeyNotes : public QObject {
    Q_OBJECT

private slots:
    // The rows fit a naming where the pitch is note % 12 and the octave is note / 12 - 2. For
    // example, 81 gives 81 % 12 = 9, which is A, and 81 / 12 - 2 = 4, so "A4".
    void noteNames_data()
    {
        QTest::addColumn<int>("note");
        QTest::addColumn<QString>("name");
        QTest::newRow("no note") << -1 << "";
        QTest::newRow("lowest") << 0 << "C-2";
        QTest::newRow("first sharp") << 1 << "C#-2";
        QTest::newRow("end of the first octave") << 11 << "B-2";
        QTest::newRow("octave -1") << 12 << "C-1";
        QTest::newRow("middle C") << 60 << "C3";
        QTest::newRow("C#3") << 61 << "C#3";
        QTest::newRow("A4") << 81 << "A4";
        QTest::newRow("last C") << 120 << "C8";
        QTest::newRow("highest") << 127 << "G8";
        // Every value outside 0..127 gets the same empty name as -1, the "no note" value.
        QTest::newRow("above the range") << 128 << "";
        QTest::newRow("below the range") << -2 << "";
    }
    void noteNames()
    {
        QFETCH(int, note);
        QFETCH(QString, name);
        QCOMPARE(keynotes::noteName(note), name);
    }

    // Notes as a preset may hold them: what a file gives is read the way the device record reads it.
    void noteFromValue_data()
    {
        // Taken together, the rows say that numbers above 127 clamp to 127 and numbers below 0
        // become -1. Fractions round, numeric text is parsed, and anything else (non-numeric text,
        // lists, maps, null or a missing value) becomes -1.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("note");
        QTest::newRow("int") << QVariant(64) << 64;
        QTest::newRow("none") << QVariant(-1) << -1;
        // Zero must stay a real note, so that a missing key and the lowest note are not confused.
        QTest::newRow("zero stays a note") << QVariant(0) << 0;
        QTest::newRow("highest") << QVariant(127) << 127;
        QTest::newRow("missing") << QVariant() << -1;
        QTest::newRow("null") << QVariant::fromValue(nullptr) << -1;
        QTest::newRow("above the range") << QVariant(200) << 127;
        // Cut down to an int, 1 << 40 would be 0, which is a valid note. This row therefore
        // catches any reading that drops the high bits instead of clamping.
        QTest::newRow("far above") << QVariant(qlonglong(1) << 40) << 127;
        QTest::newRow("below the range") << QVariant(-40) << -1;
        QTest::newRow("double") << QVariant(60.0) << 60;
        QTest::newRow("fraction rounds") << QVariant(60.5) << 61;
        QTest::newRow("numeric text") << QVariant("62") << 62;
        QTest::newRow("other text") << QVariant("C3") << -1;
        QTest::newRow("empty text") << QVariant("") << -1;
        QTest::newRow("list") << QVariant(QVariantList{60}) << -1;
        QTest::newRow("map") << QVariant(QVariantMap{{"note", 60}}) << -1;
    }
    void noteFromValue()
    {
        QFETCH(QVariant, value);
        QFETCH(int, note);
        QCOMPARE(keynotes::noteFromValue(value), note);
    }

    // The same readings straight from JSON text, as the presets file delivers them.
    void noteFromJson()
    {
        // After toVariantMap, JSON numbers arrive as doubles, so every numeric row here goes
        // through the double path.
        const QJsonObject o = QJsonDocument::fromJson(
            R"({"a": 64, "b": 300, "c": "x", "d": null, "e": [1,2], "f": true, "g": 1e308, "h": -1})").object();
        const QVariantMap m = o.toVariantMap();
        QCOMPARE(keynotes::noteFromValue(m.value("a")), 64);
        QCOMPARE(keynotes::noteFromValue(m.value("b")), 127);
        QCOMPARE(keynotes::noteFromValue(m.value("c")), -1);
        QCOMPARE(keynotes::noteFromValue(m.value("d")), -1);
        QCOMPARE(keynotes::noteFromValue(m.value("e")), -1);
        // A JSON true is read as the number 1, not rejected like the string and array entries.
        QCOMPARE(keynotes::noteFromValue(m.value("f")), 1);
        QCOMPARE(keynotes::noteFromValue(m.value("g")), 127);
        QCOMPARE(keynotes::noteFromValue(m.value("h")), -1);
        QCOMPARE(keynotes::noteFromValue(m.value("missing")), -1);
    }

    // Walks all 128 notes in order. White keys sit on the y 380 row, 9 pixels apart, and black
    // keys sit on the y 325 row, and the two counts must add up to 128.
    void keyboardLayout()
    {
        int white = 0, black = 0;
        // This is the last white key seen. Note 0 is white, so it is set before the first black
        // key is checked.
        QRect previousWhite;
        for (int j = 0; j < keynotes::kKeyboardNotes; ++j) {
            const QRect r = keynotes::keyboardKeyRect(j);
            QCOMPARE(r.size(), QSize(7, 50));
            if (keynotes::isBlackNote(j)) {
                ++black;
                QCOMPARE(r.y(), 325);
                // A black note sits across the gap between its two white neighbours.
                QVERIFY2(r.left() < previousWhite.right() + 1 && r.right() > previousWhite.right(), qPrintable(QString::number(j)));
            } else {
                ++white;
                QCOMPARE(r.y(), 380);
                // The first white key has no earlier white key to measure its spacing from.
                if (j > 0)
                    QCOMPARE(r.x() - previousWhite.x(), 9);
                previousWhite = r;
            }
        }
        QCOMPARE(white, 75);
        QCOMPARE(black, 53);
        QCOMPARE(keynotes::keyboardKeyRect(0).topLeft(), QPoint(25, 380));
        QCOMPARE(keynotes::keyboardKeyRect(1).topLeft(), QPoint(28, 325));
        // Notes 0..59 hold 35 white keys, so note 60 starts at 25 + 35 * 9 = 340.
        QCOMPARE(keynotes::keyboardKeyRect(60).topLeft(), QPoint(340, 380));
        // Below 127 there are 74 white keys, which gives 25 + 74 * 9 = 691.
        QCOMPARE(keynotes::keyboardKeyRect(127).topLeft(), QPoint(691, 380));
    }

    void keyEditorLayout()
    {
        // Neighbouring editors are 34 apart. The jumps from 156 to 224 and from 428 to 496 are
        // double steps, where the black/white pattern has two white keys in a row.
        const int x[13] = {20, 54, 88, 122, 156, 224, 258, 292, 326, 360, 394, 428, 496};
        const bool black[13] = {false, true, false, true, false, false, true, false, true, false, true, false, false};
        for (int k = 0; k < keynotes::kKeys; ++k) {
            QCOMPARE(keynotes::isBlackKey(k), black[k]);
            QCOMPARE(keynotes::keyEditRect(k), QRect(x[k], black[k] ? 20 : 165, 68, 133));
        }
        // Names count from 1 and use two digits, so index 8 is "key09" and index 9 is "key10".
        QCOMPARE(keynotes::keyObjectName(0), QString("key01"));
        QCOMPARE(keynotes::keyObjectName(8), QString("key09"));
        QCOMPARE(keynotes::keyObjectName(9), QString("key10"));
        QCOMPARE(keynotes::keyObjectName(12), QString("key13"));
    }

    // A checked click puts the note into the first -1 slot. An unchecked click removes the first
    // copy of the note and then compacts. Adding a note the key already holds, or removing one it
    // lacks, changes nothing.
    void keyboardClick_data()
    {
        QTest::addColumn<IntList>("before");
        QTest::addColumn<int>("note");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<IntList>("after");
        QTest::newRow("add to an empty key") << IntList{-1, -1, -1, -1, -1} << 60 << true << IntList{60, -1, -1, -1, -1};
        QTest::newRow("add after two") << IntList{60, 64, -1, -1, -1} << 67 << true << IntList{60, 64, 67, -1, -1};
        QTest::newRow("remove the first") << IntList{60, 64, 67, -1, -1} << 60 << false << IntList{64, 67, -1, -1, -1};
        QTest::newRow("remove the middle") << IntList{60, 64, 67, -1, -1} << 64 << false << IntList{60, 67, -1, -1, -1};
        // The added note fills slot two, the first gap, rather than going after the last note.
        QTest::newRow("add fills a gap") << IntList{60, -1, 67, -1, -1} << 62 << true << IntList{60, 62, 67, -1, -1};
        // Removing one note also closes the gaps that were not involved, moving 60 and 67 to the
        // front.
        QTest::newRow("removal compacts gaps") << IntList{-1, 60, -1, 64, 67} << 64 << false << IntList{60, 67, -1, -1, -1};
        // Only one copy of a duplicated note goes, so the other 60 stays.
        QTest::newRow("duplicate: first one goes") << IntList{60, 60, 64, -1, -1} << 60 << false << IntList{60, 64, -1, -1, -1};
        QTest::newRow("checked note it holds: no change") << IntList{60, 64, -1, -1, -1} << 64 << true << IntList{60, 64, -1, -1, -1};
        QTest::newRow("unchecked note it lacks: no change") << IntList{60, -1, -1, -1, -1} << 62 << false << IntList{60, -1, -1, -1, -1};
        QTest::newRow("full key takes no sixth") << IntList{60, 62, 64, 65, 67} << 69 << true << IntList{60, 62, 64, 65, 67};
        // A key counts as full when no -1 is left, even if two of its notes are the same.
        QTest::newRow("full key with duplicates") << IntList{60, 60, 62, 64, 65} << 69 << true << IntList{60, 60, 62, 64, 65};
        QTest::newRow("full key gives one up") << IntList{60, 62, 64, 65, 67} << 62 << false << IntList{60, 64, 65, 67, -1};
        QTest::newRow("lowest and highest") << IntList{0, -1, -1, -1, -1} << 127 << true << IntList{0, 127, -1, -1, -1};
    }
    void keyboardClick()
    {
        QFETCH(IntList, before);
        QFETCH(int, note);
        QFETCH(bool, checked);
        QFETCH(IntList, after);
        QCOMPARE(keynotes::afterKeyboardClick(before, note, checked), after);
    }

    // Each note of 0 or above moves by steps, clamped to 0..127. The -1 entries stay in their
    // places, and nothing is compacted or merged.
    void transpose_data()
    {
        QTest::addColumn<IntList>("before");
        QTest::addColumn<int>("steps");
        QTest::addColumn<IntList>("after");
        QTest::newRow("up") << IntList{60, 64, 67, -1, -1} << 1 << IntList{61, 65, 68, -1, -1};
        QTest::newRow("down") << IntList{60, 64, 67, -1, -1} << -1 << IntList{59, 63, 66, -1, -1};
        QTest::newRow("top stays") << IntList{127, 60, -1, -1, -1} << 1 << IntList{127, 61, -1, -1, -1};
        QTest::newRow("bottom stays") << IntList{0, -1, -1, -1, -1} << -1 << IntList{0, -1, -1, -1, -1};
        // Clamping can make two notes equal: 0 stays 0 and 1 becomes 0, and both are kept.
        QTest::newRow("limit makes duplicates") << IntList{0, 1, -1, -1, -1} << -1 << IntList{0, 0, -1, -1, -1};
        QTest::newRow("empty key") << IntList{-1, -1, -1, -1, -1} << 1 << IntList{-1, -1, -1, -1, -1};
        QTest::newRow("gaps are kept in place") << IntList{-1, 60, -1, 62, -1} << 1 << IntList{-1, 61, -1, 63, -1};
        QTest::newRow("duplicates move together") << IntList{60, 60, 60, 60, 60} << -1 << IntList{59, 59, 59, 59, 59};
        QTest::newRow("full key") << IntList{10, 20, 30, 40, 126} << 1 << IntList{11, 21, 31, 41, 127};
        // Only negative values count as "no note", so note 0 moves up to 1 like any other note.
        QTest::newRow("0 up is 1, not -1 kept") << IntList{0, -1, -1, -1, -1} << 1 << IntList{1, -1, -1, -1, -1};
    }
    void transpose()
    {
        QFETCH(IntList, before);
        QFETCH(int, steps);
        QFETCH(IntList, after);
        QCOMPARE(keynotes::transposed(before, steps), after);
    }

    void compaction()
    {
        // Notes keep their own order rather than being sorted, and the freed slots are filled with
        // -1 up to five entries.
        QCOMPARE(keynotes::compacted({-1, 64, -1, 60, -1}), (IntList{64, 60, -1, -1, -1}));
        QCOMPARE(keynotes::compacted({-1, -1, -1, -1, -1}), (IntList{-1, -1, -1, -1, -1}));
        QCOMPARE(keynotes::compacted({67, 60, 64, 62, 65}), (IntList{67, 60, 64, 62, 65}));
    }
};

// No application object is created, which fits because these tests build no widgets.
QTEST_APPLESS_MAIN(TestKeyNotes)
#include "test_keynotes.moc"
