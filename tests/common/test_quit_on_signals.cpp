// SIGTERM, SIGINT and SIGHUP end the event loop as a quit does: the window gets its close, exec() returns
// 0 and the program goes on to its end. Signals that one event sends together (a closing terminal's two
// SIGHUPs, a session's SIGTERM and SIGHUP) quit as one; a signal after a pause ends a quit that hangs at
// once. Once the loop has ended, a signal does not cut the teardown short while it goes on, and one that
// hangs ends within the bound after the signal. A signal the process was started with ignored stays
// ignored. Each case runs in a child process of this test program (a signal's default action ends the
// process it reaches), which reports what happened on its standard output.
#include "common/QuitOnSignals.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

const char* const kChildVariable = "TAVREL_QUIT_ON_SIGNALS_CHILD";
// A teardown that hangs waits this long; the bound must end it well before.
constexpr int kHangMs = 60000;

class Window : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        std::printf("closed\n");
        std::fflush(stdout);
        event->accept();
    }
};

int signalNumber(const QByteArray& name)
{
    return name == "TERM" ? SIGTERM : name == "INT" ? SIGINT : name == "HUP" ? SIGHUP : 0;
}

// "TERM", "INT", "HUP": raises that signal; "p<ms>": pauses (an event loop that does not turn, a
// teardown that goes on); "hang": a teardown that waits on something that never answers. Before it
// hangs, the child tells on its standard error when (monotonic milliseconds).
void runSteps(const QList<QByteArray>& steps)
{
    for (const QByteArray& step : steps) {
        if (step == "hang") {
            QElapsedTimer now;
            now.start();
            std::fprintf(stderr, "hangs at %lld\n", (long long)now.msecsSinceReference());
            std::fflush(stderr);
            std::this_thread::sleep_for(std::chrono::milliseconds(kHangMs));
        } else if (step.startsWith('p')) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.mid(1).toInt()));
        } else if (signalNumber(step)) {
            std::raise(signalNumber(step));
        }
    }
}

// The child: "<signal ignored at start>|<steps in the event loop>|<steps after it>". Shows a window and
// runs the loop's steps from the loop; a loop that no signal ends ends by itself 2 s after them (code 7).
// Then, as the program does, tells the signal handling that the loop has ended, runs the teardown's
// steps and reports "ended".
int child(const QByteArray& script, int argc, char** argv)
{
    const QList<QByteArray> parts = script.split('|');
    if (parts.size() != 3)
        return 2;
    const int ignored = signalNumber(parts.at(0));
    const QList<QByteArray> inLoop = parts.at(1).split(' ');
    const QList<QByteArray> after = parts.at(2).split(' ');
    // Whatever this test program was started with.
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        std::signal(s, s == ignored ? SIG_IGN : SIG_DFL);
    QApplication app(argc, argv);
    if (!quitOnTerminationSignals(&app))
        return 3;
    int code;
    {
        Window window;
        window.show();
        QTimer::singleShot(0, [inLoop] {
            runSteps(inLoop);
            // Counted from the last step, so that a quit request always comes first.
            QTimer::singleShot(2000, [] { QCoreApplication::exit(7); });
        });
        code = app.exec();
        terminationSignalsAfterEventLoop();
    }
    std::printf("quit %d\n", code);
    std::fflush(stdout);
    runSteps(after);
    std::printf("ended\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestQuitOnSignals : public QObject {
    Q_OBJECT
private slots:
    void signalsEndTheLoopAndTheTeardown_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("killed");
        const QString quitAndEnd = "closed\nquit 0\nended\n";
        QTest::newRow("SIGTERM") << "|TERM|" << quitAndEnd << false;
        QTest::newRow("SIGINT") << "|INT|" << quitAndEnd << false;
        QTest::newRow("SIGHUP") << "|HUP|" << quitAndEnd << false;
        // One event, several signals: a closing terminal, a session that ends, a quick double Ctrl-C.
        QTest::newRow("two SIGHUPs together") << "|HUP HUP|" << quitAndEnd << false;
        QTest::newRow("SIGTERM, then SIGHUP") << "|TERM p1 HUP|" << quitAndEnd << false;
        QTest::newRow("SIGINT twice, 200 ms apart") << "|INT p200 INT|" << quitAndEnd << false;
        QTest::newRow("two signals, then a teardown that goes on") << "|TERM HUP|p500" << quitAndEnd << false;
        // The quit hangs (here: the loop does not turn); the user presses Ctrl-C again after a pause.
        QTest::newRow("a later signal ends a hung quit") << "|TERM p1500 INT|" << "" << true;
        // The loop ended by itself (a window closed); a signal arrives while the teardown still goes on.
        QTest::newRow("SIGTERM during the teardown") << "||TERM p500" << "quit 7\nended\n" << false;
        QTest::newRow("two SIGHUPs during the teardown") << "||HUP HUP p500" << "quit 7\nended\n" << false;
        // Started ignored (a background job of a shell script, nohup): the loop ends only by its own timer,
        // the signal stays ignored after it, and it ends no hung quit either.
        QTest::newRow("SIGINT ignored at start") << "INT|INT|INT" << "quit 7\nended\n" << false;
        QTest::newRow("SIGHUP ignored at start") << "HUP|HUP|HUP" << "quit 7\nended\n" << false;
        QTest::newRow("SIGTERM with SIGHUP ignored at start") << "HUP|TERM p1500 HUP|HUP" << quitAndEnd << false;
    }
    void signalsEndTheLoopAndTheTeardown()
    {
        QFETCH(QString, script);
        QFETCH(QString, output);
        QFETCH(bool, killed);
        QProcess process;
        run(process, script);
        QVERIFY2(process.waitForFinished(30000), "the child did not end");
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), output);
        QCOMPARE(process.exitStatus() == QProcess::CrashExit, killed);
        if (!killed)
            QCOMPARE(process.exitCode(), 0);
    }

    // A teardown that hangs after a signal ends within the bound, whether the signal asked for the quit
    // (a closing terminal, then a JACK server that does not answer) or came during the teardown.
    void aHungTeardownEndsWithinTheBound_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("output");
        QTest::newRow("signal during the teardown") << "||TERM hang" << "quit 7\n";
        QTest::newRow("signal that asked for the quit") << "|HUP HUP|hang" << "closed\nquit 0\n";
    }
    void aHungTeardownEndsWithinTheBound()
    {
        QFETCH(QString, script);
        QFETCH(QString, output);
        QProcess process;
        run(process, script);
        QVERIFY2(process.waitForFinished(kHangMs / 2), "the hung teardown did not end");
        QElapsedTimer now;
        now.start();
        const qint64 endedMs = now.msecsSinceReference();
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), output);
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        const QByteArray told = process.readAllStandardError();
        const qsizetype at = told.indexOf("hangs at ");
        QVERIFY2(at >= 0, told.constData());
        const qint64 hungMs = told.mid(at + 9, told.indexOf('\n', at) - at - 9).toLongLong();
        // From the hang (just after the signal, or after the loop's end) to the end: the bound, plus what a
        // busy machine adds to noticing the end; far less than the hang itself.
        QVERIFY2(endedMs - hungMs < qint64(kTeardownBoundSeconds) * 1000 + 6000,
                 qPrintable(QString("ended %1 ms after the hang").arg(endedMs - hungMs)));
    }

private:
    static void run(QProcess& process, const QString& script)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, script);
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), {});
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
