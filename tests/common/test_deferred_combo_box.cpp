// Combo boxes under a style sheet make their drop-down lists when first needed, not at their window's first
// showing; what the window shows, and the list when it opens, are the same as without the deferral.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QListView>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "common/DeferredComboBox.h"

namespace {

// A small form as the program's forms are: a sheet on the form gives combo boxes a font, a frame and a
// list font; one box has a sheet of its own, one sizes itself to its contents.
struct Form {
    std::unique_ptr<QWidget> window;
    QList<QComboBox*> boxes;  // plain, own sheet, sized by contents, editable

    explicit Form(bool deferred)
    {
        window = std::make_unique<QWidget>();
        window->setStyleSheet("QWidget { background: rgb(40, 40, 40); }"
                              "QComboBox { font: 15px \"DejaVu Sans\"; color: white; background: rgb(60, 60, 60);"
                              " border: 2px solid rgb(245, 245, 245); padding: 1px 3px 1px 4px; combobox-popup: 0; }"
                              "QComboBox QListView { font: 11px \"DejaVu Sans\"; min-width: 120px; }");
        auto* layout = new QVBoxLayout(window.get());
        for (int i = 0; i < 4; ++i) {
            auto* box = deferred ? new DeferredComboBox(window.get()) : new QComboBox(window.get());
            for (int n = 0; n < 40; ++n)
                box->addItem(QString("Item %1 of box %2").arg(n).arg(i));
            layout->addWidget(box);
            boxes << box;
        }
        boxes[1]->setStyleSheet("QComboBox { padding-right: 12px; }");
        boxes[2]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        boxes[3]->setEditable(true);
        window->resize(300, 200);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A box sized by its contents resizes itself to its size hint on a 20 ms timer of Qt's, started when
        // its items change, and its layout places it again on the request that follows. A busy machine can
        // compare a window in between: the timer's time passes first, then the request is handled.
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

// What a combo box and its list look like after a use.
struct Seen {
    int current;
    bool open;
    QFont listFont;
    QFont popupFont;
    QString delegate;
    QSize sizeHint;
    QSize listSize;
    QImage image;
};

QString delegateClass(QComboBox* box)
{
    return box->itemDelegate()->metaObject()->className();
}

} // namespace

class TestDeferredComboBox : public QObject {
    Q_OBJECT

private slots:
    void listsWaitForTheirFirstUseAndTheWindowLooksTheSame()
    {
        Form eager(false);
        Form deferred(true);
        // Qt itself makes every list at the first polish (what the deferral is for).
        for (QComboBox* box : eager.boxes)
            QVERIFY(DeferredComboBox::hasList(box));
        QVERIFY(!DeferredComboBox::hasList(deferred.boxes[0]));
        QVERIFY(!DeferredComboBox::hasList(deferred.boxes[1]));
        // A box sized by its contents measures them through its list, and an editable one lays out its line
        // edit on these changes: both get them at once.
        QVERIFY(DeferredComboBox::hasList(deferred.boxes[2]));
        QVERIFY(DeferredComboBox::hasList(deferred.boxes[3]));

        QCOMPARE(deferred.window->grab().toImage(), eager.window->grab().toImage());
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(deferred.boxes[i]->sizeHint(), eager.boxes[i]->sizeHint());
            QCOMPARE(deferred.boxes[i]->minimumSizeHint(), eager.boxes[i]->minimumSizeHint());
            QCOMPARE(deferred.boxes[i]->geometry(), eager.boxes[i]->geometry());
            QCOMPARE(deferred.boxes[i]->font(), eager.boxes[i]->font());
        }
    }

    void aListMadeOnNeedIsTheListQtWouldHaveMade_data()
    {
        QTest::addColumn<int>("use");
        QTest::newRow("click") << 0;
        QTest::newRow("F4") << 1;
        QTest::newRow("arrow down") << 2;
        QTest::newRow("wheel") << 3;
        QTest::newRow("typed letter") << 4;
        QTest::newRow("the program opens it") << 5;
        QTest::newRow("the program asks for the view") << 6;
    }
    void aListMadeOnNeedIsTheListQtWouldHaveMade()
    {
        QFETCH(int, use);
        Form eager(false);
        Form deferred(true);
        for (int i : {0, 1}) {
            QComboBox* box = deferred.boxes[i];
            QComboBox* reference = eager.boxes[i];
            QVERIFY(!DeferredComboBox::hasList(box));
            // One box at a time: an open list is drawn as the active window.
            QList<Seen> seen;
            for (QComboBox* b : {box, reference}) {
                b->setFocus();
                switch (use) {
                case 0: QTest::mouseClick(b, Qt::LeftButton); break;
                case 1: QTest::keyClick(b, Qt::Key_F4); break;
                case 2: QTest::keyClick(b, Qt::Key_Down); break;
                case 3: {
                    const QPoint at = b->rect().center();
                    QWheelEvent wheel(at, b->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                      Qt::NoModifier, Qt::NoScrollPhase, false);
                    QCoreApplication::sendEvent(b, &wheel);
                    break;
                }
                case 4: QTest::keyClick(b, Qt::Key_I); break;
                case 5: b->showPopup(); break;
                case 6: b->view(); break;
                }
                QCoreApplication::processEvents();
                QVERIFY(DeferredComboBox::hasList(b));
                seen << Seen{b->currentIndex(), b->view()->isVisible(), b->view()->font(),
                             b->view()->parentWidget()->font(), delegateClass(b), b->sizeHint(), b->view()->size(),
                             b->view()->isVisible() ? b->view()->grab().toImage() : QImage()};
                b->hidePopup();
                QCoreApplication::processEvents();
            }
            QCOMPARE(seen[0].current, seen[1].current);
            QCOMPARE(seen[0].open, seen[1].open);
            QCOMPARE(seen[0].listFont, seen[1].listFont);
            QCOMPARE(seen[0].popupFont, seen[1].popupFont);
            QCOMPARE(seen[0].delegate, seen[1].delegate);
            QCOMPARE(seen[0].sizeHint, seen[1].sizeHint);
            QCOMPARE(seen[0].listSize, seen[1].listSize);
            QCOMPARE(seen[0].image, seen[1].image);
        }
    }

    void aChangeAfterTheFirstShowingReachesTheBoxAtOnce()
    {
        Form eager(false);
        Form deferred(true);
        for (Form* form : {&eager, &deferred}) {
            form->boxes[0]->setStyleSheet("QComboBox { font: 22px \"DejaVu Sans\"; }");
            QCoreApplication::processEvents();
        }
        QVERIFY(DeferredComboBox::hasList(deferred.boxes[0]));
        QCOMPARE(deferred.boxes[0]->sizeHint(), eager.boxes[0]->sizeHint());
        QVERIFY(deferred.boxes[0]->sizeHint().height() > deferred.boxes[1]->sizeHint().height());
        // Both windows settle their layouts before they are compared: under load the plain window can still
        // have a layout pass pending, with the box sized to its contents not yet stretched to the row.
        for (Form* form : {&eager, &deferred}) {
            form->window->layout()->activate();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QCOMPARE(deferred.window->grab().toImage(), eager.window->grab().toImage());
    }
};

QTEST_MAIN(TestDeferredComboBox)
#include "test_deferred_combo_box.moc"
