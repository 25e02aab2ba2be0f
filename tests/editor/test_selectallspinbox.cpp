// The select-all spin box with real focus, mouse and key events.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "editor/SelectAllSpinBox.h"

// Each test gets a fresh active window in which a plain spin box holds focus first, so the
// select-all box always gains focus from outside.
class TestSelectAllSpinBox : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    // Range -1..127 with special text "off" makes the value -1 read as "off".
    SelectAllSpinBox* box = nullptr;
    QSpinBox* other = nullptr;

    // Clicks go to the inner line edit, where the text and its selection live.
    QLineEdit* field() { return box->findChild<QLineEdit*>(); }
    QPoint textPoint(int chars) const
    {
        // A point inside the text, after the given number of characters (the text is left-aligned).
        QLineEdit* f = box->findChild<QLineEdit*>();
        // x is the pixel width of the first chars characters plus 3 px, so textPoint(1) lands just
        // after the "6" of "64".
        return QPoint(f->fontMetrics().horizontalAdvance(f->text().left(chars)) + 3, f->height() / 2);
    }

private slots:
    void init()
    {
        window = new QWidget;
        other = new QSpinBox(window);
        box = new SelectAllSpinBox(window);
        box->setGeometry(0, 40, 120, 24);
        box->setRange(-1, 127);
        box->setSpecialValueText("off");
        box->setValue(64);
        window->resize(200, 100);
        window->show();
        QApplication::setActiveWindow(window);
        // Focus and key events only reach the box once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Focus starts on the other box, so the click or Tab in each test is a real focus change.
        other->setFocus();
    }
    void cleanup() { delete window; }

    void clickThenTypeReplacesTheValue()
    {
        // Before and after a click-in the flag stays false: the click that brings focus selects
        // the text by itself.
        QVERIFY(!box->selectOnPress);
        QTest::mouseClick(field(), Qt::LeftButton, {}, textPoint(1));
        QVERIFY(box->hasFocus());
        QCOMPARE(field()->selectedText(), QString("64"));
        QVERIFY(!box->selectOnPress);
        // The whole text is selected, so typing 7 replaces "64" instead of inserting.
        QTest::keyClick(box, Qt::Key_7);
        QCOMPARE(box->text(), QString("7"));
    }

    void secondClickPlacesTheCursor()
    {
        QTest::mouseClick(field(), Qt::LeftButton, {}, textPoint(1));
        QCOMPARE(field()->selectedText(), QString("64"));
        // With focus already held, a second click just places the cursor at 1, between the 6 and
        // the 4.
        QTest::mouseClick(field(), Qt::LeftButton, {}, textPoint(1));
        QVERIFY(field()->selectedText().isEmpty());
        QCOMPARE(field()->cursorPosition(), 1);
    }

    void tabFocusSelectsAndTheNextClickToo()
    {
        QTest::keyClick(other, Qt::Key_Tab);
        QVERIFY(box->hasFocus());
        QCOMPARE(field()->selectedText(), QString("64"));
        // Tab focus selects the text and sets selectOnPress. The test then deselects, and the next
        // press selects again and uses the flag up.
        QVERIFY(box->selectOnPress);
        field()->deselect();
        QTest::mouseClick(field(), Qt::LeftButton, {}, textPoint(1));
        QCOMPARE(field()->selectedText(), QString("64"));
        QVERIFY(!box->selectOnPress);
    }

    void oKey_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<QString>("special");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("expectedValue");
        QTest::addColumn<QString>("expectedText");
        // With special text exactly "off", the O key jumps to the minimum and shows "off", with or
        // without Shift.
        QTest::newRow("note box, O") << -1 << "off" << Qt::KeyboardModifiers() << -1 << "off";
        QTest::newRow("note box, Shift+O") << -1 << "off" << Qt::KeyboardModifiers(Qt::ShiftModifier) << -1 << "off";
        // A minimum of 0 works the same, so the jump is to the minimum, not to -1.
        QTest::newRow("channel box, minimum 0") << 0 << "off" << Qt::KeyboardModifiers() << 0 << "off";
        // Without special text, or with text in another case, O is ignored and the value stays 64.
        QTest::newRow("no special text") << -24 << "" << Qt::KeyboardModifiers() << 64 << "64";
        QTest::newRow("other special text") << -1 << "Off" << Qt::KeyboardModifiers() << 64 << "64";
    }
    void oKey()
    {
        QFETCH(int, minimum);
        QFETCH(QString, special);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, expectedValue);
        QFETCH(QString, expectedText);
        box->setMinimum(minimum);
        box->setSpecialValueText(special);
        box->setValue(64);
        box->setFocus();
        int changes = 0;
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, [&] { ++changes; });
        QTest::keyClick(box, Qt::Key_O, modifiers);
        QCOMPARE(box->value(), expectedValue);
        QCOMPARE(box->text(), expectedText);
        // A jump emits valueChanged exactly once, and an ignored O emits nothing.
        QCOMPARE(changes, expectedValue == 64 ? 0 : 1);
    }
};

QTEST_MAIN(TestSelectAllSpinBox)
#include "test_selectallspinbox.moc"
