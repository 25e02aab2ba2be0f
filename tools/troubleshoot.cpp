/*
 * Runs the diagnostics window for one device's connection. The device flow calls its slots one
 * event at a time: each call adds a time-stamped line to the status log and may swap the single
 * block of advice. The port slots rebuild the MIDI port report. The free functions before the
 * class build every text the panes show, and each pane receives its text through
 * appendPlainParagraph, so markup-like names stay literal. The gather button joins the three panes
 * into one report on the clipboard. slotInputCount must come first in each port report, because it
 * clears the ports pane that the other port slots append to.
 */
#include "tools/troubleshoot.h"

#include "ui_troubleshoot.h"

#include "common/Platform.h"
#include "common/ResourceBytes.h"
#include "common/Timing.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#ifndef TAVREL_TUTORIAL_VIDEO_URL
// Used only when the build defines no tutorial address of its own, since the define sits behind
// #ifndef.
#define TAVREL_TUTORIAL_VIDEO_URL "https://video.vesklund.example/tavrel/connection-troubleshooting"
#endif

namespace {
const char* const kRedStylePath = ":/stylesheets/RedButtonStyleSheet.qss";
// slotAppendToStatusLog compares messages against these two texts exactly, line breaks included,
// so a message that differs only in its line breaks does not switch the advice.
const QString kBootloaderDetected = QStringLiteral("\nDevice bootloader detected.\n");
const QString kUpdatingFirmware = QStringLiteral("\nUpdating Firmware...\n");
} // namespace

// The switch covers all seven advice values. Every "%1" in the chosen text becomes deviceName.
QString troubleAdviceText(TroubleAdvice advice, const QString& deviceName)
{
    QString text;
    switch (advice) {
    case TroubleAdvice::Start:
        text = QStringLiteral(
            "The %1 MIDI port has not been detected by the operating system. If you have plugged in the device and still see this message, try the following:\n"
            "\n"
            "1) Disconnect %1.\n"
            "3) Disconnect ALL other MIDI devices from your computer.\n"
            "4) Close all other applications.\n"
            "5) Close and then re-open the %1 editor.\n"
            "\n"
            "Before proceeding to the next step, make sure that you are using a USB cable that you know works. Test it with other USB MIDI devices and verify that power and data work. When in doubt, try swapping the cable.\n"
            "\n"
            "6) Reconnect %1 directly to the computer, do not use a USB hub.\n"
            "\n"
            "If %1 is still not detected:\n"
            "\n"
            "7) Open the Windows Device Manager by holding down the Windows key and pressing R, and then typing \"devmgmt.msc\" and pressing enter.\n"
            "8) Scroll down and double click \"Sound, video and game controllers\". %1 should be listed, double click it and verify that the Device Status says \"This device is working properly.\"\n"
            "9) If you're still having issues connecting, try right clicking %1 and selecting \"Update Driver\". If that doesn't work, try \"Uninstall device\" and rebooting.\n"
            "8) If none of the above works, contact support and copy/paste the diagnostic report into your support ticket.");
        break;
    case TroubleAdvice::NoResponse:
        text = QStringLiteral(
            "%1 has not responded to the firmware version request. \n"
            "1) Disconnect %1.\n"
            "2) Disconnect ALL other MIDI devices from your computer.\n"
            "3) Close all other applications.\n"
            "4) Close and then re-open the %1 editor.\n"
            "5) Reconnect %1 directly to the computer, do not use a USB hub.\n"
            "6) If %1 still doesn't respond, contact support and copy/paste the diagnostic report into your support ticket.");
        break;
    case TroubleAdvice::Response:
        text = QStringLiteral(
            "%1 has responded to the firmware version request. One of two things should happen next:\n"
            "\n"
            "A) The Application Firmware Version and the Device Firmware Versions match, the editor should connect.\n"
            "or\n"
            "B) The Application and Device firmware versions do not match, the editor will prompt you to update the firmware.\n"
            "\n"
            "If neither is the case, contact support and copy/paste the diagnostic report into your support ticket.");
        break;
    case TroubleAdvice::Update:
        text = QStringLiteral(
            "The editor is attempting to update the %1 firmare. If the process does not complete successfully:\n"
            "\n"
            "1) Disconnect %1.\n"
            "2) Disconnect ALL other MIDI devices from your computer.\n"
            "3) Close all other applications.\n"
            "4) Close and then re-open the %1 editor.\n"
            "5) Reconnect %1 directly to the computer, do not use a USB hub.\n"
            "6) Retry the firmware update process.\n"
            "7) If the firmware update process fails again, contact support and copy/paste the diagnostic report into your support ticket.\n");
        break;
    case TroubleAdvice::Failure:
        text = QStringLiteral(
            "The firmware update has failed.\n"
            "\n"
            "1) Disconnect %1.\n"
            "2) Disconnect ALL other MIDI devices from your computer.\n"
            "3) Close all other applications.\n"
            "4) Close and then re-open the %1 editor.\n"
            "5) Reconnect %1 directly to the computer, do not use a USB hub.\n"
            "6) Follow the prompts to attempt the firmware update again.\n"
            "7) If %1 still doesn't respond, contact support and copy/paste the diagnostic report into your support ticket.");
        break;
    case TroubleAdvice::Bootloader:
        text = QStringLiteral(
            "%1 is connected and in bootloader mode.\n"
            "\n"
            "1) If you haven't already been prompted to update, go to the \"Hardware\" menu and select \"Update Firmware...\"\n"
            "2) Follow the prompts to complete the update.\n");
        break;
    // Shown once the device is connected or its update succeeded. The pane then reads just "None".
    case TroubleAdvice::None:
        text = QStringLiteral("None");
        break;
    }
    // Literal replacement: a device name is never read as a placeholder itself.
    return text.replace(QStringLiteral("%1"), deviceName);
}

// At most two passes. For example, "\n\nA\n\n" becomes "\nA\n" after pass one and "A" after pass
// two. "\n\n\nA" keeps one break and becomes "\nA", and "A\n" stays as it is because pass one
// stops at once.
QString cleanStatusMessage(const QString& message)
{
    QString cleaned = message;
    for (int pass = 0; pass < 2; ++pass) {
        if (!cleaned.startsWith(QLatin1Char('\n')))
            break;
        cleaned.remove(0, 1);
        if (cleaned.endsWith(QLatin1Char('\n')))
            cleaned.chop(1);
    }
    return cleaned;
}

QString statusLogLine(const QString& message, const QTime& time)
{
    // For example, 14:03:07.045 gives "[14:03:07:045]: text". The two-argument arg fills both
    // markers in one pass, so a "%1" inside the message is never replaced.
    return QStringLiteral("[%1]: %2").arg(time.toString(QStringLiteral("hh:mm:ss:zzz")), message);
}

QString diagnosticReport(const QString& statusLog, const QString& ports, const QString& advice)
{
    // All three texts go in through one multi-argument arg, so placeholders inside the pane texts
    // stay untouched.
    return QStringLiteral("Status:\n\n%1\n\nMIDI Ports:\n\n%2\n\nTroubleshooting:\n%3").arg(statusLog, ports, advice);
}

void appendPlainParagraph(QTextEdit* pane, const QString& text)
{
    // The pane's own append() would take text that looks like markup as rich text; port names and
    // device texts must show exactly as they are.
    QTextCursor cursor(pane->document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // No block is inserted for the first paragraph, so a fresh pane does not start with an empty
    // line.
    if (!pane->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
}

// A top-level window that shows only a close button in its title bar. It starts hidden, so the
// owner has to show it.
troubleshoot::troubleshoot(QWidget* parent, QString name, QString text)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
    , deviceName(name)
    , firmwareText(text)
{
    setWindowModality(Qt::NonModal);
    setFixedSize(1000, 480);
    setWindowTitle(QStringLiteral("Diagnostics"));
    hide();

    // The widget owns the generated form, and the destructor deletes it.
    ui = new Ui::troubleshoot;
    ui->setupUi(this);
    ui->statusWindow->setReadOnly(true);
    ui->portsWindow->setReadOnly(true);
    ui->troubleWindow->setReadOnly(true);

    qDebug() << "Create new troubleshoot window: " << deviceName;

    bool styleRead = false;
    // If the resource cannot be read, the read flag stays false and the button gets whatever text
    // came back. The failure is only logged.
    closeButtonStyle = resourceText(QString::fromLatin1(kRedStylePath), &styleRead);
    if (!styleRead)
        qDebug() << "Error: could not find stylesheet: " << kRedStylePath;
    qDebug() << "apply stylesheets to buttons";
    ui->butt_close->setStyleSheet(closeButtonStyle);
    ui->butt_close->setAutoDefault(false);

    setWindowTitle(QStringLiteral("Troubleshooting"));

    // A string-based connection is resolved by name at run time, so renaming slotGatherReport
    // breaks it with only a runtime warning.
    connect(ui->butt_gather, SIGNAL(clicked()), this, SLOT(slotGatherReport()));
    connect(ui->butt_close, &QPushButton::clicked, this, &QWidget::close);

    ui->statusWindow->clear();
    ui->troubleWindow->viewport()->setMaximumWidth(295);

    // With the default arguments this logs "Log initialized - 0.0.0".
    slotAppendToStatusLog(QStringLiteral("Log initialized - %1").arg(firmwareText));

    setAdvice(TroubleAdvice::Start);
    // Brings the advice pane back to its first line after the start delay.
    scheduleScrollTroubleUp(timing().troubleStartScrollMs);

    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    qDebug() << "thisPosition - x: " << topLeft.x() << " y: " << topLeft.y();
    // Offsets the window by one pixel and clamps y at zero, so it never starts above the screen's
    // top. For example, a top-left of (-5, -20) moves to (-4, 1).
    move(topLeft.x() + 1, qMax(topLeft.y(), 0) + 1);
}

troubleshoot::~troubleshoot()
{
    delete ui;
}

void troubleshoot::setAdvice(TroubleAdvice advice)
{
    // Clearing first keeps exactly one advice block in the pane.
    ui->troubleWindow->clear();
    appendPlainParagraph(ui->troubleWindow, troubleAdviceText(advice, deviceName));
}

void troubleshoot::scheduleScrollTroubleUp(int delayMs)
{
    // The timer has this window as its context, so it does not fire once the window is destroyed.
    QTimer::singleShot(delayMs, this, &troubleshoot::slotScrollTroubleUp);
}

void troubleshoot::slotInputCount(int count)
{
    // Starts a new port report, so the output count and port lines must arrive after this call.
    ui->portsWindow->clear();
    // The trailing line break becomes an empty paragraph, which separates the count from the port
    // lines.
    appendPlainParagraph(ui->portsWindow, QStringLiteral("Number of MIDI Input Ports: %1\n").arg(count));
}

void troubleshoot::slotOutputCount(int count)
{
    appendPlainParagraph(ui->portsWindow, QStringLiteral("\nNumber of MIDI Output Ports: %1\n").arg(count));
}

void troubleshoot::slotInputPort(QString portName, int port)
{
    // The number is made a string first so both markers are filled in one pass. A port name
    // holding "%2" is then shown literally.
    appendPlainParagraph(ui->portsWindow, QStringLiteral("Input port #%1: %2").arg(QString::number(port), portName));
}

void troubleshoot::slotOutputPort(QString portName, int port)
{
    appendPlainParagraph(ui->portsWindow, QStringLiteral("Output port #%1: %2").arg(QString::number(port), portName));
}

void troubleshoot::slotDetected()
{
    slotAppendToStatusLog(QStringLiteral("%1 MIDI port has been detected.").arg(deviceName));
    setAdvice(TroubleAdvice::NoResponse);
}

void troubleshoot::slotBootloaderMode()
{
    slotAppendToStatusLog(QStringLiteral("%1 has been detected, and is in bootloader mode.").arg(deviceName));
    setAdvice(TroubleAdvice::Bootloader);
}

void troubleshoot::slotConnected(bool status)
{
    // A disconnect only logs a line and leaves the current advice as it was.
    connectionState = status;
    if (status) {
        slotAppendToStatusLog(
            QStringLiteral("%1 is connected and the detected firmware is compatible with the editor.").arg(deviceName));
        setAdvice(TroubleAdvice::None);
    } else {
        slotAppendToStatusLog(QStringLiteral("%1 disconnected.").arg(deviceName));
    }
}

void troubleshoot::slotSetDevVersion(QString fwVersion, QString blVersion)
{
    // The bootloader text ends with two line breaks of its own.
    slotAppendToStatusLog(QStringLiteral("Response: %1").arg(blVersion.left(qMax(0, int(blVersion.size()) - 2))));
    // The firmware text is logged as it arrives apart from cleanStatusMessage, which strips only
    // leading and paired trailing breaks.
    slotAppendToStatusLog(QStringLiteral("Response: %1").arg(fwVersion));
    setAdvice(TroubleAdvice::Response);
    // Brings the advice pane back to its top after the delay, as the constructor does.
    scheduleScrollTroubleUp(timing().scrollDelayMs);
}

void troubleshoot::slotRequestFwUpdate()
{
    slotAppendToStatusLog(QStringLiteral("Beginning firmware update process."));
    setAdvice(TroubleAdvice::Update);
    scheduleScrollTroubleUp(timing().scrollDelayMs);
}

void troubleshoot::slotFirmwareUpdated(bool success)
{
    slotAppendToStatusLog(QStringLiteral("%1 firmware update - success: %2")
                              .arg(deviceName, success ? QStringLiteral("1") : QStringLiteral("0")));
    setAdvice(success ? TroubleAdvice::None : TroubleAdvice::Failure);
}

void troubleshoot::slotAppendToStatusLog(QString message)
{
    // The check runs on the raw message before cleaning, and the advice switches before the line
    // itself is logged. "\nUpdating Firmware...\n" then appears as "Updating Firmware...".
    if (message == kBootloaderDetected || message == kUpdatingFirmware) {
        setAdvice(TroubleAdvice::Update);
        scheduleScrollTroubleUp(timing().scrollDelayMs);
    }
    appendPlainParagraph(ui->statusWindow, statusLogLine(cleanStatusMessage(message), QTime::currentTime()));
}

void troubleshoot::slotGatherReport()
{
    // The report takes each pane's plain text as it stands now, so the advice section holds only
    // the latest block.
    const QString report = diagnosticReport(ui->statusWindow->toPlainText(), ui->portsWindow->toPlainText(),
                                            ui->troubleWindow->toPlainText());
    // Nothing is copied when the application offers no clipboard.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(report);
}

void troubleshoot::slotOpenYoutubeTutorial()
{
    // Tolerant parsing accepts an address the build may have defined loosely.
    openUrl(QUrl(QStringLiteral(TAVREL_TUTORIAL_VIDEO_URL), QUrl::TolerantMode));
}

void troubleshoot::slotScrollTroubleUp()
{
    // A value of zero is the scroll bar's top.
    ui->troubleWindow->verticalScrollBar()->setValue(0);
}
