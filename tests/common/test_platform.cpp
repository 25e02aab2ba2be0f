// The production message box of presentDialog: which button Escape and the title-bar close press.
#include "common/Platform.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

class TestPlatform : public QObject {
    Q_OBJECT

    // Runs `act` on the message box once it is up, then returns presentDialog's answer.
    static int answerWith(const DialogRequest& request, const std::function<void(QMessageBox*)>& act)
    {
        QTimer poke;
        poke.setInterval(10);
        QObject::connect(&poke, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poke.stop();
                act(box);
            }
        });
        poke.start();
        return presentDialog(request);
    }
    static DialogRequest question(int rejectButton)
    {
        DialogRequest r;
        r.kind = DialogRequest::MessageBoxKind;
        r.text = "Your device is in bootloader mode. Click OK to attempt a firmware update.";
        r.buttons = QStringList{"OK", "Cancel"};
        r.rejectButton = rejectButton;
        return r;
    }
    static void press(QMessageBox* box, const QString& text)
    {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text)
                b->click();
    }

    static QByteArray fileBytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

private slots:
    // Standard output is pointed at a file of the test's own while redirectStandardOutput runs, then put
    // back (the test's own report goes to stdout). The sink that cannot be opened is a folder: opening it
    // for writing fails for root too, as a read-only /dev/null does.
    void standardOutputRedirect_data()
    {
        QTest::addColumn<bool>("sinkOpens");
        QTest::newRow("sink opens") << true;
        QTest::newRow("sink cannot be opened") << false;
    }
    void standardOutputRedirect()
    {
        QFETCH(bool, sinkOpens);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString original = dir.filePath("original");
        const QString sink = sinkOpens ? dir.filePath("sink") : dir.path();
        if (sinkOpens)
            QVERIFY(QFile(sink).open(QIODevice::WriteOnly));

        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        QVERIFY(saved >= 0);
        const int fd = ::open(QFile::encodeName(original).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        std::printf("before\n");
        std::fflush(stdout);
        const bool redirected = redirectStandardOutput(QFile::encodeName(sink).constData());
        // The stream keeps working either way: nothing printed after the call is lost or fails.
        const bool printed = std::printf("after\n") == 6 && std::fflush(stdout) == 0 && !std::ferror(stdout);
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);

        QCOMPARE(redirected, sinkOpens);
        QVERIFY(printed);
        if (sinkOpens) {
            QCOMPARE(fileBytes(original), QByteArray("before\n"));
            QCOMPARE(fileBytes(sink), QByteArray("after\n"));
        } else {
            QCOMPARE(fileBytes(original), QByteArray("before\nafter\n"));
        }
    }

    void escapeAndCloseMeanTheEscapeButton_data()
    {
        QTest::addColumn<bool>("byEscapeKey");
        QTest::newRow("Escape") << true;
        QTest::newRow("title-bar close") << false;
    }
    void escapeAndCloseMeanTheEscapeButton()
    {
        QFETCH(bool, byEscapeKey);
        const int answer = answerWith(question(1), [&](QMessageBox* box) {
            if (byEscapeKey)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
        });
        QCOMPARE(answer, 1);
    }

    // Without an escape button Escape does nothing: only a button ends the box.
    void withoutEscapeButtonOnlyAButtonEndsTheBox()
    {
        bool stillUpAfterEscape = false;
        const int answer = answerWith(question(-1), [&](QMessageBox* box) {
            QTest::keyClick(box, Qt::Key_Escape);
            stillUpAfterEscape = box->isVisible();
            press(box, "OK");
        });
        QVERIFY(stillUpAfterEscape);
        QCOMPARE(answer, 0);
    }

    void buttonsKeepTheirIndices()
    {
        QCOMPARE(answerWith(question(1), [](QMessageBox* box) { press(box, "OK"); }), 0);
        QCOMPARE(answerWith(question(1), [](QMessageBox* box) { press(box, "Cancel"); }), 1);
    }

    // Once a quit is requested nothing is shown and nothing waits: neither the presenter nor a test's
    // override is asked, the text goes to the log, and the answer is the one that changes nothing (the
    // reject button, else a close without a button). Without the quit the request is shown as before.
    void aQuitAnswersWithoutShowing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("rejectButton");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("logged");
        const int box = DialogRequest::MessageBoxKind, inWindow = DialogRequest::UserDialogKind;
        QTest::newRow("an in-window notice") << inWindow << QStringList{"OK"} << -1 << -1
                                             << "the program is quitting; its notice goes to the log: the text";
        QTest::newRow("a message box with its own OK") << box << QStringList() << -1 << -1
                                                       << "its notice goes to the log: the text";
        QTest::newRow("a question with a reject button") << box << QStringList{"OK", "Cancel"} << 1 << 1
                                                         << "its question is answered \"Cancel\" unseen: the text";
        QTest::newRow("a question without one")
            << inWindow << QStringList{"Factory Default", "Import Presets", "Exit Application"} << -1 << -1
            << "its question is answered \"closed\" unseen: the text";
        QTest::newRow("a reject button past the buttons") << box << QStringList{"OK", "Cancel"} << 2 << -1
                                                          << "answered \"closed\" unseen: the text";
    }
    void aQuitAnswersWithoutShowing()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, buttons);
        QFETCH(int, rejectButton);
        QFETCH(int, answer);
        QFETCH(QString, logged);
        DialogRequest r;
        r.kind = DialogRequest::Kind(kind);
        r.text = "the text";
        r.buttons = buttons;
        r.rejectButton = rejectButton;
        r.minimumSize = kind == DialogRequest::UserDialogKind ? QSize(500, 300) : QSize();
        int shown = 0;
        bool quitting = true;
        setDialogPresenter([&](const DialogRequest&) { return ++shown, 7; });
        setDialogOverride([&](const DialogRequest&) { return ++shown, 7; });
        setQuitRequestedCheck([&] { return quitting; });
        LogCapture log;
        QCOMPARE(presentDialog(r), answer);
        QCOMPARE(shown, 0);
        QVERIFY2(log.contains(logged), qPrintable(log.lines().join('\n')));

        quitting = false;
        QCOMPARE(presentDialog(r), 7);
        QCOMPARE(shown, 1);
        setQuitRequestedCheck({});
        QCOMPARE(presentDialog(r), 7);
        setDialogOverride({});
        setDialogPresenter({});
    }

    // Inside the event loop, ending the program ends the loop with the code and returns, so that the
    // program's normal end (its windows, its MIDI system's client) follows; the process is not cut off.
    void anExitInsideTheEventLoopEndsTheLoop()
    {
        bool returned = false;
        QTimer::singleShot(0, [&] {
            exitProcess(2);
            returned = true;
        });
        QCOMPARE(QCoreApplication::exec(), 2);
        QVERIFY(returned);
    }
};

QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
