// UserDialog: its layout rule, the style-sheet font lookup, the result of exec for buttons and Escape,
// and how it finds and dims the main window.
#include "MainWindowFixture.h"
#include "app/UserDialog.h"
#include "common/Platform.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {
// Runs `action` on the modal dialog once its loop has started.
void whenModal(std::function<void(UserDialog*)> action)
{
    // The zero-delay timer is queued before exec is called, so it fires only once the dialog's own
    // event loop is turning and the dialog is the active modal widget.
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<UserDialog*>(QApplication::activeModalWidget());
        // A failed check here returns only from the lambda. The dialog then stays open and exec
        // keeps waiting, so the test hangs rather than reporting.
        QVERIFY2(dialog, "no modal UserDialog is running");
        action(dialog);
    });
}

// Matches the exact button text and returns the first match, or null when no button has that text.
QPushButton* buttonWithText(UserDialog* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}
} // namespace

using Rects = QList<QRect>;

class TestUserDialog : public QObject {
    Q_OBJECT

private slots:
    // Every row gives the button font height 16 and the label line spacing 18. Buttons come out 20
    // pixels wider than their widest text (45 becomes 65), the label sits 40 pixels in from the
    // left and top, and the button row's bottom sits 20 pixels above the dialog's bottom (300 - 20
    // - 26 = 254).
    void layout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("labelWidth");
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<int>("minHeight");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("label");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<Rects>("buttons");
        // Button font height 16 (buttons 26 high), label line spacing 18 (lines 21 high).
        QTest::newRow("two buttons 20 and 45 wide")
            << "Hello" << QList<int>{20, 45} << 30 << 500 << 300 << QSize(500, 300) << QRect(40, 40, 420, 21) << false
            << Rects{QRect(185, 254, 65, 26), QRect(260, 254, 65, 26)};
        QTest::newRow("no buttons: only the minimum width")
            << "Hello" << QList<int>{} << 30 << 500 << 300 << QSize(500, 300) << QRect(40, 40, 420, 21) << true
            << Rects{};
        QTest::newRow("no buttons, no minimum: 80 wide, no division by zero")
            << "Hello" << QList<int>{} << 30 << 0 << 0 << QSize(80, 137) << QRect(40, 40, 0, 21) << true << Rects{};
        // Each newline adds a line of 21 pixels, so three lines make 63.
        QTest::newRow("three short lines")
            << "one\ntwo\nthree" << QList<int>{40} << 50 << 500 << 300 << QSize(500, 300) << QRect(40, 40, 420, 63)
            << false << Rects{QRect(220, 254, 60, 26)};
        // A text 5000 wide in a 420-wide label takes ceil(5000 / 420) = 12 lines, 12 × 21 = 252.
        // The label ends at 292, the buttons start 30 below at 322, and 322 + 26 + 20 = 368
        // becomes the dialog's height.
        QTest::newRow("long text wraps and grows the dialog")
            << "x" << QList<int>{40} << 5000 << 500 << 300 << QSize(500, 368) << QRect(40, 40, 420, 252) << true
            << Rects{QRect(220, 322, 60, 26)};
        // The text wraps to ceil(900 / 420) = 3 lines, and its two newlines add 2 more: 5 × 21 =
        // 105.
        QTest::newRow("wrapped lines add to newlines")
            << "a\n\nb" << QList<int>{40} << 900 << 500 << 300 << QSize(500, 300) << QRect(40, 40, 420, 105) << true
            << Rects{QRect(220, 254, 60, 26)};
        // The buttons all take the widest width, 200 + 20 = 220, even the one whose text is 120.
        // The dialog grows past the minimum 500, and the label width follows it (740 - 80 = 660).
        QTest::newRow("wide button row widens the dialog")
            << "Hi" << QList<int>{200, 120, 200} << 10 << 500 << 300 << QSize(740, 300) << QRect(40, 40, 660, 21)
            << false << Rects{QRect(40, 254, 220, 26), QRect(270, 254, 220, 26), QRect(500, 254, 220, 26)};
    }
    void layout()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, widths);
        QFETCH(int, labelWidth);
        QFETCH(int, minWidth);
        QFETCH(int, minHeight);
        UserDialogMetrics m;
        m.buttonTextWidths = widths;
        m.buttonFontHeight = 16;
        m.labelTextWidth = labelWidth;
        m.labelLineSpacing = 18;
        // Only the pure layout function is called here, so no widget or font is involved and the
        // metrics fully decide the result.
        const UserDialogGeometry g = layoutUserDialog(text, m, minWidth, minHeight);
        QTEST(g.size, "size");
        QTEST(g.label, "label");
        QTEST(g.wordWrap, "wrap");
        QTEST(g.buttons, "buttons");
    }

    void styleSheetFontLookup_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pointSize");
        // A rule carrying a state such as :pressed comes first, so the lookup must skip it to
        // reach the plain QPushButton rule. That plain rule is split over lines and tabs.
        const QString dialogSheet = "QWidget { background: rgba(35,31,32,255); border: 4px solid white; }\n"
                                    "QLabel { color: white; font: 14px \"Corbel\"; border: none; }\n"
                                    "QPushButton:pressed { font: 30px \"Pressed\"; }\n"
                                    "QPushButton\n{\n\tcolor: white;\n\tfont: 18px \"Futura PT\";\n}\n";
        QTest::newRow("label rule") << dialogSheet << "QLabel" << "Corbel" << 14;
        QTest::newRow("state rule skipped, plain rule found") << dialogSheet << "QPushButton" << "Futura PT" << 18;
        QTest::newRow("empty sheet: Corbel 14") << QString() << "QLabel" << "Corbel" << 14;
        // Only px sizes are read. A pt size falls back to Corbel 14, as an empty sheet does.
        QTest::newRow("point size is not a px font") << "QLabel { font: 9pt \"Other\"; }" << "QLabel" << "Corbel" << 14;
        QTest::newRow("font in another rule does not count")
            << "QLabel { color: red; }\nQFrame { font: 20px \"Other\"; }" << "QLabel" << "Corbel" << 14;
    }
    void styleSheetFontLookup()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, selector);
        const QFont f = styleSheetFont(sheet, selector);
        QTEST(f.family(), "family");
        // The px number in the sheet is expected back as the font's point size.
        QTEST(f.pointSize(), "pointSize");
    }

    void centring()
    {
        // (775 - 500) / 2 + 400 = 537 and (653 - 300) / 2 + 35 = 211.
        QCOMPARE(centreOver(QRect(400, 35, 775, 653), QSize(500, 300)), QPoint(537, 211));
        // Halves truncate toward zero.
        QCOMPARE(centreOver(QRect(0, 0, 101, 51), QSize(51, 25)), QPoint(25, 13));
    }

    void buttonPressReturnsItsIndex_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("expected");
        QTest::newRow("first") << "Factory Default" << 0;
        QTest::newRow("second") << "Import Presets" << 1;
        QTest::newRow("third") << "Exit Application" << 2;
    }
    void buttonPressReturnsItsIndex()
    {
        QFETCH(QString, button);
        UserDialog dialog("Choose", {"Factory Default", "Import Presets", "Exit Application"}, 500, 300);
        whenModal([button](UserDialog* d) {
            QPushButton* b = buttonWithText(d, button);
            QVERIFY(b);
            b->click();
        });
        // exec returns the index of the clicked button in the list given to the constructor.
        QTEST(dialog.exec(), "expected");
    }

    void escapeIsNotTheFirstButton()
    {
        UserDialog dialog("Choose", {"Factory Default", "Import Presets", "Exit Application"}, 500, 300);
        whenModal([](UserDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
        // Escape gives -1, so it cannot be mistaken for a press of button 0.
        QCOMPARE(dialog.exec(), -1);
    }

    void dialogIsBuiltFromTheLayout()
    {
        UserDialog dialog("Some text", {"Ok", "Import Presets"}, 500, 300);
        QCOMPARE(dialog.size(), QSize(500, 300));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog.isModal());
        const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 2);
        // Equal widths, one row, 10 pixels between them, inside the dialog.
        QCOMPARE(buttons[0]->width(), buttons[1]->width());
        QCOMPARE(buttons[0]->y(), buttons[1]->y());
        // geometry().right() is x + width - 1, so the extra 1 is subtracted to get the gap between
        // the buttons.
        QCOMPARE(buttons[1]->x() - buttons[0]->geometry().right() - 1, 10);
        QVERIFY(dialog.rect().contains(buttons[1]->geometry()));
        // The button row's bottom sits 20 pixels above the dialog's bottom, as in the layout rows.
        QCOMPARE(buttons[0]->y() + buttons[0]->height(), 300 - 20);
    }

    void textIsShownAsPlainText()
    {
        UserDialog dialog("ERROR: MIDI input port \"<b>Port</b>\"\nis busy", {"Ok"}, 500, 300);
        auto* label = dialog.findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // The markup stays in the text as written rather than being rendered, which shows the
        // label is in plain-text mode.
        QVERIFY(label->text().contains("<b>Port</b>"));
    }

    void presenterRunsTheDialog()
    {
        // The presenter is global to presentDialog. It is cleared again at the end so later tests
        // do not open a UserDialog.
        setDialogPresenter(presentUserDialog);
        DialogRequest r;
        r.text = "Error: Bootloader file not found!";
        r.buttons = {"EXIT", "Retry"};
        r.minimumSize = QSize(500, 300);
        whenModal([](UserDialog* d) {
            QCOMPARE(d->size(), QSize(500, 300));
            buttonWithText(d, "Retry")->click();
        });
        // presentDialog returns the presenter's answer, here the index of "Retry".
        QCOMPARE(presentDialog(r), 1);
        setDialogPresenter({});
    }

    // With the main window: the dialog dims it while it runs, sits in its middle, and finds it even when
    // another window is in front.
    void dimsAndCentresOverTheMainWindow()
    {
        std::unique_ptr<StartedWindow> started = startMainWindow();
        QVERIFY(started);
        MainWindow& window = *started;

        QWidget other;
        other.setWindowTitle("another window");
        other.show();
        // Another window is made active first, so the lookup cannot depend on which window is
        // active.
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(QApplication::activeWindow() != &window);
        QCOMPARE(findMainWindow(), &window);

        UserDialog dialog("Port busy", {"Ok"}, 500, 300);
        QCOMPARE(dialog.mainWindow.data(), &window);
        // The dialog takes its style sheet from the main window's dialogStyleSheet.
        QCOMPARE(dialog.styleSheet(), window.dialogStyleSheet);
        QCOMPARE(dialog.pos(), centreOver(QRect(window.pos(), window.size()), dialog.size()));
        bool dimmedWhileRunning = false;
        whenModal([&](UserDialog* d) {
            // The overlay can only be seen while the dialog runs, so its state is recorded from
            // inside the modal loop.
            dimmedWhileRunning = window.dimOverlay->isVisible();
            d->findChild<QPushButton*>()->click();
        });
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(dimmedWhileRunning);
        // Once exec has returned, the overlay must be hidden again.
        QVERIFY(!window.dimOverlay->isVisible());

        // Escape also lifts the overlay.
        UserDialog second("Again", {"Ok"}, 500, 300);
        whenModal([](UserDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
        QCOMPARE(second.exec(), -1);
        QVERIFY(!window.dimOverlay->isVisible());
    }
};

// QTEST_MAIN creates the QApplication that the widgets and the modal loops need.
QTEST_MAIN(TestUserDialog)
#include "test_userdialog.moc"
