// Fonts, style sheets and the tool-tip switch.
#include "app/MainWindow.h"
#include "app/ResourceFonts.h"
#include "common/ResourceBytes.h"

#include <QAction>
#include <QDebug>
#include <QSettings>

namespace {

const char kDialogStyleSheetPath[] = ":/stylesheets/appDialog_Korrin_WIN.qss";
// Loaded without a success check, unlike the dialog sheet.
const char kGrayButtonStyleSheetPath[] = ":stylesheets/GrayButtonStyleSheet.qss";

} // namespace

// The tab area's look.
QString mainTabStyleSheet()
{
    // Pane border, tab-bar offset, tab size, font and colours; the selected tab takes the pane's
    // grey.
    return QStringLiteral(
        "QTabWidget {}"
        "QTabWidget::pane {border: 10px solid rgb(89, 89, 89);}"
        "QTabWidget::tab-bar {left: 20px;}"
        "QTabBar::tab {margin-left: 5; margin-right: 5; min-width: 100px; background-color: rgb(40, 40, 40); "
        "font: 10pt 'Corbel'; color: rgb(242, 242, 242); border-left: 3px solid rgb(89, 89, 89); "
        "border-right: 3px solid rgb(89, 89, 89); border-top: 3px solid rgb(89, 89, 89); padding: 4px;}"
        "QTabBar::tab:selected {background-color: rgb(89, 89, 89);}");
}

// Registers the bundled fonts and passes their ids on for family substitution. It then loads the
// style sheets. On a failed read the dialog sheet keeps its previous value and only logs.
void MainWindow::slotSetupStyleStringsAndFonts()
{
    qDebug().noquote() << "------------ [FONTS SETUP] ---------------------------------------------------";
    const QMap<QString, int> fontIds = ResourceFonts::registerResourceFonts();
    ResourceFonts::installFamilySubstitutions(fontIds);

    qDebug().noquote() << "------------ [STYLESHEETS SETUP] ---------------------------------------------------";
    bool ok = false;
    const QString dialogSheet = resourceText(QString::fromLatin1(kDialogStyleSheetPath), &ok);
    if (ok)
        dialogStyleSheet = dialogSheet;
    else
        qDebug().noquote() << QStringLiteral("ERROR: could not open stylesheet: ") + kDialogStyleSheetPath;

    grayButtonStyleSheet = resourceText(QString::fromLatin1(kGrayButtonStyleSheetPath));
    tabStyleSheet = mainTabStyleSheet();

    // One switch for the whole program: windows, tabs and dialogs created later follow it too.
    toolTipFilter.installApplicationWide();
}

// Flips the stored tool-tip flag and applies it. For example, stored true gives next false, so the
// text becomes "Show Tool Tips", the filter turns off and false is written. A missing key counts
// as false, so the first toggle turns tips on.
void MainWindow::slotEnableDisableToolTips()
{
    QSettings localSettings;
    QSettings* settings = appSettings ? appSettings : &localSettings;
    const QString key = QStringLiteral("toolTipsEnabled");
    const bool current = settings->value(key, false).toBool();
    const bool next = !current;
    // Null until slotInitMenuBar has run, so only the setting and the filter change then.
    if (toolTipsAction)
        toolTipsAction->setText(next ? QStringLiteral("Hide Tool Tips") : QStringLiteral("Show Tool Tips"));
    settings->setValue(key, next);
    toolTipFilter.tooltipsEnabled = next;
}
