#pragma once
// How a send reaches a JACK port through RtMidi 5.0.0's JACK output, and what the seam does about it.
//
// Events: a JACK MIDI event is one message. A JACK receiver (RtMidi's input among them) reads an event
// that does not end in F7 as a SysEx that goes on, and holds it until some later event ends in F7, so an
// event that holds the end of one message and the start of the next hides the next one. A paced piece of
// the output stream may hold several messages, or parts of them: cutEvents() gives the events that carry
// it, each a whole short message, or a SysEx message or a part of one. The bytes and their order stay as
// they are; every event of a piece is written at once, in the piece's own time slot.
//
// Ring: RtMidi 5.0.0's JACK output writes each message into a ring of 16,384 bytes (16,383 usable) with an
// int length in front, and its process callback moves the ring into the port once per JACK cycle. It has
// no error path: a message that does not fit the ring whole is dropped without a word, and a full ring
// makes the send spin on the calling thread until a cycle makes room, for ever once the server has
// stopped. admit() counts the bytes written since the last two cycle starts (a write may land just after
// its cycle's callback read the ring; the next cycle takes it) and answers Busy while the ring could be
// full, and Failed when the server has gone or has run no cycle for a while. These figures are private to
// that release of RtMidi: RtMidiBackend checks the version it runs with (see rtMidiVersionModelled()).
#include "device/MidiBackend.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class JackSendModel {
public:
    static constexpr std::size_t RingBytes = 16383;
    static constexpr std::size_t LengthBytes = sizeof(int);
    static constexpr int64_t StallNs = 500000000;  // no cycle this long with the ring full: stopped

    // The JACK cycle the server is in: the frame time at which it began, and the frames per cycle.
    struct Cycle {
        uint32_t frame = 0;
        uint32_t periodFrames = 1;
    };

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

    // Whether a write of `ringBytes` may go ahead now. `cycle` is null when the server gives no cycle
    // times (the ring is then left to RtMidi); `nowNs` is a steady clock.
    MidiSendResult admit(std::size_t ringBytes, bool serverAlive, const Cycle* cycle, int64_t nowNs, QString* error);
    // The events of `cut` have been written (in the cycle admit() last saw).
    void taken(const Cut& cut);
    // The port closed: nothing of it is in the ring any more, and a held head is dropped.
    void reset();

    const QByteArray& held() const { return heldHead; }
    std::size_t pendingRingBytes() const { return pendingBytes; }

private:
    struct Write {
        uint32_t frame;
        std::size_t bytes;
    };
    void forgetTaken(const Cycle& cycle);

    std::deque<Write> writes;
    std::size_t pendingBytes = 0;
    bool seen = false;
    uint32_t lastFrame = 0;
    int64_t frameMovedNs = 0;
    QByteArray heldHead;
    bool openSysex = false;
};
