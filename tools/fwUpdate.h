#pragma once
#include <QCloseEvent>
#include <QDialog>
#include <QString>

class QTextEdit;
namespace Ui {
class fwUpdate;
}

// The console text that ends a failed update: what to do next and where to ask for help.
QString fwUpdateFailureText(const QString& supportUrl);

// Appends plain text at the very end of a text editor, whatever the user has clicked or selected in it,
// and scrolls it to the end. Line breaks in the text start new paragraphs.
void appendConsoleText(QTextEdit* console, const QString& text);

// The firmware-update window: a confirmation page (Cancel / Ok), then a progress page with the update's
// console, a progress bar and one closing button (Done or Abort). Every close reports whether the update
// succeeded and returns the window to its confirmation page.
class fwUpdate : public QDialog {
    Q_OBJECT
public:
    explicit fwUpdate(QWidget* parent = nullptr, QString deviceName = QStringLiteral("None"),
                      QString firmwareText = QStringLiteral("0.0.0"));
    ~fwUpdate() override;

    QString deviceName;
    QString firmwareText;
    QString redButtonStyle;
    QString grayButtonStyle;
    bool updateSuccessful = false;
    Ui::fwUpdate* ui = nullptr;

signals:
    void signalRequestFwUpdate();
    void signalFwUpdateSuccess();
    void signalFwUpdateSuccessCloseDialog(bool success);

public slots:
    void slotPressButtDone();
    void slotPressButtOk();
    void slotRequestFwUpdate();
    void slotAppendTextToConsole(QString thisText);
    void slotUpdateProgressBar(int thisPercent);
    void slotClearText();
    void slotFwUpdateTimeout();
    void slotFwUpdateComplete(bool success);
    void closeEvent(QCloseEvent* event) override;

    // Escape and every other rejection go through the same close handling as the buttons, so the close
    // report is never skipped.
    void reject() override;

public:
    // True while the progress page shows (an update runs or its outcome is shown).
    bool onProgressPage() const;

private:
    void showOutcomeButton(const QString& text);
};
