/*
 * Each seam keeps one function-local std::function, created on first use; while it is empty, the
 * seam takes its production path. presentDialog asks in order the quit check, the test override,
 * the registered presenter (user dialogs only) and finally a QMessageBox built here. chooseFile,
 * openUrl and exitProcess likewise call their override first and otherwise fall back to Qt or the
 * C library. The setters only replace the stored function, so passing an empty one restores the
 * default path.
 */
#include "common/Platform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
std::function<int(const DialogRequest&)>& presenter() { static std::function<int(const DialogRequest&)> f; return f; }
std::function<int(const DialogRequest&)>& dialogOverride() { static std::function<int(const DialogRequest&)> f; return f; }
std::function<QString(const FileRequest&)>& fileOverride() { static std::function<QString(const FileRequest&)> f; return f; }
std::function<bool(const QUrl&)>& urlOverride() { static std::function<bool(const QUrl&)> f; return f; }
std::function<void(int)>& exitOverride() { static std::function<void(int)> f; return f; }
std::function<bool()>& quitCheck() { static std::function<bool()> f; return f; }

// Each given button gets AcceptRole; with none, a standard OK button is added. The result is the
// pressed button's index in the list built here, and a pressed button missing from that list gives
// -1.
int messageBox(const DialogRequest& r)
{
    QMessageBox box(r.parent);
    box.setWindowTitle(r.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(r.text);
    QList<QAbstractButton*> buttons;
    for (const QString& b : r.buttons)
        buttons << box.addButton(b, QMessageBox::AcceptRole);
    if (buttons.isEmpty())
        buttons << box.addButton(QMessageBox::Ok);
    if (!r.detailedText.isEmpty())
        box.setDetailedText(r.detailedText);
    // A reject index outside the list is ignored, and the box keeps its own Escape handling.
    if (r.rejectButton >= 0 && r.rejectButton < buttons.size())
        box.setEscapeButton(buttons.at(r.rejectButton));
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}
} // namespace

int answerDuringQuit(const DialogRequest& request)
{
    // For example, buttons {"Save", "Discard", "Cancel"} with rejectButton 2 give 2; a
    // rejectButton of -1 or 3 gives -1.
    return request.rejectButton >= 0 && request.rejectButton < request.buttons.size() ? request.rejectButton : -1;
}

int presentDialog(const DialogRequest& request)
{
    // The quit check comes before the test override, so during a quit not even a test handler is
    // asked.
    if (quitCheck() && quitCheck()()) {
        const int answer = answerDuringQuit(request);
        // A request with fewer than two buttons is logged as a notice; any other request is logged
        // with the text of the answer given, or "closed" for -1.
        if (request.buttons.size() < 2)
            qDebug().noquote() << "the program is quitting; its notice goes to the log: " + request.text;
        else
            qDebug().noquote() << QStringLiteral("the program is quitting; its question is answered \"%1\" unseen: %2")
                                      .arg(answer >= 0 ? request.buttons.at(answer) : QStringLiteral("closed"), request.text);
        return answer;
    }
    if (dialogOverride())
        return dialogOverride()(request);
    // A MessageBoxKind request always gets a message box, and so does a user dialog while no
    // presenter is registered.
    if (request.kind == DialogRequest::UserDialogKind && presenter())
        return presenter()(request);
    return messageBox(request);
}

DialogRequest noticeRequest(const QString& text, const NoticeLook& look, QWidget* parent)
{
    DialogRequest r;
    // A default QSize is invalid, so a look without a minimum size becomes a message box.
    r.kind = look.minimumSize.isValid() ? DialogRequest::UserDialogKind : DialogRequest::MessageBoxKind;
    r.title = look.title;
    r.text = text;
    // An empty button text leaves the list empty, and messageBox then adds its own OK.
    if (!look.button.isEmpty())
        r.buttons = QStringList{look.button};
    r.minimumSize = look.minimumSize;
    r.parent = parent;
    return r;
}

void showNotice(const QString& text, const NoticeLook& look, QWidget* parent)
{
    // The index of the button pressed is dropped, since a notice offers nothing to choose.
    presentDialog(noticeRequest(text, look, parent));
}

void setDialogPresenter(std::function<int(const DialogRequest&)> f) { presenter() = std::move(f); }
void setDialogOverride(std::function<int(const DialogRequest&)> f) { dialogOverride() = std::move(f); }
void setQuitRequestedCheck(std::function<bool()> f) { quitCheck() = std::move(f); }

QString chooseFile(const FileRequest& r)
{
    if (fileOverride())
        return fileOverride()(r);
    switch (r.kind) {
    case FileRequest::OpenFile: return QFileDialog::getOpenFileName(r.parent, r.caption, r.startDir, r.filter);
    case FileRequest::SaveFile: return QFileDialog::getSaveFileName(r.parent, r.caption, r.startDir, r.filter);
    case FileRequest::Directory: return QFileDialog::getExistingDirectory(r.parent, r.caption, r.startDir);
    }
    return {};
}
void setFileChooserOverride(std::function<QString(const FileRequest&)> f) { fileOverride() = std::move(f); }

bool openUrl(const QUrl& url)
{
    if (urlOverride())
        return urlOverride()(url);
    return QDesktopServices::openUrl(url);
}
void setUrlOpenerOverride(std::function<bool(const QUrl&)> f) { urlOverride() = std::move(f); }

bool redirectStandardOutput(const char* sink)
{
    // Without O_CREAT the sink must already exist. O_CLOEXEC applies only to this temporary
    // descriptor; the copy that dup2 makes does not carry the flag.
    const int fd = ::open(sink, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::fflush(stdout);  // what was printed before still goes to the old place
    // If standard output was closed before, open may return descriptor 1 itself; then no dup2 is
    // needed, and the descriptor is kept open.
    const bool redirected = fd == STDOUT_FILENO || ::dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
    if (fd != STDOUT_FILENO)
        ::close(fd);
    return redirected;
}

void exitProcess(int code)
{
    // The override returns to the caller, which is why callers must go on and return normally.
    if (exitOverride()) {
        exitOverride()(code);
        return;
    }
    // Inside the event loop the program ends as a quit does, with this code: the windows and their device
    // links are destroyed and the MIDI system's client is closed before the process ends (a client left
    // open stalls every other client of a JACK server until the server finds it dead).
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()
        && QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(code);
        return;
    }
    std::exit(code);
}
void setExitOverride(std::function<void(int)> f) { exitOverride() = std::move(f); }
