// The production message box of presentDialog: which button Escape and the title-bar close press.
#include "common/Platform.h"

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
};

QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
