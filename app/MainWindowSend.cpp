// Sending the setlist and the settings to the device, and the save-state display.
#include "app/MainWindow.h"

void MainWindow::slotDisplaySaveState(bool) {}
void MainWindow::slotCleanUpSetlist() {}
void MainWindow::slotShowGlobalDirtyStates() {}
void MainWindow::slotSendPresets() {}
void MainWindow::slotSendSettings() {}
