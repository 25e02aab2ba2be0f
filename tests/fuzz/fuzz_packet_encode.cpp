// Fuzz target: framing a packet, and the packet writer under tight buffers.
// fuzz-sources: device/VeskCodec.cpp
// fuzz-seconds: 30
//
// The first input byte picks the mode. Even: the rest is framed as a payload into a buffer of a size the
// input chooses, and the frame is read back (unpacking, both CRCs, the length words, the padding); it
// must carry exactly the payload (read by the tests' reference codec). Odd: the rest is a program of writer calls on a buffer of a size the
// input chooses; the writer must never pass its buffer, and a refused call must change nothing.
#include "device/VeskCodec.h"
#include "tests/support/ReferenceCodec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace VeskCodec;

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void frameAndReadBack(const uint8_t* data, size_t size)
{
    if (size < 5)
        return;
    const uint8_t product = data[0], category = data[1], type = data[2];
    const size_t capacity = size_t(data[3] << 8 | data[4]) % 1200;
    const uint8_t* payload = data + 5;
    const uint16_t length = uint16_t(size - 5);

    std::vector<uint8_t> out(capacity);  // exactly capacity bytes on the heap
    const size_t n = encodePacket(product, category, type, length ? payload : nullptr, length,
                                  capacity ? out.data() : nullptr, capacity);
    const size_t expected = encodedPacketSize(length);
    if (expected > capacity) {
        check(n == 0);
        return;
    }
    check(n == expected);
    check(out[0] == SysExStart && out[n - 1] == SysExEnd && out[5] == product && out[11] == StartMarker);
    for (size_t i = 12; i + 1 < n; ++i)
        check(!(out[i] & 0x80));

    // Read back with the tests' reference codec: the frame must carry exactly the payload.
    const refcodec::HostPacket read = refcodec::readHostPacket(refcodec::Bytes(out.begin(), out.begin() + long(n)));
    check(read.ok);
    check(read.product == product && read.category == category && read.type == type);
    check(read.payload.size() == length && (length == 0 || memcmp(read.payload.data(), payload, length) == 0));
    // And the program's incremental CRC agrees with its one-pass form.
    if (length)
        check(crc16(read.payload.data() + length / 2, length - length / 2, crc16(payload, length / 2))
              == crc16(payload, length));
}

void runWriterProgram(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    const size_t capacity = data[0];
    std::vector<uint8_t> buffer(capacity);
    PacketWriter w(capacity ? buffer.data() : nullptr, capacity);
    size_t logicalCount = 0;  // logical bytes packed since the last packer reset
    for (size_t i = 1; i < size; ++i) {
        const uint8_t op = data[i] % 9;
        const uint8_t arg = i + 1 < size ? data[i + 1] : 0;
        const size_t sizeBefore = w.size();
        const uint16_t crcBefore = w.crc();
        const uint8_t groupBefore = w.groupCount();
        bool ok = true;
        size_t logical = 0;
        switch (op) {
        case 0: ok = w.putRaw(arg); ++i; break;
        case 1: ok = w.putPacked(arg); logical = 1; ++i; break;
        case 2: ok = w.putData(arg); logical = 1; ++i; break;
        case 3: {
            const size_t n = arg % 24;
            const size_t avail = size - (i + 2 < size ? i + 2 : size);
            const size_t take = n < avail ? n : avail;
            ok = w.putData(take ? data + i + 2 : nullptr, take);
            logical = take;
            i += 1 + take;
            break;
        }
        case 4: ok = w.putWord(uint16_t(arg << 8 | arg)); logical = 2; ++i; break;
        case 5: ok = w.putCrc(); logical = 2; break;
        case 6: logical = (7 - w.groupCount()) % 7; ok = w.flush(); break;
        case 7: w.resetCrc(); break;
        case 8: w.resetPacker(); logicalCount = 0; break;
        }
        check(w.size() <= capacity);
        if (!ok) {
            check(w.failed());
            check(w.size() == sizeBefore && w.crc() == crcBefore && w.groupCount() == groupBefore);
        } else {
            logicalCount += logical;
            check(w.groupCount() == logicalCount % 7);
            check(w.size() == sizeBefore + logical + (groupBefore + logical) / 7 || op == 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0)
        frameAndReadBack(data + 1, size - 1);
    else
        runWriterProgram(data + 1, size - 1);
    return 0;
}
