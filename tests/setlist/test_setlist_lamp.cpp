// A setlist lamp draws its slot's number image for its state itself: pixel for pixel what the image rules
// each lamp used to carry in a style sheet of its own drew, in every state, at the program's scale factor.
#include "setlist/SetlistLamp.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QTest>

namespace {

const char kFormSheet[] = "QWidget { background: rgb(40, 40, 40); }\n"
                          "QCheckBox { background-color: transparent; border: none; }\n"
                          "QCheckBox::indicator { width: 25px; height: 25px; }\n";

// The image rules of slot `slot` (0-based) as a lamp's own sheet held them.
QString imageRules(int slot)
{
    const QString dir = QStringLiteral(":/ui/ui_images/setlistlabels/%1_setlist_").arg(slot + 1);
    return QStringLiteral("QCheckBox { background-color: transparent; border: none; }\n"
                          "QCheckBox::indicator { width: 25px; height: 25px; }\n"
                          "QCheckBox::indicator:unchecked:pressed { image: url(%1pressed.svg); }\n"
                          "QCheckBox::indicator:unchecked { image: url(%1off.svg); }\n"
                          "QCheckBox::indicator:checked { image: url(%1on.svg); }\n"
                          "QCheckBox::indicator:checked:pressed { image: url(%1pressed.svg); }\n")
        .arg(dir);
}

} // namespace

class TestSetlistLamp : public QObject {
    Q_OBJECT
private slots:
    void drawsAsTheImageRulesDid_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("down");
        QTest::addColumn<QColor>("disc");   // inside the disc, left of the number
        const QColor dark(60, 60, 60), white(255, 255, 255), grey(128, 128, 128);
        QTest::newRow("1 off") << 0 << false << false << dark;
        QTest::newRow("1 on") << 0 << true << false << white;
        QTest::newRow("1 pressed while off") << 0 << false << true << dark;
        QTest::newRow("17 pressed while on") << 16 << true << true << dark;
        QTest::newRow("64 off") << 63 << false << false << dark;
        QTest::newRow("64 on") << 63 << true << false << white;
        QTest::newRow("64 pressed while on") << 63 << true << true << grey;
    }

    void drawsAsTheImageRulesDid()
    {
        QFETCH(int, slot);
        QFETCH(bool, checked);
        QFETCH(bool, down);
        QFETCH(QColor, disc);
        QWidget host;
        host.setStyleSheet(kFormSheet);
        host.resize(80, 40);
        auto* lamp = new SetlistLamp(&host);
        lamp->setObjectName(QStringLiteral("enable%1").arg(slot));
        lamp->setGeometry(5, 5, 25, 25);
        auto* reference = new QCheckBox(&host);
        reference->setStyleSheet(imageRules(slot));
        reference->setGeometry(45, 5, 25, 25);
        for (QCheckBox* box : {static_cast<QCheckBox*>(lamp), reference}) {
            box->setChecked(checked);
            box->setDown(down);
        }
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage drawn = lamp->grab().toImage();
        QCOMPARE(drawn.size(), QSize(31, 31));   // 25 pixels at 1.25
        QCOMPARE(drawn, reference->grab().toImage());
        // The state's image fills the indicator: 13 of its 100 units across lies inside the disc.
        QCOMPARE(drawn.pixelColor(4, 15), disc);
    }

    void imageFollowsTheObjectName()
    {
        SetlistLamp lamp;
        lamp.setObjectName(QStringLiteral("lamp"));
        QVERIFY(lamp.imagePath(QStringLiteral("on")).isEmpty());
        lamp.setObjectName(QStringLiteral("enable12"));
        QCOMPARE(lamp.imagePath(QStringLiteral("on")), QString(":/ui/ui_images/setlistlabels/13_setlist_on.svg"));
        QCOMPARE(lamp.imagePath(QStringLiteral("pressed")),
                 QString(":/ui/ui_images/setlistlabels/13_setlist_pressed.svg"));
    }
};

int main(int argc, char** argv)
{
    // The program runs at 1.25: a lamp's image is rendered for 31 pixels and drawn into 25 logical ones.
    qputenv("QT_SCALE_FACTOR", "1.25");
    QApplication app(argc, argv);
    TestSetlistLamp test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_setlist_lamp.moc"
