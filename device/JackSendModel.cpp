#include "device/JackSendModel.h"

#include "device/MidiMessages.h"

#include <QString>

namespace {

bool isShortStatus(uint8_t b)
{
    return b >= 0x80 && b != 0xF0 && b != 0xF7;
}

} // namespace

JackSendModel::Cut JackSendModel::cutEvents(const uint8_t* bytes, std::size_t size, const QByteArray& held,
                                            bool sysexOpen)
{
    Cut out;
    out.sysexOpen = sysexOpen;
    QByteArray current = held;
    // The event being collected is a SysEx or a part of one (as opposed to a short message or stray data).
    bool currentSysex = false;
    auto flush = [&] {
        if (!current.isEmpty())
            out.events.push_back(current);
        current.clear();
        currentSysex = false;
    };
    auto completeShort = [&] {
        return !current.isEmpty() && isShortStatus(uint8_t(current.at(0)))
               && current.size() >= shortMessageLength(uint8_t(current.at(0)));
    };
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        if (b == 0xF7) {
            // The end of a SysEx ends its event; an F7 outside one stands alone.
            if (!currentSysex && !(current.isEmpty() && out.sysexOpen))
                flush();
            current.append(char(b));
            flush();
            out.sysexOpen = false;
            continue;
        }
        if (b >= 0x80) {
            flush();
            current.append(char(b));
            if (b == 0xF0) {
                out.sysexOpen = true;
                currentSysex = true;
            } else {
                if (b < 0xF8)
                    out.sysexOpen = false;  // a status byte ends a SysEx; a real-time byte may sit inside one
                if (completeShort())
                    flush();
            }
            continue;
        }
        if (current.isEmpty())
            currentSysex = out.sysexOpen;  // data at the start of an event continues an open SysEx, else stray
        current.append(char(b));
        if (completeShort())
            flush();
    }
    if (!current.isEmpty() && isShortStatus(uint8_t(current.at(0))) && !completeShort())
        out.held = current;
    else
        flush();
    for (const QByteArray& e : out.events)
        out.ringBytes += std::size_t(e.size()) + LengthBytes;
    return out;
}

MidiSendResult JackSendModel::admit(std::size_t ringBytes, bool serverAlive, std::size_t freeBytes, uint64_t cycles,
                                    int64_t nowNs, QString* error)
{
    if (ringBytes > RingBytes) {
        if (error)
            *error = QStringLiteral("a send of %1 bytes is larger than the JACK output's buffer").arg(ringBytes);
        return MidiSendResult::Failed;
    }
    if (!serverAlive) {
        if (error) *error = QStringLiteral("the JACK server has gone");
        return MidiSendResult::Failed;
    }
    if (!seen || cycles != lastCycles) {
        seen = true;
        lastCycles = cycles;
        cyclesMovedNs = nowNs;
    }
    if (ringBytes <= freeBytes)
        return MidiSendResult::Sent;
    if (nowNs - cyclesMovedNs > StallNs) {
        if (error) *error = QStringLiteral("the JACK server has stopped processing");
        return MidiSendResult::Failed;
    }
    if (error) *error = QStringLiteral("the JACK output's buffer is full");
    return MidiSendResult::Busy;
}

void JackSendModel::taken(const Cut& cut)
{
    heldHead = cut.held;
    openSysex = cut.sysexOpen;
}

void JackSendModel::reset()
{
    seen = false;
    heldHead.clear();
    openSysex = false;
}
