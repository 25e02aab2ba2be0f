#pragma once
// The seam's clients over JACK: handles on the ports of the editor's own JACK client (JackMidiPorts), one
// port per connection role and direction. A handle owns its role's port from its open on; another handle
// of the same role that opens takes the port over, and a handle that no longer owns it acts closed. A
// handle made on a server that has gone keeps that server's ports and makes no JACK call with them.
#include "device/MidiBackend.h"
#include "device/RtMidiBackend.h"

#include <QString>

#include <memory>

std::unique_ptr<MidiInClient> createJackInput(RtMidiBackend* backend, const QString& clientName);
std::unique_ptr<MidiOutClient> createJackOutput(RtMidiBackend* backend, const QString& clientName);
