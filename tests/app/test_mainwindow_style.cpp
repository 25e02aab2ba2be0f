// Fonts, style sheets and the Help menu's tool-tip switch on a started main window: the style texts, the
// entry's text, the stored setting, and tool tips of every window and tab, including those made in the
// second start-up stage and later.
#include "MainWindowFixture.h"

#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QFontInfo>
#include <QHelpEvent>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>

namespace {

// Counts the tool-tip events that get past the application's event filters to the watched widget.
class ToolTipCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip)
            ++count;
        return false;
    }
};

// Hides the tip label; QToolTip hides it after a short delay.
void hideTip()
{
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
}

// Sends a tool-tip event to `w` as hovering does; true when it reached the widget and a tip is shown.
bool hoverShowsTip(QWidget* w)
{
    hideTip();
    ToolTipCounter counter;
    w->installEventFilter(&counter);
    QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(w, &e);
    w->removeEventFilter(&counter);
    const bool shown = QToolTip::isVisible() && QToolTip::text() == w->toolTip();
    return counter.count == 1 && shown;
}

// A widget with a tool tip on a page of the tab area.
QWidget* tippedWidgetOn(QWidget* page)
{
    auto* w = new QWidget(page);
    w->setToolTip("probe tip");
    w->setGeometry(0, 0, 20, 20);
    w->show();
    return w;
}

} // namespace

class TestMainWindowStyle : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedWindow> window;

private slots:
    void initTestCase()
    {
        window = startMainWindow();
        QVERIFY(window);
        QVERIFY(window->settingsPage && window->setlistPage && window->noteEntryPage);
    }
    void cleanupTestCase() { window.reset(); }

    void styleTextsComeFromTheResources()
    {
        // The dialog style: the dark backdrop with white text and the blue-bordered buttons.
        const QString dialog = QString(window->dialogStyleSheet).remove(QRegularExpression("\\s"));
        QVERIFY2(dialog.contains("QWidget{background-color:rgba(35,31,32,255);"), qPrintable(window->dialogStyleSheet));
        QVERIFY(dialog.contains("border:2pxsolidrgba(0,174,239,255);"));
        // The gray button style: its vertical gradient from light to dark gray.
        QVERIFY2(window->grayButtonStyleSheet.contains("rgba(150, 150, 150, 255)")
                     && window->grayButtonStyleSheet.contains("rgba(67, 67, 67, 255)"),
                 qPrintable(window->grayButtonStyleSheet));
        QVERIFY(window->tabStyleSheet.startsWith("QTabWidget {}QTabWidget::pane {border: 10px solid rgb(89, 89, 89);}"));
        QVERIFY(window->tabStyleSheet.endsWith("QTabBar::tab:selected {background-color: rgb(89, 89, 89);}"));
        QVERIFY(window->tabStyleSheet.contains("font: 10pt 'Corbel';"));
        // The families the forms name resolve to the fonts the program carries, not to a default face.
        const QString fallback = QFontInfo(QFont("No Such Family Anywhere")).family();
        for (const char* family : {"Futura", "Futura PT", "Futura-Normal", "Corbel", "Droid Sans Mono"})
            QVERIFY2(QFontInfo(QFont(family)).family() != fallback, family);
    }

    void toggleFlipsTextSettingAndFilter()
    {
        QSettings s;
        s.setValue("toolTipsEnabled", true);
        window->slotEnableDisableToolTips();
        QCOMPARE(window->toolTipsAction->text(), QString("Show Tool Tips"));
        QCOMPARE(QSettings().value("toolTipsEnabled").toBool(), false);
        QVERIFY(!window->toolTipFilter.tooltipsEnabled);

        window->slotEnableDisableToolTips();
        QCOMPARE(window->toolTipsAction->text(), QString("Hide Tool Tips"));
        QCOMPARE(QSettings().value("toolTipsEnabled").toBool(), true);
        QVERIFY(window->toolTipFilter.tooltipsEnabled);
    }

    void missingKeyCountsAsOff()
    {
        window->appSettings->remove("toolTipsEnabled");
        window->slotEnableDisableToolTips();
        QCOMPARE(window->toolTipsAction->text(), QString("Hide Tool Tips"));
        QCOMPARE(window->appSettings->value("toolTipsEnabled").toBool(), true);
        QVERIFY(window->toolTipFilter.tooltipsEnabled);
    }

    void switchReachesEveryTabAndLaterWindows()
    {
        window->appSettings->setValue("toolTipsEnabled", true);
        window->slotEnableDisableToolTips(); // tool tips off

        // Note Entry exists from the constructor on; Setlist and Settings come in the second stage.
        const QList<QWidget*> pages = {window->noteEntryPage, window->midiParametersPage, window->setlistPage,
                                       window->settingsPage};
        QList<QWidget*> probes;
        for (QWidget* page : pages)
            probes << tippedWidgetOn(page);
        QWidget lateWindow; // a window made after start-up, without parent
        lateWindow.setToolTip("late tip");
        lateWindow.resize(50, 50);
        lateWindow.show();
        probes << &lateWindow;

        for (QWidget* w : probes)
            QVERIFY2(!hoverShowsTip(w), qPrintable(w->parentWidget() ? w->parentWidget()->objectName() : "late"));

        window->slotEnableDisableToolTips(); // "Show Tool Tips": on again, at once
        QCOMPARE(window->appSettings->value("toolTipsEnabled").toBool(), true);
        for (QWidget* w : probes)
            QVERIFY(hoverShowsTip(w));

        // The tab bar's own tips (set in the second stage) follow the switch too.
        QTabBar* bar = window->tabArea->tabBar();
        window->slotEnableDisableToolTips();
        hideTip();
        const QPoint tab = bar->tabRect(3).center();
        QHelpEvent e(QEvent::ToolTip, tab, bar->mapToGlobal(tab));
        QApplication::sendEvent(bar, &e);
        QVERIFY(!QToolTip::isVisible());
        window->slotEnableDisableToolTips();
        QApplication::sendEvent(bar, &e);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), window->tabArea->tabToolTip(3));
        QVERIFY(!window->tabArea->tabToolTip(3).isEmpty());
        hideTip();

        for (QWidget* w : probes.mid(0, 4))
            delete w;
    }

    // The calibration windows and their arrow boxes keep no switch of their own: the one switch reaches them.
    void switchReachesTheCalibrationWindows()
    {
        // The first shown widget with a tip in the window (of the class named, where one is).
        const auto firstTipped = [](QWidget* dialog, const char* className) -> QWidget* {
            for (QWidget* w : dialog->findChildren<QWidget*>()) {
                if (!w->toolTip().isEmpty() && w->isVisible() && (!className || w->inherits(className)))
                    return w;
            }
            return nullptr;
        };
        auto* cv = window->findChild<QWidget*>("cvCal");
        auto* pedal = window->findChild<QWidget*>("pedalCal");
        QVERIFY(cv && pedal);
        const QList<QWidget*> dialogs = {cv, pedal};
        for (QWidget* dialog : dialogs) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
        }
        const QList<QWidget*> tipped = {firstTipped(cv, "veskSpinBoxUpDown"), firstTipped(cv, "QComboBox"),
                                        firstTipped(pedal, nullptr)};
        QVERIFY(!tipped.contains(nullptr));

        window->appSettings->setValue("toolTipsEnabled", true);
        window->slotEnableDisableToolTips(); // tool tips off
        for (QWidget* w : std::as_const(tipped))
            QVERIFY2(!hoverShowsTip(w), qPrintable(w->objectName()));
        window->slotEnableDisableToolTips(); // on again
        for (QWidget* w : std::as_const(tipped))
            QVERIFY2(hoverShowsTip(w), qPrintable(w->objectName()));
        hideTip();
        for (QWidget* dialog : std::as_const(dialogs))
            dialog->hide();
    }
};

QTEST_MAIN(TestMainWindowStyle)
#include "test_mainwindow_style.moc"
