// SIGTERM and SIGINT end the event loop as a quit does: the window gets its close, exec() returns 0 and
// the program goes on to its end. A second signal ends the process at once; a signal the process was
// started with ignored stays ignored. Each case runs in a child process of this test program (a signal's
// default action ends the process it reaches), which reports what happened on its standard output.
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

// The child: "<ignore SIGINT at start 0|1> <first signal> <second signal>". Shows a window, raises the
// first signal from the event loop (the loop ends by itself after 1 s), then the second after the loop.
int child(const QByteArray& steps, int argc, char** argv)
{
    const QList<QByteArray> words = steps.split(' ');
    if (words.size() != 3)
        return 2;
    // Whatever this test program was started with.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, words.at(0) == "1" ? SIG_IGN : SIG_DFL);
    const int first = words.at(1).toInt();
    const int second = words.at(2).toInt();
    QApplication app(argc, argv);
    if (!quitOnTerminationSignals(&app))
        return 3;
    int code;
    {
        Window window;
        window.show();
        QTimer::singleShot(0, [first] { std::raise(first); });
        QTimer::singleShot(1000, [] { QCoreApplication::exit(7); });
        code = app.exec();
    }
    std::printf("quit %d\n", code);
    std::fflush(stdout);
    std::raise(second);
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
        QTest::addColumn<bool>("intIgnored");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("killed");
        QTest::newRow("SIGTERM, then SIGTERM") << false << SIGTERM << SIGTERM << "closed\nquit 0\n" << true;
        QTest::newRow("SIGINT, then SIGTERM") << false << SIGINT << SIGTERM << "closed\nquit 0\n" << true;
        QTest::newRow("SIGTERM, then SIGINT") << false << SIGTERM << SIGINT << "closed\nquit 0\n" << true;
        // Started ignored (a background job of a shell script): the loop ends only by its own timer.
        QTest::newRow("SIGINT ignored at start") << true << SIGINT << SIGINT << "quit 7\nsurvived\n" << false;
        QTest::newRow("SIGTERM with SIGINT ignored at start") << true << SIGTERM << SIGINT << "closed\nquit 0\nsurvived\n" << false;
    }
    void aSignalQuitsAndASecondEnds()
    {
        QFETCH(bool, intIgnored);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QString, output);
        QFETCH(bool, killed);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, QString("%1 %2 %3").arg(intIgnored ? 1 : 0).arg(first).arg(second));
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
