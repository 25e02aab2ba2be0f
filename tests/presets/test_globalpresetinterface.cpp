// The global settings store: start-up completion of settings.json, stores, writes, recall, and damaged
// or unwritable files.
#include "PresetFolder.h"

#include "presets/GlobalPresetInterface.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A temporary preset folder whose log lines are kept.
struct Folder : PresetFolder {
    LogCapture log;

    QString file() const { return dir() + "/settings.json"; }
    QVariantMap fileGlobal() const { return QJsonDocument::fromJson(readBytes(file())).object().value("Global").toObject().toVariantMap(); }
    QStringList copies() const { return QDir(dir()).entryList({"settings.json.unreadable-*"}); }
};

const QByteArray kFactory = "{\n"
                            "    \"Global\": {\n"
                            "        \"backlightBrightness\": 15,\n"
                            "        \"globalSensitivity\": 3.86,\n"
                            "        \"midiVolume\": 0,\n"
                            "        \"progchgRXchannel\": 9,\n"
                            "        \"selectSensitivity\": 10,\n"
                            "        \"velocityOverride\": 0\n"
                            "    }\n"
                            "}\n";

} // namespace

class TestGlobalPresetInterface : public QObject {
    Q_OBJECT
private slots:
    void factoryFileIsCompleted()
    {
        Folder f;
        writeBytes(f.file(), kFactory);
        GlobalPresetInterface globals(nullptr, &f.settings);
        QCOMPARE(globals.settingsPath, f.file());
        const QStringList filled = f.log.lines().filter("entry missing, setting to default");
        QCOMPARE(filled, (QStringList{"global settings: offThreshold entry missing, setting to default",
                                      "global settings: onThreshold entry missing, setting to default"}));
        const QByteArray expected = "{\n"
                                    "    \"Global\": {\n"
                                    "        \"backlightBrightness\": 15,\n"
                                    "        \"globalSensitivity\": 3.86,\n"
                                    "        \"midiVolume\": 0,\n"
                                    "        \"offThreshold\": 5,\n"
                                    "        \"onThreshold\": 15,\n"
                                    "        \"progchgRXchannel\": 9,\n"
                                    "        \"selectSensitivity\": 10,\n"
                                    "        \"velocityOverride\": 0\n"
                                    "    }\n"
                                    "}\n";
        QCOMPARE(readBytes(f.file()), expected);
        QVERIFY(f.dialogs.isEmpty());
        QVERIFY(f.copies().isEmpty());
    }

    void completeFileIsNotWritten()
    {
        Folder f;
        // Compact layout: a rewrite would show as the indented form.
        const QByteArray compact = "{\"Global\":{\"backlightBrightness\":20,\"offThreshold\":4,\"onThreshold\":12,"
                                   "\"progchgRXchannel\":-1,\"globalSensitivity\":1}}";
        writeBytes(f.file(), compact);
        GlobalPresetInterface globals(nullptr, &f.settings);
        QCOMPARE(readBytes(f.file()), compact);
        QCOMPARE(globals.settingsMap().value("progchgRXchannel").toInt(), -1);
    }

    void missingFileIsCreatedWithTheDefaults()
    {
        Folder f;
        GlobalPresetInterface globals(nullptr, &f.settings);
        const QVariantMap expected{{"backlightBrightness", qlonglong(29)}, {"offThreshold", qlonglong(5)},
                                   {"onThreshold", qlonglong(15)}, {"progchgRXchannel", qlonglong(9)}};
        QCOMPARE(f.fileGlobal(), expected);
        QVERIFY(f.dialogs.isEmpty());
    }

    void storeWriteAndRecall()
    {
        Folder f;
        writeBytes(f.file(), "{\"Other\": [1, 2], \"Global\": {\"backlightBrightness\": 1, \"offThreshold\": 2, "
                             "\"onThreshold\": 3, \"progchgRXchannel\": 4}}");
        GlobalPresetInterface globals(nullptr, &f.settings);
        globals.slotStoreSettings("pedal_calibration_max", 200);
        globals.slotStoreSettings("somethingNew", "kept");
        QCOMPARE(f.fileGlobal().value("pedal_calibration_max"), QVariant()); // memory only until written
        QVERIFY(globals.slotWriteSettings());
        QCOMPARE(f.fileGlobal().value("pedal_calibration_max").toInt(), 200);
        QCOMPARE(f.fileGlobal().value("somethingNew"), QVariant("kept"));
        const QJsonObject top = QJsonDocument::fromJson(readBytes(f.file())).object();
        QCOMPARE(top.value("Other").toArray().size(), 2);

        QSignalSpy recalled(&globals, &GlobalPresetInterface::signalRecallSettings);
        globals.slotRecallSettings();
        QCOMPARE(recalled.last().at(0).toMap().value("onThreshold").toInt(), 3);
        QCOMPARE(recalled.last().at(0).toMap().value("somethingNew"), QVariant("kept"));

        // Read again: the file content is replaced by what the file holds now.
        globals.slotStoreSettings("onThreshold", 40);
        globals.slotReadSettings();
        QCOMPARE(globals.settingsMap().value("onThreshold").toInt(), 3);

        // Without "Global" the recall hands out an empty map.
        globals.jsonSettings.remove("Global");
        globals.slotRecallSettings();
        QCOMPARE(recalled.last().at(0).toMap(), QVariantMap());
    }

    void unreadableFilesAreKeptAndReported_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("copyKept");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not json") << QByteArray("backlight=15") << true;
        QTest::newRow("truncated") << kFactory.left(40) << true;
        QTest::newRow("json array") << QByteArray("[{\"Global\": {}}]") << true;
        QTest::newRow("global is no object") << QByteArray("{\"Global\": [15, 5], \"Other\": 1}") << true;
    }
    void unreadableFilesAreKeptAndReported()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, copyKept);
        Folder f;
        writeBytes(f.file(), bytes);
        GlobalPresetInterface globals(nullptr, &f.settings);
        QCOMPARE(f.copies().size(), copyKept ? 1 : 0);
        QCOMPARE(f.dialogs.size(), copyKept ? 1 : 0);
        if (copyKept) {
            QCOMPARE(readBytes(f.dir() + "/" + f.copies()[0]), bytes);
            QVERIFY(f.dialogs[0].text.contains(f.copies()[0]));
        }
        // The store goes on with the defaults and writes them.
        QCOMPARE(f.fileGlobal().value("onThreshold").toInt(), 15);
        QCOMPARE(f.fileGlobal().size(), 4);
    }

    void valuesAreRepaired_data()
    {
        QTest::addColumn<QByteArray>("global");
        QTest::addColumn<QVariantMap>("expected");
        const QByteArray fill = "\"backlightBrightness\": 10, \"offThreshold\": 5, \"onThreshold\": 15, \"progchgRXchannel\": 9";
        auto base = [](const QVariantMap& extra) {
            QVariantMap m{{"backlightBrightness", 10}, {"offThreshold", 5}, {"onThreshold", 15}, {"progchgRXchannel", 9}};
            for (auto it = extra.cbegin(); it != extra.cend(); ++it)
                m.insert(it.key(), it.value());
            return m;
        };
        QTest::newRow("text threshold gets the default")
            << QByteArray("\"backlightBrightness\": 10, \"offThreshold\": 5, \"onThreshold\": \"high\", \"progchgRXchannel\": 9")
            << base({});
        QTest::newRow("null channel gets the default")
            << QByteArray("\"backlightBrightness\": 10, \"offThreshold\": 5, \"onThreshold\": 15, \"progchgRXchannel\": null")
            << base({});
        QTest::newRow("wrongly typed entries without default are removed")
            << fill + ", \"globalSensitivity\": \"3\", \"midiVolume\": true, \"pedal_calibration_table\": {}" << base({});
        QTest::newRow("overflowing numbers are clamped")
            << QByteArray("\"backlightBrightness\": -5, \"offThreshold\": 1e12, \"onThreshold\": 99999999999999, "
                          "\"progchgRXchannel\": 16, \"pedal_calibration_max\": 300, \"pedal_calibration_table\": 9, "
                          "\"globalSensitivity\": 1e300, \"selectSensitivity\": 0")
            << QVariantMap{{"backlightBrightness", 0}, {"offThreshold", 64}, {"onThreshold", 64}, {"progchgRXchannel", 15},
                           {"pedal_calibration_max", 255}, {"pedal_calibration_table", 5}, {"globalSensitivity", 5.0},
                           {"selectSensitivity", 1}};
        QTest::newRow("fractions of whole-number entries are rounded")
            << fill + ", \"selectSensitivity\": 10.6, \"pedal_calibration_min\": 49.2" << base({{"selectSensitivity", 11}, {"pedal_calibration_min", 49}});
        QTest::newRow("unknown entries stay") << fill + ", \"future\": \"x\"" << base({{"future", "x"}});
    }
    void valuesAreRepaired()
    {
        QFETCH(QByteArray, global);
        QFETCH(QVariantMap, expected);
        Folder f;
        writeBytes(f.file(), "{\"Global\": {" + global + "}}");
        GlobalPresetInterface globals(nullptr, &f.settings);
        QVariantMap actual = f.fileGlobal();
        QCOMPARE(actual.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(actual.value(it.key()).toString() == it.value().toString(), qPrintable(it.key()));
        QVERIFY(f.dialogs.isEmpty());
        QVERIFY(f.copies().isEmpty());
    }

    void unusableFoldersAndFailedWrites_data()
    {
        QTest::addColumn<QString>("setting"); // "%1" stands for the temporary folder
        QTest::newRow("empty setting") << "";
        QTest::newRow("relative setting") << "presets";
        QTest::newRow("folder missing") << "%1/nowhere";
        QTest::newRow("folder is a file") << "%1/afile";
    }
    void unusableFoldersAndFailedWrites()
    {
        QFETCH(QString, setting);
        Folder f;
        writeBytes(f.tmp.filePath("afile"), "not a folder");
        f.settings.setValue("PRESET_DIR", setting.arg(f.tmp.path()));
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(f.tmp.path());
        GlobalPresetInterface globals(nullptr, &f.settings);
        QDir::setCurrent(cwd);

        // At most one message for the start (unset folder) and one for the failed write at start.
        QVERIFY(!f.dialogs.isEmpty());
        QVERIFY(f.dialogs.last().text.contains("could not be saved"));
        QCOMPARE(globals.settingsMap().value("onThreshold").toInt(), 15);
        const int shown = int(f.dialogs.size());
        // Repeated failing writes (one per settings change) report once.
        globals.slotStoreSettings("onThreshold", 20);
        QVERIFY(!globals.slotWriteSettings());
        QVERIFY(!globals.slotWriteSettings());
        QCOMPARE(f.dialogs.size(), shown);
        QVERIFY(!QFile::exists(f.tmp.filePath("presets/settings.json")));
        QVERIFY(!QFile::exists("/settings.json"));
        QCOMPARE(readBytes(f.tmp.filePath("afile")), QByteArray("not a folder"));
    }

    void writeFailureIsReportedAgainAfterASuccess()
    {
        Folder f;
        GlobalPresetInterface globals(nullptr, &f.settings);
        QVERIFY(f.dialogs.isEmpty());
        QVERIFY(QDir(f.dir()).rename(f.dir(), f.dir() + "-gone"));
        QVERIFY(!globals.slotWriteSettings());
        QVERIFY(!globals.slotWriteSettings());
        QCOMPARE(f.dialogs.size(), 1);
        QVERIFY(QDir(f.dir()).rename(f.dir() + "-gone", f.dir()));
        QVERIFY(globals.slotWriteSettings());
        QVERIFY(QDir(f.dir()).rename(f.dir(), f.dir() + "-gone"));
        QVERIFY(!globals.slotWriteSettings());
        QCOMPARE(f.dialogs.size(), 2);
    }
};

QTEST_MAIN(TestGlobalPresetInterface)
#include "test_globalpresetinterface.moc"
