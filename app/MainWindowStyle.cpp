// Fonts, style sheets and the tool-tip switch.
#include "app/MainWindow.h"

void MainWindow::slotSetupStyleStringsAndFonts() {}
void MainWindow::slotEnableDisableToolTips() {}
