// One key editor with real focus, mouse and key events: naming and storing of notes, recall, selection.
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QTest>

#include "KeySignalRecorder.h"
#include "editor/KeyEdit.h"
#include "editor/SelectAllSpinBox.h"
#include "presets/PresetMap.h"
#include "ui_keyEditForm.h"

class TestKeyEdit : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    KeyEdit* key = nullptr;        // key05, white
    KeyEdit* firstKey = nullptr;   // key01, selects itself when made
    QSpinBox* outside = nullptr;   // somewhere to put the focus that is no key
    KeySignalRecorder* rec = nullptr;

    SelectAllSpinBox* box(int row) { return key->findChild<SelectAllSpinBox*>(QString("note%1").arg(row)); }
    QLineEdit* nameField(int row) { return key->findChild<QLineEdit*>(QString("lineEdit%1").arg(row)); }
    QLineEdit* textOf(QSpinBox* b) { return b->findChild<QLineEdit*>(); }

    QVariantMap presetWith(const QVariantMap& notes)
    {
        QVariantMap p = presetmap::defaultPreset();
        for (auto it = notes.begin(); it != notes.end(); ++it)
            p.insert(it.key(), it.value());
        return p;
    }

private slots:
    void init()
    {
        window = new QWidget;
        window->resize(300, 200);
        firstKey = new KeyEdit(window, 0);
        key = new KeyEdit(window, 4);
        key->move(100, 0);
        key->slotConnectElements();
        outside = new QSpinBox(window);
        outside->setGeometry(200, 160, 60, 24);
        rec = new KeySignalRecorder;
        rec->watch(key);
        window->show();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        outside->setFocus();
        rec->clear();
    }
    void cleanup()
    {
        delete rec;
        delete window;
    }

    void construction()
    {
        QCOMPARE(key->objectName(), QString("key05"));
        QCOMPARE(firstKey->objectName(), QString("key01"));
        QVERIFY(firstKey->isSelected);
        // The selected look (the key tab's rules for the fields, the key's own background painting) follows
        // the frame's "selected" property.
        QVERIFY(firstKey->ui->frame->property("selected").toBool());
        QVERIFY(!key->isSelected);
        QVERIFY(key->ui->frame->styleSheet().isEmpty());
        QVERIFY(!key->ui->frame->property("selected").toBool());
        QCOMPARE(key->size(), QSize(68, 133));
        for (int row = 1; row <= 5; ++row) {
            QCOMPARE(box(row)->value(), -1);
            QCOMPARE(box(row)->text(), QString("off"));
            QCOMPARE(box(row)->minimum(), -1);
            QCOMPARE(box(row)->maximum(), 127);
            QVERIFY(nameField(row)->text().isEmpty());
            QCOMPARE(nameField(row)->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(key->noteNames.size(), 12);
        QCOMPARE(key->octaveNames.size(), 11);
    }

    // A changed note is named, reported, stored under the key's own preset key, then checked.
    void changeIsNamedReportedStoredChecked_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("note");
        QTest::addColumn<QString>("name");
        QTest::newRow("note 2 := 67") << 2 << 67 << "G3";
        QTest::newRow("note 1 := 60") << 1 << 60 << "C3";
        QTest::newRow("note 5 := 0") << 5 << 0 << "C-2";
        QTest::newRow("note 3 := 127") << 3 << 127 << "G8";
    }
    void changeIsNamedReportedStoredChecked()
    {
        QFETCH(int, row);
        QFETCH(int, note);
        QFETCH(QString, name);
        box(row)->setValue(note);
        QList<int> n{-1, -1, -1, -1, -1};
        n[row - 1] = note;
        QCOMPARE(rec->events, (QStringList{
                     QString("changed 4: %1").arg(KeySignalRecorder::join(n[0], n[1], n[2], n[3], n[4])),
                     QString("store key05_note%1=%2 @-1").arg(row).arg(note), "check"}));
        QCOMPARE(nameField(row)->text(), name);
        rec->clear();
        box(row)->setValue(-1);
        QCOMPARE(rec->stores(), QStringList{QString("store key05_note%1=-1 @-1").arg(row)});
        QCOMPARE(box(row)->text(), QString("off"));
        QVERIFY(nameField(row)->text().isEmpty());
    }

    // Typing goes through the keyboard: 6 then 4 stores 6, then 64. O sets "off".
    void typingStoresEachStep()
    {
        QTest::mouseClick(textOf(box(2)), Qt::LeftButton);
        QVERIFY(box(2)->hasFocus());
        rec->clear();
        QTest::keyClicks(box(2), "64");
        QCOMPARE(rec->stores(), (QStringList{"store key05_note2=6 @-1", "store key05_note2=64 @-1"}));
        QCOMPARE(nameField(2)->text(), QString("E3"));
        rec->clear();
        QTest::keyClick(box(2), Qt::Key_O);
        QCOMPARE(rec->stores(), QStringList{"store key05_note2=-1 @-1"});
        QVERIFY(nameField(2)->text().isEmpty());
    }

    void recallLoadsWithoutStoring()
    {
        const QVariantMap p = presetWith({{"key05_note1", 60}, {"key05_note2", 64}, {"key05_note3", -1},
                                          {"key05_note4", 127}, {"key05_note5", 0}, {"key04_note1", 99}});
        key->slotRecallPreset(p, QVariantMap());
        QCOMPARE(key->notes(), (QList<int>{60, 64, -1, 127, 0}));
        QCOMPARE(nameField(1)->text(), QString("C3"));
        QCOMPARE(nameField(2)->text(), QString("E3"));
        QVERIFY(nameField(3)->text().isEmpty());
        QCOMPARE(nameField(4)->text(), QString("G8"));
        QCOMPARE(nameField(5)->text(), QString("C-2"));
        QVERIFY2(rec->events.isEmpty(), qPrintable(rec->events.join('\n')));
        // After the recall the boxes store again.
        box(3)->setValue(62);
        QCOMPARE(rec->stores(), QStringList{"store key05_note3=62 @-1"});
    }

    // The selected key announces itself and its recalled notes; an unselected one stays silent.
    void recallOfTheSelectedKeyAnnouncesIt()
    {
        key->slotSelectKey();
        rec->clear();
        key->slotRecallPreset(presetWith({{"key05_note1", 62}}), QVariantMap());
        QCOMPARE(rec->events, (QStringList{"selected 4", "notes 4: 62 -1 -1 -1 -1"}));
    }

    // What a file may hold: missing keys are no note (not note 0), bad values are read as the device
    // record reads them, and a sixth note is not one of the key's.
    void recallOfBadInput()
    {
        key->slotRecallPreset(presetWith({{"key05_note1", 60}, {"key05_note2", 64}}), QVariantMap());
        QVariantMap p = presetWith({{"key05_note1", 300}, {"key05_note2", "sixty"}, {"key05_note3", -9},
                                    {"key05_note5", 62.4}, {"key05_note6", 70}, {"key05_note7", 71}});
        p.remove("key05_note4");
        rec->clear();
        key->slotRecallPreset(p, QVariantMap());
        QCOMPARE(key->notes(), (QList<int>{127, -1, -1, -1, 62}));
        QCOMPARE(nameField(4)->text(), QString());
        QCOMPARE(box(4)->text(), QString("off"));
        QVERIFY(rec->events.isEmpty());

        key->slotRecallPreset(QVariantMap(), QVariantMap());
        QCOMPARE(key->notes(), (QList<int>{-1, -1, -1, -1, -1}));
    }

    void noteSetFromTheKeyboard()
    {
        // Meant for another key: nothing happens.
        key->slotSelectKeysFromKeyboard(3, 60, 61, 62, 63, 64);
        QCOMPARE(key->notes(), (QList<int>{-1, -1, -1, -1, -1}));
        QVERIFY(rec->events.isEmpty());

        key->slotSelectKeysFromKeyboard(4, 60, -1, 67, -1, -1);
        QCOMPARE(key->notes(), (QList<int>{60, -1, 67, -1, -1}));
        QCOMPARE(rec->stores(), (QStringList{"store key05_note1=60 @-1", "store key05_note3=67 @-1"}));
        QCOMPARE(rec->only("changed"), (QStringList{"changed 4: 60 -1 -1 -1 -1", "changed 4: 60 -1 67 -1 -1"}));

        // The same five notes again: nothing is reported or stored.
        rec->clear();
        key->slotSelectKeysFromKeyboard(4, 60, -1, 67, -1, -1);
        QVERIFY(rec->events.isEmpty());
    }

    void leftPressOnTheKeySelectsIt()
    {
        // Outside every field, on the frame's lower edge.
        QTest::mousePress(key->ui->frame, Qt::RightButton, {}, QPoint(30, 128));
        QVERIFY(!key->isSelected);
        QVERIFY(rec->events.isEmpty());
        QTest::mouseRelease(key->ui->frame, Qt::RightButton, {}, QPoint(30, 128));

        QTest::mouseClick(key->ui->frame, Qt::LeftButton, {}, QPoint(30, 128));
        QVERIFY(key->isSelected);
        QVERIFY(key->ui->frame->property("selected").toBool());
        QCOMPARE(rec->events, (QStringList{"selected 4", "notes 4: -1 -1 -1 -1 -1"}));

        // Selecting again announces again.
        rec->clear();
        QTest::mouseClick(key->ui->frame, Qt::LeftButton, {}, QPoint(30, 128));
        QCOMPARE(rec->events, (QStringList{"selected 4", "notes 4: -1 -1 -1 -1 -1"}));

        key->slotDeselectKey();
        QVERIFY(!key->isSelected);
        QVERIFY(key->ui->frame->styleSheet().isEmpty());
        QVERIFY(!key->ui->frame->property("selected").toBool());
    }

    // A click on a name field selects the key and hands the focus to the note box of the same row, with
    // its whole text selected, so typing replaces the note.
    void clickOnANameFieldFocusesItsNoteBox()
    {
        key->slotRecallPreset(presetWith({{"key05_note3", 64}}), QVariantMap());
        QTest::mouseClick(nameField(3), Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(key->isSelected);
        QVERIFY(rec->events.contains("selected 4"));
        QVERIFY(box(3)->hasFocus());
        QCOMPARE(textOf(box(3))->selectedText(), QString("64"));
        rec->clear();
        QTest::keyClick(box(3), Qt::Key_7);
        QCOMPARE(rec->stores(), QStringList{"store key05_note3=7 @-1"});
    }

    void focusSelectsTheKeyAndTabWalksTheNotes()
    {
        QTest::mouseClick(textOf(box(1)), Qt::LeftButton);
        QVERIFY(key->isSelected);
        QCOMPARE(rec->events.first(), QString("selected 4"));
        for (int row = 2; row <= 5; ++row) {
            rec->clear();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box(row)));
            QCOMPARE(textOf(box(row))->selectedText(), QString("off"));
            // Every focus-in selects the key again.
            QCOMPARE(rec->events, (QStringList{"selected 4", "notes 4: -1 -1 -1 -1 -1"}));
        }
    }

    void nameFieldsLieAboveTheBoxes()
    {
        for (int row = 1; row <= 5; ++row) {
            const QPoint overlap = nameField(row)->geometry().topLeft() + QPoint(1, 5);
            QCOMPARE(key->ui->frame->childAt(overlap), static_cast<QWidget*>(nameField(row)));
        }
    }
};

QTEST_MAIN(TestKeyEdit)
#include "test_keyedit.moc"
