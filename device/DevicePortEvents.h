#pragma once
// The device connection's half of the port watcher's events: opening the device's ports when they
// appear, closing them when they vanish, the rules of a running firmware update and of a bootloader
// install, and reopening a port that moved to a new index. The main window calls it and shows the
// outcome; tests without a main window call the same code.
#include <QByteArray>
#include <QString>

class MidiDeviceManager;

// The device's three port names, compared exactly (case-sensitive) with the normalised port name.
bool isDevicePortName(const QString& name);

// The port watcher's event codes.
enum class PortEvent { Connect = 0, Disconnect = 1, Changed = 2 };

// What handling the event did, for the window to show.
enum class DevicePortOutcome {
    None,           // not a port of the device, or nothing to do
    InputSkipped,   // the device's input appeared and was left closed (a bootloader install runs)
    InputOpened,
    InputBusy,      // the device's input could not be opened (another program holds it)
    OutputOpened,
    OutputBusy,
    NoMidiSystem,   // a device port could not be opened because the MIDI system is gone (or not back yet)
    InputClosed,    // the connection's input vanished and was closed
    OutputClosed,   // the connection's output vanished and was closed, its queue dropped
    OtherPortGone,  // a device output that this connection does not use vanished
    Reopened,       // an open port moved to a new index and was opened there
};

// `direction`: 0 input, 1 output; `event` and `index` as the port watcher announces them.
// `expectedFirmware`: the firmware version the program carries (three bytes).
DevicePortOutcome handleDevicePortEvent(MidiDeviceManager* device, const QString& name, int direction, int event,
                                        int index, const QByteArray& expectedFirmware);
