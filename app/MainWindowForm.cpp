// The main-window form and the preset bar.
#include "app/MainWindow.h"

bool MainWindow::eventFilter(QObject* watched, QEvent* event) { return QMainWindow::eventFilter(watched, event); }
void MainWindow::slotConnectElements() {}
void MainWindow::slotDisconnectElements() {}
void MainWindow::slotValueChanged() {}
void MainWindow::slotRecallPreset(QVariantMap, QVariantMap) {}
void MainWindow::slotPopulatePresetMenu() {}
void MainWindow::slotSetPresetMenu(int) {}
void MainWindow::slotTabSizing(int) {}
void MainWindow::slotMidiTabHeight(int) {}
