#pragma once
// Pure pieces of the main window's device connection handling: the connection indicator's looks, the
// device's port names, the MIDI thru port rule and the tether packets.
#include <QByteArray>
#include <QString>

// The states of the main window's connection indicator (the form's "connected" button).
enum class ConnectionIndicator {
    Detected,          // a device port was seen
    PortGone,          // a device port went away
    Connected,         // the device answered with the carried firmware
    NotConnected,      // no device counts as connected
    FirmwareMismatch,  // the device's firmware differs from the carried one
};

struct IndicatorLook {
    QString text;
    QString styleSheet;
};

IndicatorLook indicatorLook(ConnectionIndicator state);

#include "device/DevicePortEvents.h"  // isDevicePortName

// True for an output that the MIDI thru list offers: any output but the device's own two (the
// bootloader's output is offered), never an empty name nor one of this program's own ports.
bool isThruPortCandidate(const QString& name);

// The four stored tether packets (29 bytes each: product byte 20, category 0, type 9, payload
// [0, command, state]).
enum class TetherPacket { StandaloneOff, TetherOn, TetherOff, StandaloneOn };
QByteArray tetherPacket(TetherPacket which);
