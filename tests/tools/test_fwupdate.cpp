// The firmware-update window: its pages, buttons, console, close report and Escape.
#include "tools/fwUpdate.h"

#include "support/LogCapture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>

namespace {

const QString kBootloaderLine = QStringLiteral("Device Bootloader Version: 1.0.2\n\n");
const QString kFirmwareLine = QStringLiteral("Device Firmware Version: 1.0.6");

// A window as the main window holds it: created hidden, then filled with the version lines and shown.
struct Window {
    // Members initialize in declaration order, so w is fully built before the three spies attach
    // to its signals; putting a spy above w would bind it to an object not yet constructed.
    fwUpdate w{nullptr, QStringLiteral("Tavrel"), QStringLiteral("Application Firmware Version: 1.0.7")};
    QSignalSpy request{&w, &fwUpdate::signalRequestFwUpdate};
    QSignalSpy success{&w, &fwUpdate::signalFwUpdateSuccess};
    // Each close report carries one bool, read as closed.at(i).at(0): the i-th emission, first
    // argument.
    QSignalSpy closed{&w, &fwUpdate::signalFwUpdateSuccessCloseDialog};

    // Children are found by object name on every call; if the form renames one, findChild returns
    // null and the test crashes on the dereference instead of failing cleanly.
    QStackedWidget* stack() { return w.findChild<QStackedWidget*>("stack"); }
    QTextEdit* console() { return w.findChild<QTextEdit*>("console"); }
    QProgressBar* bar() { return w.findChild<QProgressBar*>("progressBar"); }
    QPushButton* button(const char* name) { return w.findChild<QPushButton*>(name); }
    QLabel* warning() { return w.findChild<QLabel*>("interrupt_warning"); }

    // Clearing first makes the console hold exactly kBootloaderLine followed by kFirmwareLine,
    // which later comparisons build by concatenation. A failing QVERIFY here returns only from
    // this helper, not from the calling test, although the failure is still recorded.
    void showForMismatch()
    {
        w.slotClearText();
        w.slotAppendTextToConsole(kBootloaderLine);
        w.slotAppendTextToConsole(kFirmwareLine);
        w.show();
        // Waiting for exposure lets later isVisible checks and mouse clicks act on a mapped window
        // rather than one whose show is still pending.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }
    // The page-0 state that every close must leave behind.
    void verifyClosedState()
    {
        QVERIFY(!w.isVisible());
        QCOMPARE(stack()->currentIndex(), 0);
        QCOMPARE(console()->toPlainText(), QString());
        // isHidden is used, not isVisible: with the window closed every child reads as invisible,
        // while isHidden reports only the button's own flag.
        QVERIFY(button("butt_done")->isHidden());
        QCOMPARE(button("butt_done")->text(), QStringLiteral("Done"));
        // If this flag survived a close, the next close without a new success would report true.
        QVERIFY(!w.updateSuccessful);
    }
};

} // namespace

// QtTest runs each private slot as a test function in declaration order; a slot ending in _data
// supplies the rows of the function with the same name, and that function runs once per row.
class TestFwUpdate : public QObject {
    Q_OBJECT
private slots:
    void construction();
    void returnPressesNoButton_data();
    void returnPressesNoButton();
    void successfulUpdateFlow();
    void failureAppendsTextAfterConsoleAndReportsFalse();
    void timeoutShowsAbortWithoutFailureText();
    void closeReportsFalse_data();
    void closeReportsFalse();
    void escapeGoesThroughCloseHandling_data();
    void escapeGoesThroughCloseHandling();
    void outcomeWhileHiddenLeavesNoStaleDone();
    void consoleAppendsAtEndWhereverUserClicked_data();
    void consoleAppendsAtEndWhereverUserClicked();
    void consoleShowsTextPlain();
    void reshowDuringUpdateKeepsPage();
    void programmaticButtonPresses();
};

void TestFwUpdate::construction()
{
    // Created before the window so the messages written during construction are captured.
    LogCapture log;
    Window win;
    QCOMPARE(win.w.objectName(), QStringLiteral("fwUpdate"));
    QCOMPARE(win.w.windowTitle(), QStringLiteral("Tavrel"));
    // The buttons are centred on the 500-pixel width: Done spans 210-290 around 250, while Cancel
    // (162-242) and Ok (258-338) sit 8 pixels to either side of that centre.
    QCOMPARE(win.w.size(), QSize(500, 350));
    QVERIFY(!win.w.isModal());
    QCOMPARE(win.stack()->currentIndex(), 0);
    QCOMPARE(win.stack()->currentWidget()->objectName(), QStringLiteral("page_confirm"));
    QCOMPARE(win.stack()->geometry(), QRect(0, 0, 500, 350));
    QCOMPARE(win.bar()->value(), 0);
    QCOMPARE(win.bar()->maximum(), 100);
    QVERIFY(!win.bar()->isTextVisible());
    QVERIFY(win.button("butt_done")->isHidden());
    QVERIFY(win.console()->isReadOnly());
    QCOMPARE(win.warning()->text(), QStringLiteral("DO NOT interrupt the firmware update!"));
    QCOMPARE(win.button("butt_ok")->geometry(), QRect(258, 310, 80, 24));
    QCOMPARE(win.button("butt_cancel")->geometry(), QRect(162, 310, 80, 24));
    QCOMPARE(win.button("butt_done")->geometry(), QRect(210, 310, 80, 24));
    QCOMPARE(win.console()->geometry(), QRect(16, 10, 469, 249));
    QVERIFY(!win.w.updateSuccessful);
    // The capture is matched by substring, so whatever the constructor appends after this prefix
    // does not matter.
    QVERIFY(log.contains("Create new fwUpdate window: "));

    // This test program carries no resources: the form's own confirmation text stays, and the miss is logged.
    QVERIFY(log.contains("ERROR - could not find fwUpdate HTML file: "));
    // Only these phrases are checked, so the test does not depend on how the form's rich text
    // converts to plain text.
    const QString confirm = win.w.findChild<QTextBrowser*>("textBrowser")->toPlainText();
    QVERIFY(confirm.contains("DO NOT disconnect your device during the update!"));
    QVERIFY(confirm.contains("Clicking Cancel will abort the process."));

    // With no arguments the window falls back to "None" as title and "0.0.0" as firmware text.
    fwUpdate defaults;
    QCOMPARE(defaults.windowTitle(), QStringLiteral("None"));
    QCOMPARE(defaults.firmwareText, QStringLiteral("0.0.0"));
}

void TestFwUpdate::returnPressesNoButton_data()
{
    QTest::addColumn<bool>("progressPage");
    QTest::addColumn<QString>("focusButton");
    // The key is stored as int, a type QTest columns accept as is, and turned back into a key with
    // Qt::Key(key) when it is used.
    QTest::addColumn<int>("key");
    QTest::newRow("confirm, Ok focused, Return") << false << "butt_ok" << int(Qt::Key_Return);
    QTest::newRow("confirm, Cancel focused, Enter") << false << "butt_cancel" << int(Qt::Key_Enter);
    QTest::newRow("progress, Done focused, Return") << true << "butt_done" << int(Qt::Key_Return);
}

void TestFwUpdate::returnPressesNoButton()
{
    QFETCH(bool, progressPage);
    QFETCH(QString, focusButton);
    QFETCH(int, key);
    Window win;
    win.showForMismatch();
    if (progressPage) {
        // Requesting and then completing with success is the shortest route to page 1 with Done
        // shown.
        win.w.slotRequestFwUpdate();
        win.w.slotFwUpdateComplete(true);
    }
    const int requestsBefore = win.request.count();
    QPushButton* b = win.button(focusButton.toLatin1().constData());
    // A push button that is default or auto-default is clicked by Return or Enter in a dialog;
    // with both off, the key press triggers nothing.
    QVERIFY(!b->autoDefault());
    QVERIFY(!b->isDefault());
    b->setFocus();
    QTest::keyClick(b, Qt::Key(key));
    // Counting from requestsBefore leaves out the request made above to reach the progress page.
    QCOMPARE(win.request.count(), requestsBefore);
    QCOMPARE(win.closed.count(), 0);
    QVERIFY(win.w.isVisible());
    QCOMPARE(win.stack()->currentIndex(), progressPage ? 1 : 0);
}

void TestFwUpdate::successfulUpdateFlow()
{
    Window win;
    win.showForMismatch();
    QCOMPARE(win.console()->toPlainText(), kBootloaderLine + kFirmwareLine);

    // The device link is asked only once the progress page is up.
    int pageAtRequest = -1;
    // In the same thread the connection is direct, so the lambda runs inside the click while the
    // signal is emitted; a value of 1 shows that the page switch happens before the request goes
    // out.
    connect(&win.w, &fwUpdate::signalRequestFwUpdate, &win.w, [&] { pageAtRequest = win.stack()->currentIndex(); });
    QTest::mouseClick(win.button("butt_ok"), Qt::LeftButton);
    QCOMPARE(win.request.count(), 1);
    QCOMPARE(pageAtRequest, 1);
    QCOMPARE(win.stack()->currentIndex(), 1);
    QVERIFY(win.warning()->isVisible());
    QVERIFY(!win.button("butt_done")->isVisible());

    for (int p : {30, 40, 50}) {
        // Each value is shown exactly as given, with no smoothing or rounding.
        win.w.slotUpdateProgressBar(p);
        QCOMPARE(win.bar()->value(), p);
    }
    win.w.slotAppendTextToConsole("\nDevice bootloader detected.\n");
    win.w.slotAppendTextToConsole("\nUpdating Firmware...\n");

    // Success emits the success signal once but no close report: the window stays open until Done
    // is pressed, and the bar jumps from 50 to 100.
    win.w.slotFwUpdateComplete(true);
    QCOMPARE(win.success.count(), 1);
    QCOMPARE(win.closed.count(), 0);
    QVERIFY(win.w.updateSuccessful);
    QCOMPARE(win.bar()->value(), 100);
    QVERIFY(!win.warning()->isVisible());
    QVERIFY(win.button("butt_done")->isVisible());
    QCOMPARE(win.button("butt_done")->text(), QStringLiteral("Done"));

    // Texts after the outcome go under it; the button stays "Done".
    win.w.slotAppendTextToConsole("\nFirmware update complete.\n");
    QVERIFY(win.console()->toPlainText().endsWith("Updating Firmware...\n\nFirmware update complete.\n"));
    QCOMPARE(win.button("butt_done")->text(), QStringLiteral("Done"));

    // The receivers of the close report still see the update's log and page.
    QString consoleAtClose;
    int pageAtClose = -1;
    // As above, the lambda runs during the emission, before the reset, so it sees page 1 and the
    // full log; verifyClosedState then shows that the reset follows the report.
    connect(&win.w, &fwUpdate::signalFwUpdateSuccessCloseDialog, &win.w, [&] {
        consoleAtClose = win.console()->toPlainText();
        pageAtClose = win.stack()->currentIndex();
    });
    QTest::mouseClick(win.button("butt_done"), Qt::LeftButton);
    QCOMPARE(win.closed.count(), 1);
    QCOMPARE(win.closed.at(0).at(0).toBool(), true);
    QVERIFY(consoleAtClose.contains("Firmware update complete."));
    QCOMPARE(pageAtClose, 1);
    win.verifyClosedState();

    // Without a new success the next close reports false.
    win.showForMismatch();
    // close() runs the same close handling as Done; updateSuccessful was cleared by the first
    // close, so this report is false.
    win.w.close();
    QCOMPARE(win.closed.count(), 2);
    QCOMPARE(win.closed.at(1).at(0).toBool(), false);
    QCOMPARE(win.success.count(), 1);
}

void TestFwUpdate::failureAppendsTextAfterConsoleAndReportsFalse()
{
    Window win;
    win.showForMismatch();
    win.button("butt_ok")->click();
    // Enough lines that the console scrolls.
    for (int i = 0; i < 60; ++i)
        win.w.slotAppendTextToConsole(QStringLiteral("\nTimeout in %1...").arg(60 - i));
    const QString before = win.console()->toPlainText();
    // Scrolling to the top stands for a user reading back; the failure text must still bring the
    // view to the end.
    win.console()->verticalScrollBar()->setValue(0);

    win.w.slotFwUpdateComplete(false);
    // Adjacent string literals and the macro join at compile time into one text; comparing it with
    // fwUpdateFailureText as well keeps the helper and the console in step.
    const QString expectedTail = QStringLiteral(
        "\nFirmware update failed.\nPlease try again, and if you continue to have issues, copy/paste this log and "
        "open a support ticket at:\n\n" TAVREL_SUPPORT_URL " ");
    QCOMPARE(win.console()->toPlainText(), before + expectedTail);
    QCOMPARE(fwUpdateFailureText(TAVREL_SUPPORT_URL), expectedTail);
    QScrollBar* bar = win.console()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // A value equal to the maximum means the view is scrolled fully to the end.
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(win.success.count(), 0);
    QVERIFY(!win.w.updateSuccessful);
    QVERIFY(!win.warning()->isVisible());
    QVERIFY(win.button("butt_done")->isVisible());
    // The same button serves both outcomes; only its caption tells success ("Done") from failure
    // ("Abort").
    QCOMPARE(win.button("butt_done")->text(), QStringLiteral("Abort"));

    win.button("butt_done")->click();
    QCOMPARE(win.closed.count(), 1);
    QCOMPARE(win.closed.at(0).at(0).toBool(), false);
    win.verifyClosedState();
    // The warning is ready for the next update's progress page.
    QVERIFY(!win.warning()->isHidden());
}

void TestFwUpdate::timeoutShowsAbortWithoutFailureText()
{
    Window win;
    win.showForMismatch();
    win.button("butt_ok")->click();
    const QString before = win.console()->toPlainText();
    // Unlike slotFwUpdateComplete(false), a timeout adds no text, so the console equals the
    // snapshot taken before it.
    win.w.slotFwUpdateTimeout();
    QCOMPARE(win.console()->toPlainText(), before);
    QCOMPARE(win.button("butt_done")->text(), QStringLiteral("Abort"));
    QVERIFY(win.button("butt_done")->isVisible());
    QVERIFY(!win.warning()->isVisible());
    // Abort after a timeout reports false, like any close without a success.
    win.button("butt_done")->click();
    QCOMPARE(win.closed.count(), 1);
    QCOMPARE(win.closed.at(0).at(0).toBool(), false);
    win.verifyClosedState();
}

void TestFwUpdate::closeReportsFalse_data()
{
    QTest::addColumn<bool>("duringUpdate");
    QTest::addColumn<bool>("viaCancel");
    QTest::newRow("Cancel on the confirmation page") << false << true;
    QTest::newRow("title bar on the confirmation page") << false << false;
    QTest::newRow("title bar during the update") << true << false;
}

void TestFwUpdate::closeReportsFalse()
{
    QFETCH(bool, duringUpdate);
    QFETCH(bool, viaCancel);
    Window win;
    win.showForMismatch();
    if (duringUpdate) {
        win.button("butt_ok")->click();
        // A partly filled bar checks that closing in mid-update still returns to the clean page-0
        // state.
        win.w.slotUpdateProgressBar(40);
    }
    if (viaCancel) {
        QTest::mouseClick(win.button("butt_cancel"), Qt::LeftButton);
    } else {
        win.w.close();  // what the title bar's close button does
    }
    QCOMPARE(win.closed.count(), 1);
    QCOMPARE(win.closed.at(0).at(0).toBool(), false);
    // A request exists only when Ok was pressed; Cancel and close never send one.
    QCOMPARE(win.request.count(), duringUpdate ? 1 : 0);
    QCOMPARE(win.stack()->currentIndex(), 0);
    QCOMPARE(win.console()->toPlainText(), QString());
    QVERIFY(win.button("butt_done")->isHidden());
    QCOMPARE(win.button("butt_done")->text(), QStringLiteral("Done"));
}

void TestFwUpdate::escapeGoesThroughCloseHandling_data()
{
    // Stages build on one another: 1 adds the Ok click, 2 adds a reported success on top of it.
    QTest::addColumn<int>("stage");  // 0 confirmation page, 1 update running, 2 success reported
    QTest::addColumn<bool>("reported");
    QTest::newRow("confirmation page") << 0 << false;
    QTest::newRow("update running") << 1 << false;
    QTest::newRow("after a success") << 2 << true;
}

void TestFwUpdate::escapeGoesThroughCloseHandling()
{
    QFETCH(int, stage);
    QFETCH(bool, reported);
    Window win;
    win.showForMismatch();
    if (stage >= 1)
        win.button("butt_ok")->click();
    if (stage == 2)
        win.w.slotFwUpdateComplete(true);
    // The key goes to the window itself, so no button focus is involved; Escape must end in the
    // same single close report as the other ways out.
    QTest::keyClick(&win.w, Qt::Key_Escape);
    // Exactly one report, so the main window always takes its dim overlay down.
    QCOMPARE(win.closed.count(), 1);
    // Only stage 2 reports true, because updateSuccessful is set only by a successful completion.
    QCOMPARE(win.closed.at(0).at(0).toBool(), reported);
    win.verifyClosedState();
}

void TestFwUpdate::outcomeWhileHiddenLeavesNoStaleDone()
{
    // A fresh Window on each pass keeps the spies' counts independent for the two outcomes.
    for (bool outcome : {true, false}) {
        Window win;
        win.showForMismatch();
        win.button("butt_ok")->click();
        win.w.slotUpdateProgressBar(50);
        win.w.close();  // the title-bar close while the update runs
        QCOMPARE(win.closed.count(), 1);
        QCOMPARE(win.closed.at(0).at(0).toBool(), false);

        // The outcome arrives after the window has closed, as it can when the device finishes on
        // its own.
        win.w.slotFwUpdateComplete(outcome);
        // The device link still hears of a success, so its version polling stops.
        QCOMPARE(win.success.count(), outcome ? 1 : 0);
        // The late outcome must not mark the window successful or show Done; otherwise the next
        // show would open with a stale button and the next close would report true.
        QVERIFY(!win.w.updateSuccessful);
        QVERIFY(win.button("butt_done")->isHidden());
        QCOMPARE(win.button("butt_done")->text(), QStringLiteral("Done"));
        QVERIFY(!win.w.isVisible());

        // The next mismatch: Cancel must report false, not relaunch.
        win.showForMismatch();
        QCOMPARE(win.stack()->currentIndex(), 0);
        // On page 0 Cancel only closes; a true report or a new request here would mean the late
        // outcome had left its state behind.
        win.button("butt_cancel")->click();
        QCOMPARE(win.closed.count(), 2);
        QCOMPARE(win.closed.at(1).at(0).toBool(), false);

        // And a new update starts with no button, the warning up and an empty bar.
        win.showForMismatch();
        win.button("butt_ok")->click();
        QVERIFY(!win.button("butt_done")->isVisible());
        QVERIFY(win.warning()->isVisible());
        // The bar starts again at 0 rather than at the 50 left by the first, interrupted update.
        QCOMPARE(win.bar()->value(), 0);
        win.w.close();
        // at(2) is the third report in this pass: the mid-update close, the Cancel, and this
        // close.
        QCOMPARE(win.closed.at(2).at(0).toBool(), false);
    }
}

void TestFwUpdate::consoleAppendsAtEndWhereverUserClicked_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::newRow("click at the start") << 0 << 0;
    QTest::newRow("click in the middle") << 3 << 3;
    // The console holds "\nfirst", so positions 0 to 6 select the leading newline and all five
    // letters of "first".
    QTest::newRow("selection of the first line") << 0 << 6;
}

void TestFwUpdate::consoleAppendsAtEndWhereverUserClicked()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    Window win;
    win.showForMismatch();
    win.w.slotClearText();
    win.w.slotAppendTextToConsole("\nfirst");
    win.w.slotAppendTextToConsole("\nsecond");
    // A user click or selection moves the widget's cursor; an append that used it would insert at
    // that spot or overwrite the selection.
    QTextCursor userCursor = win.console()->textCursor();
    userCursor.setPosition(anchor);
    userCursor.setPosition(position, QTextCursor::KeepAnchor);
    win.console()->setTextCursor(userCursor);

    win.w.slotAppendTextToConsole("\nthird");
    QCOMPARE(win.console()->toPlainText(), QStringLiteral("\nfirst\nsecond\nthird"));
    win.w.slotFwUpdateComplete(false);
    // The failure text begins with a newline, so it follows "third" directly even though the
    // user's cursor was elsewhere.
    QVERIFY(win.console()->toPlainText().startsWith(QStringLiteral("\nfirst\nsecond\nthird\nFirmware update failed.")));
}

void TestFwUpdate::consoleShowsTextPlain()
{
    Window win;
    const QString markup = QStringLiteral("<b>Tavrel</b> <a href=\"x\">port</a> &amp;");
    // The window is never shown here: appending does not depend on visibility.
    win.w.slotAppendTextToConsole(markup);
    // If the text were read as HTML, the tags would vanish and "&amp;" would turn into "&";
    // equality shows every character is kept as typed.
    QCOMPARE(win.console()->toPlainText(), markup);
}

void TestFwUpdate::reshowDuringUpdateKeepsPage()
{
    Window win;
    win.showForMismatch();
    win.button("butt_ok")->click();
    win.w.slotAppendTextToConsole("\nSending Enter bootloader Command, device will reboot.\n");
    // Another mismatch report while the update runs: console refilled, page unchanged.
    win.showForMismatch();
    QCOMPARE(win.stack()->currentIndex(), 1);
    QCOMPARE(win.console()->toPlainText(), kBootloaderLine + kFirmwareLine);
    QCOMPARE(win.closed.count(), 0);
}

void TestFwUpdate::programmaticButtonPresses()
{
    Window win;
    win.showForMismatch();
    // These slots act like real clicks: the same request, page switch and close report follow.
    win.w.slotPressButtOk();
    QCOMPARE(win.request.count(), 1);
    QCOMPARE(win.stack()->currentIndex(), 1);
    win.w.slotFwUpdateComplete(true);
    win.w.slotPressButtDone();
    QCOMPARE(win.closed.count(), 1);
    QCOMPARE(win.closed.at(0).at(0).toBool(), true);
    win.verifyClosedState();
}

// QTEST_MAIN supplies main(), creating the application object the widgets need; the .moc include
// is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestFwUpdate)
#include "test_fwupdate.moc"
