#pragma once
// The seam's clients on RtMidi's ALSA sequencer back end, and the invalid clients of no MIDI system. Each
// wraps one RtMidi client (RtMidiIn or RtMidiOut), made at first use; every RtMidi call is guarded, and an
// error or exception becomes a failed call and a log line.
#include "device/MidiBackend.h"
#include "device/RtMidiBackend.h"

#include <QString>

#include <memory>

// What one report of RtMidi's error callback means for the call that caused it.
enum class RtMidiReport {
    Ignored,  // not a fault ("incomplete message": the rest of the message follows in the next piece)
    Failure,  // the call failed
    Note,     // a warning outside a send: logged by the caller only
};
// `warning`: RtMidi's WARNING or DEBUG_WARNING type; `sending`: the report came during a send.
RtMidiReport classifyRtMidiReport(bool warning, const QString& text, bool sending);

// `api` None makes a client of no MIDI system: it lists no ports and opens none.
std::unique_ptr<MidiInClient> createAlsaInput(RtMidiBackend::Api api, const QString& clientName, unsigned queueLimit);
std::unique_ptr<MidiOutClient> createAlsaOutput(RtMidiBackend::Api api, const QString& clientName);
