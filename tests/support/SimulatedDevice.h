#pragma once
// A test double of the foot controller: its protocol side only, on plain bytes, no MIDI system and no
// Qt. It takes what the program sends (in any pieces, SysEx reassembled), answers as the device does,
// and reboots across a firmware update under another port name. Tests bind it to the fake MIDI back end
// (in process) or to JACK or the ALSA sequencer (the simulated device process and the test peer).
//
// What it knows of the device:
// - firmware mode: answers the identity request with its product, normal mode and its versions; takes
//   the enter-bootloader packet (checked by its own packet decoder and CRC) and reboots into its
//   bootloader; answers a CV calibration request (category 1, type 4) with a category 1, type 5
//   packet of 270 bytes; stores a received calibration (1, 5); resets it on (1, 6);
// - live control (SimulatedDeviceLive.cpp): takes NRPN values sent as control changes (the CV outputs'
//   live values) and the tether and standalone mode packets (category 0, type 9);
// - first-generation legacy firmware (port "Tavrel", no bootloader): answers only the legacy version
//   request, with the legacy reply whose byte 68 is its version; takes the bootloader installer image
//   and reboots into the bootloader;
// - bootloader (port "Tavrel Bootloader"): answers the identity request in bootloader mode; takes the
//   firmware image and reboots into the firmware with the new version.
// Images are accepted by their framing (head bytes, zero padding, start marker, 7-bit body, F7).
#include "ReferenceCodec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SimulatedDevice {
public:
    using Bytes = std::vector<uint8_t>;
    using Version = std::array<uint8_t, 3>;

    enum class Mode { Firmware, LegacyFirmware, Bootloader };

    struct Config {
        uint8_t product = 22;            // identity reply byte 8 in firmware mode
        uint8_t bootloaderProduct = 21;  // identity reply byte 8 in bootloader mode
        Version firmware{1, 0, 7};
        Version bootloader{1, 0, 2};
        Version firmwareAfterUpdate{1, 0, 7};
        uint8_t legacyVersion = 23;      // legacy firmware: its reply's byte 68 (0.2.3)
        std::string firmwarePort = "Tavrel2";
        std::string legacyPort = "Tavrel";
        std::string bootloaderPort = "Tavrel Bootloader";
        Mode mode = Mode::Firmware;
    };

    SimulatedDevice();
    explicit SimulatedDevice(const Config& config);

    // Faults a test switches on.
    bool silent = false;           // answers nothing, takes nothing
    bool keepOldFirmware = false;  // a firmware image is taken, but the device comes back with its old version
    bool flashNeverTakes = false;  // a firmware image is taken, but the device comes back in its bootloader
    bool echo = false;             // every complete SysEx message goes straight back, as through a MIDI loop

    // Bytes from the program, in whatever pieces the MIDI system delivered them.
    void receive(const uint8_t* bytes, std::size_t size);
    void receive(const Bytes& bytes) { receive(bytes.data(), bytes.size()); }

    // Answers produced since the last call, one message each.
    std::vector<Bytes> takeReplies();

    // Reboots since the last call: the ports named `from` vanish, the device comes back as `to`.
    struct Reboot {
        std::string from;
        std::string to;
    };
    std::vector<Reboot> takeReboots();

    Mode mode() const { return current.mode; }
    std::string portName() const;
    Version firmwareVersion() const { return current.firmware; }

    // What it took.
    int firmwareImagesTaken = 0;
    int installerImagesTaken = 0;
    int enterBootloaderPackets = 0;
    int rejectedMessages = 0;  // SysEx it did not take (bad framing, bad CRC, wrong mode)
    std::size_t lastImageSize = 0;
    std::vector<std::string> log;
    Bytes cvCalibration;  // 270 bytes

    // The device's messages that tests send on its behalf.
    static Bytes identityReply(uint8_t product, bool bootloaderMode, const Version& bootloader, const Version& firmware);
    static Bytes legacyReply(uint8_t versionByte);
    // "a.b.c" as a version; 0.0.0 for anything else.
    static Version parseVersion(const std::string& text);
    // NRPN 86 (the pedal reading) on the channel (0-15), value 0-16383, as four control changes.
    static Bytes pedalNrpn(uint8_t channel, int value);
    // A device-to-host packet: category, type, payload length word, header CRC, payload, payload CRC.
    static Bytes devicePacket(uint8_t product, uint8_t category, uint8_t type, const Bytes& payload);

    // Packet tools of the tests' reference codec (support/ReferenceCodec.h), not the program's codec.
    static uint16_t crc16(const uint8_t* bytes, std::size_t size, uint16_t crc = 0xFFFF);
    // Whole groups of eight only; empty for anything else.
    static Bytes unpack7(const uint8_t* raw, std::size_t size);
    using HostPacket = refcodec::HostPacket;
    // A host-to-device packet: F0 00 3C 11 00 product, zero padding, 01, packed stream, F7.
    static HostPacket decodeHostPacket(const Bytes& message);
    // F0, the head bytes, zero padding up to the start marker 01 at `marker`, 7-bit bytes, F7 last.
    static bool imageFramed(const Bytes& message, const Bytes& head, std::size_t marker);

    // Live control: every NRPN value completed by a data entry LSB, in order, and the mode packets.
    struct NrpnValue {
        int channel = 0;
        int parameter = 0;
        int value = 0;
    };
    std::vector<NrpnValue> nrpnReceived;
    bool tether = false;
    bool standalone = true;
    int modePackets = 0;

private:
    void receiveShort(uint8_t byte);
    bool takeLivePacket(const HostPacket& packet);
    struct ShortIn {
        uint8_t status = 0;
        uint8_t data[2] = {0, 0};
        int count = 0;
        int parameterMsb[16] = {};
        int parameterLsb[16] = {};
        int dataMsb[16] = {};
    } shortIn;

    void onMessage(const Bytes& message);
    void reply(Bytes message);
    void reboot(Mode to);

    Config current;
    Bytes assembling;
    bool inSysex = false;
    std::vector<Bytes> replies;
    std::vector<Reboot> reboots;
};
