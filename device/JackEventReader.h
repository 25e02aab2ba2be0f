#pragma once
// Reads a JACK MIDI input's events as the messages they carry. A JACK event is one message, or one part of
// a SysEx (JACK MIDI has no running status): an event that begins a SysEx without ending it is held, and
// events that carry on with data bytes (or end in F7) are added to it until one ends in F7. Real-time bytes
// pass at once, also in the middle of a SysEx.
//
// Nothing but whole messages is handed over. When two programs feed the input, one's message can land
// between two parts of the other's SysEx: another message that cuts a held SysEx drops it (one log line) and
// is passed on itself, and the rest of the cut SysEx, data-only events of its own source, is skipped up to
// the event that ends it in F7; other messages pass meanwhile, and a new SysEx start ends the skip (the data
// events after it are its own). A data-only event with no SysEx held is never parsed as a message: it is
// dropped (one log line), with the rest of its SysEx. So a SysEx left open by another program never holds up
// the device's messages, and its data bytes never read as running-status messages.
//
// A SysEx that grows past MaxHeld bytes is too long to be anything the program reads: it is dropped, and
// the rest of it is skipped the same way (one log line). Events lost before the next one (a full input
// buffer) end a held SysEx the same way.
//
// Runs on the GUI thread; holds no reference to JACK.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class JackEventReader {
public:
    static constexpr std::size_t MaxHeld = 65536;  // the log line names this figure
    using Deliver = std::function<void(const uint8_t* bytes, std::size_t size)>;

    // `label` names the input in the log lines.
    explicit JackEventReader(const char* label = "JACK input");

    // One event; `deliver` is called for each message it completes, in order.
    void read(const uint8_t* bytes, std::size_t size, const Deliver& deliver);
    // Events were lost before the next one.
    void gap();
    // A new connection: a SysEx held or being skipped from the last one is forgotten.
    void reset();

    bool holding() const { return isHolding; }
    bool skipping() const { return isSkipping; }

private:
    void dropHeld(const char* why);

    const char* label;
    std::vector<uint8_t> held;
    bool isHolding = false;
    bool isSkipping = false;  // the rest of a dropped SysEx: data-only events up to its F7 are swallowed
};
