// Device connection handling: port events, firmware check, MIDI thru, tether.
#include "app/MainWindow.h"

void MainWindow::slotMIDIPortChange(QString, uchar, uchar, int) {}
void MainWindow::slotBootloaderMode(bool) {}
void MainWindow::slotFwUpdateSuccessCloseDialog(bool) {}
void MainWindow::slotForceFirmwareUpdate() {}
void MainWindow::slotFirmwareDetected(MidiDeviceManager*, bool) {}
void MainWindow::slotUpdateMIDIaux() {}
void MainWindow::slotRecallMIDIaux() {}
void MainWindow::slotEnableTether() {}
void MainWindow::slotDisableTether() {}
void MainWindow::slotProcessNRPN(uchar, int, int) {}
void MainWindow::slotShowConnection(bool) {}
void MainWindow::slotProcessVeskPacket(uint8_t, uint8_t, uint8_t, uint8_t*, uint16_t) {}
