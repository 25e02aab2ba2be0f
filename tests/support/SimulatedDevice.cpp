#include "SimulatedDevice.h"

#include <algorithm>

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

Bytes pack7(const Bytes& logical)
{
    Bytes out;
    for (std::size_t g = 0; g < logical.size(); g += 7) {
        uint8_t top = 0;
        for (std::size_t i = 0; i < 7; ++i) {
            const uint8_t b = g + i < logical.size() ? logical[g + i] : 0;
            out.push_back(b & 0x7F);
            top |= uint8_t(((b >> 7) & 1) << i);
        }
        out.push_back(top);
    }
    return out;
}

void putWord(Bytes& out, uint16_t w)
{
    out.push_back(uint8_t(w >> 8));
    out.push_back(uint8_t(w & 0xFF));
}

} // namespace

SimulatedDevice::SimulatedDevice() : SimulatedDevice(Config()) {}

SimulatedDevice::SimulatedDevice(const Config& config) : current(config)
{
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

void SimulatedDevice::receive(const uint8_t* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0xF8)
            continue;  // real-time bytes may stand anywhere
        if (b == 0xF0) {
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

void SimulatedDevice::reboot(Mode to)
{
    const std::string from = portName();
    current.mode = to;
    reboots.push_back({from, portName()});
    log.push_back("reboot " + from + " -> " + portName());
}

void SimulatedDevice::onMessage(const Bytes& message)
{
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
            if (!keepOldFirmware)
                current.firmware = current.firmwareAfterUpdate;
            reboot(Mode::Firmware);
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

Bytes SimulatedDevice::identityReply(uint8_t product, bool bootloaderMode, const Version& bootloader, const Version& firmware)
{
    Bytes r{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x3C, 0x11, product, uint8_t(bootloaderMode ? 1 : 0), 0x00, 0x00};
    r.insert(r.end(), bootloader.begin(), bootloader.end());
    r.insert(r.end(), firmware.begin(), firmware.end());
    r.push_back(0xF7);
    return r;
}

Bytes SimulatedDevice::legacyReply(uint8_t versionByte)
{
    Bytes r{0xF0, 0x00, 0x3C, 0x0B, 0x7A, 0x14};
    r.resize(68, 0x00);
    r[57] = 0x01;
    r.push_back(versionByte & 0x7F);  // index 68
    r.push_back(0xF7);
    return r;
}

Bytes SimulatedDevice::pedalNrpn(uint8_t channel, int value)
{
    const uint8_t status = uint8_t(0xB0 | (channel & 0x0F));
    value = std::clamp(value, 0, 16383);
    return {status, 0x63, 0x00, status, 0x62, 86, status, 0x06, uint8_t(value >> 7), status, 0x26, uint8_t(value & 0x7F)};
}

uint16_t SimulatedDevice::crc16(const uint8_t* bytes, std::size_t size, uint16_t crc)
{
    for (std::size_t i = 0; i < size; ++i) {
        const uint16_t b = bytes[i] & 0x80 ? uint16_t(0xFF00 | bytes[i]) : bytes[i];  // sign-extended
        uint16_t x = uint16_t((crc >> 8) ^ b);
        x ^= x >> 4;
        crc = uint16_t((crc << 8) ^ x ^ (x << 5) ^ (x << 12));
    }
    return crc;
}

Bytes SimulatedDevice::unpack7(const uint8_t* raw, std::size_t size)
{
    Bytes out;
    for (std::size_t g = 0; g < size; g += 8) {
        const std::size_t n = std::min<std::size_t>(8, size - g);
        const uint8_t top = n == 8 ? raw[g + 7] : 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(7, n); ++i)
            out.push_back(uint8_t((raw[g + i] & 0x7F) | (((top >> i) & 1) << 7)));
    }
    return out;
}

Bytes SimulatedDevice::devicePacket(uint8_t product, uint8_t category, uint8_t type, const Bytes& payload)
{
    Bytes logical{category, type};
    putWord(logical, uint16_t(payload.size()));
    putWord(logical, crc16(logical.data(), 4));
    logical.insert(logical.end(), payload.begin(), payload.end());
    putWord(logical, crc16(payload.data(), payload.size()));
    Bytes out{0xF0, 0x00, 0x3C, 0x11, 0x00, product, 0, 0, 0, 0, 0, 0x01};
    const Bytes packed = pack7(logical);
    out.insert(out.end(), packed.begin(), packed.end());
    out.push_back(0xF7);
    return out;
}

SimulatedDevice::HostPacket SimulatedDevice::decodeHostPacket(const Bytes& m)
{
    HostPacket p;
    if (m.size() < 8 || m.front() != 0xF0 || m.back() != 0xF7 || m[1] != 0x00 || m[2] != 0x3C || m[3] != 0x11 || m[4] != 0x00) {
        p.error = "not a device packet";
        return p;
    }
    p.product = m[5];
    std::size_t marker = 6;
    while (marker < m.size() - 1 && m[marker] == 0x00)
        ++marker;
    if (marker >= m.size() - 1 || m[marker] != 0x01) {
        p.error = "no start marker";
        return p;
    }
    for (std::size_t i = marker + 1; i + 1 < m.size(); ++i) {
        if (m[i] & 0x80) {
            p.error = "data byte above 7F";
            return p;
        }
    }
    const Bytes s = unpack7(m.data() + marker + 1, m.size() - marker - 2);
    if (s.size() < 6) {
        p.error = "header cut short";
        return p;
    }
    if (crc16(s.data(), 4) != uint16_t((s[4] << 8) | s[5])) {
        p.error = "header CRC";
        return p;
    }
    p.category = s[0];
    p.type = s[1];
    const std::size_t lengthWord = std::size_t((s[2] << 8) | s[3]);
    if (lengthWord < 4) {
        p.error = "length word below 4";
        return p;
    }
    const std::size_t blockLength = lengthWord - 4;
    if (blockLength > 0) {
        // The block, the next length word, the block CRC over both.
        if (s.size() < 6 + blockLength + 4) {
            p.error = "block cut short";
            return p;
        }
        const uint16_t crc = crc16(s.data() + 6, blockLength + 2);
        if (crc != uint16_t((s[6 + blockLength + 2] << 8) | s[6 + blockLength + 3])) {
            p.error = "block CRC";
            return p;
        }
        p.payload.assign(s.begin() + 6, s.begin() + 6 + std::ptrdiff_t(blockLength));
    }
    p.ok = true;
    return p;
}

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
