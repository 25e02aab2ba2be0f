#pragma once
// Port-name rules: a library port name in, the normalised name that the program compares and shows out.
#include "device/MidiBackend.h"

#include <QString>

// Shared by every call of the Windows rule (not per object); both start at 0.
extern int rememberedInDigit;
extern int rememberedOutDigit;
void resetRememberedDigits();

// The rule for Windows names, which end in a blank and the port index ("Tavrel2 0", "Tavrel2 12"),
// including the extra ports of other products ("MIDIIN2 (Korrin)").
QString cleanPortNameWindows(const QString& libraryName);

// The rule for Linux names: ALSA "Tavrel2:Tavrel2 MIDI 1 24:0", JACK "Tavrel2:Tavrel2 MIDI 1" or, for a
// second client of the same name, "Tavrel2-01:Tavrel2 MIDI 1"; each gives the device's own name "Tavrel2".
// The program's own ports give the empty string, so that they are never listed.
QString cleanPortNameLinux(const QString& libraryName);

QString cleanPortName(const QString& libraryName, PortNameStyle style);

// Every MIDI client of this program is named with this prefix, which is how the Linux rule knows its ports.
QString ownClientPrefix();
// The client name for one of the program's MIDI clients, e.g. ownClientName("Tavrel In").
QString ownClientName(const QString& role);
