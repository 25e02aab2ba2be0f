#include "device/DeviceIdentification.h"

#include <algorithm>

namespace DeviceIdentification {

namespace {

const uint8_t kFeedbackProbe[] = {0xF0, 0x7E, 0x7F, 0x7F, 0x24, 0xF7};
const uint8_t kIdentityReplyPrefix[] = {0xF0, 0x7E, 0x00, 0x06, 0x02};
const uint8_t kLegacySignature[] = {0x00, 0x3C, 0x0B, 0x7A, 0x14};  // bytes 1 to 5
const uint8_t kPlinthLegacySignature[] = {0x2E, 0x63, 0x7A, 0x01};  // bytes 2 to 5

enum class Match { No, Full, CutShort };

// Compares the signature with the message from `pos` on. CutShort: every byte the message has there
// matches, but it ends before the signature does.
template <std::size_t N>
Match matchAt(const uint8_t* bytes, std::size_t size, std::size_t pos, const uint8_t (&signature)[N])
{
    if (size <= pos)
        return Match::No;  // nothing of the signature's place is there: no reason to take it for a reply
    const std::size_t available = std::min(N, size - pos);
    if (!std::equal(signature, signature + available, bytes + pos))
        return Match::No;
    return available == N ? Match::Full : Match::CutShort;
}

} // namespace

SysExReading readSysEx(const uint8_t* bytes, std::size_t size, bool ostrelLayout)
{
    SysExReading r;
    if (bytes == nullptr || size == 0)
        return r;
    r.feedbackProbe = matchAt(bytes, size, 0, kFeedbackProbe) == Match::Full;

    // A message that matches a signature as far as it goes but ends inside it may be a reply cut short;
    // it is never passed on as a packet. Only a message long enough to reach the signature's place
    // counts: a lone F0 is no reply of any kind.
    const Match plinth = matchAt(bytes, size, 2, kPlinthLegacySignature);
    const Match legacy = matchAt(bytes, size, 1, kLegacySignature);
    const Match identity = size > 1 ? matchAt(bytes, size, 0, kIdentityReplyPrefix) : Match::No;
    std::size_t needed = 0;
    if (plinth == Match::Full) {
        r.kind = SysExKind::PlinthLegacyReply;
        needed = LegacyReplyMinBytes;
    } else if (legacy == Match::Full) {
        r.kind = SysExKind::LegacyReply;
        needed = LegacyReplyMinBytes;
    } else if (identity == Match::Full) {
        r.kind = SysExKind::IdentityReply;
        needed = IdentityReplyMinBytes;
    } else {
        if (bytes[0] == 0xF0 && (plinth == Match::CutShort || legacy == Match::CutShort || identity == Match::CutShort))
            r.truncated = true;
        return r;
    }
    if (size < needed) {
        r.truncated = true;
        return r;
    }

    if (r.kind == SysExKind::IdentityReply) {
        r.productId = bytes[8];
        r.bootloaderMode = bytes[9] == 1;
        if (ostrelLayout) {
            r.bootloaderVersion[0] = bytes[13];
            r.bootloaderVersion[1] = bytes[12];
            r.bootloaderVersionLength = 2;
            r.firmwareVersion[0] = uint8_t(bytes[15] >> 4);
            r.firmwareVersion[1] = uint8_t(bytes[15] & 0x0F);
            r.firmwareVersion[2] = bytes[14];
        } else {
            std::copy(bytes + 12, bytes + 15, r.bootloaderVersion);
            std::copy(bytes + 15, bytes + 18, r.firmwareVersion);
        }
    } else {
        const uint8_t v = bytes[68];
        r.firmwareVersion[0] = 0;
        r.firmwareVersion[1] = uint8_t(v / 10);
        r.firmwareVersion[2] = uint8_t(v % 10);
    }
    return r;
}

} // namespace DeviceIdentification
