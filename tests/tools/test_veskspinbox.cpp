// The arrow spin box of the CV calibration window: key steps and limits, the image arrows, focus and
// selection, the announced value on focus-in and the tool-tip switch.
#include "tools/veskSpinBoxUpDown.h"

#include "common/ToolTipEventFilter.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <memory>

namespace {

// How many pixels of the arrow's image are red and how many white (its fill; the outline is grey).
struct Fill {
    int red = 0;
    int white = 0;
};
Fill arrowFill(QPushButton* b)
{
    const QImage img = b->icon().pixmap(QSize(9, 9)).toImage().convertToFormat(QImage::Format_ARGB32);
    Fill f;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() < 200)
                continue;
            if (c.red() > 180 && c.green() < 60 && c.blue() < 60)
                ++f.red;
            else if (c.red() > 230 && c.green() > 230 && c.blue() > 230)
                ++f.white;
        }
    return f;
}

const char* const kSheetA = "QSpinBox { font: 15px \"DejaVu Sans\"; color: red; padding-left: 9px; border: 3px solid rgb(100, 0, 0); }";
const char* const kSheetB = "QSpinBox { font: 11px \"DejaVu Sans\"; color: blue; padding-left: 2px; border: 1px solid rgb(0, 0, 100); }";

// A window holding one box that met the window's sheet A after it was made, in one of the ways a window
// restyles its boxes.
enum class Met { OnAPageMovedIn, SheetSetAfterTheBox, SheetChangedWhenShown };

struct RestyledBox {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    veskSpinBoxUpDown* box = nullptr;

    explicit RestyledBox(Met met)
    {
        window->resize(120, 60);
        switch (met) {
        case Met::OnAPageMovedIn: {
            // What a form does for the pages of a stacked or tabbed widget.
            window->setStyleSheet(kSheetA);
            auto* page = new QWidget;
            box = new veskSpinBoxUpDown(page);
            page->setParent(window.get());
            page->resize(120, 60);
            break;
        }
        case Met::SheetSetAfterTheBox:
            box = new veskSpinBoxUpDown(window.get());
            window->setStyleSheet(kSheetA);
            break;
        case Met::SheetChangedWhenShown:
            window->setStyleSheet(kSheetB);
            box = new veskSpinBoxUpDown(window.get());
            break;
        }
        box->setGeometry(10, 10, 90, 35);
        box->setMaximum(4095);
        box->setValue(1234);
        window->show();
        if (met == Met::SheetChangedWhenShown) {
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            window->setStyleSheet(kSheetA);
        }
    }
    QLineEdit* field() const { return box->findChild<QLineEdit*>(); }
};

// A style that keeps the spin box's arrows outside its frame, so the box's field gets a frame of its own,
// and hides a password field's text behind '#'.
class ButtonsOutsideStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        if (hint == SH_SpinBox_ButtonsInsideFrame)
            return 0;
        if (hint == SH_LineEdit_PasswordCharacter)
            return '#';
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

} // namespace

class TestVeskSpinBox : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    veskSpinBoxUpDown* box = nullptr;
    QSpinBox* other = nullptr;

    QLineEdit* field() { return box->findChild<QLineEdit*>(); }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("VesklundInstruments");
        QCoreApplication::setApplicationName("Tavrel Editor");
    }
    void init()
    {
        window = new QWidget;
        other = new QSpinBox(window);
        box = new veskSpinBoxUpDown(window);
        box->setGeometry(0, 40, 70, 29);
        box->setMaximum(4095);
        box->setValue(100);
        window->resize(200, 100);
        window->show();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        other->setFocus();
    }
    void cleanup() { delete window; }

    void keySteps_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("expected");
        const Qt::KeyboardModifiers none;
        QTest::newRow("Up") << 100 << 1 << int(Qt::Key_Up) << none << 101;
        QTest::newRow("Shift+Up") << 100 << 1 << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 110;
        QTest::newRow("Ctrl+Up") << 100 << 1 << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::ControlModifier) << 110;
        QTest::newRow("Shift+Ctrl+Up clamps at the top") << 4000 << 1 << int(Qt::Key_Up)
                                                        << (Qt::ShiftModifier | Qt::ControlModifier) << 4095;
        QTest::newRow("Shift+Ctrl+Down") << 1000 << 1 << int(Qt::Key_Down) << (Qt::ShiftModifier | Qt::ControlModifier)
                                         << 900;
        QTest::newRow("Shift+Down stops at 0, no wrap") << 5 << 1 << int(Qt::Key_Down)
                                                        << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0;
        QTest::newRow("Alt does not count") << 100 << 1 << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::AltModifier) << 101;
        QTest::newRow("keypad arrow") << 100 << 1 << int(Qt::Key_Down) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 99;
        QTest::newRow("single step scales") << 100 << 5 << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 150;
    }
    void keySteps()
    {
        QFETCH(int, start);
        QFETCH(int, step);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, expected);
        box->setValue(start);
        box->setSingleStep(step);
        box->setFocus();
        QSignalSpy changed(box, qOverload<int>(&QSpinBox::valueChanged));
        QTest::keyClick(box, Qt::Key(key), modifiers);
        QCOMPARE(box->value(), expected);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), expected);
    }

    void stepAtTheLimitChangesNothing()
    {
        box->setValue(4095);
        box->setFocus();
        QSignalSpy changed(box, qOverload<int>(&QSpinBox::valueChanged));
        QTest::keyClick(box, Qt::Key_Up, Qt::ShiftModifier);
        QTest::mouseClick(box->upButton, Qt::LeftButton);
        QCOMPARE(box->value(), 4095);
        box->setValue(0);
        changed.clear();
        QTest::mouseClick(box->downButton, Qt::LeftButton);
        QCOMPARE(box->value(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void autoRepeatStepsEachPress()
    {
        box->setFocus();
        for (int i = 0; i < 3; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(box, &press);
        }
        QCOMPARE(box->value(), 103);
    }

    void arrowButtonsTurnRedWhileHeldAndStepOnRelease()
    {
        QVERIFY(QIcon(box->upIcon).pixmap(9, 9).width() > 0);  // the images load
        QVERIFY(arrowFill(box->upButton).white > 0);
        QCOMPARE(arrowFill(box->upButton).red, 0);
        QTest::mousePress(box->upButton, Qt::LeftButton);
        QVERIFY(arrowFill(box->upButton).red > 0);
        QCOMPARE(arrowFill(box->upButton).white, 0);
        QCOMPARE(box->value(), 100);
        QTest::mouseRelease(box->upButton, Qt::LeftButton);
        QCOMPARE(box->value(), 101);
        QVERIFY(arrowFill(box->upButton).white > 0);

        QTest::mousePress(box->downButton, Qt::LeftButton);
        QVERIFY(arrowFill(box->downButton).red > 0);
        QVERIFY(arrowFill(box->upButton).white > 0);
        QTest::mouseRelease(box->downButton, Qt::LeftButton);
        QCOMPARE(box->value(), 100);
        QCOMPARE(arrowFill(box->downButton).red, 0);
    }

    void buttonsSitAtTheRightEdge_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("up");
        QTest::addColumn<QPoint>("down");
        QTest::newRow("60 x 24") << QSize(60, 24) << QPoint(45, 2) << QPoint(45, 13);
        QTest::newRow("octave box 70 x 29") << QSize(70, 29) << QPoint(55, 4) << QPoint(55, 15);
        QTest::newRow("note box 55 x 30") << QSize(55, 30) << QPoint(40, 5) << QPoint(40, 16);
    }
    void buttonsSitAtTheRightEdge()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, up);
        QFETCH(QPoint, down);
        box->resize(size);
        QCOMPARE(box->upButton->pos(), up);
        QCOMPARE(box->downButton->pos(), down);
        QVERIFY(box->upButton->isVisible() && box->downButton->isVisible());
        QCOMPARE(box->upButton->iconSize(), QSize(9, 9));
        QCOMPARE(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
    }

    void focusAnnouncesTheValueOnceAndSelectsAll()
    {
        QSignalSpy changed(box, qOverload<int>(&QSpinBox::valueChanged));
        box->setFocus(Qt::TabFocusReason);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), 100);
        QCOMPARE(field()->selectedText(), QString("100"));
        QVERIFY(box->selectOnNextPress);
    }

    void firstClickAfterFocusKeepsTheSelectionSecondPlacesTheCaret()
    {
        box->setFocus(Qt::TabFocusReason);
        const QPoint inText(field()->fontMetrics().horizontalAdvance("1") + 3, field()->height() / 2);
        QTest::mouseClick(field(), Qt::LeftButton, {}, inText);
        QCOMPARE(field()->selectedText(), QString("100"));
        QVERIFY(!box->selectOnNextPress);
        QTest::mouseClick(field(), Qt::LeftButton, {}, inText);
        QVERIFY(field()->selectedText().isEmpty());
        // Losing the focus does not clear the flag; only a press does.
        other->setFocus();
        box->setFocus(Qt::TabFocusReason);
        other->setFocus();
        QVERIFY(box->selectOnNextPress);
    }

    // A box that met its window's sheet before it was first shown (on a page of the form moved into the
    // window, or there before the sheet) looks and lays out its field, once shown, as one that was shown when
    // the sheet came.
    void takesTheWindowSheetItMetBeforeItWasShown_data()
    {
        QTest::addColumn<Met>("met");
        QTest::newRow("on a page moved in") << Met::OnAPageMovedIn;
        QTest::newRow("sheet set after the box") << Met::SheetSetAfterTheBox;
    }
    void takesTheWindowSheetItMetBeforeItWasShown()
    {
        QFETCH(Met, met);
        RestyledBox reference(Met::SheetChangedWhenShown);
        RestyledBox tested(met);
        for (RestyledBox* b : {&reference, &tested}) {
            QVERIFY(QTest::qWaitForWindowExposed(b->window.get()));
            b->box->clearFocus();  // no caret or selection to blink
        }
        QCOMPARE(tested.field()->hasFrame(), reference.field()->hasFrame());
        QCOMPARE(tested.field()->geometry(), reference.field()->geometry());
        QCOMPARE(tested.box->font(), reference.box->font());
        QCOMPARE(tested.box->grab().toImage(), reference.box->grab().toImage());
    }

    // A style given to the box or to its field before they are first shown takes effect by the time they are
    // shown, as one given when they are shown does.
    void styleGivenBeforeTheFirstShowTakesEffect()
    {
        ButtonsOutsideStyle style;
        for (bool beforeShow : {true, false}) {
            QWidget window;
            auto* b = new veskSpinBoxUpDown(&window);
            b->setValue(42);
            auto* edit = b->findChild<QLineEdit*>();
            edit->setEchoMode(QLineEdit::Password);
            QVERIFY(!edit->hasFrame());
            if (beforeShow) {
                b->setStyle(&style);
                edit->setStyle(&style);
            }
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            if (!beforeShow) {
                b->setStyle(&style);
                edit->setStyle(&style);
            }
            const char* when = beforeShow ? "styled before the show" : "styled when shown";
            QVERIFY2(edit->hasFrame(), when);
            QVERIFY2(edit->displayText() == "##", when);
        }
    }

    // The box keeps no switch of its own: the program's one switch (installed on the whole application, as
    // the main window installs it) decides for the box and for its text field.
    void toolTipsFollowTheSwitch_data()
    {
        QTest::addColumn<bool>("switchedOn");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void toolTipsFollowTheSwitch()
    {
        QFETCH(bool, switchedOn);
        const bool shown = switchedOn;
        ToolTipEventFilter toolTipSwitch;
        toolTipSwitch.installApplicationWide();
        toolTipSwitch.tooltipsEnabled = switchedOn;
        box->setToolTip("tip of the box");
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        for (QWidget* target : {static_cast<QWidget*>(field()), static_cast<QWidget*>(box)}) {
            const QPoint at(5, 5);
            QHelpEvent help(QEvent::ToolTip, at, target->mapToGlobal(at));
            QApplication::sendEvent(target, &help);
            QCOMPARE(QToolTip::isVisible() && QToolTip::text() == "tip of the box", shown);
            QToolTip::hideText();
        }
    }
};

QTEST_MAIN(TestVeskSpinBox)
#include "test_veskspinbox.moc"
