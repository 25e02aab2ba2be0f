// The production message box of presentDialog: which button Escape and the title-bar close press.
#include "common/Platform.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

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

private slots:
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
