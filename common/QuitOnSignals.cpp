#include "common/QuitOnSignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// The pipe's ends stay open for the life of the process: a signal that comes after the event loop has
// ended writes into a pipe nobody reads, never into a closed or reused descriptor.
int wakeRead = -1;
int wakeWrite = -1;
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Shared between the handler (on whichever thread the signal reaches) and the GUI thread; lock-free, so
// the handler may use them.
constexpr long long kNoSignal = -1;
std::atomic<long long> firstSignalMs{kNoSignal};  // the quit's first signal, monotonic clock
std::atomic<int> firstSignal{0};
std::atomic<bool> eventLoopEnded{false};
std::atomic<bool> boundArmed{false};
// What a SIGALRM that is not the bound's (one sent from outside, or one left pending from before the
// program started) does: what it did with the disposition and mask the program was started with.
std::atomic<bool> strayAlarmEnds{false};
static_assert(std::atomic<long long>::is_always_lock_free && std::atomic<int>::is_always_lock_free
                  && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// Async-signal-safe, as is everything below that the handlers call.
long long monotonicMs()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void say(const char* text)
{
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Gives `number` its default action and raises it on this thread: delivered before raise() returns
// where the thread does not block it, else as soon as it does not (a handler's return).
void raiseWithDefaultAction(int number)
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(number, &defaultAction, nullptr);
    ::raise(number);
}

void onBoundReached(int)
{
    if (!boundArmed.load()) {
        if (strayAlarmEnds.load())
            raiseWithDefaultAction(SIGALRM);
        return;
    }
    say("Termination signals: the program's end did not finish in the time a signal gives it; it ends now\n");
    const int number = firstSignal.load();
    raiseWithDefaultAction(number ? number : SIGTERM);
    // Still here: the signal is blocked on this thread. End as a shell reports an end by that signal.
    ::_exit(128 + (number ? number : SIGTERM));
}

void armTeardownBound()
{
    if (boundArmed.exchange(true))
        return;
    ::alarm(kTeardownBoundSeconds);
}

void onSignal(int number)
{
    const int saved = errno;
    const long long now = monotonicMs();
    long long first = kNoSignal;
    if (firstSignalMs.compare_exchange_strong(first, now)) {
        // The first signal: a quit request for the event loop, or, once the loop has ended, the start of
        // the teardown's bound.
        firstSignal.store(number);
        const char byte = char(number);
        ssize_t ignored = ::write(wakeWrite, &byte, 1);
        (void)ignored;
        if (eventLoopEnded.load())
            armTeardownBound();
    } else if (!eventLoopEnded.load() && now - first >= kSameQuitMs) {
        // Not part of the event that asked for the quit: the user insists on ending a quit that hangs.
        // The signal is blocked in its own handler, so the program ends as this handler returns. Once the
        // loop has ended, the bound armed by the first signal ends a teardown that hangs, and one that
        // goes on is left to finish.
        raiseWithDefaultAction(number);
    }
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

    // The bound's alarm goes to the process, and the kernel gives it to a thread that does not block it:
    // unblocked here, SIGALRM always finds the GUI thread (and the threads it makes from now on), whatever
    // mask the threads made before inherited. The handler comes first, so that a SIGALRM left pending
    // from before the start meets it, not the default action.
    bool installed = true;
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigset_t startMask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &startMask);
    struct sigaction alarmBefore {};
    if (::sigaction(SIGALRM, nullptr, &alarmBefore) == 0)
        strayAlarmEnds.store(alarmBefore.sa_handler == SIG_DFL && !sigismember(&startMask, SIGALRM));
    struct sigaction alarmAction {};
    alarmAction.sa_handler = &onBoundReached;
    sigemptyset(&alarmAction.sa_mask);
    alarmAction.sa_flags = SA_RESTART;
    if (::sigaction(SIGALRM, &alarmAction, nullptr) == 0) {
        ::pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    } else {
        qWarning() << "Termination signals: the handler for SIGALRM could not be set:" << std::strerror(errno);
        installed = false;
    }

    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) {
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(s, &action, nullptr) != 0) {
            qWarning() << "Termination signals: the handler for" << signalName(s) << "could not be set:" << std::strerror(errno);
            installed = false;
        }
    }
    return installed;
}

void terminationSignalsAfterEventLoop()
{
    eventLoopEnded.store(true);
    if (firstSignalMs.load() != kNoSignal)
        armTeardownBound();
}
