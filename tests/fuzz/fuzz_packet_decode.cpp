// Fuzz target: the device packet decoder on received SysEx messages.
// fuzz-sources: device/VeskCodec.cpp
// fuzz-seconds: 30
//
// The first input byte picks the mode. Even: the rest is one received message, decoded as is. Odd: the
// rest describes a valid device packet (product, category, type, start-marker place, payload) and one
// damage (none, a flipped bit, a cut); an undamaged packet must decode to exactly what was built, a cut
// one to the outcome its remaining length decides.
#include "device/VeskCodec.h"
#include "tests/support/ReferenceCodec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace VeskCodec;

namespace {

constexpr size_t PayloadArea = 1024;

void check(bool ok)
{
    if (!ok)
        abort();
}

DecodeStatus decodeExact(const std::vector<uint8_t>& msg, DecodedPacket& packet, std::vector<uint8_t>& area)
{
    // Heap copies of exactly the message's and the area's size: the sanitizer sees any byte past them.
    std::vector<uint8_t> exact(msg);
    uint8_t* data = exact.empty() ? nullptr : exact.data();
    DecodeStatus status = decodePacket(data, exact.size(), packet, area.data(), area.size());
    if (status == DecodeStatus::Ok)
        check(packet.length <= area.size());
    return status;
}

// A device-to-host packet built by the tests' reference codec, never by the program's encoder.
std::vector<uint8_t> buildDevicePacket(uint8_t product, uint8_t category, uint8_t type, size_t marker,
                                       const uint8_t* payload, uint16_t length)
{
    return refcodec::devicePacket(product, category, type, refcodec::Bytes(payload, payload + length), marker);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> area(PayloadArea);
    DecodedPacket packet;
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0) {
        decodeExact(std::vector<uint8_t>(data + 1, data + size), packet, area);
        return 0;
    }
    if (size < 8)
        return 0;
    const uint8_t product = data[1] & 0x7F, category = data[2], type = data[3];
    const size_t marker = (data[4] & 1) ? 11 : 17;
    const uint8_t damage = data[5] % 3;
    const uint16_t where = uint16_t(data[6] << 8 | data[7]);
    const uint8_t* payload = data + 8;
    const uint16_t length = uint16_t(size - 8 > 1100 ? 1100 : size - 8);

    std::vector<uint8_t> msg = buildDevicePacket(product, category, type, marker, payload, length);
    const size_t streamEnd = msg.size() - 1;  // where the F7 stands
    if (damage == 1) {
        const size_t at = where % msg.size();
        msg[at] ^= uint8_t(1u << (where >> 13));
    } else if (damage == 2) {
        msg.resize(where % msg.size());
    }
    std::vector<uint8_t> small(37);  // a second, small area: the length check must hold for any area
    DecodedPacket other;
    const DecodeStatus smallStatus = decodeExact(msg, other, small);
    const DecodeStatus status = decodeExact(msg, packet, area);
    if (damage == 0) {
        if (length > PayloadArea) {
            check(status == DecodeStatus::PayloadTooLarge);
        } else {
            check(status == DecodeStatus::Ok);
            check(packet.product == product && packet.category == category && packet.type == type);
            check(packet.length == length);
            check(length == 0 || memcmp(area.data(), payload, length) == 0);
        }
        check(smallStatus == (length > small.size() ? DecodeStatus::PayloadTooLarge : DecodeStatus::Ok));
    } else if (damage == 2) {
        // A cut message: what is left decides the outcome.
        const size_t cut = msg.size();
        if (cut < 7)
            check(status == DecodeStatus::Ignored);
        else if (cut <= marker)
            check(status == DecodeStatus::NoStartMarker);
        else if (cut == marker + 1)
            check(status == DecodeStatus::Ignored);
        else if (cut < streamEnd)
            check(status == DecodeStatus::Incomplete);
        else
            check(status == (length > PayloadArea ? DecodeStatus::PayloadTooLarge : DecodeStatus::Ok));
    }
    return 0;
}
