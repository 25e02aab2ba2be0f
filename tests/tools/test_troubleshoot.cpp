// The diagnostics window: status log lines, advice switching, the port report and the clipboard report.
#include "tools/troubleshoot.h"

#include "support/LogCapture.h"

#include "common/Platform.h"
#include "common/Timing.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {

// Firmware text handed to the constructor; the construction test expects all of it in the first
// status message.
const QString kFirmwareText = QStringLiteral("Application Firmware Version: 1.0.7");

// Looks up a pane by object name. findChild returns null when no child has that name, and callers
// dereference the result directly, so these names must match the window's object names.
QTextEdit* pane(troubleshoot& w, const char* name) { return w.findChild<QTextEdit*>(name); }

// QString::split keeps empty parts. A trailing newline therefore gives a trailing "" entry, and an
// empty pane gives {""}; portReportAfterRefresh relies on this.
QStringList lines(QTextEdit* e) { return e->toPlainText().split(QLatin1Char('\n')); }

// The status log's messages without their time stamps. Every message starts with a well-formed stamp; a
// line without one continues the message before it (a line break inside a message).
QStringList statusMessages(troubleshoot& w)
{
    // The four groups are hours, minutes, seconds and three-digit milliseconds. The hour, minute
    // and second ranges are checked below, because the pattern alone would accept
    // "[99:99:99:000]".
    static const QRegularExpression stamp(QStringLiteral("^\\[(\\d\\d):(\\d\\d):(\\d\\d):(\\d\\d\\d)\\]: "));
    QStringList out;
    // Example: the lines "[09:05:03:007]: a" and "b" give {"a\nb"}. A first line with no valid
    // stamp gives the single entry "BAD STAMP: ..." so any comparison fails and shows the line.
    for (const QString& l : lines(pane(w, "statusWindow"))) {
        const QRegularExpressionMatch m = stamp.match(l);
        if (m.hasMatch() && m.captured(1).toInt() <= 23 && m.captured(2).toInt() <= 59 && m.captured(3).toInt() <= 59)
            out << l.mid(m.capturedLength());
        else if (!out.isEmpty())
            out.last() += QLatin1Char('\n') + l;
        else
            return {QStringLiteral("BAD STAMP: ") + l};
    }
    return out;
}

// The whole advice text, compared against troubleAdviceText or "None".
QString advice(troubleshoot& w) { return pane(w, "troubleWindow")->toPlainText(); }

} // namespace

// Each private slot is a QtTest case, and each _data slot feeds rows to the case of the same name.
class TestTroubleshoot : public QObject {
    Q_OBJECT
private slots:
    // Runs before every case and restores the default timing. Without it, the short scroll delays
    // set in adviceScrollsToTop would carry into later cases.
    void init() { timing() = TimingConfig(); }
    void cleanStatusMessage_data();
    void cleanStatusMessage();
    void statusLogLineFormat();
    void construction();
    void defaultArguments();
    void statusLogStampsEachLineAndKeepsPlaceholders();
    void adviceSwitchesOnlyOnTwoLiteralTexts_data();
    void adviceSwitchesOnlyOnTwoLiteralTexts();
    void slotsWriteLinesAndAdvice();
    void portReport();
    void portReportAfterRefresh();
    void portNamesShowAsPlainText();
    void gatherReportToClipboard();
    void adviceScrollsToTop();
    void tutorialLinkOpensOnlyOnRequest();
    void closeOnlyHides();
};

// The rows require that only messages starting with a break are changed. Such a message loses up
// to two leading breaks and up to two trailing ones, and inner breaks stay.
void TestTroubleshoot::cleanStatusMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");
    QTest::newRow("version request keeps its dots")
        << "\nRequesting firmware version from device..." << "Requesting firmware version from device...";
    QTest::newRow("two leading breaks and a trailing one")
        << "\n\n*** Installing bootloader *** - device will reboot several times!\n"
        << "*** Installing bootloader *** - device will reboot several times!";
    QTest::newRow("no leading break stays unchanged") << "Tavrel Connected\n" << "Tavrel Connected\n";
    QTest::newRow("breaks inside stay") << "\nUpdating Firmware...\n" << "Updating Firmware...";
    QTest::newRow("inner breaks kept")
        << "\nTavrel MIDI driver not connected or unavailable.\nWindows cannot share\n"
        << "Tavrel MIDI driver not connected or unavailable.\nWindows cannot share";
    // Three breaks on each side lose two each, so one remains on each side: "\n\n\nx\n\n\n"
    // becomes "\nx\n".
    QTest::newRow("at most two passes") << "\n\n\nx\n\n\n" << "\nx\n";
    QTest::newRow("a lone break") << "\n" << "";
    QTest::newRow("two breaks") << "\n\n" << "";
    QTest::newRow("empty") << "" << "";
}

void TestTroubleshoot::cleanStatusMessage()
{
    QFETCH(QString, message);
    QFETCH(QString, logged);
    // The :: prefix reaches the free function, which this slot's own name would otherwise hide.
    QCOMPARE(::cleanStatusMessage(message), logged);
}

void TestTroubleshoot::statusLogLineFormat()
{
    // Each field is zero-padded: 9:05:03.007 gives "[09:05:03:007]". The third check shows that %1
    // and %2 in the message are left as written.
    QCOMPARE(statusLogLine("Log", QTime(9, 5, 3, 7)), QStringLiteral("[09:05:03:007]: Log"));
    QCOMPARE(statusLogLine("late", QTime(23, 59, 59, 999)), QStringLiteral("[23:59:59:999]: late"));
    QCOMPARE(statusLogLine("%1 and %2 stay", QTime(0, 0, 0, 0)), QStringLiteral("[00:00:00:000]: %1 and %2 stay"));
}

void TestTroubleshoot::construction()
{
    LogCapture log;
    // The arguments are the parent, the device name used in every message and advice, and the
    // firmware text for the first log line.
    troubleshoot w(nullptr, "Tavrel", kFirmwareText);
    QCOMPARE(w.objectName(), QStringLiteral("troubleshoot"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Troubleshooting"));
    QVERIFY(w.isHidden());
    QVERIFY(w.isWindow());
    // Equal minimum and maximum sizes make the window fixed at 1000×480.
    QCOMPARE(w.minimumSize(), QSize(1000, 480));
    QCOMPARE(w.maximumSize(), QSize(1000, 480));
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(w.windowFlags() & Qt::CustomizeWindowHint);
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QCOMPARE(w.windowModality(), Qt::NonModal);
    for (const char* name : {"statusWindow", "portsWindow", "troubleWindow"})
        QVERIFY2(pane(w, name)->isReadOnly(), name);
    // The three read-only panes sit side by side, each 308×394.
    QCOMPARE(pane(w, "statusWindow")->geometry(), QRect(19, 40, 308, 394));
    QCOMPARE(pane(w, "portsWindow")->geometry(), QRect(347, 40, 308, 394));
    QCOMPARE(pane(w, "troubleWindow")->geometry(), QRect(674, 40, 308, 394));
    QCOMPARE(pane(w, "troubleWindow")->viewport()->maximumWidth(), 295);

    // The whole firmware text, to its last character, in the one and only first line.
    QCOMPARE(statusMessages(w), QStringList{"Log initialized - " + kFirmwareText});
    QCOMPARE(pane(w, "portsWindow")->toPlainText().trimmed(), QStringLiteral("Initialized"));
    // After construction the advice is the Start text with the device name filled in.
    QCOMPARE(advice(w), troubleAdviceText(TroubleAdvice::Start, "Tavrel"));
    QVERIFY(advice(w).startsWith("The Tavrel MIDI port has not been detected by the operating system."));
    // The advice steps are numbered and separated by line breaks.
    QVERIFY(advice(w).contains("typing \"devmgmt.msc\" and pressing enter.\n8) Scroll down"));
    QVERIFY(!advice(w).contains("%1"));

    // This test program carries no resources: the miss is logged and the button keeps the window's rule.
    QVERIFY(log.contains("Error: could not find stylesheet: "));
    QVERIFY(log.contains("Create new troubleshoot window: "));
    QPushButton* close = w.findChild<QPushButton*>("butt_close");
    QVERIFY(!close->autoDefault());
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QCOMPARE(w.findChild<QPushButton*>("butt_gather")->text(),
             QStringLiteral("Click here to copy the diagnostic report to the Clipboard"));
}

void TestTroubleshoot::defaultArguments()
{
    // With no arguments the device name is "None" and the firmware text is "0.0.0".
    troubleshoot w;
    QCOMPARE(statusMessages(w), QStringList{"Log initialized - 0.0.0"});
    QVERIFY(advice(w).startsWith("The None MIDI port has not been detected"));
    w.slotConnected(false);
    QCOMPARE(statusMessages(w).last(), QStringLiteral("None disconnected."));
}

void TestTroubleshoot::statusLogStampsEachLineAndKeepsPlaceholders()
{
    troubleshoot w(nullptr, "Tavrel", kFirmwareText);
    // Taking the time before and after the calls bounds the stamp of the last line.
    const QTime before = QTime::currentTime();
    w.slotAppendToStatusLog("\nRequesting firmware version from device...");
    w.slotAppendToStatusLog("progress %1 of %2");
    const QTime after = QTime::currentTime();
    QCOMPARE(statusMessages(w),
             (QStringList{"Log initialized - " + kFirmwareText, "Requesting firmware version from device...",
                          "progress %1 of %2"}));
    // The stamp is the local time of the call.
    const QString last = lines(pane(w, "statusWindow")).last();
    // mid(1, 12) takes the text between '[' and ']': "[09:05:03:007]: x" gives "09:05:03:007".
    const QTime stamped = QTime::fromString(last.mid(1, 12), "hh:mm:ss:zzz");
    QVERIFY(stamped.isValid());
    if (before <= after)  // not across midnight
        QVERIFY(stamped >= before && stamped <= after);
}

// The advice switches only on these exact texts: one leading break, one trailing break and the
// same letter case. Every near miss is a row expecting no switch.
void TestTroubleshoot::adviceSwitchesOnlyOnTwoLiteralTexts_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("switches");
    QTest::newRow("bootloader detected") << "\nDevice bootloader detected.\n" << true;
    QTest::newRow("updating firmware") << "\nUpdating Firmware...\n" << true;
    QTest::newRow("bootloader without breaks") << "Device bootloader detected." << false;
    QTest::newRow("bootloader without trailing break") << "\nDevice bootloader detected." << false;
    QTest::newRow("updating with an extra break") << "\nUpdating Firmware...\n\n" << false;
    QTest::newRow("updating in other case") << "\nupdating firmware...\n" << false;
    QTest::newRow("other console text") << "\nFirmware update complete.\n" << false;
}

void TestTroubleshoot::adviceSwitchesOnlyOnTwoLiteralTexts()
{
    QFETCH(QString, message);
    QFETCH(bool, switches);
    troubleshoot w(nullptr, "Tavrel", kFirmwareText);
    // Setting the advice to "None" first makes a switch visible whatever the earlier text was.
    w.slotConnected(true);
    QCOMPARE(advice(w), QStringLiteral("None"));
    w.slotAppendToStatusLog(message);
    QCOMPARE(advice(w), switches ? troubleAdviceText(TroubleAdvice::Update, "Tavrel") : QStringLiteral("None"));
    // The message is logged in its cleaned form whether or not the advice switches.
    QCOMPARE(statusMessages(w).last(), ::cleanStatusMessage(message));
    if (switches)
        QVERIFY(advice(w).startsWith("The editor is attempting to update the Tavrel firmare."));
}

void TestTroubleshoot::slotsWriteLinesAndAdvice()
{
    troubleshoot w(nullptr, "Tavrel", kFirmwareText);
    struct Step {
        std::function<void()> call;
        QStringList newLines;
        QString advice;  // empty: unchanged
    };
    const QString start = troubleAdviceText(TroubleAdvice::Start, "Tavrel");
    // The order matters. After a failed update, a disconnect leaves the Failure advice in place
    // rather than restoring Start. A successful update or a connection sets "None". A version
    // reply logs the bootloader text first with its last two characters dropped, so "1.0.2\n\n"
    // becomes "1.0.2" and "b" becomes empty.
    const QList<Step> steps = {
        {[&] { w.slotConnected(false); }, {"Tavrel disconnected."}, start},
        {[&] { w.slotDetected(); }, {"Tavrel MIDI port has been detected."},
         troubleAdviceText(TroubleAdvice::NoResponse, "Tavrel")},
        {[&] { w.slotSetDevVersion("Device Firmware Version: 1.0.6", "Device Bootloader Version: 1.0.2\n\n"); },
         {"Response: Device Bootloader Version: 1.0.2", "Response: Device Firmware Version: 1.0.6"},
         troubleAdviceText(TroubleAdvice::Response, "Tavrel")},
        {[&] { w.slotRequestFwUpdate(); }, {"Beginning firmware update process."},
         troubleAdviceText(TroubleAdvice::Update, "Tavrel")},
        {[&] { w.slotRequestFwUpdate(); }, {"Beginning firmware update process."},
         troubleAdviceText(TroubleAdvice::Update, "Tavrel")},
        {[&] { w.slotFirmwareUpdated(false); }, {"Tavrel firmware update - success: 0"},
         troubleAdviceText(TroubleAdvice::Failure, "Tavrel")},
        {[&] { w.slotConnected(false); }, {"Tavrel disconnected."}, troubleAdviceText(TroubleAdvice::Failure, "Tavrel")},
        {[&] { w.slotBootloaderMode(); }, {"Tavrel has been detected, and is in bootloader mode."},
         troubleAdviceText(TroubleAdvice::Bootloader, "Tavrel")},
        {[&] { w.slotFirmwareUpdated(true); }, {"Tavrel firmware update - success: 1"}, "None"},
        {[&] { w.slotDetected(); }, {"Tavrel MIDI port has been detected."},
         troubleAdviceText(TroubleAdvice::NoResponse, "Tavrel")},
        {[&] { w.slotConnected(true); },
         {"Tavrel is connected and the detected firmware is compatible with the editor."}, "None"},
        // A short bootloader text cannot underflow.
        {[&] { w.slotSetDevVersion("fw", "b"); }, {"Response: ", "Response: fw"},
         troubleAdviceText(TroubleAdvice::Response, "Tavrel")},
    };
    // Starts from the construction line; each step must append exactly its own lines.
    QStringList expected = statusMessages(w);
    for (int i = 0; i < steps.size(); ++i) {
        steps[i].call();
        expected << steps[i].newLines;
        QCOMPARE(statusMessages(w), expected);
        // The step index in the message identifies which call left the wrong advice.
        QVERIFY2(advice(w) == steps[i].advice, qPrintable(QString("step %1").arg(i)));
    }
    // The connection flag is still set after the version reply that follows the last
    // slotConnected(true).
    QVERIFY(w.connectionState);

    // Every advice names the device, never a placeholder, and the texts are the system's own.
    for (TroubleAdvice a : {TroubleAdvice::Start, TroubleAdvice::NoResponse, TroubleAdvice::Response,
                            TroubleAdvice::Update, TroubleAdvice::Failure, TroubleAdvice::Bootloader}) {
        // A device name that itself holds "%2" must not leave any "%1" in an advice text.
        const QString text = troubleAdviceText(a, "Dev%2");
        QVERIFY(!text.contains("%1"));
    }
    QVERIFY(troubleAdviceText(TroubleAdvice::NoResponse, "X").startsWith(
        "X has not responded to the firmware version request. \n1) Disconnect X.\n"));
    QVERIFY(troubleAdviceText(TroubleAdvice::Bootloader, "X").endsWith(
        "select \"Update Firmware...\"\n2) Follow the prompts to complete the update.\n"));
}

void TestTroubleshoot::portReport()
{
    troubleshoot w(nullptr, "Tavrel", kFirmwareText);
    // A first, longer report is replaced as a whole by the next one.
    w.slotInputCount(3);
    w.slotInputPort("Old In", 0);
    w.slotOutputCount(0);

    w.slotInputCount(2);
    w.slotInputPort("Tavrel2", 0);
    w.slotInputPort("Midi Through", 7);
    w.slotOutputCount(1);
    w.slotOutputPort("Tavrel2", 3);
    // Layout: count, blank, one line per port, blank, output count, blank, output ports. Port
    // numbers are shown as given, not as list positions.
    QCOMPARE(pane(w, "portsWindow")->toPlainText(),
             QStringLiteral("Number of MIDI Input Ports: 2\n"
                            "\n"
                            "Input port #0: Tavrel2\n"
                            "Input port #7: Midi Through\n"
                            "\n"
                            "Number of MIDI Output Ports: 1\n"
                            "\n"
                            "Output port #3: Tavrel2"));
}

void TestTroubleshoot::portReportAfterRefresh()
{
    troubleshoot w(nullptr, "Tavrel", kFirmwareText);
    w.slotInputCount(0);
    w.slotOutputCount(0);
    // With no ports, the blank lines around the empty lists remain, and the text ends with a
    // newline.
    QCOMPARE(lines(pane(w, "portsWindow")),
             (QStringList{"Number of MIDI Input Ports: 0", "", "", "Number of MIDI Output Ports: 0", ""}));
}

void TestTroubleshoot::portNamesShowAsPlainText()
{
    // The markup in the device name and the port name is checked below to appear literally.
    troubleshoot w(nullptr, "<i>Dev</i>", kFirmwareText);
    w.slotInputCount(1);
    w.slotInputPort("<b>Evil</b> &amp; <img src=x>", 0);
    // If the name were rendered as HTML, toPlainText would lose the tags. Seeing them unchanged
    // shows the text went in as plain text.
    QCOMPARE(lines(pane(w, "portsWindow")).last(), QStringLiteral("Input port #0: <b>Evil</b> &amp; <img src=x>"));
    w.slotAppendToStatusLog("<h1>big</h1>");
    QCOMPARE(statusMessages(w).last(), QStringLiteral("<h1>big</h1>"));
    w.slotDetected();
    QCOMPARE(statusMessages(w).last(), QStringLiteral("<i>Dev</i> MIDI port has been detected."));
    QVERIFY(advice(w).startsWith("<i>Dev</i> has not responded"));
}

void TestTroubleshoot::gatherReportToClipboard()
{
    troubleshoot w(nullptr, "Tavrel", kFirmwareText);
    w.slotInputCount(1);
    w.slotInputPort("In %1", 0);
    w.slotOutputCount(0);
    // Placeholder-like text in a port name and in a status message must reach the report
    // unchanged.
    w.slotAppendToStatusLog("\nA %2 text\n");
    w.slotConnected(true);
    // The clipboard is filled in advance so the check proves the click replaced it.
    QGuiApplication::clipboard()->setText("previous");

    QTest::mouseClick(w.findChild<QPushButton*>("butt_gather"), Qt::LeftButton);
    QString report = QGuiApplication::clipboard()->text();
    // Stamps vary with the clock, so each is replaced by "[T]" before comparing.
    report.replace(QRegularExpression("\\[\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\]"), "[T]");
    // The two empty entries before "Troubleshooting:" come from the port text's own final newline
    // plus the report's blank separator line.
    QCOMPARE(report.split('\n'),
             (QStringList{"Status:", "",
                          "[T]: Log initialized - " + kFirmwareText,
                          "[T]: A %2 text",
                          "[T]: Tavrel is connected and the detected firmware is compatible with the editor.",
                          "", "MIDI Ports:", "",
                          "Number of MIDI Input Ports: 1", "", "Input port #0: In %1", "",
                          "Number of MIDI Output Ports: 0", "",
                          "", "Troubleshooting:", "None"}));
    // Passing placeholder-like arguments shows that no part of the report is substituted into
    // another.
    QCOMPARE(diagnosticReport("%2", "%3", "%1"), QStringLiteral("Status:\n\n%2\n\nMIDI Ports:\n\n%3\n\nTroubleshooting:\n%1"));
}

void TestTroubleshoot::adviceScrollsToTop()
{
    // Short delays keep the waits below quick; init restores the defaults for the next case.
    timing().troubleStartScrollMs = 5;
    timing().scrollDelayMs = 5;
    troubleshoot w(nullptr, "Tavrel", kFirmwareText);
    QTextEdit* advicePane = pane(w, "troubleWindow");
    advicePane->resize(308, 80);  // small enough that every advice scrolls
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QScrollBar* bar = advicePane->verticalScrollBar();

    // The start advice after construction.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), 0);

    // One call per case, and whether that call must bring the advice back to the top.
    struct Case {
        const char* what;
        std::function<void()> call;
        bool scrolls;
    };
    const QList<Case> cases = {
        {"version reply", [&] { w.slotSetDevVersion("Device Firmware Version: 1.0.6", "B\n\n"); }, true},
        {"update request", [&] { w.slotRequestFwUpdate(); }, true},
        {"bootloader console text", [&] { w.slotAppendToStatusLog("\nDevice bootloader detected.\n"); }, true},
        {"other console text", [&] { w.slotAppendToStatusLog("\nRequesting firmware version from device..."); }, false},
    };
    for (const Case& c : cases) {
        // Long advice in the pane; its own scroll is still to come: wait until it has moved the bar up.
        w.slotRequestFwUpdate();
        bar->setValue(bar->maximum());
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 0, 1000);
        bar->setValue(bar->maximum());
        // Confirms the bar can sit below the top, so a later value of 0 means a scroll really
        // happened.
        QVERIFY2(bar->value() > 0, c.what);
        c.call();
        bar->setValue(bar->maximum());
        if (c.scrolls) {
            QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 0, 1000);
        } else {
            // Nothing may happen here, so there is no event to wait for: let ten scroll delays pass and
            // see that the bar stays where it was put.
            QTest::qWait(10 * timing().scrollDelayMs);
            QVERIFY2(bar->value() > 0, c.what);
        }
    }

    bar->setValue(bar->maximum());
    w.slotScrollTroubleUp();
    // Checked without waiting, so the slot must scroll at once rather than after a delay.
    QCOMPARE(bar->value(), 0);
}

void TestTroubleshoot::tutorialLinkOpensOnlyOnRequest()
{
    QList<QUrl> opened;
    // Records each URL and reports success, so no browser is launched.
    setUrlOpenerOverride([&](const QUrl& u) {
        opened << u;
        return true;
    });
    troubleshoot w(nullptr, "Tavrel", kFirmwareText);
    w.show();
    QTest::mouseClick(w.findChild<QPushButton*>("butt_youtube"), Qt::LeftButton);
    // Clicking the button opened nothing; only the direct slot call below does.
    QVERIFY(opened.isEmpty());
    w.slotOpenYoutubeTutorial();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first(), QUrl(QStringLiteral(TAVREL_TUTORIAL_VIDEO_URL)));
    QVERIFY(opened.first().isValid());
    // Clears the override so the default opener is back for other cases.
    setUrlOpenerOverride({});
}

void TestTroubleshoot::closeOnlyHides()
{
    // QPointer becomes null if the window is deleted, which is how the check below detects a
    // deletion caused by close.
    QPointer<troubleshoot> w = new troubleshoot(nullptr, "Tavrel", kFirmwareText);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->slotDetected();
    QTest::mouseClick(w->findChild<QPushButton*>("butt_close"), Qt::LeftButton);
    QVERIFY(w->isHidden());
    // Runs any pending deleteLater now, so a deletion triggered by the close click would already
    // have nulled w.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w);
    // Hidden or shown, the log goes on.
    w->slotConnected(false);
    QCOMPARE(statusMessages(*w).last(), QStringLiteral("Tavrel disconnected."));
    w->show();
    // Three messages: the initial line, the detection and the disconnect. Showing the window adds
    // none.
    QCOMPARE(statusMessages(*w).size(), 3);
    delete w;
}

// QTEST_MAIN creates the application object and runs every case. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestTroubleshoot)
#include "test_troubleshoot.moc"
