// SIGTERM, SIGINT and SIGHUP end the event loop as a quit does: the window gets its close, exec() returns
// 0 and the program goes on to its end. Signals that one event sends together (a closing terminal's two
// SIGHUPs, a session's SIGTERM and SIGHUP) quit as one; while the loop runs, a signal a second or more
// after the quit's first one ends a quit that hangs at once, by that signal. Once the loop has ended, a
// later signal changes nothing: a teardown that goes on finishes, and one that hangs is ended by the
// quit's first signal, no sooner than the bound after it and within the end the README promises, also when
// the process was started with SIGALRM blocked, ignored or pending. A signal the process was started with
// ignored stays ignored. Each case runs in a child process of this test program (a signal's default
// action ends the process it reaches), which reports what happened on its standard output and when on its
// standard error; its end is seen as it happens and timed on the monotonic clock.
#include "common/QuitOnSignals.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const kChildVariable = "TAVREL_QUIT_ON_SIGNALS_CHILD";
// A teardown that hangs waits this long; the bound must end it well before.
constexpr int kHangMs = 60000;
// How long a child may take before the test gives up on it (far more than any case needs).
constexpr int kChildLimitMs = kHangMs / 2;
// The README promises a hung teardown 4 s after the signal that armed its bound (after the loop's end
// when a signal asked for the quit), and its end within 5 s: the bound, and what a busy machine adds.
// Written out here rather than taken from kTeardownBoundSeconds, so that a shorter bound fails.
constexpr qint64 kPromisedBoundMs = 4000;
constexpr qint64 kPromisedEndMs = 5000;

qint64 monotonicMs()
{
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

// How long the window's close (the quit's) takes.
int closeMs = 0;

class Window : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(closeMs));
        std::printf("closed\n");
        std::fflush(stdout);
        event->accept();
    }
};

int signalNumber(const QByteArray& name)
{
    return name == "TERM" ? SIGTERM : name == "INT" ? SIGINT : name == "HUP" ? SIGHUP : name == "ALRM" ? SIGALRM : 0;
}

// The signals that the start words "blocked:<name>" and "pending:<name>" name: the child starts with them
// blocked.
sigset_t blockedAtStart(const QByteArray& start)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const QByteArray& word : start.split(' '))
        if (word.startsWith("blocked:") || word.startsWith("pending:"))
            sigaddset(&blocked, signalNumber(word.mid(word.indexOf(':') + 1)));
    return blocked;
}

// Tells on standard error when something happened (monotonic milliseconds).
void tell(const char* what)
{
    std::fprintf(stderr, "%s at %lld\n", what, (long long)monotonicMs());
    std::fflush(stderr);
}

// "TERM", "INT", "HUP", "ALRM": raises that signal (in the teardown, telling when just before); "p<ms>":
// pauses (an event loop that does not turn, a teardown that goes on); "c<ms>": the window's close pauses
// so long (a quit whose loop ends well after its signal); "hang": a teardown that waits on something that
// never answers.
void runSteps(const QList<QByteArray>& steps, bool inTeardown)
{
    for (const QByteArray& step : steps) {
        if (step == "hang") {
            std::this_thread::sleep_for(std::chrono::milliseconds(kHangMs));
        } else if (step.startsWith('p')) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.mid(1).toInt()));
        } else if (step.startsWith('c')) {
            closeMs = step.mid(1).toInt();
        } else if (signalNumber(step)) {
            if (inTeardown)
                tell("signal");
            std::raise(signalNumber(step));
        }
    }
}

// The child: "<start>|<steps in the event loop>|<steps after it>". The start's words say how the program
// was started: "<name>", with that signal ignored (set here, before the install); "blocked:<name>", with
// it blocked (by the spawn's mask); "pending:<name>", blocked and pending (raised here). Shows a window and
// runs the loop's steps from the loop; a loop that no signal ends ends by itself 2 s after them (code 7).
// Then, as the program does, tells the signal handling that the loop has ended (telling when just
// before), runs the teardown's steps and reports "ended".
int child(const QByteArray& script, int argc, char** argv)
{
    const QList<QByteArray> parts = script.split('|');
    if (parts.size() != 3)
        return 2;
    const QList<QByteArray> start = parts.at(0).split(' ');
    const QList<QByteArray> inLoop = parts.at(1).split(' ');
    const QList<QByteArray> after = parts.at(2).split(' ');
    // Whatever this test program was started with.
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGALRM})
        std::signal(s, SIG_DFL);
    for (const QByteArray& word : start)
        if (signalNumber(word))
            std::signal(signalNumber(word), SIG_IGN);
    // The spawn blocked what the start words say (else code 4); a pending one is raised now.
    const sigset_t blocked = blockedAtStart(parts.at(0));
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&blocked, s) == 1 && sigismember(&mask, s) != 1)
            return 4;
    for (const QByteArray& word : start)
        if (word.startsWith("pending:"))
            std::raise(signalNumber(word.mid(word.indexOf(':') + 1)));
    QApplication app(argc, argv);
    if (!quitOnTerminationSignals(&app))
        return 3;
    int code;
    {
        Window window;
        window.show();
        QTimer::singleShot(0, [inLoop] {
            runSteps(inLoop, false);
            // Counted from the last step, so that a quit request always comes first.
            QTimer::singleShot(2000, [] { QCoreApplication::exit(7); });
        });
        code = app.exec();
        tell("loop ended");
        terminationSignalsAfterEventLoop();
    }
    std::printf("quit %d\n", code);
    std::fflush(stdout);
    runSteps(after, true);
    std::printf("ended\n");
    std::fflush(stdout);
    return 0;
}

// What a child did: its standard output and error, and how and when it ended.
struct Outcome {
    bool ended = false;
    int exitCode = -1;  // when it exited
    int killedBy = 0;   // the signal that ended it
    qint64 endedMs = 0; // monotonic
    QByteArray output;
    QByteArray told;
};

// Runs this program as the child of `script` with the signals unblocked but for those its start words
// block, its standard output and error into files, and waits for its end (through a pidfd where the
// kernel has them) for up to kChildLimitMs; a child still running then is killed.
Outcome runChild(const QByteArray& script)
{
    Outcome outcome;
    QTemporaryDir dir;
    if (!dir.isValid())
        return outcome;
    const QByteArray outPath = QFile::encodeName(dir.filePath("out"));
    const QByteArray errPath = QFile::encodeName(dir.filePath("err"));
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());

    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v)
        if (std::string(*v).rfind(std::string(kChildVariable) + "=", 0) != 0)
            variables.emplace_back(*v);
    variables.push_back(std::string(kChildVariable) + "=" + script.toStdString());
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const sigset_t blocked = blockedAtStart(script.split('|').value(0));
    posix_spawnattr_setsigmask(&attributes, &blocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.constData(), &files, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return outcome;

    const qint64 deadline = monotonicMs() + kChildLimitMs;
    int status = 0;
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        // Readable once the child has ended.
        struct pollfd end {pidfd, POLLIN, 0};
        for (qint64 left; (left = deadline - monotonicMs()) > 0;) {
            const int ready = ::poll(&end, 1, int(left));
            if (ready > 0) {
                outcome.ended = true;
                break;
            }
            if (ready < 0 && errno != EINTR)
                break;
        }
        outcome.endedMs = monotonicMs();
        ::close(pidfd);
    } else {
        // No pidfd: look every millisecond.
        while (monotonicMs() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                outcome.ended = true;
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        outcome.endedMs = monotonicMs();
    }
    if (pid > 0) {
        if (!outcome.ended)
            ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.killedBy = WTERMSIG(status);
    QFile out(QFile::decodeName(outPath));
    if (out.open(QIODevice::ReadOnly))
        outcome.output = out.readAll();
    QFile err(QFile::decodeName(errPath));
    if (err.open(QIODevice::ReadOnly))
        outcome.told = err.readAll();
    return outcome;
}

// When the child told that `what` happened (its first such line), or -1.
qint64 toldAt(const QByteArray& told, const QByteArray& what)
{
    const QByteArray key = what + " at ";
    for (const QByteArray& line : told.split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).toLongLong();
    return -1;
}

QByteArray signalName(int number)
{
    return number == 0 ? "none" : number == SIGTERM ? "SIGTERM" : number == SIGINT ? "SIGINT"
                                : number == SIGHUP  ? "SIGHUP"  : number == SIGALRM ? "SIGALRM"
                                                                    : QByteArray::number(number);
}

} // namespace

class TestQuitOnSignals : public QObject {
    Q_OBJECT

    // The child ended, printed `output` and ended by `killedBy` (0: by itself).
    static void expectEnd(const Outcome& outcome, const QByteArray& output, int killedBy, const char* notEnded)
    {
        QVERIFY2(outcome.ended, notEnded);
        QCOMPARE(outcome.output, output);
        QCOMPARE(signalName(outcome.killedBy), signalName(killedBy));
    }
private slots:
    void signalsEndTheLoopAndTheTeardown_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("killedBy"); // 0: the child ends by itself, with code 0
        const QByteArray quitAndEnd = "closed\nquit 0\nended\n";
        QTest::newRow("SIGTERM") << QByteArray("|TERM|") << quitAndEnd << 0;
        QTest::newRow("SIGINT") << QByteArray("|INT|") << quitAndEnd << 0;
        QTest::newRow("SIGHUP") << QByteArray("|HUP|") << quitAndEnd << 0;
        // One event, several signals: a closing terminal, a session that ends, a quick double Ctrl-C.
        QTest::newRow("two SIGHUPs together") << QByteArray("|HUP HUP|") << quitAndEnd << 0;
        QTest::newRow("SIGTERM, then SIGHUP") << QByteArray("|TERM p1 HUP|") << quitAndEnd << 0;
        QTest::newRow("SIGINT twice, 200 ms apart") << QByteArray("|INT p200 INT|") << quitAndEnd << 0;
        QTest::newRow("two signals, then a teardown that goes on") << QByteArray("|TERM HUP|p500") << quitAndEnd << 0;
        // The quit hangs (here: the loop does not turn); the user presses Ctrl-C again after a pause.
        QTest::newRow("a later signal ends a hung quit") << QByteArray("|TERM p1500 INT|") << QByteArray() << SIGINT;
        // The same quit counts from its first signal, not from the latest: the third of signals 600 ms
        // apart comes more than a second after the first.
        QTest::newRow("the third of signals 600 ms apart ends a hung quit")
            << QByteArray("|TERM p600 HUP p600 INT|") << QByteArray() << SIGINT;
        // The loop ended by itself (a window closed); a signal arrives while the teardown still goes on.
        QTest::newRow("SIGTERM during the teardown") << QByteArray("||TERM p500") << QByteArray("quit 7\nended\n") << 0;
        QTest::newRow("two SIGHUPs during the teardown") << QByteArray("||HUP HUP p500") << QByteArray("quit 7\nended\n") << 0;
        // Once the loop has ended a later signal changes nothing: a teardown that goes on (and ends within
        // the bound) ends by itself.
        QTest::newRow("a later signal during a teardown that a signal's quit began")
            << QByteArray("|TERM|p1500 INT p1000") << quitAndEnd << 0;
        QTest::newRow("a later signal during a teardown that a signal reached")
            << QByteArray("||HUP p1500 TERM p1000") << QByteArray("quit 7\nended\n") << 0;
        // Started ignored (a background job of a shell script, nohup): the loop ends only by its own timer,
        // the signal stays ignored after it, and it ends no hung quit either.
        QTest::newRow("SIGINT ignored at start") << QByteArray("INT|INT|INT") << QByteArray("quit 7\nended\n") << 0;
        QTest::newRow("SIGHUP ignored at start") << QByteArray("HUP|HUP|HUP") << QByteArray("quit 7\nended\n") << 0;
        QTest::newRow("SIGTERM with SIGHUP ignored at start") << QByteArray("HUP|TERM p1500 HUP|HUP") << quitAndEnd << 0;
        // A SIGALRM while no bound is armed keeps the action it had at start: the default ends the program.
        QTest::newRow("SIGALRM in the loop") << QByteArray("|ALRM|") << QByteArray() << SIGALRM;
    }
    void signalsEndTheLoopAndTheTeardown()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, output);
        QFETCH(int, killedBy);
        const Outcome outcome = runChild(script);
        expectEnd(outcome, output, killedBy, "the child did not end");
        if (QTest::currentTestFailed())
            return;
        if (!killedBy)
            QCOMPARE(outcome.exitCode, 0);
    }

    // A teardown that hangs after a signal is ended by the quit's first signal once the bound has passed:
    // not sooner (a later signal cuts nothing short), and within the promised end. The bound counts from
    // the signal, or from the loop's end when a signal asked for the quit (a closing terminal, then a JACK
    // server that does not answer).
    void aHungTeardownEndsWithinTheBound_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("killedBy");
        QTest::addColumn<QByteArray>("from"); // what the child tells as the bound's start
        const QByteArray teardown = "quit 7\n";
        const QByteArray quit = "closed\nquit 0\n";
        QTest::newRow("SIGTERM during the teardown") << QByteArray("||TERM hang") << teardown << SIGTERM << QByteArray("signal");
        QTest::newRow("SIGINT during the teardown") << QByteArray("||INT hang") << teardown << SIGINT << QByteArray("signal");
        QTest::newRow("two SIGHUPs that asked for the quit") << QByteArray("|HUP HUP|hang") << quit << SIGHUP << QByteArray("loop ended");
        QTest::newRow("SIGINT that asked for the quit") << QByteArray("|INT|hang") << quit << SIGINT << QByteArray("loop ended");
        QTest::newRow("a later SIGTERM after a SIGHUP during the teardown")
            << QByteArray("||HUP p1500 TERM hang") << teardown << SIGHUP << QByteArray("signal");
        QTest::newRow("a later SIGTERM after a SIGINT that asked for the quit")
            << QByteArray("|INT|p1500 TERM hang") << quit << SIGINT << QByteArray("loop ended");
        // The quit's close takes 1.5 s: the bound counts from the loop's end, not from the signal.
        QTest::newRow("SIGINT that asked for a quit whose close takes 1.5 s")
            << QByteArray("|c1500 INT|hang") << quit << SIGINT << QByteArray("loop ended");
        // Started with SIGALRM blocked (a supervisor's mask, inherited through exec), ignored, or blocked
        // with one pending: the bound holds all the same, and the pending one ends nothing.
        QTest::newRow("SIGTERM during the teardown, SIGALRM blocked at start")
            << QByteArray("blocked:ALRM||TERM hang") << teardown << SIGTERM << QByteArray("signal");
        QTest::newRow("SIGHUP that asked for the quit, SIGALRM blocked at start")
            << QByteArray("blocked:ALRM|HUP|hang") << quit << SIGHUP << QByteArray("loop ended");
        QTest::newRow("SIGINT during the teardown, SIGALRM ignored at start")
            << QByteArray("ALRM||INT hang") << teardown << SIGINT << QByteArray("signal");
        QTest::newRow("SIGTERM that asked for the quit, SIGALRM pending at start")
            << QByteArray("pending:ALRM|TERM|hang") << quit << SIGTERM << QByteArray("loop ended");
    }
    void aHungTeardownEndsWithinTheBound()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, output);
        QFETCH(int, killedBy);
        QFETCH(QByteArray, from);
        const Outcome outcome = runChild(script);
        expectEnd(outcome, output, killedBy, "the hung teardown did not end");
        if (QTest::currentTestFailed())
            return;
        const qint64 startMs = toldAt(outcome.told, from);
        QVERIFY2(startMs >= 0, outcome.told.constData());
        const qint64 tookMs = outcome.endedMs - startMs;
        const QByteArray took = QByteArray::number(tookMs) + " ms after the " + from;
        // Both times are whole milliseconds of the same clock, cut down, read a moment before the bound was
        // armed and after the end: the difference is never less than the bound.
        QVERIFY2(tookMs >= kPromisedBoundMs, ("ended before the bound: " + took).constData());
        QVERIFY2(tookMs < kPromisedEndMs, ("ended " + took).constData());
        qInfo().noquote() << "ended" << took;
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return child(qgetenv(kChildVariable), argc, argv);
    QApplication app(argc, argv);
    TestQuitOnSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_quit_on_signals.moc"
