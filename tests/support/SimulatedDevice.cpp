/*
 * Simulates the device's protocol side on raw bytes. receive keeps its reassembly state across
 * calls, so a SysEx message split over any number of pieces reaches onMessage whole, and other
 * bytes go to receiveShort. onMessage dispatches by the current mode and changes that mode, which
 * also changes portName. Replies and reboots collect in lists until takeReplies and takeReboots
 * hand them over. The static packet helpers delegate to the reference codec, so the program's own
 * codec is never used to check itself.
 */
#include "SimulatedDevice.h"

#include <algorithm>
#include <cstdio>

namespace {

using Bytes = SimulatedDevice::Bytes;

const Bytes kIdentityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
const Bytes kFirmwareHead{0x00, 0x3C, 0x11, 0x7A, 0x14};
const Bytes kInstallerHead{0x00, 0x3C, 0x0B, 0x7A, 0x14};
constexpr std::size_t kFirmwareMarker = 33;
constexpr std::size_t kInstallerMarker = 57;

Bytes legacyRequest()
{
    Bytes r{0xF0, 0x00, 0x3C, 0x0B, 0x7A, 0x14};
    r.insert(r.end(), 51, 0x00);
    r.push_back(0x01);
    const Bytes tail{0x00, 0x00, 0x00, 0x00, 0x04, 0x40, 0x00, 0x30, 0xF7};
    r.insert(r.end(), tail.begin(), tail.end());
    return r;
}

} // namespace

SimulatedDevice::SimulatedDevice() : SimulatedDevice(Config()) {}

SimulatedDevice::SimulatedDevice(const Config& config) : current(config)
{
    // Every byte after the first two is i * 7 cut to eight bits, so byte 20 holds 140 (8Ch). That
    // exercises the top-bit packing and the sign-extended CRC step.
    cvCalibration.assign(270, 0);
    cvCalibration[0] = 1;
    cvCalibration[1] = 1;
    for (std::size_t i = 2; i < cvCalibration.size(); ++i)
        cvCalibration[i] = uint8_t(i * 7);  // bytes above 7F too
}

std::string SimulatedDevice::portName() const
{
    switch (current.mode) {
    case Mode::Firmware: return current.firmwarePort;
    case Mode::LegacyFirmware: return current.legacyPort;
    case Mode::Bootloader: return current.bootloaderPort;
    }
    return {};
}

// Real-time bytes are skipped even inside a SysEx message, and they never break one.
void SimulatedDevice::receive(const uint8_t* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0xF8)
            continue;  // real-time bytes may stand anywhere
        if (b == 0xF0) {
            // A second F0 replaces the unfinished message and counts it as rejected.
            if (inSysex)
                ++rejectedMessages;  // the earlier one never ended
            assembling.assign(1, b);
            inSysex = true;
        } else if (inSysex) {
            assembling.push_back(b);
            if (b == 0xF7) {
                inSysex = false;
                onMessage(assembling);
                assembling.clear();
            } else if (b >= 0x80) {
                inSysex = false;  // a status byte cuts the SysEx short
                ++rejectedMessages;
                assembling.clear();
            }
        } else {
            receiveShort(b);
        }
    }
}

// Swapping the list out returns each reply exactly once; the next call gives nothing until new
// replies are produced.
std::vector<Bytes> SimulatedDevice::takeReplies()
{
    std::vector<Bytes> out;
    out.swap(replies);
    return out;
}

std::vector<SimulatedDevice::Reboot> SimulatedDevice::takeReboots()
{
    std::vector<Reboot> out;
    out.swap(reboots);
    return out;
}

void SimulatedDevice::reply(Bytes message)
{
    replies.push_back(std::move(message));
}

// Port names are read before and after the mode change. With flashNeverTakes the device reboots
// from bootloader to bootloader, so from and to are the same name.
void SimulatedDevice::reboot(Mode to)
{
    const std::string from = portName();
    current.mode = to;
    reboots.push_back({from, portName()});
    log.push_back("reboot " + from + " -> " + portName());
}

// Echo runs before the silent check, so a silent device that echoes still loops each message back.
// In legacy and bootloader modes, any message that matches nothing is only counted as rejected,
// with nothing logged.
void SimulatedDevice::onMessage(const Bytes& message)
{
    if (echo)
        reply(message);
    if (silent)
        return;
    switch (current.mode) {
    case Mode::LegacyFirmware:
        if (message == legacyRequest()) {
            reply(legacyReply(current.legacyVersion));
        } else if (imageFramed(message, kInstallerHead, kInstallerMarker)) {
            ++installerImagesTaken;
            lastImageSize = message.size();
            reboot(Mode::Bootloader);
        } else {
            ++rejectedMessages;
        }
        return;
    case Mode::Bootloader:
        if (message == kIdentityRequest) {
            reply(identityReply(current.bootloaderProduct, true, current.bootloader, current.firmware));
        } else if (imageFramed(message, kFirmwareHead, kFirmwareMarker)) {
            ++firmwareImagesTaken;
            lastImageSize = message.size();
            // With keepOldFirmware the image is still counted and the device still reboots; only
            // the version stays the same.
            if (!keepOldFirmware)
                current.firmware = current.firmwareAfterUpdate;
            reboot(flashNeverTakes ? Mode::Bootloader : Mode::Firmware);
        } else {
            ++rejectedMessages;
        }
        return;
    case Mode::Firmware:
        break;
    }

    if (message == kIdentityRequest) {
        reply(identityReply(current.product, false, current.bootloader, current.firmware));
        return;
    }
    const HostPacket packet = decodeHostPacket(message);
    if (!packet.ok) {
        log.push_back("rejected: " + packet.error);
        ++rejectedMessages;
        return;
    }
    // Mode packets (category 0, type 9, three-byte block) are taken here first, before the other
    // packet types are checked.
    if (takeLivePacket(packet))
        return;
    if (packet.category == 0 && packet.type == 5) {
        ++enterBootloaderPackets;
        reboot(Mode::Bootloader);
    } else if (packet.category == 1 && packet.type == 4) {
        reply(devicePacket(current.product, 1, 5, cvCalibration));
    } else if (packet.category == 1 && packet.type == 5 && packet.payload.size() == 270) {
        cvCalibration = packet.payload;
    } else if (packet.category == 1 && packet.type == 6) {
        cvCalibration.assign(270, 0);
        cvCalibration[0] = 1;
        cvCalibration[1] = 1;
    } else {
        log.push_back("packet " + std::to_string(packet.category) + "/" + std::to_string(packet.type));
    }
}

// The reply is 19 bytes: twelve fixed bytes, then the three bootloader bytes, then the three
// firmware bytes, then F7.
Bytes SimulatedDevice::identityReply(uint8_t product, bool bootloaderMode, const Version& bootloader, const Version& firmware)
{
    Bytes r{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x3C, 0x11, product, uint8_t(bootloaderMode ? 1 : 0), 0x00, 0x00};
    r.insert(r.end(), bootloader.begin(), bootloader.end());
    r.insert(r.end(), firmware.begin(), firmware.end());
    r.push_back(0xF7);
    return r;
}

SimulatedDevice::Version SimulatedDevice::parseVersion(const std::string& text)
{
    int a = 0, b = 0, c = 0;
    // Input with fewer than three numbers, such as "1.2", gives 0.0.0. Text after the third number
    // is ignored, and each part wraps to eight bits.
    if (std::sscanf(text.c_str(), "%d.%d.%d", &a, &b, &c) != 3)
        return {0, 0, 0};
    return {uint8_t(a), uint8_t(b), uint8_t(c)};
}

// The start marker 01 sits at index 57, which is the installer image's marker index. The version
// byte keeps only its low seven bits, so 97h is sent as 17h, and the message is 70 bytes long.
Bytes SimulatedDevice::legacyReply(uint8_t versionByte)
{
    Bytes r{0xF0, 0x00, 0x3C, 0x0B, 0x7A, 0x14};
    r.resize(68, 0x00);
    r[57] = 0x01;
    r.push_back(versionByte & 0x7F);  // index 68
    r.push_back(0xF7);
    return r;
}

// Controllers 99 and 98 select parameter 0/86, then 6 and 38 carry the value's high and low seven
// bits. For example, 1000 is sent as 07 and 68h.
Bytes SimulatedDevice::pedalNrpn(uint8_t channel, int value)
{
    const uint8_t status = uint8_t(0xB0 | (channel & 0x0F));
    value = std::clamp(value, 0, 16383);
    return {status, 0x63, 0x00, status, 0x62, 86, status, 0x06, uint8_t(value >> 7), status, 0x26, uint8_t(value & 0x7F)};
}

uint16_t SimulatedDevice::crc16(const uint8_t* bytes, std::size_t size, uint16_t crc)
{
    return refcodec::crc(bytes, size, true, crc);
}

Bytes SimulatedDevice::unpack7(const uint8_t* raw, std::size_t size)
{
    Bytes out;
    if (!refcodec::unpack(raw, size, out))
        out.clear();
    return out;
}

Bytes SimulatedDevice::devicePacket(uint8_t product, uint8_t category, uint8_t type, const Bytes& payload)
{
    return refcodec::devicePacket(product, category, type, payload);
}

SimulatedDevice::HostPacket SimulatedDevice::decodeHostPacket(const Bytes& m)
{
    return refcodec::readHostPacket(m);
}

// The minimum size marker + 3 leaves room for at least one body byte before F7. Only the framing
// is checked, never the body's content or a CRC.
bool SimulatedDevice::imageFramed(const Bytes& m, const Bytes& head, std::size_t marker)
{
    if (m.size() < marker + 3 || m.front() != 0xF0 || m.back() != 0xF7)
        return false;
    if (!std::equal(head.begin(), head.end(), m.begin() + 1))
        return false;
    for (std::size_t i = 1 + head.size(); i < marker; ++i)
        if (m[i] != 0x00)
            return false;
    if (m[marker] != 0x01)
        return false;
    for (std::size_t i = marker + 1; i + 1 < m.size(); ++i)
        if (m[i] & 0x80)
            return false;
    return true;
}
