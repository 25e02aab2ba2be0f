#pragma once
// What a JACK receiver needs of each event it reads: one message. An event is either a whole short
// message (its status byte and exactly its data bytes), or a SysEx message or a part of one: F0 and data
// bytes, data bytes that continue the SysEx still open, an F7 that ends it. RtMidi's JACK input reads an
// event that does not end in F7 as a SysEx that goes on, so an event that mixes messages hides the next
// one. Plain C++, no Qt: the test peer checks every event it receives with it.
#include <cstddef>
#include <cstdint>
#include <string>

class MidiEventCheck {
public:
    // Empty when the event is one message (or one part of a SysEx), else what is wrong with it.
    std::string check(const uint8_t* bytes, std::size_t size)
    {
        if (size == 0)
            return "an empty event";
        const uint8_t first = bytes[0];
        if (first == 0xF0 || first < 0x80 || first == 0xF7) {
            std::string problem;
            if (first == 0xF0 && sysexOpen)
                problem = "a SysEx begins while an earlier one is still open";
            if (first != 0xF0 && !sysexOpen)
                problem = "data without a status byte outside a SysEx";
            for (std::size_t i = first == 0xF0 ? 1 : 0; i < size; ++i) {
                const bool endsHere = bytes[i] == 0xF7 && i + 1 == size;
                if (bytes[i] >= 0x80 && !endsHere && problem.empty())
                    problem = "a status byte inside a SysEx part (at " + std::to_string(i) + ")";
            }
            sysexOpen = bytes[size - 1] != 0xF7;
            return problem;
        }
        std::string problem;
        if (sysexOpen && first < 0xF8)
            problem = "a short message while a SysEx is still open";
        if (first < 0xF8)
            sysexOpen = false;
        const std::size_t expected = lengthOf(first);
        if (size != expected && problem.empty())
            problem = "a message of " + std::to_string(size) + " bytes where its status byte says " + std::to_string(expected);
        for (std::size_t i = 1; i < size && problem.empty(); ++i)
            if (bytes[i] >= 0x80)
                problem = "a second status byte in a short message";
        return problem;
    }
    bool sysexOpen = false;

private:
    static std::size_t lengthOf(uint8_t status)
    {
        switch (status & 0xF0) {
        case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 3;
        case 0xC0: case 0xD0: return 2;
        default: break;
        }
        if (status == 0xF2)
            return 3;
        if (status == 0xF1 || status == 0xF3)
            return 2;
        return 1;
    }
};
