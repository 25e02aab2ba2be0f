/*
 * Turns raw MIDI bytes into parsed messages and back. parseShortMessage reads one received short
 * message and continues running status from the caller's ShortMessageState, which it updates. It
 * hands control changes to feedController, whose per-channel RPN/NRPN registers report a finished
 * entry through completeParameter. shortMessageBytes builds one outgoing message, while
 * splitQueuedMessages and pacedPiece cut the output queue. splitReceivedMessage separates events
 * joined to a SysEx, using shortMessageLength to tell when a short message is full;
 * resetParameterState restores the registers between uses of the state.
 */
#include "device/MidiMessages.h"

#include <cstring>

void resetParameterState(ShortMessageState& state)
{
    // FFh in both number bytes makes a completion before any number controller report (0xFF << 7)
    // | 0xFF = 32767.
    std::memset(state.rpnParamMsb, 0xFF, sizeof state.rpnParamMsb);
    std::memset(state.rpnParamLsb, 0xFF, sizeof state.rpnParamLsb);
    std::memset(state.nrpnParamMsb, 0xFF, sizeof state.nrpnParamMsb);
    std::memset(state.nrpnParamLsb, 0xFF, sizeof state.nrpnParamLsb);
    // The data registers go to 0 while rpnMode stays, so a data entry right after a reset still
    // completes under the kind chosen before it.
    std::memset(state.rpnDataMsb, 0, sizeof state.rpnDataMsb);
    std::memset(state.rpnDataLsb, 0, sizeof state.rpnDataLsb);
    std::memset(state.nrpnDataMsb, 0, sizeof state.nrpnDataMsb);
    std::memset(state.nrpnDataLsb, 0, sizeof state.nrpnDataLsb);
}

namespace {

// Joins the channel's MSB and LSB registers: number MSB 0, LSB 2 and data MSB 12, LSB 0 give
// parameter 2, value 12 << 7 = 1536.
void completeParameter(ParsedShortMessage& out, ShortMessageState& s, int c, bool nrpn)
{
    out.parameter = nrpn ? ParsedShortMessage::Nrpn : ParsedShortMessage::Rpn;
    if (nrpn) {
        out.parameterNumber = (s.nrpnParamMsb[c] << 7) | s.nrpnParamLsb[c];
        out.parameterValue = (s.nrpnDataMsb[c] << 7) | s.nrpnDataLsb[c];
    } else {
        out.parameterNumber = (s.rpnParamMsb[c] << 7) | s.rpnParamLsb[c];
        out.parameterValue = (s.rpnDataMsb[c] << 7) | s.rpnDataLsb[c];
    }
}

void feedController(ParsedShortMessage& out, ShortMessageState& s)
{
    // Masked so it always indexes the 16-entry register arrays.
    const int c = out.channel & 0x0F;
    const uint8_t n = out.data1;
    const uint8_t v = out.data2;
    switch (n) {
    // rpnMode is one field for all channels, so a number controller on any channel switches the
    // kind that data entry uses on every channel.
    case 101: s.rpnParamMsb[c] = v; s.rpnMode = 1; break;
    case 100: s.rpnParamLsb[c] = v; s.rpnMode = 1; break;
    case 99: s.nrpnParamMsb[c] = v; s.rpnMode = 2; break;
    case 98: s.nrpnParamLsb[c] = v; s.rpnMode = 2; break;
    // Data entry MSB only stores; nothing is reported until an LSB (38) or an increment or
    // decrement follows it.
    case 6:
        if (s.rpnMode == 1)
            s.rpnDataMsb[c] = v;
        else if (s.rpnMode == 2)
            s.nrpnDataMsb[c] = v;
        break;
    case 38:
        if (s.rpnMode == 1) {
            s.rpnDataLsb[c] = v;
            completeParameter(out, s, c, false);
        } else if (s.rpnMode == 2) {
            s.nrpnDataLsb[c] = v;
            completeParameter(out, s, c, true);
        }
        break;
    case 96:  // increment: the data LSB is a 7-bit value and stops at 127
    case 97:  // decrement: stops at 0
    {
        if (s.rpnMode == 0)
            break;
        // A reference, so the step changes the stored LSB of the chosen kind and later entries
        // build on it.
        uint8_t& lsb = s.rpnMode == 1 ? s.rpnDataLsb[c] : s.nrpnDataLsb[c];
        // LSB 5 with controller 96 becomes 6 and reports (MSB << 7) | 6; at the limit the break
        // skips the report.
        if (n == 96 && lsb < 127)
            ++lsb;
        else if (n == 97 && lsb > 0)
            --lsb;
        else
            break;
        completeParameter(out, s, c, s.rpnMode == 2);
        break;
    }
    default:
        break;
    }
}

} // namespace

namespace {
// A data byte of the message, 0 when the message is shorter or the byte is no data byte (a status byte
// inside a message ends it): values taken from a message are always 7-bit.
uint8_t dataByte(const uint8_t* bytes, std::size_t size, std::size_t index)
{
    // Every byte from 1 up to index is checked, so {90h, 80h, 40h} reads both data bytes as 0.
    for (std::size_t i = 1; i <= index && i < size; ++i)
        if (bytes[i] >= 0x80)
            return 0;
    return index < size ? bytes[index] : 0;
}
} // namespace

ParsedShortMessage parseShortMessage(const uint8_t* bytes, std::size_t size, ShortMessageState& state)
{
    ParsedShortMessage out;
    if (bytes == nullptr || size == 0)
        return out;

    if (bytes[0] >= 0x80) {
        const uint8_t status = bytes[0];
        // Type and channel follow every status byte, real-time included: F8h gives type F0h,
        // channel 8.
        state.runningType = status & 0xF0;
        state.runningChannel = status & 0x0F;
        // Real-time bytes leave runningStatus, so clock bytes between running-status messages do
        // not break them.
        if (status < 0xF0)
            state.runningStatus = status;  // a channel message: data-only messages may continue it
        else if (status < 0xF8)
            state.runningStatus = 0;       // system common ends running status; real-time leaves it
        out.status = status;
        out.data1 = dataByte(bytes, size, 1);
        out.data2 = dataByte(bytes, size, 2);
    } else {
        if (state.runningStatus == 0)
            return out;  // data bytes with nothing to continue
        out.runningStatus = true;
        out.status = state.runningStatus;
        state.runningType = out.status & 0xF0;
        state.runningChannel = out.status & 0x0F;
        // State 93h with bytes {40h, 7Fh} parses as status 93h, data 40h and 7Fh.
        out.data1 = bytes[0];
        out.data2 = dataByte(bytes, size, 1);
    }
    out.valid = true;
    out.type = out.status & 0xF0;
    out.channel = out.status & 0x0F;
    // Running-status control changes feed the registers too.
    if (out.type == 0xB0)
        feedController(out, state);
    return out;
}

QByteArray shortMessageBytes(uint8_t status, uint8_t data1, uint8_t data2, uint8_t chan)
{
    // Status 90h with chan 3 sends 93h; chan 16 and above leaves the status as given.
    const uint8_t s = chan < 16 ? uint8_t(status + chan) : status;
    const bool badChannel = chan >= 128 && chan <= 254;
    QByteArray out;
    // Channel messages are chosen by the status type alone, before the channel is added.
    switch (status) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0:
        if (badChannel || data1 > 0x7F || data2 > 0x7F)
            return out;
        out.append(char(s)).append(char(data1)).append(char(data2));
        return out;
    case 0xC0: case 0xD0:
        if (badChannel || data1 > 0x7F)
            return out;
        out.append(char(s)).append(char(data1));
        return out;
    default:
        break;
    }
    // System messages are chosen by the combined byte, so status F0h with chan 8 yields F8h; F0h,
    // F7h and undefined bytes give an empty array.
    switch (s) {
    case 0xF1: case 0xF2:
        if (data1 > 0x7F || data2 > 0x7F)
            return out;
        out.append(char(s)).append(char(data1)).append(char(data2));
        return out;
    case 0xF3:
        if (data1 > 0x7F)
            return out;
        out.append(char(s)).append(char(data1));
        return out;
    case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF:
        out.append(char(s));
        return out;
    default:
        return out;
    }
}

std::vector<QueuedMessage> splitQueuedMessages(const uint8_t* bytes, std::size_t size)
{
    std::vector<QueuedMessage> out;
    QueuedMessage current;
    // Only a non-empty message is pushed, and the reset keeps clearsPacket from passing to the
    // next one.
    auto flush = [&]() {
        if (!current.bytes.isEmpty())
            out.push_back(current);
        current = QueuedMessage();
    };
    std::size_t i = 0;
    while (i < size) {
        const uint8_t b = bytes[i];
        if (b == 0xF0) {
            const bool collected = !current.bytes.isEmpty();
            flush();
            QueuedMessage sysex;
            sysex.sysex = true;
            // True when short-message bytes were collected before this F0.
            sysex.clearsPacket = collected;
            sysex.bytes.append(char(0xF0));
            ++i;
            while (i < size) {
                const uint8_t c = bytes[i];
                // The F7 is consumed here, and the one appended below stands for it.
                if (c == 0xF7) {
                    ++i;
                    break;
                }
                if (c >= 0x80)
                    break;  // a status byte ends the SysEx and starts the next message
                sysex.bytes.append(char(c));
                ++i;
            }
            // Every SysEx ends in F7 whether the input had one: {F0h, 01h, 90h} gives F0h 01h F7h,
            // then 90h on its own.
            sysex.bytes.append(char(0xF7));
            out.push_back(sysex);
            continue;
        }
        // Data bytes join the current message, so {90h, 3Ch, 40h, 3Eh, 40h} is one 5-byte message.
        if (b >= 0x80) {
            const bool collected = !current.bytes.isEmpty();
            flush();
            current.clearsPacket = collected;
        }
        current.bytes.append(char(b));
        ++i;
    }
    flush();
    return out;
}

QByteArray pacedPiece(const uint8_t* bytes, std::size_t take)
{
    QByteArray piece(reinterpret_cast<const char*>(bytes), int(take));
    // {F0h, 01h, F7h} becomes F0h, 01h, ten 00 bytes, F7h: 13 bytes.
    if (piece.size() > 0 && piece.size() < 6 && uint8_t(piece.back()) == 0xF7)
        piece.insert(piece.size() - 1, QByteArray(10, '\0'));
    return piece;
}

int shortMessageLength(uint8_t status)
{
    // Below F0h the type nibble decides: C0h and D0h carry one data byte, the others two.
    if (status < 0xF0) {
        const uint8_t type = status & 0xF0;
        return type == 0xC0 || type == 0xD0 ? 2 : 3;
    }
    if (status == 0xF2)
        return 3;
    return status == 0xF1 || status == 0xF3 ? 2 : 1;
}

ReceivedParts splitReceivedMessage(const uint8_t* bytes, std::size_t size)
{
    ReceivedParts out;
    if (bytes == nullptr || size == 0)
        return out;
    // A message not starting with F0 is passed on whole, without any splitting.
    if (bytes[0] != 0xF0) {
        out.messages.emplace_back(reinterpret_cast<const char*>(bytes), int(size));
        return out;
    }
    QByteArray sysex;  // the SysEx being collected, from its F0; empty outside one
    QByteArray packet; // a short message (or running-status data) being collected
    auto endPacket = [&] {
        if (!packet.isEmpty())
            out.messages.push_back(packet);
        packet.clear();
    };
    auto dropSysex = [&] {
        if (!sysex.isEmpty())
            out.dropped.push_back(sysex);
        sysex.clear();
    };
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        // Real-time bytes stand alone and neither end nor join the SysEx or packet around them.
        if (b >= 0xF8) {
            out.messages.emplace_back(1, char(b));
            continue;
        }
        // A new F0 ends the packet and drops any SysEx still open.
        if (b == 0xF0) {
            endPacket();
            dropSysex();
            sysex.append(char(b));
            continue;
        }
        if (!sysex.isEmpty()) {
            if (b < 0x80) {
                sysex.append(char(b));
                continue;
            }
            if (b == 0xF7) {
                sysex.append(char(b));
                out.messages.push_back(sysex);
                sysex.clear();
                continue;
            }
            dropSysex();  // a status byte ends the SysEx unterminated; it begins a short message below
        }
        // An F7 outside a SysEx is stray and goes to dropped.
        if (b == 0xF7) {
            endPacket();
            out.dropped.emplace_back(1, char(b));
            continue;
        }
        // Once a packet with a status has its full length, the next data byte starts a new packet:
        // {F0h, 01h, 90h, 3Ch, 40h, 3Eh, 40h} drops F0h 01h and yields 90h 3Ch 40h and 3Eh 40h. A
        // packet that begins with data is never complete, so further data keeps joining it.
        const bool complete = !packet.isEmpty() && uint8_t(packet.at(0)) >= 0x80
                              && packet.size() >= shortMessageLength(uint8_t(packet.at(0)));
        if (b >= 0x80 || complete)
            endPacket();
        packet.append(char(b));
    }
    // The packet still open at the end is passed on as collected.
    endPacket();
    if (!sysex.isEmpty())
        out.messages.push_back(sysex);  // the last SysEx, passed on as it came
    return out;
}
