#include "common/QuitOnSignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's ends stay open for the life of the process: a signal that comes after the event loop has
// ended writes into a pipe nobody reads, never into a closed or reused descriptor.
int wakeRead = -1;
int wakeWrite = -1;
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
// Which of them this handler took over (one that the process was started with ignored stays ignored).
volatile sig_atomic_t handled[kSignalCount] = {};

// Async-signal-safe: the handler calls it.
void restoreDefaultActions()
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int i = 0; i < kSignalCount; ++i)
        if (handled[i])
            ::sigaction(kSignals[i], &defaultAction, nullptr);
}

void onSignal(int number)
{
    // Only async-signal-safe calls here.
    const int saved = errno;
    restoreDefaultActions();
    const char byte = char(number);
    ssize_t ignored = ::write(wakeWrite, &byte, 1);
    (void)ignored;
    errno = saved;
}

const char* signalName(int number)
{
    return number == SIGTERM ? "SIGTERM" : number == SIGINT ? "SIGINT" : number == SIGHUP ? "SIGHUP" : "a signal";
}

} // namespace

bool quitOnTerminationSignals(QObject* parent)
{
    if (wakeRead < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            qWarning().noquote() << "Termination signals: no pipe for them (" + QString::fromLocal8Bit(std::strerror(errno))
                                        + "); SIGTERM, SIGINT and SIGHUP end the program at once";
            return false;
        }
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
    auto* notifier = new QSocketNotifier(wakeRead, QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        int number = 0;
        for (ssize_t n; (n = ::read(wakeRead, bytes, sizeof bytes)) > 0;)
            number = bytes[n - 1];
        if (number == 0)
            return;
        qDebug() << signalName(number) << "received: the program quits";
        QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    bool installed = true;
    for (int i = 0; i < kSignalCount; ++i) {
        const int s = kSignals[i];
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        handled[i] = 1;
        if (::sigaction(s, &action, nullptr) != 0) {
            handled[i] = 0;
            qWarning() << "Termination signals: the handler for" << signalName(s) << "could not be set:" << std::strerror(errno);
            installed = false;
        }
    }
    return installed;
}

void restoreTerminationSignals()
{
    restoreDefaultActions();
}
