#include "tools/fwUpdate.h"

#include "ui_fwUpdate.h"

#include "common/ResourceBytes.h"

#include <QDebug>
#include <QScrollBar>
#include <QTextCursor>

#ifndef TAVREL_SUPPORT_URL
#define TAVREL_SUPPORT_URL "https://support.vesklund.example/"
#endif

namespace {
const char* const kRedStylePath = ":/stylesheets/RedButtonStyleSheet.qss";
const char* const kGrayStylePath = ":/stylesheets/GrayButtonStyleSheet.qss";
const char* const kConfirmHtmlPath = ":/stylesheets/fwupdate_WIN.html";
} // namespace

QString fwUpdateFailureText(const QString& supportUrl)
{
    return QStringLiteral("\nFirmware update failed.\nPlease try again, and if you continue to have issues, "
                          "copy/paste this log and open a support ticket at:\n\n")
        + supportUrl + QLatin1Char(' ');
}

void appendConsoleText(QTextEdit* console, const QString& text)
{
    // A click or selection in the read-only console moves its cursor; new text still goes to the end.
    QTextCursor cursor = console->textCursor();
    cursor.movePosition(QTextCursor::End);
    console->setTextCursor(cursor);
    console->insertPlainText(text);
    console->verticalScrollBar()->setValue(console->verticalScrollBar()->maximum());
}

fwUpdate::fwUpdate(QWidget* parent, QString name, QString text)
    : QDialog(parent)
    , deviceName(name)
    , firmwareText(text)
    , updateSuccessful(false)
{
    qDebug() << "Create new fwUpdate window: " << deviceName;

    // A missing style leaves the button with the default look.
    redButtonStyle = resourceText(QString::fromLatin1(kRedStylePath));
    grayButtonStyle = resourceText(QString::fromLatin1(kGrayStylePath));

    ui = new Ui::fwUpdate;
    ui->setupUi(this);
    ui->stack->setCurrentIndex(0);
    ui->progressBar->setValue(0);
    ui->console->setReadOnly(true);
    ui->console->ensureCursorVisible();
    ui->console->verticalScrollBar()->setValue(ui->console->verticalScrollBar()->maximum());

    qDebug() << "apply stylesheets to buttons";
    ui->butt_done->hide();
    ui->butt_done->setStyleSheet(redButtonStyle);
    ui->butt_cancel->setStyleSheet(grayButtonStyle);
    ui->butt_ok->setStyleSheet(redButtonStyle);
    for (QPushButton* b : {ui->butt_done, ui->butt_cancel, ui->butt_ok}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    ui->progressBar->setTextVisible(false);

    setWindowTitle(deviceName);

    connect(ui->butt_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->butt_done, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->butt_ok, SIGNAL(clicked()), this, SLOT(slotRequestFwUpdate()));

    bool htmlRead = false;
    const QString html = resourceText(QString::fromLatin1(kConfirmHtmlPath), &htmlRead);
    if (htmlRead)
        ui->textBrowser->setHtml(html);
    else
        qDebug() << "ERROR - could not find fwUpdate HTML file: " << kConfirmHtmlPath;
}

fwUpdate::~fwUpdate()
{
    delete ui;
}

void fwUpdate::slotPressButtDone()
{
    ui->butt_done->click();
}

void fwUpdate::slotPressButtOk()
{
    ui->butt_ok->click();
}

bool fwUpdate::onProgressPage() const
{
    return ui->stack->currentIndex() == 1;
}

void fwUpdate::slotRequestFwUpdate()
{
    // A new attempt after a failed one: the outcome button of the old one goes until this one ends.
    ui->butt_done->hide();
    ui->butt_done->setText(QStringLiteral("Done"));
    updateSuccessful = false;
    ui->interrupt_warning->show();
    // A bar left over from an earlier attempt would claim progress that the new one has not made.
    ui->progressBar->setValue(0);
    ui->stack->setCurrentIndex(1);
    emit signalRequestFwUpdate();
    qDebug() << "fwupdate window - emit signalRequestFwUpdate";
}

void fwUpdate::slotAppendTextToConsole(QString thisText)
{
    qDebug() << "slotAppendTextToConsole called - thisText: " << thisText;
    appendConsoleText(ui->console, thisText);
}

void fwUpdate::slotUpdateProgressBar(int thisPercent)
{
    ui->progressBar->setValue(thisPercent);
}

void fwUpdate::slotClearText()
{
    qDebug() << "slotClearText called";
    ui->console->clear();
}

void fwUpdate::showOutcomeButton(const QString& text)
{
    ui->interrupt_warning->hide();
    ui->butt_done->setText(text);
    ui->butt_done->show();
}

void fwUpdate::slotFwUpdateTimeout()
{
    // The window was closed (and reported) already: nothing is left to abort.
    if (!isVisible())
        return;
    showOutcomeButton(QStringLiteral("Abort"));
}

void fwUpdate::slotFwUpdateComplete(bool success)
{
    if (!isVisible()) {
        // The user closed the window during the update and it has reported no success already. The
        // outcome goes to the log, but the window stays in its closed state: a success kept here would
        // put up "Done" (and a relaunch) in front of the next, unrelated update.
        qDebug() << "fwUpdate window hidden - update outcome logged only, success: " << success;
        if (success) {
            emit signalFwUpdateSuccess();
        } else {
            appendConsoleText(ui->console, fwUpdateFailureText(QStringLiteral(TAVREL_SUPPORT_URL)));
        }
        return;
    }

    if (success) {
        qDebug() << "updateSuccessful = true";
        updateSuccessful = true;
        ui->progressBar->setValue(100);
        showOutcomeButton(QStringLiteral("Done"));
        emit signalFwUpdateSuccess();
    } else {
        updateSuccessful = false;
        appendConsoleText(ui->console, fwUpdateFailureText(QStringLiteral(TAVREL_SUPPORT_URL)));
        showOutcomeButton(QStringLiteral("Abort"));
    }
}

void fwUpdate::closeEvent(QCloseEvent* event)
{
    qDebug() << "closeEvent";
    if (updateSuccessful) {
        qDebug() << "SuccessClose";
        emit signalFwUpdateSuccessCloseDialog(true);
        ui->butt_done->hide();
    } else {
        qDebug() << "FailClose";
        emit signalFwUpdateSuccessCloseDialog(false);
        ui->butt_done->hide();
        ui->butt_done->setText(QStringLiteral("Done"));
        ui->interrupt_warning->show();
    }
    ui->stack->setCurrentIndex(0);
    slotClearText();
    updateSuccessful = false;
    event->accept();
}

void fwUpdate::reject()
{
    close();
}
