// Fuzz target: the received short-message parser and the output queue's splitting and piece cutting.
// fuzz-sources: device/MidiMessages.cpp
// fuzz-pkg-config: Qt6Core
// fuzz-seconds: 60
//
// The input is cut into messages by the input itself (a length byte, then that many bytes), each parsed
// with one running state, as received messages arrive; every value that comes out must be 7-bit, and
// every completed parameter value 14-bit.
// Every message is parsed from a heap copy of exactly its size, so the sanitizer sees any read past it.
// The whole input is also split as an output queue: the messages must hold every byte, in order.
#include "device/MidiMessages.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ShortMessageState state;
    resetParameterState(state);
    size_t pos = 0;
    while (pos < size) {
        const size_t length = std::min<size_t>(data[pos] % 8, size - pos - 1);
        ++pos;
        std::vector<uint8_t> message(data + pos, data + pos + length);
        pos += length;
        const ParsedShortMessage p = parseShortMessage(message.empty() ? nullptr : message.data(), message.size(), state);
        check(!(message.empty() && p.valid));
        if (p.valid) {
            check(p.status >= 0x80);
            check(p.type == (p.status & 0xF0) && p.channel == (p.status & 0x0F));
            check(p.data1 <= 0x7F && p.data2 <= 0x7F);
            if (p.parameter != ParsedShortMessage::NoParameter) {
                check(p.type == 0xB0);
                check(p.parameterValue >= 0 && p.parameterValue < (1 << 14));
            }
        }
        for (int c = 0; c < 16; ++c)
            check(state.rpnDataLsb[c] <= 0x7F && state.nrpnDataLsb[c] <= 0x7F);
    }

    // The output queue: splitting keeps every byte in order (adding only closing F7 bytes).
    std::vector<uint8_t> queue(data, data + std::min<size_t>(size, 256));
    const std::vector<QueuedMessage> messages = splitQueuedMessages(queue.empty() ? nullptr : queue.data(), queue.size());
    std::vector<uint8_t> joined;
    for (const QueuedMessage& m : messages) {
        check(!m.bytes.isEmpty());
        if (m.sysex)
            check(uint8_t(m.bytes.front()) == 0xF0 && uint8_t(m.bytes.back()) == 0xF7);
        joined.insert(joined.end(), m.bytes.cbegin(), m.bytes.cend());
    }
    size_t q = 0;
    for (size_t j = 0; j < joined.size(); ++j) {
        if (q < queue.size() && joined[j] == queue[q])
            ++q;
        else
            check(joined[j] == 0xF7);  // an added F7 closing a SysEx cut short
    }
    check(q == queue.size());

    // A piece: its bytes, with ten 00 before a closing F7 only when it is shorter than six.
    const size_t take = std::min<size_t>(queue.size(), 48);
    const QByteArray piece = pacedPiece(queue.empty() ? nullptr : queue.data(), take);
    if (take > 0 && take < 6 && queue[take - 1] == 0xF7) {
        check(size_t(piece.size()) == take + 10);
    } else {
        check(size_t(piece.size()) == take);
        check(take == 0 || std::memcmp(piece.constData(), queue.data(), take) == 0);
    }
    return 0;
}
