// The "Setlist" tab's form: its 128 widgets, their places, texts and lamp images, and the lamp image files.
#include "ui_setlistForm.h"
#include "setlist/SetlistLamp.h"

#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtTest>

namespace {
// Checks the form that Ui::setlistForm builds on a host widget: 64 preset menus named
// "setlistmenuN" and 64 lamps named "enableN" as its direct children, with their texts, tooltips,
// places, tab order and lamp images. Each test builds its own host with setupUi, and the two
// helpers find a slot's widgets by object name, returning null when the name is absent. pixelOf
// renders one image file and reads a single pixel, so the image tests check the files on disk
// without building the form.
QComboBox* menu(QWidget* host, int i) { return host->findChild<QComboBox*>(QString("setlistmenu%1").arg(i)); }
QCheckBox* lamp(QWidget* host, int i) { return host->findChild<QCheckBox*>(QString("enable%1").arg(i)); }

// Renders the whole SVG into a 100 by 100 image and returns the colour at `at`; since the lamp
// images have a 0..100 view box, one pixel is one image unit.
QColor pixelOf(const QString& svgPath, QPoint at)
{
    QSvgRenderer renderer(svgPath);
    QImage image(100, 100, QImage::Format_ARGB32);
    // Starting transparent means any spot the image leaves unpainted reads as (0, 0, 0, 0), the
    // "none" colour that lampImageLooks_data expects outside a disc without a ring.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.pixelColor(at);
}
} // namespace

class TestSetlistForm : public QObject {
    Q_OBJECT
private slots:
    void hostKeepsItsNameAndGetsItsSize()
    {
        QWidget nameless;
        Ui::setlistForm form1;
        form1.setupUi(&nameless);
        // A host with no name takes the form's name, while the host in the second half, which
        // already has a name, keeps it.
        QCOMPARE(nameless.objectName(), QString("setlistForm"));
        QCOMPARE(nameless.size(), QSize(745, 545));
        QCOMPARE(nameless.windowTitle(), QString("Form"));
        QVERIFY(nameless.styleSheet().startsWith("QWidget {\n\tbackground: rgb(40, 40, 40);"));

        QWidget named;
        named.setObjectName("hostOfMine");
        Ui::setlistForm form2;
        form2.setupUi(&named);
        QCOMPARE(named.objectName(), QString("hostOfMine"));
    }

    void exactlyTheSlotWidgetsInTheirInitialState()
    {
        QWidget host;
        Ui::setlistForm form;
        form.setupUi(&host);
        const QList<QWidget*> direct = host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // 128 is 64 menus plus 64 lamps, so the form puts no other widget directly on the host.
        QCOMPARE(direct.size(), 128);
        const QStringList items{"PRESET_NAME", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        for (int i = 0; i < 64; ++i) {
            QComboBox* m = menu(&host, i);
            QCheckBox* l = lamp(&host, i);
            QVERIFY2(m && l, qPrintable(QString("slot %1").arg(i)));
            QCOMPARE(m->parentWidget(), &host);
            QCOMPARE(l->parentWidget(), &host);
            QStringList texts;
            for (int k = 0; k < m->count(); ++k) {
                texts << m->itemText(k);
                // The items carry text only, with no user data attached.
                QVERIFY(!m->itemData(k).isValid());
            }
            QCOMPARE(texts, items);
            QCOMPARE(m->currentIndex(), 0);
            QVERIFY(!m->isEditable());
            QCOMPARE(m->toolTip(), QString("Select a preset to include in the Setlist."));
            QVERIFY(m->styleSheet().isEmpty());
            QVERIFY(!l->isChecked());
            QVERIFY(!l->isTristate());
            QVERIFY(l->text().isEmpty());
            QCOMPARE(l->toolTip(), QString("Enable/disable the selected preset."));
        }
    }

    void geometry_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QRect>("menuRect");
        QTest::addColumn<QRect>("lampRect");
        // Slots fill columns of 16 from top to bottom, one row every 29 pixels from y 10: slot 15
        // sits at 10 + 15 * 29 = 445. Each column shifts x by about 180 (menus at 37, 215, 395 and
        // 575), and its lamp sits 28 pixels left of its menu.
        QTest::newRow("0") << 0 << QRect(37, 10, 141, 24) << QRect(9, 10, 25, 25);
        QTest::newRow("1") << 1 << QRect(37, 39, 141, 24) << QRect(9, 39, 25, 25);
        QTest::newRow("15") << 15 << QRect(37, 445, 141, 24) << QRect(9, 445, 25, 25);
        QTest::newRow("16") << 16 << QRect(215, 10, 141, 24) << QRect(187, 10, 25, 25);
        // Slot 19 is column 1, row 3, so y is 10 + 3 * 29 = 97; its lamp is the only one at 26 by
        // 26.
        QTest::newRow("19 odd lamp") << 19 << QRect(215, 97, 141, 24) << QRect(187, 97, 26, 26);
        QTest::newRow("20") << 20 << QRect(215, 126, 141, 24) << QRect(187, 126, 25, 25);
        // Slot 35 is column 2, row 3, and lands on the same y of 97 as slot 19.
        QTest::newRow("35") << 35 << QRect(395, 97, 141, 24) << QRect(367, 97, 25, 25);
        QTest::newRow("48") << 48 << QRect(575, 10, 141, 24) << QRect(547, 10, 25, 25);
        QTest::newRow("63") << 63 << QRect(575, 445, 141, 24) << QRect(547, 445, 25, 25);
    }

    void geometry()
    {
        QFETCH(int, slot);
        QFETCH(QRect, menuRect);
        QFETCH(QRect, lampRect);
        QWidget host;
        Ui::setlistForm form;
        form.setupUi(&host);
        QCOMPARE(menu(&host, slot)->geometry(), menuRect);
        QCOMPARE(lamp(&host, slot)->geometry(), lampRect);
    }

    void noWidgetsOverlapAndAllFitTheTab()
    {
        QWidget host;
        Ui::setlistForm form;
        form.setupUi(&host);
        const QList<QWidget*> all = host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        int odd = 0;
        for (int a = 0; a < all.size(); ++a) {
            // All widgets must lie within 745 by 525, which is 20 pixels shorter than the
            // 545-pixel host.
            QVERIFY(QRect(0, 0, 745, 525).contains(all[a]->geometry()));
            if (qobject_cast<QCheckBox*>(all[a]) && all[a]->size() != QSize(25, 25))
                ++odd;
            for (int b = a + 1; b < all.size(); ++b)
                QVERIFY2(!all[a]->geometry().intersects(all[b]->geometry()),
                         qPrintable(all[a]->objectName() + " overlaps " + all[b]->objectName()));
        }
        // Exactly one lamp departs from 25 by 25, the one listed as slot 19 in geometry_data.
        QCOMPARE(odd, 1);
    }

    void tabGoesLampThenMenuDownEachColumn()
    {
        QWidget host;
        Ui::setlistForm form;
        form.setupUi(&host);
        QStringList chain;
        QWidget* w = lamp(&host, 0);
        // Up to 400 steps are allowed so the loop ends even if the chain never collects 128 names,
        // and only direct children of the host are recorded.
        for (int n = 0; n < 400 && chain.size() < 128; ++n, w = w->nextInFocusChain()) {
            if (w->parentWidget() == &host)
                chain << w->objectName();
        }
        QStringList expected;
        for (int i = 0; i < 64; ++i)
            expected << QString("enable%1").arg(i) << QString("setlistmenu%1").arg(i);
        QCOMPARE(chain, expected);
        // The gap of 2 shows that menu 15 comes right before lamp 16, so the order continues into
        // the next column with nothing in between.
        QCOMPARE(chain.indexOf("enable16") - chain.indexOf("enable15"), 2);
    }

    // Every lamp names its own number, slot + 1, for each of its states, and every image exists; the form's
    // sheet makes the lamps' indicators 25 pixels square.
    void lampImagesNameTheSlotNumber()
    {
        QWidget host;
        Ui::setlistForm form;
        form.setupUi(&host);
        QFile qrcFile(sourceDir() + "/resources/setlist.qrc");
        QVERIFY(qrcFile.open(QIODevice::ReadOnly));
        const QString qrc = QString::fromUtf8(qrcFile.readAll());
        // The indicator size comes from the host's sheet, because each lamp's own sheet must stay
        // empty.
        QVERIFY(host.styleSheet().contains("QCheckBox::indicator {\n\twidth: 25px;\n\theight: 25px;\n}"));
        for (int i = 0; i < 64; ++i) {
            auto* l = qobject_cast<SetlistLamp*>(lamp(&host, i));
            QVERIFY(l);
            QVERIFY(l->styleSheet().isEmpty());
            const QString n = QString::number(i + 1);
            const QString dir = "ui/ui_images/setlistlabels/";
            // Each of the three states must map to a resource path, appear in setlist.qrc, and
            // exist as a valid SVG file under resources.
            for (const QString state : {"off", "on", "pressed"}) {
                const QString image = dir + n + "_setlist_" + state + ".svg";
                QCOMPARE(l->imagePath(state), ":/" + image);
                QVERIFY2(qrc.contains("<file>" + image + "</file>"), qPrintable(image));
                QSvgRenderer renderer(sourceDir() + "/resources/" + image);
                QVERIFY2(renderer.isValid(), qPrintable(image));
                // A view box of 0..100 keeps the pixel points in lampImageLooks meaningful for
                // every file.
                QCOMPARE(renderer.viewBox(), QRect(0, 0, 100, 100));
            }
        }
    }

    // The discs by state: off dark with a white ring, on white without ring, pressed as off (64: grey).
    void lampImageLooks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QColor>("disc");   // inside the disc, left of the number
        QTest::addColumn<QColor>("ring");   // on the ring's line, or outside the disc when there is none
        // The "none" colour is fully transparent black, which is what pixelOf returns where
        // nothing was drawn.
        const QColor dark(60, 60, 60), white(255, 255, 255), grey(128, 128, 128), none(0, 0, 0, 0);
        QTest::newRow("1 off") << "1_setlist_off.svg" << dark << white;
        QTest::newRow("1 on") << "1_setlist_on.svg" << white << none;
        QTest::newRow("1 pressed") << "1_setlist_pressed.svg" << dark << white;
        QTest::newRow("63 pressed") << "63_setlist_pressed.svg" << dark << white;
        QTest::newRow("64 on") << "64_setlist_on.svg" << white << none;
        // Only slot 64's pressed disc is grey; the pressed image for slot 63 stays dark like the
        // off state.
        QTest::newRow("64 pressed") << "64_setlist_pressed.svg" << grey << white;
    }

    void lampImageLooks()
    {
        QFETCH(QString, file);
        QFETCH(QColor, disc);
        QFETCH(QColor, ring);
        const QString path = sourceDir() + "/resources/ui/ui_images/setlistlabels/" + file;
        // The point (12, 50) lies inside the disc, to the left of the number.
        QCOMPARE(pixelOf(path, QPoint(12, 50)), disc);
        QCOMPARE(pixelOf(path, QPoint(50, 88)), disc);  // below the number
        // The point (3, 50) is 47 units from the centre at (50, 50), which falls inside the band
        // 40..48 of an 8-wide ring centred on radius 44.
        QCOMPARE(pixelOf(path, QPoint(3, 50)), ring);   // radius 47: on the 8-pixel ring around radius 44
    }
};

QTEST_MAIN(TestSetlistForm)
#include "test_setlistform.moc"
