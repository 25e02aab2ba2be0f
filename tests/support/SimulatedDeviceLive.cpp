// The simulated device's live control: control changes that carry NRPN values (CV 1 and CV 2 follow
// NRPN 1 and 2 at once) and the packets that switch tether and standalone mode.
#include "SimulatedDevice.h"

void SimulatedDevice::receiveShort(uint8_t b)
{
    if (silent || b >= 0xF0)
        return;  // system messages carry nothing for it
    if (b & 0x80) {
        shortIn.status = b;
        shortIn.count = 0;
        return;
    }
    if ((shortIn.status & 0xF0) != 0xB0)
        return;  // only control changes (running status included)
    shortIn.data[shortIn.count++] = b;
    if (shortIn.count < 2)
        return;
    shortIn.count = 0;
    const int c = shortIn.status & 0x0F;
    const int controller = shortIn.data[0];
    const int value = shortIn.data[1];
    switch (controller) {
    case 99: shortIn.parameterMsb[c] = value; break;
    case 98: shortIn.parameterLsb[c] = value; break;
    case 6: shortIn.dataMsb[c] = value; break;
    case 38:
        nrpnReceived.push_back({c, (shortIn.parameterMsb[c] << 7) | shortIn.parameterLsb[c], (shortIn.dataMsb[c] << 7) | value});
        break;
    default:
        break;
    }
}

bool SimulatedDevice::takeLivePacket(const HostPacket& packet)
{
    if (packet.category != 0 || packet.type != 9 || packet.payload.size() != 3 || packet.payload[0] != 0)
        return false;
    const bool on = packet.payload[2] != 0;
    if (packet.payload[1] == 3)
        standalone = on;
    else if (packet.payload[1] == 4)
        tether = on;
    else
        return false;
    ++modePackets;
    log.push_back(std::string(packet.payload[1] == 3 ? "standalone " : "tether ") + (on ? "on" : "off"));
    return true;
}
