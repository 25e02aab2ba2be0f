// Presets from outside the presets file: normalisation against the default preset, the names taken from
// files, the export's proposed and chosen file names, and where the file dialogs start.
#include "TransferLibrary.h"

#include "presets/PresetMap.h"
#include "presets/PresetTransfer.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace presettransfer;

class TestPresetTransfer : public QObject {
    Q_OBJECT
private slots:
    // The result always has exactly the default key set. Added and removed keys are reported in
    // key order, and any value present in the input comes back unchanged, whatever its type.
    void normalisationAddsAndDropsKeysButNeverChangesValues_data()
    {
        QTest::addColumn<QVariantMap>("preset");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("removed");

        const QVariantMap defaults = presetmap::defaultPreset();
        // The expected lists say that six split settings keys are added and that settings_cv1 and
        // settings_cv2 are dropped.
        QTest::newRow("older key set") << olderKeySetPreset()
                                       << QStringList{"settings_cv1_local", "settings_cv1_usb", "settings_cv1_usb_ch",
                                                      "settings_cv2_local", "settings_cv2_usb", "settings_cv2_usb_ch"}
                                       << QStringList{"settings_cv1", "settings_cv2"};
        // An empty preset gets every default key added, in the order the defaults list them.
        QTest::newRow("empty") << QVariantMap() << defaults.keys() << QStringList();
        // Values of the wrong type are kept as they are; only the unknown key Preset_000 is
        // removed.
        QVariantMap odd = defaults;
        odd.insert("voice_a_channel", "sixteen");  // wrong type: kept
        odd.insert("modline2_gain", 2.5);
        odd.insert("key01_note1", QVariantList{1, 2});
        odd.insert("Preset_000", QVariantMap{{"preset_name", "nested"}});
        QTest::newRow("odd values, extra key") << odd << QStringList() << QStringList{"Preset_000"};
    }
    void normalisationAddsAndDropsKeysButNeverChangesValues()
    {
        QFETCH(QVariantMap, preset);
        QFETCH(QStringList, added);
        QFETCH(QStringList, removed);
        const QVariantMap defaults = presetmap::defaultPreset();
        QStringList gotAdded, gotRemoved;
        const QVariantMap result = normalizedPreset(preset, defaults, &gotAdded, &gotRemoved);
        QCOMPARE(result.keys(), defaults.keys());
        QCOMPARE(gotAdded, added);
        QCOMPARE(gotRemoved, removed);
        // Each value must be the input's own where the input has the key, and the default
        // otherwise.
        for (auto it = result.cbegin(); it != result.cend(); ++it) {
            const QVariant expected = preset.contains(it.key()) ? preset.value(it.key()) : defaults.value(it.key());
            QCOMPARE(it.value(), expected);
        }
    }

    void namesTakenFromFiles_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QVariant("Lead") << "Lead";
        QTest::newRow("slashes stay") << QVariant("../a/b\\c") << "../a/b\\c";
        // Each control character becomes a space, and the trailing one is then trimmed away.
        QTest::newRow("control characters") << QVariant(QString("Bass\nLine\t1\x01")) << "Bass Line 1";
        QTest::newRow("line separator") << QVariant(QString("A") + QChar(0x2028) + "B") << "A B";
        QTest::newRow("blanks around") << QVariant("  Pad  ") << "Pad";
        // A name that is exactly the empty-slot marker loses its brackets, but the marker inside a
        // longer name is kept as written.
        QTest::newRow("empty-slot marker") << QVariant("[EMPTY]") << "EMPTY";
        QTest::newRow("marker inside a name") << QVariant("My [EMPTY] one") << "My [EMPTY] one";
        // Numbers become their text, while booleans, lists, objects, a missing value and
        // control-only text all give an empty name.
        QTest::newRow("integer") << QVariant(qlonglong(42)) << "42";
        QTest::newRow("double") << QVariant(2.5) << "2.5";
        QTest::newRow("bool") << QVariant(true) << "";
        QTest::newRow("array") << QVariant(QVariantList{"A"}) << "";
        QTest::newRow("object") << QVariant(QVariantMap{{"a", 1}}) << "";
        QTest::newRow("missing") << QVariant() << "";
        QTest::newRow("only control characters") << QVariant(QString("\r\n")) << "";
    }
    void namesTakenFromFiles()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, name);
        QCOMPARE(cleanPresetName(value), name);
    }

    // Path separators and line breaks become underscores, and an empty or dots-only name becomes
    // "preset". No extension is added.
    void exportProposesAFileInTheFolder_data()
    {
        QTest::addColumn<QString>("presetName");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "Lead" << "/f/Lead";
        QTest::newRow("parent folder") << "../../etc/passwd" << "/f/.._.._etc_passwd";
        QTest::newRow("absolute") << "/tmp/x" << "/f/_tmp_x";
        QTest::newRow("backslash") << "a\\b" << "/f/a_b";
        QTest::newRow("dots only") << ".." << "/f/preset";
        QTest::newRow("empty") << "" << "/f/preset";
        QTest::newRow("line break") << "A\nB" << "/f/A_B";
        QTest::newRow("keeps an extension-like ending") << "Solo.tavrelpreset" << "/f/Solo.tavrelpreset";
    }
    void exportProposesAFileInTheFolder()
    {
        QFETCH(QString, presetName);
        QFETCH(QString, path);
        const QString proposed = proposedExportPath("/f", presetName);
        QCOMPARE(proposed, path);
        // Whatever the name, the proposed file sits directly inside the given folder.
        QCOMPARE(QFileInfo(proposed).absolutePath(), QString("/f"));
    }

    // The suffix is appended unless the name already ends with it in any letter case. When the
    // preset name is derived, only lower-case occurrences are removed, each one of them, and the
    // brackets of the empty-slot text are dropped.
    void chosenFileNamesAndPresetNames_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("presetName");
        QTest::newRow("with extension") << "/d/Solo.tavrelpreset" << "/d/Solo.tavrelpreset" << "Solo";
        QTest::newRow("without extension") << "/d/Solo" << "/d/Solo.tavrelpreset" << "Solo";
        QTest::newRow("upper-case extension kept in the name")
            << "/d/Solo.TAVRELPRESET" << "/d/Solo.TAVRELPRESET" << "Solo.TAVRELPRESET";
        // The suffix text in the middle does not count as an ending, so the suffix is appended.
        // The name then loses both occurrences and becomes "ab".
        QTest::newRow("every occurrence removed") << "/d/a.tavrelpresetb" << "/d/a.tavrelpresetb.tavrelpreset" << "ab";
        QTest::newRow("other extension") << "/d/Solo.json" << "/d/Solo.json.tavrelpreset" << "Solo.json";
        QTest::newRow("empty-slot text") << "/d/[EMPTY]" << "/d/[EMPTY].tavrelpreset" << "EMPTY";
    }
    void chosenFileNamesAndPresetNames()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(QString, presetName);
        QCOMPARE(withPresetFileSuffix(chosen), written);
        QCOMPARE(presetNameFromFileName(written), presetName);
    }

    // HOME is pointed at a temporary folder so that the home and desktop locations fall inside it
    // and can be created or removed freely.
    void dialogsStartInAnExistingFolder()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY(!desktop.isEmpty());

        // A folder that exists is used as given; otherwise the desktop folder is used if it
        // exists, and failing that the home folder.
        QCOMPARE(dialogStartFolder(home.path()), home.path());
        // No desktop folder: the home folder.
        QDir(desktop).removeRecursively();
        QCOMPARE(dialogStartFolder(QString()), QDir::homePath());
        QCOMPARE(dialogStartFolder(home.filePath("gone")), QDir::homePath());
        // With a desktop folder: there.
        QVERIFY(QDir().mkpath(desktop));
        QCOMPARE(dialogStartFolder(QString()), desktop);
        // A file is no folder.
        QFile file(home.filePath("plain"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A path to a plain file falls back as a missing folder would, here to the desktop folder.
        QCOMPARE(dialogStartFolder(file.fileName()), desktop);
        // Restores the caller's HOME so later tests see their own environment.
        qputenv("HOME", oldHome);
    }
};

QTEST_GUILESS_MAIN(TestPresetTransfer)
#include "test_presettransfer.moc"
