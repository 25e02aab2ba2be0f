// The key tab with its thirteen key editors and the keyboard, driven by real mouse and key events.
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "KeySignalRecorder.h"
#include "editor/KeyEdit.h"
#include "editor/KeyNotes.h"
#include "editor/KeyTab.h"
#include "editor/SelectAllSpinBox.h"
#include "presets/PresetMap.h"
#include "ui_keyEditForm.h"
#include "ui_keyTabForm.h"

using IntList = QList<int>;

// Counts the events of one type that reach the widgets inside `within`.
class EventCounter : public QObject {
public:
    EventCounter(QEvent::Type type, QWidget* within, int* count) : type(type), within(within), count(count) {}
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        auto* w = qobject_cast<QWidget*>(receiver);
        if (event->type() == type && w && within->isAncestorOf(w))
            ++*count;
        return false;
    }

private:
    QEvent::Type type;
    QWidget* within;
    int* count;
};

class TestKeyTab : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    KeyTab* tab = nullptr;
    KeySignalRecorder* rec = nullptr;

    KeyEdit* key(int k) { return tab->keyEdits.at(k); }
    QToolButton* keyboard(int note) { return tab->keyboardKeys.at(note); }
    SelectAllSpinBox* box(int k, int row) { return key(k)->findChild<SelectAllSpinBox*>(QString("note%1").arg(row)); }

    // The notes lit on the keyboard, ascending.
    IntList lit()
    {
        IntList out;
        for (int j = 0; j < 128; ++j)
            if (keyboard(j)->isChecked())
                out << j;
        return out;
    }

    // Recalls a preset holding `notes` for the keys given, as the preset store hands it out.
    void recall(const QMap<int, IntList>& notes)
    {
        QVariantMap p = presetmap::defaultPreset();
        for (int k = 0; k < 13; ++k)
            for (int m = 0; m < 5; ++m)
                p.insert(presetmap::noteKey(k + 1, m + 1), notes.value(k, IntList{-1, -1, -1, -1, -1}).value(m));
        tab->slotRecallPreset(p, QVariantMap());
        for (KeyEdit* e : tab->keyEdits)
            e->slotRecallPreset(p, QVariantMap());
    }

    // Selects key k the way a user does: a left click on the key outside its fields.
    void clickKey(int k) { QTest::mouseClick(key(k)->ui->frame, Qt::LeftButton, {}, QPoint(29, 127)); }
    void clickKeyboard(int note) { QTest::mouseClick(keyboard(note), Qt::LeftButton, {}, QPoint(3, 40)); }

private slots:
    void init()
    {
        window = new QWidget;
        window->resize(745, 500);
        tab = new KeyTab(window);
        rec = new KeySignalRecorder;
        rec->watch(tab);
        connect(tab, &KeyTab::signalSetSelectionsFromKeyboard, rec, [this](int k, int a, int b, int c, int d, int e) {
            rec->events << QString("send %1: %2").arg(k).arg(KeySignalRecorder::join(a, b, c, d, e));
        });
        window->show();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        recall({});
        rec->clear();
    }
    void cleanup()
    {
        delete rec;
        delete window;
    }

    void construction()
    {
        QCOMPARE(tab->keyEdits.size(), 13);
        QCOMPARE(tab->keyboardKeys.size(), 128);
        QCOMPARE(tab->keyNoteCollection.size(), 13);
        QCOMPARE(tab->emptyNoteSet, (IntList{-1, -1, -1, -1, -1}));
        QCOMPARE(tab->geometry(), QRect(0, 0, 745, 500));
        QCOMPARE(tab->formHost->size(), QSize(745, 500));
        QCOMPARE(tab->selectedKeyIndex, 0);
        QVERIFY(key(0)->isSelected);
        for (int k = 0; k < 13; ++k) {
            QCOMPARE(key(k)->parentWidget(), tab->formHost);
            QCOMPARE(key(k)->keyInstance, k);
        }
        for (int j = 0; j < 128; ++j) {
            QCOMPARE(keyboard(j)->objectName(), QString("keyboardKey%1").arg(j));
            QCOMPARE(keyboard(j)->parentWidget(), tab->formHost);
            QVERIFY(keyboard(j)->isCheckable());
            QVERIFY(!keyboard(j)->isChecked());
        }
        QCOMPARE(keyboard(60)->geometry(), QRect(340, 380, 7, 50));
        // Each button is where the mouse finds it.
        QCOMPARE(tab->formHost->childAt(QPoint(343, 420)), static_cast<QWidget*>(keyboard(60)));
        QCOMPARE(tab->formHost->childAt(QPoint(349, 340)), static_cast<QWidget*>(keyboard(61)));
        QVERIFY(!tab->ui->pasteKeyButton->isEnabled());
        QCOMPARE(tab->ui->copyKeyButton->text(), QString("Copy Key"));
        QCOMPARE(tab->ui->transposeDownButton->toolTip(),
                 QString::fromUtf8("Transposes the selected key\u2019s MIDI notes down a semitone when clicked."));
    }

    // A selection changes the look of the key selected and of the key let go (their frames and fields) and
    // applies no style sheet: a sheet applied polishes the frame and its ten fields again and parses its
    // background image anew. Every key, black or white, shows the same selected look, and its own look
    // again once let go.
    void selectionChangesTheLookWithoutApplyingASheet()
    {
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();   // no text cursor blinking in the images
        const auto look = [this](int k) { return key(k)->ui->frame->grab().toImage(); };
        const QImage selected = look(0), white = look(2), black = look(1);
        QVERIFY(selected != white && selected != black && white != black);

        int styleChanges = 0;
        EventCounter counter(QEvent::StyleChange, tab, &styleChanges);
        qApp->installEventFilter(&counter);
        for (int k : {2, 1, 7, 0, 12, 12, 5}) {
            clickKey(k);
            for (int other = 0; other < 13; ++other) {
                const QImage expected = other == k ? selected : keynotes::isBlackKey(other) ? black : white;
                QVERIFY2(look(other) == expected, qPrintable(QString("key %1 after a click on key %2").arg(other).arg(k)));
            }
        }
        qApp->removeEventFilter(&counter);
        QCOMPARE(styleChanges, 0);
    }

    // Clicking a key selects it: the others let go, the keyboard shows its notes.
    void clickingAKeySelectsItAndShowsItsNotes()
    {
        recall({{0, {60, -1, -1, -1, -1}}, {5, {62, 65, 69, -1, -1}}, {6, {70, -1, -1, -1, -1}}});
        QCOMPARE(lit(), IntList{60});
        clickKey(5);
        QCOMPARE(tab->selectedKeyIndex, 5);
        QCOMPARE(lit(), (IntList{62, 65, 69}));
        for (int k = 0; k < 13; ++k)
            QCOMPARE(key(k)->isSelected, k == 5);
        QVERIFY(key(0)->ui->frame->styleSheet().isEmpty());
        QVERIFY(rec->stores().isEmpty());

        // Focusing a note box of another key selects that key.
        QTest::mouseClick(box(6, 2)->findChild<QLineEdit*>(), Qt::LeftButton);
        QCOMPARE(tab->selectedKeyIndex, 6);
        QCOMPARE(lit(), IntList{70});
        QVERIFY(!key(5)->isSelected);

        // Tab from the last box of a key goes on to the first box of the next key.
        box(6, 5)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box(6, 5), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box(7, 1)));
        QCOMPARE(tab->selectedKeyIndex, 7);
        QCOMPARE(lit(), IntList{});
    }

    // A typed note moves the keyboard at once.
    void typedNotesLightTheKeyboard()
    {
        clickKey(3);
        QTest::mouseClick(box(3, 1)->findChild<QLineEdit*>(), Qt::LeftButton);
        QTest::keyClicks(box(3, 1), "64");
        QCOMPARE(lit(), IntList{64});
        QCOMPARE(tab->keyNoteCollection.at(3), (IntList{64, -1, -1, -1, -1}));
        QCOMPARE(rec->stores(), (QStringList{"store key04_note1=6 @-1", "store key04_note1=64 @-1"}));
    }

    void keyboardClicksAddAndRemoveNotes()
    {
        recall({{2, {60, 64, 67, -1, -1}}});
        clickKey(2);
        rec->clear();
        clickKeyboard(64);
        QCOMPARE(key(2)->notes(), (IntList{60, 67, -1, -1, -1}));
        QCOMPARE(rec->stores(), (QStringList{"store key03_note2=67 @-1", "store key03_note3=-1 @-1"}));
        QCOMPARE(rec->only("check").size(), 2);
        QCOMPARE(lit(), (IntList{60, 67}));

        rec->clear();
        clickKeyboard(127);
        clickKeyboard(0);
        QCOMPARE(key(2)->notes(), (IntList{60, 67, 127, 0, -1}));
        QCOMPARE(rec->stores(), (QStringList{"store key03_note3=127 @-1", "store key03_note4=0 @-1"}));
        QCOMPARE(lit(), (IntList{0, 60, 67, 127}));
        QCOMPARE(tab->keyNoteCollection.at(2), (IntList{60, 67, 127, 0, -1}));
    }

    // Five notes at most: a sixth button neither lights nor stores; giving one up frees the others.
    void fiveNoteLimit()
    {
        recall({{4, {60, 62, 64, 65, 67}}});
        clickKey(4);
        rec->clear();
        QVERIFY(!keyboard(69)->isCheckable());
        clickKeyboard(69);
        QVERIFY(!keyboard(69)->isChecked());
        QVERIFY(rec->stores().isEmpty());
        QCOMPARE(key(4)->notes(), (IntList{60, 62, 64, 65, 67}));

        clickKeyboard(62);
        QCOMPARE(key(4)->notes(), (IntList{60, 64, 65, 67, -1}));
        for (int j = 0; j < 128; ++j)
            QVERIFY(keyboard(j)->isCheckable());
        clickKeyboard(69);
        QCOMPARE(key(4)->notes(), (IntList{60, 64, 65, 67, 69}));
        QVERIFY(!keyboard(70)->isCheckable());
    }

    // A click that changes none of the key's notes leaves the keyboard showing exactly the key's notes.
    void clickThatChangesNothingRedrawsTheKeyboard_data()
    {
        QTest::addColumn<IntList>("notes");
        QTest::addColumn<int>("click");
        QTest::addColumn<IntList>("shown");
        QTest::newRow("five notes, two the same") << IntList{60, 60, 62, 64, 65} << 69 << IntList{60, 62, 64, 65};
        QTest::newRow("five times one note") << IntList{60, 60, 60, 60, 60} << 61 << IntList{60};
        QTest::newRow("five distinct notes") << IntList{60, 62, 64, 65, 67} << 69 << IntList{60, 62, 64, 65, 67};
    }
    void clickThatChangesNothingRedrawsTheKeyboard()
    {
        QFETCH(IntList, notes);
        QFETCH(int, click);
        QFETCH(IntList, shown);
        recall({{8, notes}});
        clickKey(8);
        rec->clear();
        clickKeyboard(click);
        QCOMPARE(lit(), shown);
        QCOMPARE(key(8)->notes(), notes);
        QVERIFY(rec->stores().isEmpty());
    }

    // Clicking a note that a key holds twice removes one of them; the note stays lit.
    void clickOnADuplicateNote()
    {
        recall({{8, {60, 60, -1, -1, -1}}});
        clickKey(8);
        rec->clear();
        clickKeyboard(60);
        QCOMPARE(key(8)->notes(), (IntList{60, -1, -1, -1, -1}));
        QCOMPARE(rec->stores(), QStringList{"store key09_note2=-1 @-1"});
        QCOMPARE(lit(), IntList{60});
    }

    void copyAndPasteKeepTheNotesAsTheyAre()
    {
        recall({{2, {60, -1, 64, -1, -1}}, {9, {70, 71, 72, 73, 74}}});
        QVERIFY(!tab->ui->pasteKeyButton->isEnabled());
        clickKey(2);
        QTest::mouseClick(tab->ui->copyKeyButton, Qt::LeftButton);
        QVERIFY(tab->ui->pasteKeyButton->isEnabled());
        QCOMPARE(tab->copiedKeyNotes, (IntList{60, -1, 64, -1, -1}));

        clickKey(9);
        rec->clear();
        QTest::mouseClick(tab->ui->pasteKeyButton, Qt::LeftButton);
        QCOMPARE(key(9)->notes(), (IntList{60, -1, 64, -1, -1}));
        QCOMPARE(rec->stores(), (QStringList{"store key10_note1=60 @-1", "store key10_note2=-1 @-1",
                                             "store key10_note3=64 @-1", "store key10_note4=-1 @-1",
                                             "store key10_note5=-1 @-1"}));
        QCOMPARE(lit(), (IntList{60, 64}));
        QCOMPARE(key(2)->notes(), (IntList{60, -1, 64, -1, -1}));

        // The clipboard outlives a recall: paste into the next preset.
        recall({});
        QVERIFY(tab->ui->pasteKeyButton->isEnabled());
        clickKey(11);
        QTest::mouseClick(tab->ui->pasteKeyButton, Qt::LeftButton);
        QCOMPARE(key(11)->notes(), (IntList{60, -1, 64, -1, -1}));
    }

    void clearKeyStoresOnlyWhatChanges()
    {
        recall({{6, {60, -1, 64, -1, 67}}, {7, {50, -1, -1, -1, -1}}});
        clickKey(6);
        rec->clear();
        QTest::mouseClick(tab->ui->clearKeyButton, Qt::LeftButton);
        QCOMPARE(key(6)->notes(), (IntList{-1, -1, -1, -1, -1}));
        QCOMPARE(rec->stores(), (QStringList{"store key07_note1=-1 @-1", "store key07_note3=-1 @-1",
                                             "store key07_note5=-1 @-1"}));
        QCOMPARE(lit(), IntList{});
        QCOMPARE(key(7)->notes(), (IntList{50, -1, -1, -1, -1}));
    }

    void clearAllKeys()
    {
        QMap<int, IntList> notes;
        for (int k = 0; k < 13; ++k)
            notes.insert(k, IntList{40 + k, -1, 60 + k, -1, -1});
        recall(notes);
        clickKey(3);
        rec->clear();
        QTest::mouseClick(tab->ui->clearAllKeysButton, Qt::LeftButton);
        QStringList expected;
        for (int k = 0; k < 13; ++k) {
            QCOMPARE(key(k)->notes(), (IntList{-1, -1, -1, -1, -1}));
            QCOMPARE(tab->keyNoteCollection.at(k), (IntList{-1, -1, -1, -1, -1}));
            expected << QString("store %1_note1=-1 @-1").arg(key(k)->objectName())
                     << QString("store %1_note3=-1 @-1").arg(key(k)->objectName());
        }
        QCOMPARE(rec->stores(), expected);
        QCOMPARE(lit(), IntList{});
        QCOMPARE(tab->selectedKeyIndex, 3);
        for (int k = 0; k < 13; ++k)
            QCOMPARE(key(k)->isSelected, k == 3);
    }

    void transpose_data()
    {
        QTest::addColumn<IntList>("notes");
        QTest::addColumn<bool>("up");
        QTest::addColumn<IntList>("after");
        QTest::addColumn<QStringList>("stores");
        QTest::newRow("up, top stays") << IntList{127, 60, -1, -1, -1} << true << IntList{127, 61, -1, -1, -1}
                                       << QStringList{"store key06_note2=61 @-1"};
        QTest::newRow("down, bottom stays") << IntList{0, -1, -1, -1, -1} << false << IntList{0, -1, -1, -1, -1}
                                            << QStringList{};
        QTest::newRow("down into a duplicate") << IntList{0, 1, -1, -1, -1} << false << IntList{0, 0, -1, -1, -1}
                                               << QStringList{"store key06_note2=0 @-1"};
        QTest::newRow("full key up") << IntList{60, 62, 64, 65, 67} << true << IntList{61, 63, 65, 66, 68}
                                     << QStringList{"store key06_note1=61 @-1", "store key06_note2=63 @-1",
                                                    "store key06_note3=65 @-1", "store key06_note4=66 @-1",
                                                    "store key06_note5=68 @-1"};
        QTest::newRow("gaps stay in place") << IntList{-1, 60, -1, 62, -1} << false << IntList{-1, 59, -1, 61, -1}
                                            << QStringList{"store key06_note2=59 @-1", "store key06_note4=61 @-1"};
        QTest::newRow("empty key") << IntList{-1, -1, -1, -1, -1} << true << IntList{-1, -1, -1, -1, -1}
                                   << QStringList{};
    }
    void transpose()
    {
        QFETCH(IntList, notes);
        QFETCH(bool, up);
        QFETCH(IntList, after);
        QFETCH(QStringList, stores);
        recall({{5, notes}});
        clickKey(5);
        rec->clear();
        QTest::mouseClick(up ? tab->ui->transposeUpButton : tab->ui->transposeDownButton, Qt::LeftButton);
        QCOMPARE(key(5)->notes(), after);
        QCOMPARE(rec->stores(), stores);
        IntList shown;
        for (int n : after)
            if (n >= 0 && !shown.contains(n))
                shown << n;
        std::sort(shown.begin(), shown.end());
        QCOMPARE(lit(), shown);
    }

    // A recall clears the keyboard, then the selected key (still the same number) shows its new notes.
    void recallShowsTheSelectedKeysNotes()
    {
        recall({{10, {50, 52, -1, -1, -1}}});
        clickKey(10);
        QCOMPARE(lit(), (IntList{50, 52}));
        rec->clear();
        recall({{10, {71, -1, -1, -1, -1}}, {0, {30, -1, -1, -1, -1}}});
        QCOMPARE(tab->selectedKeyIndex, 10);
        QVERIFY(key(10)->isSelected);
        QCOMPARE(lit(), IntList{71});
        QVERIFY(rec->stores().isEmpty());
        QVERIFY(rec->only("check").isEmpty());

        // Straight after the key tab's own part of a recall the keyboard is empty.
        tab->slotRecallPreset(QVariantMap(), QVariantMap());
        QCOMPARE(lit(), IntList{});
        for (int k = 0; k < 13; ++k)
            QCOMPARE(tab->keyNoteCollection.at(k), (IntList{-1, -1, -1, -1, -1}));
    }

    // The keyboard buttons take the focus from the keyboard only; clicking them leaves the focus where it is.
    void keyboardButtonsAndFocus()
    {
        clickKey(1);
        QTest::mouseClick(box(1, 1)->findChild<QLineEdit*>(), Qt::LeftButton);
        QVERIFY(box(1, 1)->hasFocus());
        clickKeyboard(61);
        QVERIFY(box(1, 1)->hasFocus());
        QCOMPARE(key(1)->notes(), (IntList{61, -1, -1, -1, -1}));
        QCOMPARE(box(1, 1)->text(), QString("61"));
    }
};

QTEST_MAIN(TestKeyTab)
#include "test_keytab.moc"
