// Fuzz target: reading received SysEx (kind, feedback probe, versions) on any bytes.
// fuzz-sources: device/DeviceIdentification.cpp
// fuzz-seconds: 10
//
// The first input byte picks the layout (odd: the Ostrel product's); the rest is one received message,
// copied to a heap block of exactly its size so that any read past it is caught. Checked besides: a
// complete version reply is at least as long as the bytes read from it, an identity reply or a probe
// begins with F0, and a legacy version reads as 0.(v div 10).(v mod 10).
#include "device/DeviceIdentification.h"

#include <cstdlib>
#include <vector>

using namespace DeviceIdentification;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool ostrel = data[0] & 1;
    std::vector<uint8_t> message(data + 1, data + size);
    const SysExReading r = readSysEx(message.empty() ? nullptr : message.data(), message.size(), ostrel);
    const size_t n = message.size();
    if (r.kind != SysExKind::Other && !r.truncated) {
        const size_t needed = r.kind == SysExKind::IdentityReply ? IdentityReplyMinBytes : LegacyReplyMinBytes;
        if (n < needed)
            abort();
        if (r.kind != SysExKind::IdentityReply &&
            (r.firmwareVersion[0] != 0 || r.firmwareVersion[1] != message[68] / 10 || r.firmwareVersion[2] != message[68] % 10))
            abort();
    }
    if ((r.kind == SysExKind::IdentityReply || r.feedbackProbe) && (n == 0 || message[0] != 0xF0))
        abort();
    return 0;
}
