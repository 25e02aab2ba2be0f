// Throughput of the device packet codec: CRC, 7-bit packing, framing and unframing, as pure functions and
// through the Vesk_Encode / Vesk_Decode objects. Prints MB/s of payload bytes (and of wire bytes).
#include "device/VeskCodec.h"
#include "tests/support/ReferenceCodec.h"
#include "device/Vesk_Decode.h"
#include "device/Vesk_Encode.h"

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace VeskCodec;

namespace {

volatile uint32_t g_sink = 0;  // keeps results alive

QByteArray payloadOf(int n)
{
    QByteArray p;
    for (int i = 0; i < n; ++i)
        p.append(char((i * 0x9D + 0x41) & 0xFF));  // half the bytes have the top bit set
    return p;
}

// A device-to-host packet as the device sends it (start marker at 11), built by the tests' reference
// codec rather than the encoder under measurement.
QByteArray devicePacket(const QByteArray& payload)
{
    const refcodec::Bytes packet =
        refcodec::devicePacket(0x16, 1, 5, refcodec::Bytes(payload.cbegin(), payload.cend()));
    return QByteArray(reinterpret_cast<const char*>(packet.data()), int(packet.size()));
}

// Runs fn repeatedly for about a quarter of a second (at least `minRuns` times) and prints the rate.
void measure(const char* name, size_t payloadBytes, size_t wireBytes, const std::function<void()>& fn)
{
    using clock = std::chrono::steady_clock;
    for (int i = 0; i < 100; ++i)
        fn();  // warm-up
    size_t runs = 0;
    const auto start = clock::now();
    auto now = start;
    do {
        for (int i = 0; i < 200; ++i)
            fn();
        runs += 200;
        now = clock::now();
    } while (now - start < std::chrono::milliseconds(250));
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double payloadMBs = double(payloadBytes) * double(runs) / seconds / 1e6;
    const double wireMBs = double(wireBytes) * double(runs) / seconds / 1e6;
    std::printf("%-44s %8.1f MB/s payload  %8.1f MB/s wire  %8.2f us/packet\n", name, payloadMBs, wireMBs,
                seconds / double(runs) * 1e6);
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main()
{
    qInstallMessageHandler(quiet);  // the objects log one line per packet; keep it out of the figures
    std::printf("Device packet codec throughput\n");

    const QByteArray big = payloadOf(1 << 16);
    measure("CRC-16 (64 KiB)", size_t(big.size()), size_t(big.size()), [&] {
        g_sink += crc16(reinterpret_cast<const uint8_t*>(big.constData()), size_t(big.size()));
    });
    std::vector<uint8_t> packed(packedSize(size_t(big.size())));
    measure("7-bit pack (64 KiB)", size_t(big.size()), packed.size(), [&] {
        g_sink += uint32_t(pack7(reinterpret_cast<const uint8_t*>(big.constData()), size_t(big.size()),
                                 packed.data(), packed.size()));
    });
    std::vector<uint8_t> unpacked(size_t(big.size()));
    measure("7-bit unpack (64 KiB)", unpacked.size(), packed.size(), [&] {
        g_sink += uint32_t(unpack7(packed.data(), packed.size(), unpacked.data(), unpacked.size()));
    });

    for (int n : {16, 270, 872}) {
        const QByteArray payload = payloadOf(n);
        const auto* p = reinterpret_cast<const uint8_t*>(payload.constData());
        uint8_t frame[1024];
        const size_t wire = encodedPacketSize(size_t(n));
        char name[64];

        std::snprintf(name, sizeof name, "frame   encodePacket      (%d B)", n);
        measure(name, size_t(n), wire, [&] { g_sink += uint32_t(encodePacket(22, 1, 5, p, uint16_t(n), frame, sizeof frame)); });

        Vesk_Encode encoder(22);
        QObject::connect(&encoder, &Vesk_Encode::signalSendSysEx, [](uchar* sx, int len) { g_sink += sx[len - 1]; });
        QByteArray mutablePayload = payload;
        std::snprintf(name, sizeof name, "frame   Vesk_Encode       (%d B)", n);
        measure(name, size_t(n), wire, [&] {
            encoder.slotEncodePacket(1, 5, reinterpret_cast<uint8_t*>(mutablePayload.data()), uint16_t(n));
        });
    }

    for (int n : {16, 270, 855}) {
        const QByteArray msg = devicePacket(payloadOf(n));
        std::vector<uint8_t> area(1024);
        char name[64];

        std::snprintf(name, sizeof name, "unframe decodePacket      (%d B)", n);
        measure(name, size_t(n), size_t(msg.size()), [&] {
            DecodedPacket packet;
            const DecodeStatus s = decodePacket(reinterpret_cast<const uint8_t*>(msg.constData()),
                                                size_t(msg.size()), packet, area.data(), area.size());
            g_sink += uint32_t(s) + packet.length;
        });

        Vesk_Decode decoder;
        int received = 0;
        QObject::connect(&decoder, &Vesk_Decode::signalRxVeskPacket,
                         [&](uint8_t, uint8_t, uint8_t, uint8_t* ptr, uint16_t len) { received += ptr[len - 1] | 1; });
        std::snprintf(name, sizeof name, "unframe Vesk_Decode       (%d B)", n);
        measure(name, size_t(n), size_t(msg.size()), [&] { decoder.slotDecodePacket(msg); });
        if (received == 0) {
            std::fprintf(stderr, "decoder emitted nothing for %d bytes\n", n);
            return 1;
        }
    }
    return 0;
}
