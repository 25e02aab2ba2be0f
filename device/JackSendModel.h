#pragma once
// How a send reaches a JACK port through the editor's own JACK output, and what the seam does about it.
//
// Events: a JACK MIDI event is one message. A JACK receiver (RtMidi's JACK input among them) reads an event
// that does not end in F7 as a SysEx that goes on, and holds it until some later event ends in F7, so an
// event that holds the end of one message and the start of the next hides the next one. A paced piece of
// the output stream may hold several messages, or parts of them: cutEvents() gives the events that carry
// it, each a whole short message, or a SysEx message or a part of one. The bytes and their order stay as
// they are; every event of a piece is written at once, in the piece's own time slot.
//
// Ring: the events go into the output port's ring (JackMidiPorts), a length word in front of each, and the
// port's process callback moves them into the port once per JACK cycle. admit() answers Busy while the ring
// lacks room for the whole piece (a later tick tries again), and Failed when the server has gone, when a
// piece could never fit, or when the ring stays full while the server runs no cycles.
#include "device/MidiBackend.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

class JackSendModel {
public:
    static constexpr std::size_t RingBytes = 16383;  // what the output ring holds at most
    static constexpr std::size_t LengthBytes = sizeof(uint32_t);
    static constexpr int64_t StallNs = 500000000;  // no cycle this long with the ring full: stopped

    // The events of one piece, and the state that the next piece starts from once these are written.
    struct Cut {
        std::vector<QByteArray> events;
        std::size_t ringBytes = 0;  // what writing every event takes of the ring, length words included
        QByteArray held;            // the head of a short message that the piece's end cut off
        bool sysexOpen = false;     // a SysEx has begun and not ended
    };
    // Splits `size` bytes of the output stream into events, given what the previous piece left: `held`
    // goes in front of the bytes, `sysexOpen` says whether leading data bytes continue a SysEx. A new
    // event begins at every status byte other than F7, and after every F7 and every complete short
    // message; a short message cut at the end waits in `held` for the bytes that complete it (the next
    // piece brings them; a status byte there sends the head as it is, since nothing can complete it).
    static Cut cutEvents(const uint8_t* bytes, std::size_t size, const QByteArray& held, bool sysexOpen);
    // The events of the next piece, from the state the sends so far left.
    Cut cut(const uint8_t* bytes, std::size_t size) const { return cutEvents(bytes, size, heldHead, openSysex); }

    // Whether a write of `ringBytes` may go ahead now, with `freeBytes` free in the ring and `cycles` the
    // count of process cycles the port's client has run; `nowNs` is a steady clock.
    MidiSendResult admit(std::size_t ringBytes, bool serverAlive, std::size_t freeBytes, uint64_t cycles, int64_t nowNs,
                         QString* error);
    // The events of `cut` have been written.
    void taken(const Cut& cut);
    // The port closed: a held head is dropped, and the next port starts clean.
    void reset();

    const QByteArray& held() const { return heldHead; }

private:
    bool seen = false;
    uint64_t lastCycles = 0;
    int64_t cyclesMovedNs = 0;
    QByteArray heldHead;
    bool openSysex = false;
};
