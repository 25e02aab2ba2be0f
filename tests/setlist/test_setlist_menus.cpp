// The 64 slot menus show one shared list of items: it follows every refill (adds, deletes, renames) in
// every menu at once, and no menu measures the preset names to size itself.
#include "SetlistFixture.h"

#include <QAbstractItemModel>
#include <QListView>
#include <QTest>

class TestSetlistMenus : public QObject {
    Q_OBJECT

    static QStringList items(const QComboBox* menu)
    {
        QStringList out;
        for (int i = 0; i < menu->count(); ++i)
            out << menu->itemText(i);
        return out;
    }
    // Every menu holds "[EMPTY]" followed by the preset menu's names, and all hold the same list object.
    static void checkEveryMenuLists(SetlistFixture& f)
    {
        QStringList expected{"[EMPTY]"};
        expected << items(&f.presetMenu);
        const QAbstractItemModel* shared = f.menu(0)->model();
        for (int i = 0; i < 64; ++i) {
            QCOMPARE(f.menu(i)->model(), shared);
            QCOMPARE(items(f.menu(i)), expected);
        }
    }

private slots:
    void formPlaceholdersUntilTheFirstRefill()
    {
        SetlistFixture f({"A"});
        f.construct();
        for (int i = 0; i < 64; ++i) {
            QCOMPARE(items(f.menu(i)), QStringList({"PRESET_NAME", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
            QCOMPARE(f.menu(i)->currentIndex(), 0);
        }
    }

    void sharedListFollowsAddsDeletesAndRenames()
    {
        SetlistFixture f({"Bass", "Hold", "Fifths", "Lead"});
        f.writeSlots({"Bass", "Lead", "[EMPTY]", "Hold"});
        f.start();
        checkEveryMenuLists(f);

        // Add: listed everywhere, the chosen slots unchanged.
        f.presetMenu.addItem("Pad");
        f.setlist->slotPopulateSetlistMenus(&f.presetMenu);
        checkEveryMenuLists(f);
        QCOMPARE(f.shown().mid(0, 4), QStringList({"Bass", "Lead", "[EMPTY]", "Hold"}));
        f.choose(20, "Pad");
        QCOMPARE(f.menu(20)->currentText(), QString("Pad"));
        QCOMPARE(f.menu(21)->currentText(), QString("[EMPTY]"));

        // Rename: the old name is gone from every menu, the new one is there.
        f.presetMenu.setItemText(2, "Fourths");
        f.setlist->slotPopulateSetlistMenus(&f.presetMenu);
        checkEveryMenuLists(f);
        QCOMPARE(f.menu(30)->findText("Fifths"), -1);
        QVERIFY(f.menu(30)->findText("Fourths") > 0);

        // Delete: gone from every menu; its slot empties, the others keep their presets.
        f.presetMenu.removeItem(f.presetMenu.findText("Lead"));
        f.setlist->slotPopulateSetlistMenus(&f.presetMenu);
        f.setlist->slotPopulateSetlistAfterDelete(&f.presetMenu);
        checkEveryMenuLists(f);
        QCOMPARE(f.shown().mid(0, 4), QStringList({"Bass", "[EMPTY]", "[EMPTY]", "Hold"}));
        QCOMPARE(f.menu(20)->currentText(), QString("Pad"));
        QVERIFY(f.lampsAgree());
    }

    void presetNamedLikeAnEmptySlotCannotBeChosenInAnyMenu()
    {
        SetlistFixture f({"A", "[EMPTY]", "B"});
        f.start();
        for (int i : {0, 31, 63}) {
            const QAbstractItemModel* model = f.menu(i)->model();
            QVERIFY(!(model->flags(model->index(2, 0)) & Qt::ItemIsEnabled));
            QVERIFY(model->flags(model->index(3, 0)) & Qt::ItemIsEnabled);
        }
    }

    void menuSizeDoesNotDependOnThePresetNames()
    {
        SetlistFixture shortNames({"A"});
        shortNames.start();
        SetlistFixture longNames({"A", QString(300, QChar('W'))});
        longNames.start();
        QCOMPARE(longNames.menu(5)->sizeHint(), shortNames.menu(5)->sizeHint());
        QCOMPARE(longNames.menu(5)->geometry().size(), QSize(141, 24));
        // The drop-down list measures one row for all: its rows are one line of one font.
        auto* list = qobject_cast<QListView*>(longNames.menu(5)->view());
        QVERIFY(list);
        QVERIFY(list->uniformItemSizes());

        // A menu opened before anything asked its size measures one row for all too.
        SetlistFixture opened({"A", QString(300, QChar('W'))});
        opened.start();
        opened.menu(7)->showPopup();
        auto* openedList = qobject_cast<QListView*>(opened.menu(7)->view());
        QVERIFY(openedList && openedList->isVisible());
        QVERIFY(openedList->uniformItemSizes());
        opened.menu(7)->hidePopup();
    }
};

QTEST_MAIN(TestSetlistMenus)
#include "test_setlist_menus.moc"
