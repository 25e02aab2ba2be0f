#include "device/JackEventReader.h"

#include <QDebug>

JackEventReader::JackEventReader(const char* label) : label(label)
{
    held.reserve(MaxHeld);
}

void JackEventReader::reset()
{
    held.clear();
    isHolding = false;
    isSkipping = false;
}

void JackEventReader::dropHeld(const char* why)
{
    qDebug().noquote() << label << "dropped a SysEx" << why << "- the rest of it is skipped up to its end";
    held.clear();
    isHolding = false;
    isSkipping = true;
}

void JackEventReader::gap()
{
    if (isHolding) {
        dropHeld("whose middle was lost (the input buffer was full)");
        return;
    }
    // Data bytes right after a loss may be the rest of a SysEx whose start was lost.
    isSkipping = true;
}

void JackEventReader::read(const uint8_t* bytes, std::size_t size, const Deliver& deliver)
{
    if (!bytes || size == 0)
        return;
    const uint8_t first = bytes[0];
    const bool endsSysEx = bytes[size - 1] == 0xF7;
    if (first >= 0xF8) {
        deliver(bytes, size);  // real time: may come in the middle of a SysEx
        return;
    }
    // JACK MIDI has no running status: an event that begins with a data byte (or F7) can only carry on a SysEx.
    if (first < 0x80 || first == 0xF7) {
        if (isHolding) {
            if (held.size() + size > MaxHeld) {
                dropHeld("longer than 65536 bytes");
                if (endsSysEx)
                    isSkipping = false;
                return;
            }
            held.insert(held.end(), bytes, bytes + size);
            if (endsSysEx) {
                isHolding = false;
                deliver(held.data(), held.size());
            }
            return;
        }
        if (!isSkipping)
            qDebug().noquote() << label << "dropped the rest of a SysEx whose start it did not see"
                               << "- the rest of it is skipped up to its end";
        isSkipping = !endsSysEx;
        return;
    }
    // Another message cuts an open SysEx: with two programs on the input, the rest of it may still come, as
    // data-only events of its own source, and is skipped.
    if (isHolding)
        dropHeld("cut by another message");
    if (first == 0xF0 && !endsSysEx) {
        // A new SysEx begins: the data events that follow are its own.
        isSkipping = false;
        if (size > MaxHeld) {
            dropHeld("longer than 65536 bytes");
            return;
        }
        held.assign(bytes, bytes + size);
        isHolding = true;
        return;
    }
    deliver(bytes, size);
}
