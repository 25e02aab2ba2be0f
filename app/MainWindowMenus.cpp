// Menus and the in-window dialogs.
#include "app/MainWindow.h"

void MainWindow::slotInitMenuBar() {}
void MainWindow::slotUpdatePasteAvailability() {}
void MainWindow::slotAutoPopulateSetlist() {}
void MainWindow::slotOpenDoc() {}
void MainWindow::slotOpenPresetDirectory() {}
void MainWindow::slotOpenTroubleshooting() {}
void MainWindow::slotSaveAs() {}
