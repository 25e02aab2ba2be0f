#pragma once
// Seams between the program and what tests must control: modal questions, file choosers, the browser,
// and ending the process. Production code calls these functions; tests install handlers.
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QWidget;

struct DialogRequest {
    enum Kind { UserDialogKind, MessageBoxKind };
    Kind kind = UserDialogKind;
    QString title;         // message boxes only
    QString text;
    QStringList buttons;   // texts of the buttons, left to right
    QString detailedText;  // message boxes only: shown behind a details button, as plain text
    int rejectButton = -1; // message boxes only: the button that Escape and the close button stand for
    QSize minimumSize;     // user dialogs only; empty for none
    QWidget* parent = nullptr;
};

// Shows a modal question and returns the index of the button pressed, or -1 when it was closed
// without a button (Escape, window close).
int presentDialog(const DialogRequest& request);
// The production presenter (the application shell registers the in-window UserDialog here).
void setDialogPresenter(std::function<int(const DialogRequest&)> presenter);
// Tests: answers every request instead of showing it; pass an empty function to restore.
void setDialogOverride(std::function<int(const DialogRequest&)> handler);
// Once the application has had its quit request (a signal, a logout, the main window's close), nobody may be
// there to answer: while `quitting` returns true, presentDialog shows nothing and waits on nothing. It logs
// the text and returns the answer that changes nothing: the request's reject button where it has one, else
// -1, as a dialog closed without a button. The main window registers its check; empty: never quitting.
void setQuitRequestedCheck(std::function<bool()> quitting);
// The answer presentDialog gives `request` during a quit.
int answerDuringQuit(const DialogRequest& request);

// A notice: a text with one button, nothing to choose. With a minimum size it is shown in the window
// (the program's own dialog, which the application shell registers); without one it is a message box
// with the title.
struct NoticeLook {
    // Built from a braced list of the leading fields, e.g. {"Retry", QSize(500, 300)}.
    NoticeLook(QString button = QStringLiteral("OK"), QSize minimumSize = QSize(), QString title = QString())
        : button(std::move(button)), minimumSize(minimumSize), title(std::move(title))
    {
    }
    QString button;       // the one button; empty: the message box's own OK button
    QSize minimumSize;    // in the window, at least this size; empty: a message box
    QString title;        // message boxes only
};
DialogRequest noticeRequest(const QString& text, const NoticeLook& look, QWidget* parent);
// Shows the notice and returns when the user has closed it.
void showNotice(const QString& text, const NoticeLook& look, QWidget* parent);

struct FileRequest {
    enum Kind { OpenFile, SaveFile, Directory };
    Kind kind = OpenFile;
    QString caption;
    QString startDir;
    QString filter;
    QWidget* parent = nullptr;
};
// Returns the chosen path, or an empty string when the user cancelled.
QString chooseFile(const FileRequest& request);
void setFileChooserOverride(std::function<QString(const FileRequest&)> handler);

// Opens an address in the desktop's browser or file manager.
bool openUrl(const QUrl& url);
void setUrlOpenerOverride(std::function<bool(const QUrl&)> handler);

// Sends what the process writes to its standard output to `sink` instead (the desktop program's is
// /dev/null). The switch is made below the C stream, so stdout stays a valid, working stream either way;
// when the sink cannot be opened for writing, standard output is left as it was and false is returned.
bool redirectStandardOutput(const char* sink);

// Ends the process with the code: inside the event loop, by ending the loop with it (the program's normal
// end follows); outside, at once. Tests replace it; callers must return normally after calling it.
void exitProcess(int code);
void setExitOverride(std::function<void(int)> handler);
