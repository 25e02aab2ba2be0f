// The Setlist's behaviour: start-up, slot changes and the file they write, lamps, compaction, clear,
// auto-populate, refills and deletes, and bad or unreachable setlist files.
#include "SetlistFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QtTest>

namespace {
// The file layout built by hand: members in string order of their keys, four-blank indentation.
QByteArray expectedFile(const QStringList& texts)
{
    QStringList keys;
    for (int i = 0; i < texts.size(); ++i)
        keys << QString::number(i);
    std::sort(keys.begin(), keys.end());
    QByteArray out = "{\n";
    for (int k = 0; k < keys.size(); ++k)
        out += "    \"" + keys[k].toUtf8() + "\": \"" + texts[keys[k].toInt()].toUtf8() + "\""
               + (k + 1 < keys.size() ? ",\n" : "\n");
    return out + "}\n";
}

const QStringList kPresets{"Chromatic", "Legato", "Toggle", "Hold", "Bass", "Fifths"};
} // namespace

class TestSetlist : public QObject {
    Q_OBJECT
private slots:
    void startUpShowsTheSavedSetlistWithoutWriting()
    {
        SetlistFixture f(kPresets);
        // Members "0" to "9" only; slot 4 names a preset the library no longer has.
        f.writeFile(R"({"0": "Bass", "1": "Legato", "2": "[EMPTY]", "3": "Hold", "4": "Gone",
                       "5": "Chromatic", "6": "Fifths", "7": "Toggle", "8": "Bass", "9": "[EMPTY]"})");
        const QByteArray before = f.fileBytes();
        f.start();
        QCOMPARE(f.shown(), padded({"Bass", "Legato", "[EMPTY]", "Hold", "", "Chromatic", "Fifths", "Toggle",
                                    "Bass", "[EMPTY]"}, ""));
        QCOMPARE(f.menu(0)->currentIndex(), 5);  // "[EMPTY]" first, then the presets in menu order
        QCOMPARE(f.menu(4)->currentIndex(), -1);
        QCOMPARE(f.menu(63)->currentIndex(), -1);
        QVERIFY(f.lampsAgree());
        QCOMPARE(f.lamps().count(true), 7);
        // Every menu holds "[EMPTY]" and the preset names, in the preset menu's order.
        for (int i = 0; i < 64; i += 21) {
            QCOMPARE(f.menu(i)->count(), kPresets.size() + 1);
            QCOMPARE(f.menu(i)->itemText(0), QString("[EMPTY]"));
            QCOMPARE(f.menu(i)->itemText(6), QString("Fifths"));
        }
        QCOMPARE(int(f.setlist->countSetlistEntries()), 64 - 2);  // blank slots count as not empty
        QCOMPARE(f.dirty->count(), 0);
        QCOMPARE(f.fileBytes(), before);
        QCOMPARE(f.setlist->setlistMap.value("4").toString(), QString("Gone"));
        QVERIFY(f.dialogs.isEmpty());
    }

    void missingFileIsCreatedEmptyAndCompactedToEmptySlots()
    {
        SetlistFixture f(kPresets);
        f.start();
        QVERIFY(QFile::exists(f.path()));
        QCOMPARE(f.fileBytes(), QByteArray());
        QCOMPARE(f.shown(), padded({}, ""));
        QCOMPARE(f.lamps().count(true), 0);
        QCOMPARE(int(f.setlist->countSetlistEntries()), 64);

        f.setlist->slotCleanUpSetlist();
        QCOMPARE(int(f.setlist->countSetlistEntries()), 0);
        QCOMPARE(f.shown(), padded({}));
        QCOMPARE(f.fileBytes(), expectedFile(padded({})));
        QCOMPARE(f.setlist->setlistMap, f.mapOf(padded({})));
        QVERIFY(f.dirty->count() >= 1);
    }

    void choosingAPresetRewritesTheWholeFile()
    {
        SetlistFixture f(kPresets);
        f.writeSlots({"Chromatic", "Legato"});
        f.start();
        f.choose(5, "Bass");
        QVERIFY(f.lamp(5)->isChecked());
        QCOMPARE(f.dirty->count(), 1);
        QCOMPARE(f.fileBytes(), expectedFile(padded({"Chromatic", "Legato", "[EMPTY]", "[EMPTY]", "[EMPTY]", "Bass"})));
        QCOMPARE(f.setlist->setlistMap.value("5").toString(), QString("Bass"));

        // By keyboard, as a user would: one step down from "Bass" is "Fifths".
        QTest::keyClick(f.menu(5), Qt::Key_Down);
        QCOMPARE(f.menu(5)->currentText(), QString("Fifths"));
        QCOMPARE(f.dirty->count(), 2);
        QCOMPARE(f.fileSlots()[5], QString("Fifths"));

        f.choose(5, "[EMPTY]");
        QVERIFY(!f.lamp(5)->isChecked());
        QCOMPARE(f.dirty->count(), 3);
        QCOMPARE(f.fileBytes(), expectedFile(padded({"Chromatic", "Legato"})));
        QVERIFY(f.lampsAgree());
    }

    void lamps_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("lit");        // the lamp's slot is filled before the action
        QTest::addColumn<int>("writes");
        QTest::newRow("click dark lamp") << "click" << false << 0;
        QTest::newRow("click lit lamp") << "click" << true << 1;
        QTest::newRow("double-click lit lamp") << "dclick" << true << 1;
        QTest::newRow("right-click lit lamp") << "rightclick" << true << 1;
        QTest::newRow("space on dark lamp") << "space" << false << 0;
        QTest::newRow("space on lit lamp") << "space" << true << 1;
        QTest::newRow("held space on lit lamp") << "autorepeat" << true << 1;
    }

    // A lamp only ever puts its slot out; it never lights over an empty slot.
    void lamps()
    {
        QFETCH(QString, action);
        QFETCH(bool, lit);
        QFETCH(int, writes);
        SetlistFixture f(kPresets);
        f.writeSlots({"Chromatic", "Legato", lit ? "Hold" : "[EMPTY]"});
        f.start();
        f.page->show();
        QCheckBox* lamp = f.lamp(2);
        QCOMPARE(lamp->isChecked(), lit);
        const QPoint centre = lamp->rect().center();
        if (action == "click")
            QTest::mouseClick(lamp, Qt::LeftButton, {}, centre);
        else if (action == "rightclick")
            QTest::mouseClick(lamp, Qt::RightButton, {}, centre);
        else if (action == "dclick")
            QTest::mouseDClick(lamp, Qt::LeftButton, {}, centre);
        else if (action == "space")
            QTest::keyClick(lamp, Qt::Key_Space);
        else if (action == "autorepeat") {
            QTest::keyPress(lamp, Qt::Key_Space);
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
            QApplication::sendEvent(lamp, &repeat);
            QTest::keyRelease(lamp, Qt::Key_Space);
        }
        QVERIFY(!lamp->isChecked());
        QCOMPARE(f.menu(2)->currentText(), QString("[EMPTY]"));
        QCOMPARE(f.dirty->count(), writes);
        QCOMPARE(f.fileSlots()[2], QString("[EMPTY]"));
        QCOMPARE(f.fileSlots()[1], QString("Legato"));
        QVERIFY(f.lampsAgree());
    }

    void compaction()
    {
        SetlistFixture f({"A", "B"});
        // Slot 3 is blank (no preset is named "Gone"), slot 4 was blank when written.
        f.writeSlots({"A", "[EMPTY]", "B", "Gone", "", "A"});
        f.start();
        QCOMPARE(f.menu(3)->currentIndex(), -1);
        f.setlist->slotCleanUpSetlist();
        // The slot naming a missing preset moves up with the others and keeps its name; its menu is blank.
        const QStringList compact = padded({"A", "B", "Gone", "A"});
        QStringList shown = compact;
        shown[2] = "";
        QCOMPARE(f.shown(), shown);
        QCOMPARE(f.setlist->setlistMap, f.mapOf(compact));
        QCOMPARE(f.fileBytes(), expectedFile(compact));
        QCOMPARE(int(f.setlist->countSetlistEntries()), 4);
        QVERIFY(f.lampsAgree());
        QCOMPARE(f.lamps().mid(0, 5), QList<bool>({true, true, false, true, false}));
        QVERIFY(f.dirty->count() >= 1);

        // Compacting again leaves the same setlist in the menus, the map and the file.
        f.setlist->slotCleanUpSetlist();
        QCOMPARE(f.shown(), shown);
        QCOMPARE(f.fileBytes(), expectedFile(compact));
    }

    // A slot naming a preset that the library lacks (a damaged or changed presets file) is told once and
    // keeps its name in the file until the user changes that slot; deleting another preset leaves it too.
    void slotsNamingMissingPresetsKeepTheirNames()
    {
        SetlistFixture f({"A", "B", "C"});
        f.writeSlots({"A", "Lost 1", "B", "Lost 2", "Lost 1"});
        f.start();
        QTRY_COMPARE(f.dialogs.size(), 1);
        QVERIFY(f.dialogs[0].contains("slots 2, 4, 5"));
        QVERIFY(f.dialogs[0].contains("\"Lost 1\", \"Lost 2\""));
        QCOMPARE(f.shown().mid(0, 5), QStringList({"A", "", "B", "", ""}));

        f.choose(6, "C");
        QCOMPARE(f.fileSlots().mid(0, 7), QStringList({"A", "Lost 1", "B", "Lost 2", "Lost 1", "[EMPTY]", "C"}));
        f.choose(3, "A");  // the user's choice replaces the name
        QCOMPARE(f.fileSlots().mid(0, 5), QStringList({"A", "Lost 1", "B", "A", "Lost 1"}));

        // Preset "A" is deleted: its slots empty, the missing ones keep their names.
        f.presetMenu.removeItem(0);
        f.setlist->slotPopulateSetlistMenus(&f.presetMenu);
        f.setlist->slotRecallSetlist();
        f.setlist->slotPopulateSetlistAfterDelete(&f.presetMenu);
        f.choose(7, "B");
        QCOMPARE(f.fileSlots().mid(0, 8),
                 QStringList({"[EMPTY]", "Lost 1", "B", "[EMPTY]", "Lost 1", "[EMPTY]", "C", "B"}));
        f.showReportedProblems();
        QCOMPARE(f.dialogs.size(), 1);  // told once
    }

    // The notice counts: one slot, several slots naming one preset, several slots naming several.
    void missingPresetsNoticeCounts_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("text");
        const QString each = "Each keeps its name in the setlist file until you choose another preset for it; "
                             "sending the setlist leaves them out.";
        QTest::newRow("one slot") << QStringList{"A", "[EMPTY]", "[EMPTY]", "Lost"}
                                  << "Setlist slot 4 names a preset that is not in the library: \"Lost\".\n\n"
                                     "It keeps its name in the setlist file until you choose another preset for "
                                     "it; sending the setlist leaves it out.";
        QTest::newRow("two slots, one preset") << QStringList{"Lost", "A", "Lost"}
                                               << "Setlist slots 1, 3 name a preset that is not in the library: "
                                                  "\"Lost\".\n\n" + each;
        QTest::newRow("two slots, two presets") << QStringList{"Lost 1", "Lost 2"}
                                                << "Setlist slots 1, 2 name presets that are not in the library: "
                                                   "\"Lost 1\", \"Lost 2\".\n\n" + each;
    }
    void missingPresetsNoticeCounts()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, text);
        SetlistFixture f({"A"});
        f.writeSlots(texts);
        f.start();
        QTRY_COMPARE(f.dialogs.size(), 1);
        QCOMPARE(f.dialogs.first(), text);
    }

    void autoPopulate()
    {
        SetlistFixture f({"X", "Y", "Z"});
        f.writeSlots({"Z", "Z", "Z", "Y", "Y", "X", "X", "Z", "Y", "X"});
        f.start();
        f.setlist->slotAutoPopulateSetlist(&f.presetMenu);
        const QStringList expected = padded({"X", "Y", "Z", "Y", "Y", "X", "X", "Z", "Y", "X"});
        QCOMPARE(f.shown(), expected);
        QCOMPARE(f.fileSlots(), expected);
        QCOMPARE(f.dirty->count(), 1);
        QVERIFY(f.lampsAgree());

        QComboBox none;
        f.setlist->slotAutoPopulateSetlist(&none);
        QCOMPARE(f.shown(), expected);
        QCOMPARE(f.dirty->count(), 1);
    }

    void autoPopulateFillsAtMost64Slots()
    {
        QStringList many;
        for (int i = 0; i < 100; ++i)
            many << QString("Preset %1").arg(i);
        SetlistFixture f(many);
        f.start();
        f.setlist->slotAutoPopulateSetlist(&f.presetMenu);
        QCOMPARE(f.shown(), many.mid(0, 64));
        QCOMPARE(f.fileSlots(), many.mid(0, 64));
        QCOMPARE(f.lamps().count(true), 64);
    }

    void clear()
    {
        SetlistFixture f(kPresets);
        f.writeSlots({"Bass", "[EMPTY]", "Hold", "Hold", "Legato", "[EMPTY]", "Toggle"});
        f.start();
        f.setlist->slotClearSetlist();
        QCOMPARE(f.shown(), padded({}));
        QCOMPARE(f.fileBytes(), expectedFile(padded({})));
        QCOMPARE(f.lamps().count(true), 0);
        QCOMPARE(f.dirty->count(), 1);

        f.setlist->slotClearSetlist();  // empty already: nothing to write
        QCOMPARE(f.dirty->count(), 1);
    }

    // A refill of the slot menus (a preset added, pasted or imported) must not wipe the setlist, not even
    // when a change or a send follows before the main window recalls it.
    void refillKeepsTheSetlist()
    {
        SetlistFixture f(kPresets);
        const QStringList saved = padded({"Bass", "Hold", "[EMPTY]", "Fifths"});
        f.writeSlots(saved);
        f.start();
        const QByteArray before = f.fileBytes();
        f.presetMenu.addItem("New One");
        f.setlist->slotPopulateSetlistMenus(&f.presetMenu);
        QCOMPARE(f.menu(9)->count(), kPresets.size() + 2);
        QCOMPARE(f.shown(), saved);
        QVERIFY(f.lampsAgree());
        QCOMPARE(f.dirty->count(), 0);
        QCOMPARE(f.fileBytes(), before);

        f.choose(10, "New One");
        QStringList changed = saved;
        changed[10] = "New One";
        QCOMPARE(f.fileSlots(), changed);

        f.setlist->slotPopulateSetlistMenus(&f.presetMenu);
        f.setlist->slotCleanUpSetlist();
        QCOMPARE(f.fileSlots(), padded({"Bass", "Hold", "Fifths", "New One"}));
    }

    void deletedPresetLeavesItsSlotsEmpty()
    {
        SetlistFixture f({"A", "B", "C", "D"});
        f.writeSlots({"A", "[EMPTY]", "B", "C", "[EMPTY]", "D", "[EMPTY]", "C"});
        f.start();
        const QByteArray before = f.fileBytes();
        // The main window's delete: refill, select a preset (recall), recall, after-delete check.
        f.presetMenu.removeItem(2);
        f.setlist->slotPopulateSetlistMenus(&f.presetMenu);
        f.setlist->slotRecallSetlist();
        QCOMPARE(f.menu(3)->currentIndex(), -1);
        f.setlist->slotRecallSetlist();
        f.setlist->slotPopulateSetlistAfterDelete(&f.presetMenu);
        QCOMPARE(f.shown(), padded({"A", "[EMPTY]", "B", "[EMPTY]", "[EMPTY]", "D", "[EMPTY]", "[EMPTY]"}));
        QVERIFY(f.lampsAgree());
        QCOMPARE(f.dirty->count(), 0);
        QCOMPARE(f.fileBytes(), before);  // the file names "C" until the next change
        QCOMPARE(int(f.setlist->countSetlistEntries()), 3);
    }

    // A preset whose name is the empty-slot text can never fill a slot, so the lamp, the count, the
    // compaction and the file all agree on such a slot.
    void presetNamedLikeAnEmptySlot()
    {
        SetlistFixture f({"A", "[EMPTY]", "B"});
        f.writeSlots({});
        f.start();
        QComboBox* m = f.menu(0);
        QVERIFY(!(m->model()->flags(m->model()->index(2, 0)) & Qt::ItemIsEnabled));
        m->setCurrentIndex(2);
        QCOMPARE(m->currentIndex(), 0);
        QVERIFY(!f.lamp(0)->isChecked());
        QCOMPARE(f.fileSlots()[0], QString("[EMPTY]"));

        m->setCurrentIndex(1);
        QTest::keyClick(m, Qt::Key_Down);  // skips the disabled item
        QCOMPARE(m->currentText(), QString("B"));
        QCOMPARE(m->currentIndex(), 3);

        f.setlist->slotAutoPopulateSetlist(&f.presetMenu);
        QCOMPARE(f.shown().mid(0, 4), QStringList({"A", "[EMPTY]", "B", "[EMPTY]"}));
        QVERIFY(f.lampsAgree());
        QCOMPARE(int(f.setlist->countSetlistEntries()), 2);
        f.setlist->slotCleanUpSetlist();
        QCOMPARE(f.fileSlots(), padded({"A", "B"}));
        QVERIFY(f.lampsAgree());
    }

    void presetsNamedTwiceOrNoLonger()
    {
        SetlistFixture f({"A", "Bass", "C", "Bass"});
        f.writeSlots({"Bass", "Gone", "bass"});
        f.start();
        QCOMPARE(f.menu(0)->currentIndex(), 2);  // the first preset of that name
        QVERIFY(f.lamp(0)->isChecked());
        QCOMPARE(f.menu(1)->currentIndex(), -1);  // no such preset: blank, lamp dark
        QCOMPARE(f.menu(2)->currentIndex(), -1);  // names compare case-sensitively
        QVERIFY(f.lampsAgree());
        f.choose(3, "C");
        QCOMPARE(f.fileSlots().mid(0, 5), QStringList({"Bass", "Gone", "bass", "C", "[EMPTY]"}));
        // A blank slot read back stays blank: the empty text names no preset.
        SetlistFixture g({"", "A"});
        g.writeFile(f.fileBytes());
        g.start();
        QCOMPARE(g.menu(1)->currentIndex(), -1);
        QVERIFY(g.lampsAgree());
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty") << QByteArray() << false << padded({}, "");
        QTest::newRow("truncated") << QByteArray("{\n    \"0\": \"Bass\",\n    \"1\": \"Hol") << true << padded({}, "");
        QTest::newRow("not json") << QByteArray("Bass\nHold\n") << true << padded({}, "");
        QTest::newRow("array") << QByteArray("[\"Bass\", \"Hold\"]") << true << padded({}, "");
        QTest::newRow("wrong types") << QByteArray(R"({"0": 12, "1": true, "2": null, "3": ["Bass"], "4": "Bass"})")
                                     << false << padded({"12", "true", "", "", "Bass"}, "");
        QTest::newRow("extra members")
            << QByteArray(R"({"0": "Bass", "64": "Hold", "-1": "Hold", "x": {"y": 1}})") << false
            << padded({"Bass"}, "");
    }

    void badFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, damaged);
        QFETCH(QStringList, shown);
        SetlistFixture f({"Bass", "Hold", "12", "true"});
        f.writeFile(bytes);
        f.start();
        QCOMPARE(f.shown(), shown);
        QVERIFY(f.lampsAgree());
        QCOMPARE(f.fileBytes(), bytes);  // reading never changes the file
        // The map always holds the 64 slots as texts, whatever the file held.
        QCOMPARE(f.setlist->setlistMap.size(), 64);
        for (const QVariant& v : std::as_const(f.setlist->setlistMap))
            QCOMPARE(v.typeId(), int(QMetaType::QString));

        const QStringList copies = QDir(f.dir.path()).entryList({"setlist.json.unreadable-*"}, QDir::Files);
        QTRY_COMPARE(f.dialogs.size(), damaged ? 1 : 0);
        QCOMPARE(copies.size(), damaged ? 1 : 0);
        if (damaged) {
            QFile copy(f.dir.filePath(copies.first()));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), bytes);
            QVERIFY(f.dialogs.first().contains(copies.first()));
        }
        // The first change writes a whole, readable setlist.
        f.choose(10, "Hold");
        QStringList written = shown;
        written[10] = "Hold";
        QCOMPARE(f.fileSlots(), written);
    }

    // What the setlist does not keep (members beyond the 64 slots, values that are no text) is kept aside,
    // once, right before the first write would drop it, and the user is told where.
    void membersThatDoNotFitAreKeptBeforeTheFirstWrite()
    {
        SetlistFixture f({"Bass", "Hold", "12"});
        const QByteArray bytes = R"({"0": "Bass", "1": 12, "64": "Hold", "note": {"by": "me"}})";
        f.writeFile(bytes);
        f.start();
        f.showReportedProblems();
        QVERIFY(f.dialogs.isEmpty());
        const QStringList kept = {"setlist.json.unreadable-*"};
        QVERIFY(QDir(f.dir.path()).entryList(kept).isEmpty());
        QCOMPARE(f.fileBytes(), bytes);

        f.choose(2, "Hold");
        const QStringList copies = QDir(f.dir.path()).entryList(kept);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readBytes(f.dir.filePath(copies[0])), bytes);
        QCOMPARE(f.fileSlots().mid(0, 3), QStringList({"Bass", "12", "Hold"}));
        QTRY_COMPARE(f.dialogs.size(), 1);
        QVERIFY(f.dialogs[0].contains(copies[0]));
        QVERIFY(f.dialogs[0].contains("64, note"));
        QVERIFY(f.dialogs[0].contains("(1)"));

        f.choose(3, "Bass");
        f.showReportedProblems();
        QCOMPARE(QDir(f.dir.path()).entryList(kept), copies);
        QCOMPARE(f.dialogs.size(), 1);
    }

    void fileThatCannotBeOpenedIsLeftAlone()
    {
        SetlistFixture f({"Bass"});
        QVERIFY(QDir(f.dir.path()).mkdir("setlist.json"));  // in the way of the file
        f.start();
        QCOMPARE(f.shown(), padded({}, ""));
        QTRY_COMPARE(f.dialogs.size(), 1);
        f.choose(0, "Bass");
        QCOMPARE(f.dirty->count(), 1);
        QCOMPARE(f.setlist->setlistMap.value("0").toString(), QString("Bass"));
        QVERIFY(QFileInfo(f.path()).isDir());
        f.showReportedProblems();
        QCOMPARE(f.dialogs.size(), 1);  // told once
    }

    void failedWritesAreReportedOncePerRun()
    {
        SetlistFixture f({"Bass", "Hold"});
        f.writeSlots({"Bass"});
        f.start();
        QVERIFY(QDir(f.dir.path()).removeRecursively());
        f.choose(1, "Hold");
        QCOMPARE(f.dirty->count(), 1);
        QCOMPARE(f.setlist->setlistMap.value("1").toString(), QString("Hold"));
        QTRY_COMPARE(f.dialogs.size(), 1);
        QVERIFY(f.dialogs.first().contains(f.path()));
        f.choose(2, "Bass");
        f.showReportedProblems();
        QCOMPARE(f.dialogs.size(), 1);

        QVERIFY(QDir().mkpath(f.dir.path()));
        f.choose(3, "Bass");
        QCOMPARE(f.fileSlots(), padded({"Bass", "Hold", "Bass", "Bass"}));
        QVERIFY(QDir(f.dir.path()).removeRecursively());
        f.choose(4, "Hold");
        QTRY_COMPARE(f.dialogs.size(), 2);
        QCOMPARE(f.dirty->count(), 4);
    }

    void presetFolderNotUsable_data()
    {
        QTest::addColumn<QVariant>("presetDir");
        QTest::newRow("absent") << QVariant();
        QTest::newRow("empty") << QVariant(QString());
        QTest::newRow("relative") << QVariant(QString("presets"));
    }

    // Without an absolute preset folder the setlist reads and writes no file at all (never "/setlist.json").
    void presetFolderNotUsable()
    {
        QFETCH(QVariant, presetDir);
        const bool rootFileBefore = QFile::exists("/setlist.json");
        SetlistFixture f({"Bass"});
        QTemporaryDir cwd;
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        QDir(cwd.path()).mkdir("presets");
        if (presetDir.isValid())
            f.settings.setValue("PRESET_DIR", presetDir);
        else
            f.settings.remove("PRESET_DIR");
        f.start();
        f.choose(0, "Bass");
        QDir::setCurrent(oldCwd);
        QVERIFY(f.setlist->setlistJsonPath.isEmpty());
        QCOMPARE(f.dirty->count(), 1);
        QCOMPARE(f.setlist->setlistMap.value("0").toString(), QString("Bass"));
        QCOMPARE(QFile::exists("/setlist.json"), rootFileBefore);
        QVERIFY(!QFile::exists(cwd.filePath("setlist.json")));
        QVERIFY(!QFile::exists(cwd.filePath("presets/setlist.json")));
        QTRY_COMPARE(f.dialogs.size(), 1);
    }
};

QTEST_MAIN(TestSetlist)
#include "test_setlist.moc"
