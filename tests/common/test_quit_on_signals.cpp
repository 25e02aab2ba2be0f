// SIGTERM, SIGINT and SIGHUP end the event loop as a quit does: the window gets its close, exec() returns
// 0 and the program goes on to its end. A second signal ends the process at once, and so does a first one
// that comes after the event loop has ended (as the program does, the child gives the signals their
// default action back when exec() returns); a signal the process was started with ignored stays ignored.
// Each case runs in a child process of this test program (a signal's default action ends the process it
// reaches), which reports what happened on its standard output.
#include "common/QuitOnSignals.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

const char* const kChildVariable = "TAVREL_QUIT_ON_SIGNALS_CHILD";

class Window : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        std::printf("closed\n");
        std::fflush(stdout);
        event->accept();
    }
};

// The child: "<signal ignored at start> <signal in the loop> <signal after the loop>" (0: none). Shows a
// window, raises the second from the event loop (the loop ends by itself after 1 s), then the third once
// the loop has ended and the signals have their default action back.
int child(const QByteArray& steps, int argc, char** argv)
{
    const QList<QByteArray> words = steps.split(' ');
    if (words.size() != 3)
        return 2;
    const int ignored = words.at(0).toInt();
    const int inLoop = words.at(1).toInt();
    const int after = words.at(2).toInt();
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
        if (inLoop)
            QTimer::singleShot(0, [inLoop] { std::raise(inLoop); });
        QTimer::singleShot(1000, [] { QCoreApplication::exit(7); });
        code = app.exec();
        restoreTerminationSignals();
    }
    std::printf("quit %d\n", code);
    std::fflush(stdout);
    std::raise(after);
    std::printf("survived\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestQuitOnSignals : public QObject {
    Q_OBJECT
private slots:
    void aSignalQuitsAndASecondEnds_data()
    {
        QTest::addColumn<int>("ignored");
        QTest::addColumn<int>("inLoop");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("killed");
        QTest::newRow("SIGTERM, then SIGTERM") << 0 << SIGTERM << SIGTERM << "closed\nquit 0\n" << true;
        QTest::newRow("SIGINT, then SIGTERM") << 0 << SIGINT << SIGTERM << "closed\nquit 0\n" << true;
        QTest::newRow("SIGTERM, then SIGINT") << 0 << SIGTERM << SIGINT << "closed\nquit 0\n" << true;
        // The terminal that started the program closes.
        QTest::newRow("SIGHUP, then SIGHUP") << 0 << SIGHUP << SIGHUP << "closed\nquit 0\n" << true;
        QTest::newRow("SIGHUP, then SIGTERM") << 0 << SIGHUP << SIGTERM << "closed\nquit 0\n" << true;
        // The loop ended by itself (a window closed) and the end hangs: one signal ends it.
        QTest::newRow("SIGTERM after the loop") << 0 << 0 << SIGTERM << "quit 7\n" << true;
        QTest::newRow("SIGINT after the loop") << 0 << 0 << SIGINT << "quit 7\n" << true;
        QTest::newRow("SIGHUP after the loop") << 0 << 0 << SIGHUP << "quit 7\n" << true;
        // Started ignored (a background job of a shell script, nohup): the loop ends only by its own timer,
        // and the signal stays ignored after it.
        QTest::newRow("SIGINT ignored at start") << SIGINT << SIGINT << SIGINT << "quit 7\nsurvived\n" << false;
        QTest::newRow("SIGHUP ignored at start") << SIGHUP << SIGHUP << SIGHUP << "quit 7\nsurvived\n" << false;
        QTest::newRow("SIGTERM with SIGINT ignored at start") << SIGINT << SIGTERM << SIGINT << "closed\nquit 0\nsurvived\n" << false;
        QTest::newRow("SIGTERM with SIGHUP ignored at start") << SIGHUP << SIGTERM << SIGHUP << "closed\nquit 0\nsurvived\n" << false;
    }
    void aSignalQuitsAndASecondEnds()
    {
        QFETCH(int, ignored);
        QFETCH(int, inLoop);
        QFETCH(int, after);
        QFETCH(QString, output);
        QFETCH(bool, killed);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, QString("%1 %2 %3").arg(ignored).arg(inLoop).arg(after));
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), output);
        QCOMPARE(process.exitStatus() == QProcess::CrashExit, killed);
        if (!killed)
            QCOMPARE(process.exitCode(), 0);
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
