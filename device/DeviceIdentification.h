#pragma once
// Reading the device's answers: which kind of received SysEx message it is (feedback probe, one of the
// two legacy version replies, an identity reply, anything else) and the versions a version reply
// carries. Pure functions on bytes, no Qt: the connection manager, the tests and the fuzzer share them.
#include <cstddef>
#include <cstdint>

namespace DeviceIdentification {

enum class SysExKind {
    PlinthLegacyReply,  // bytes 2 to 5 are 2E 63 7A 01
    LegacyReply,        // bytes 1 to 5 are 00 3C 0B 7A 14
    IdentityReply,      // bytes 0 to 4 are F0 7E 00 06 02
    Other,              // for the packet decoder
};

// Fewest bytes of a version reply whose versions are read: an identity reply is read up to index 17,
// a legacy reply at index 68.
constexpr std::size_t IdentityReplyMinBytes = 18;
constexpr std::size_t LegacyReplyMinBytes = 69;

struct SysExReading {
    bool feedbackProbe = false;  // begins with F0 7E 7F 7F 24 F7
    SysExKind kind = SysExKind::Other;
    // A version reply, or a message that ends inside a version reply's signature, too short for the
    // bytes read from it: dropped, nothing of it is read.
    bool truncated = false;
    // Read from a complete version reply only.
    uint8_t productId = 0;            // identity reply, byte 8
    bool bootloaderMode = false;      // identity reply, byte 9 is 1
    uint8_t bootloaderVersion[3] = {0, 0, 0};
    int bootloaderVersionLength = 3;  // 2 in the Ostrel layout
    uint8_t firmwareVersion[3] = {0, 0, 0};
};

// Classifies one received message (first match wins: Plinth legacy, legacy, identity, other) and reads
// the versions of a complete version reply. `ostrelLayout`: the identity reply is read in the Ostrel
// product's layout. Reads no byte at or beyond `size`; `bytes` may be null when `size` is 0.
SysExReading readSysEx(const uint8_t* bytes, std::size_t size, bool ostrelLayout);

} // namespace DeviceIdentification
