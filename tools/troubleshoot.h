#pragma once
#include <QString>
#include <QTime>
#include <QWidget>

class QTextEdit;
namespace Ui {
class troubleshoot;
}

// The advice texts of the diagnostics window; "%1" in each stands for the device name.
enum class TroubleAdvice { Start, NoResponse, Response, Update, Failure, Bootloader, None };
QString troubleAdviceText(TroubleAdvice advice, const QString& deviceName);

// A console text as the status log shows it: a leading line break goes, together with a trailing one,
// and once more when another line break leads what is left. Other texts stay unchanged.
QString cleanStatusMessage(const QString& message);

// One status-log line: "[hh:mm:ss:zzz]: message" (the message is never searched for placeholders).
QString statusLogLine(const QString& message, const QTime& time);

// The report that the window puts on the clipboard.
QString diagnosticReport(const QString& statusLog, const QString& ports, const QString& advice);

// Appends a text to a pane as a new paragraph, as plain text whatever it looks like; each line break
// inside it starts a further paragraph.
void appendPlainParagraph(QTextEdit* pane, const QString& text);

// The diagnostics window: a time-stamped status log, the MIDI port report and one block of advice that
// fits the latest situation, with a button that copies all three to the clipboard.
class troubleshoot : public QWidget {
    Q_OBJECT
public:
    explicit troubleshoot(QWidget* parent = nullptr, QString deviceName = QStringLiteral("None"),
                          QString firmwareText = QStringLiteral("0.0.0"));
    ~troubleshoot() override;

    QString deviceName;
    QString firmwareText;
    QString closeButtonStyle;
    bool connectionState = false;
    Ui::troubleshoot* ui = nullptr;

public slots:
    void slotInputCount(int count);
    void slotOutputCount(int count);
    void slotInputPort(QString portName, int port);
    void slotOutputPort(QString portName, int port);
    void slotDetected();
    void slotBootloaderMode();
    void slotConnected(bool status);
    void slotSetDevVersion(QString fwVersion, QString blVersion);
    void slotRequestFwUpdate();
    void slotFirmwareUpdated(bool success);
    void slotAppendToStatusLog(QString message);
    void slotGatherReport();
    void slotOpenYoutubeTutorial();
    void slotScrollTroubleUp();

private:
    void setAdvice(TroubleAdvice advice);
    void scheduleScrollTroubleUp(int delayMs);
};
