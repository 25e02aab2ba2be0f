// Reading the presets file's bytes: damaged, foreign and oddly numbered files, and the written layout.
#include "presets/DataFile.h"
#include "presets/PresetLibraryFile.h"

#include <QTemporaryDir>

#include <QtTest>

namespace {

// Builds one preset object as JSON text with the given name and a fixed voice_a_channel of 3. The
// name goes in unescaped, so a caller that needs a quote in a name passes it already escaped, as
// the braces row does.
QByteArray presetJson(const QString& name) { return QStringLiteral("{\"preset_name\": \"%1\", \"voice_a_channel\": 3}").arg(name).toUtf8(); }

// Joins the members into one top-level object in the given order, one member per line with a
// two-space indent. Keys are written exactly as given, so a repeated key appears twice in the
// text, which is how the rows with duplicate keys are built.
QByteArray libraryJson(const QList<QPair<QString, QByteArray>>& members)
{
    QByteArray out = "{\n";
    for (int i = 0; i < members.size(); ++i) {
        out += "  \"" + members[i].first.toUtf8() + "\": " + members[i].second;
        // A comma follows every member but the last, so the text is valid JSON whenever each
        // member value is.
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    return out + "}\n";
}

// Collects preset_name from Preset_000, Preset_001 and so on in number order, stopping at the
// first missing key. Because of that stop, a library with a gap would yield only the names before
// the gap, so the rows with gaps or odd keys can only pass if the reader renumbers the presets
// without holes.
QStringList namesInOrder(const QVariantMap& library)
{
    QStringList names;
    for (int n = 0;; ++n) {
        // Pads the number to three digits: 7 gives Preset_007, 42 gives Preset_042 and 100 gives
        // Preset_100.
        const QString key = n < 10 ? QStringLiteral("Preset_00%1").arg(n)
                          : n < 100 ? QStringLiteral("Preset_0%1").arg(n) : QStringLiteral("Preset_%1").arg(n);
        if (!library.contains(key))
            break;
        names << library.value(key).toMap().value("preset_name").toString();
    }
    return names;
}

} // namespace

class TestPresetLibraryFile : public QObject {
    Q_OBJECT
private slots:
    void badFiles_data()
    {
        // keepCopy is the expected flag for keeping the file aside, and problems must be non-empty
        // exactly when it is set; blank marks input that holds nothing at all.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("keepCopy");
        QTest::addColumn<bool>("blank");

        const QByteArray three = libraryJson({{"Preset_000", presetJson("A")},
                                              {"Preset_001", presetJson("B")},
                                              {"Preset_002", presetJson("C")}});
        QTest::newRow("intact") << three << QStringList{"A", "B", "C"} << false << false;
        // A UTF-8 byte order mark in front of valid JSON changes nothing.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + three << QStringList{"A", "B", "C"} << false << false;
        // Empty and white-space-only input count as blank without a kept copy, while "{}" is a
        // valid empty library and is not blank.
        QTest::newRow("empty") << QByteArray() << QStringList{} << false << true;
        QTest::newRow("white space") << QByteArray(" \n\t ") << QStringList{} << false << true;
        QTest::newRow("empty object") << QByteArray("{}") << QStringList{} << false << false;
        // Text that is not JSON, and JSON whose top level is not an object, give no presets and
        // ask for a copy.
        QTest::newRow("not json") << QByteArray("Tavrel presets, version 1") << QStringList{} << true << false;
        QTest::newRow("json array") << QByteArray("[{\"preset_name\": \"A\"}]") << QStringList{} << true << false;
        QTest::newRow("json number") << QByteArray("42") << QStringList{} << true << false;
        // Cut inside the third preset: the two complete ones are kept.
        QTest::newRow("truncated in third preset") << three.left(three.indexOf("\"C\"") + 1) << QStringList{"A", "B"} << true << false;
        // The cut keeps B's closing brace and the one byte after it, the comma, so the file ends
        // just after the second complete preset.
        QTest::newRow("truncated after second preset")
            << three.left(three.indexOf("}", three.indexOf("\"B\"")) + 2) << QStringList{"A", "B"} << true << false;
        // The first 8 bytes are "{" and a newline, two spaces, a quote and "Pre", so the cut falls
        // inside the first key and nothing can be recovered.
        QTest::newRow("truncated in first key") << three.left(8) << QStringList{} << true << false;
        // Damage inside B loses B and everything after it, including the intact C.
        QTest::newRow("garbage in the middle")
            << libraryJson({{"Preset_000", presetJson("A")}, {"Preset_001", "{\"preset_name\": \"B\" !!}"},
                            {"Preset_002", presetJson("C")}})
            << QStringList{"A"} << true << false;
        // The escaped quote and the braces inside the names must not be taken as structure when
        // the truncated text is scanned. The second name reads B"}} once parsed.
        const QByteArray braces = libraryJson({{"Preset_000", presetJson("{A}")}, {"Preset_001", presetJson("B\\\"}}")},
                                               {"Preset_002", presetJson("C")}});
        QTest::newRow("braces and quotes inside names of a truncated file")
            << braces.left(braces.indexOf("\"C\"")) << QStringList{"{A}", "B\"}}"} << true << false;
        // Keys 0, 4 and 9 come back as 0, 1 and 2. Because the keys change, the original file is
        // kept.
        QTest::newRow("gaps")
            << libraryJson({{"Preset_000", presetJson("A")}, {"Preset_004", presetJson("B")}, {"Preset_009", presetJson("C")}})
            << QStringList{"A", "B", "C"} << true << false;
        // Presets are ordered by the number in the key, not by the key text: 1, 0002 and 12 give
        // A, B and C.
        QTest::newRow("out of order, unpadded and wide keys")
            << libraryJson({{"Preset_12", presetJson("C")}, {"Preset_0002", presetJson("B")}, {"Preset_1", presetJson("A")}})
            << QStringList{"A", "B", "C"} << true << false;
        // A member whose key is not numbered but holds a preset is placed after the numbered ones.
        QTest::newRow("preset key of its own")
            << libraryJson({{"Preset_000", presetJson("A")}, {"MyPreset", presetJson("B")}})
            << QStringList{"A", "B"} << true << false;
        // The reader keeps one member per name; the file must be kept before a save drops the other.
        QTest::newRow("preset key written twice")
            << libraryJson({{"Preset_000", presetJson("A")}, {"Preset_001", presetJson("B")}, {"Preset_001", presetJson("C")}})
            << QStringList{"A", "C"} << true << false;
        // A repeated key that is not a preset key still asks for a copy.
        QTest::newRow("other key written twice")
            << libraryJson({{"Preset_000", presetJson("A")}, {"meta", "1"}, {"meta", "{\"meta\": 2, \"meta\": 3}"}})
            << QStringList{"A"} << true << false;
        // Values under preset keys that are not objects are dropped, and the presets left are
        // numbered on without a hole.
        QTest::newRow("preset entries that hold no object")
            << libraryJson({{"Preset_000", presetJson("A")}, {"Preset_001", "7"}, {"Preset_002", "\"text\""},
                            {"Preset_003", "null"}, {"Preset_004", presetJson("B")}})
            << QStringList{"A", "B"} << true << false;
    }
    void badFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, names);
        QFETCH(bool, keepCopy);
        QFETCH(bool, blank);
        // Each row checks that the returned count, the count taken from the library and the number
        // of names found all agree.
        const presetlibrary::ReadResult r = presetlibrary::readLibrary(bytes);
        QCOMPARE(namesInOrder(r.library), names);
        QCOMPARE(r.presetCount, names.size());
        QCOMPARE(presetlibrary::presetCount(r.library), names.size());
        QCOMPARE(r.keepCopy, keepCopy);
        QCOMPARE(r.blank, blank);
        QCOMPARE(!r.problems.isEmpty(), keepCopy);
    }

    // Member values keep whatever JSON type they had, and members the preset does not know stay as
    // they are. A JSON integer comes back as a LongLong.
    void valuesAreTakenAsTheyStand()
    {
        const QByteArray bytes = libraryJson({{"Preset_000", "{\"preset_name\": 5, \"voice_a_channel\": \"x\", "
                                                             "\"modline1_gain\": 1.5, \"unknown\": [1]}"}});
        const presetlibrary::ReadResult r = presetlibrary::readLibrary(bytes);
        QVERIFY(!r.keepCopy);
        const QVariantMap p = r.library.value("Preset_000").toMap();
        QCOMPARE(p.size(), 4);
        QCOMPARE(p.value("voice_a_channel"), QVariant("x"));
        QCOMPARE(p.value("modline1_gain").toDouble(), 1.5);
        QCOMPARE(p.value("preset_name").typeId(), int(QMetaType::LongLong));
    }

    // Top-level members that are not presets stay beside the presets. Preset_003 is renumbered, so
    // namesInOrder still finds it at Preset_000.
    void otherTopLevelEntriesStay()
    {
        const QByteArray bytes = libraryJson({{"Preset_003", presetJson("A")}, {"meta", "{\"by\": \"me\"}"}});
        const presetlibrary::ReadResult r = presetlibrary::readLibrary(bytes);
        QCOMPARE(namesInOrder(r.library), QStringList{"A"});
        QCOMPARE(r.library.value("meta").toMap().value("by"), QVariant("me"));
        QCOMPARE(r.library.size(), 2);
    }

    // With 1200 four-digit keys, only the first 1000 presets get keys (Preset_000 to Preset_999),
    // and the file is kept. The ones past 999 have no key and must not land under an empty one.
    void moreThanOneThousandPresets()
    {
        QList<QPair<QString, QByteArray>> members;
        for (int n = 0; n < 1200; ++n)
            members << qMakePair(QStringLiteral("Preset_%1").arg(n, 4, 10, QLatin1Char('0')), presetJson(QString::number(n)));
        const presetlibrary::ReadResult r = presetlibrary::readLibrary(libraryJson(members));
        QCOMPARE(r.presetCount, 1000);
        QCOMPARE(presetlibrary::presetCount(r.library), 1000);
        QVERIFY(r.keepCopy);
        QCOMPARE(r.library.value("Preset_999").toMap().value("preset_name"), QVariant("999"));
        QVERIFY(!r.library.contains(QString()));
    }

    // The size limit is inclusive: the 64-byte file is refused at 63 and read at 64. A folder is
    // NotAFile, while a path that does not exist and an empty path are both Missing.
    void oversizedAndUnusablePaths()
    {
        QTemporaryDir tmp;
        QFile f(tmp.filePath("Tavrel.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, ' '));
        f.close();
        QCOMPARE(datafile::readFile(f.fileName(), 63).status, datafile::ReadResult::TooLarge);
        QCOMPARE(datafile::readFile(f.fileName(), 64).status, datafile::ReadResult::Read);
        QCOMPARE(datafile::readFile(tmp.path()).status, datafile::ReadResult::NotAFile);
        QCOMPARE(datafile::readFile(tmp.filePath("none.json")).status, datafile::ReadResult::Missing);
        QCOMPARE(datafile::readFile(QString()).status, datafile::ReadResult::Missing);
        // An empty or relative folder gives no path. An absolute folder that ends in a slash is
        // joined without doubling the slash.
        QCOMPARE(datafile::pathInPresetFolder("", "Tavrel.json"), QString());
        QCOMPARE(datafile::pathInPresetFolder("presets", "Tavrel.json"), QString());
        QCOMPARE(datafile::pathInPresetFolder("/data/presets/", "Tavrel.json"), QString("/data/presets/Tavrel.json"));
    }

    void writtenLayout()
    {
        // Qt's indented form: four spaces, keys ascending, whole numbers without fraction.
        QVariantMap preset{{"voice_a_channel", 1}, {"preset_name", "A"}, {"modline1_gain", 1.0}, {"key01_note1", -1}};
        // Both maps are given out of order, and the expected text shows keys sorted, 1.0 written
        // as 1 and -1 kept signed.
        QVariantMap library{{"Preset_001", preset}, {"Preset_000", QVariantMap{{"preset_name", "B"}}}};
        const QByteArray expected = "{\n"
                                    "    \"Preset_000\": {\n"
                                    "        \"preset_name\": \"B\"\n"
                                    "    },\n"
                                    "    \"Preset_001\": {\n"
                                    "        \"key01_note1\": -1,\n"
                                    "        \"modline1_gain\": 1,\n"
                                    "        \"preset_name\": \"A\",\n"
                                    "        \"voice_a_channel\": 1\n"
                                    "    }\n"
                                    "}\n";
        QCOMPARE(presetlibrary::libraryBytes(library), expected);
    }
};

QTEST_GUILESS_MAIN(TestPresetLibraryFile)
#include "test_presetlibraryfile.moc"
