// One shared copy of each tool-tip text in a window: the texts stay, equal ones share their characters.
#include "common/SharedToolTips.h"

#include <QLabel>
#include <QTest>

class TestSharedToolTips : public QObject {
    Q_OBJECT

private slots:
    void equalTipsShareOneCopyAndKeepTheirText()
    {
        QWidget window;
        window.setToolTip(QStringLiteral("a long tip"));
        QWidget page(&window);  // a level between, as the pages of a form
        QList<QLabel*> labels;
        // Each tip is made apart, as a form's setup makes them.
        const QStringList tips = {"a long tip", "another tip", "a long tip", "", "another tip", "a long tip"};
        for (const QString& text : tips) {
            labels << new QLabel(&page);
            labels.last()->setToolTip(QString(text.constData(), text.size()));
        }
        QVERIFY(labels[0]->toolTip().constData() != labels[2]->toolTip().constData());

        shareEqualToolTips(&window);

        for (int k = 0; k < tips.size(); ++k)
            QCOMPARE(labels[k]->toolTip(), tips[k]);
        QCOMPARE(window.toolTip(), QString("a long tip"));
        const QChar* longTip = window.toolTip().constData();
        for (int k : {0, 2, 5})
            QCOMPARE(labels[k]->toolTip().constData(), longTip);
        QCOMPARE(labels[4]->toolTip().constData(), labels[1]->toolTip().constData());
        QVERIFY(labels[1]->toolTip().constData() != longTip);
    }
};

QTEST_MAIN(TestSharedToolTips)
#include "test_sharedtooltips.moc"
