// With the program's own images: the text of a setlist slot ends before the menu's arrow, so a long
// preset name is cut short, never drawn under the arrow.
#include "setlist/SetlistFixture.h"

#include <QImage>
#include <QTest>

class TestSetlistMenuText : public QObject {
    Q_OBJECT

    // The menu's right end, where the arrow is drawn, as pixels.
    static QImage arrowEnd(QComboBox* menu, int item)
    {
        menu->setCurrentIndex(item);
        const QImage shot = menu->grab().toImage();
        return shot.copy(shot.width() - 20, 0, 18, shot.height());
    }

private slots:
    void longNamesStopBeforeTheArrow()
    {
        SetlistFixture f({"A", "Pressure Pedal CV Out", QString(40, QChar('W')), "Wide Wide Wide Wide Wide"});
        f.start();
        f.page->resize(745, 525);
        f.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        if (qEnvironmentVariableIsSet("SETLIST_SHOT")) {
            f.menu(0)->setCurrentIndex(2);
            f.menu(1)->setCurrentIndex(3);
            f.page->grab().save(qEnvironmentVariable("SETLIST_SHOT"));
        }
        for (int slot : {0, 17, 63}) {
            QComboBox* menu = f.menu(slot);
            const QImage shortName = arrowEnd(menu, 1);
            for (int item : {2, 3, 4})
                QVERIFY2(arrowEnd(menu, item) == shortName,
                         qPrintable(QString("slot %1: \"%2\" is drawn under the arrow").arg(slot).arg(menu->currentText())));
        }
    }
};

QTEST_MAIN(TestSetlistMenuText)
#include "test_setlist_menu_text.moc"
