// The simulated device as a process on JACK or the ALSA sequencer (TAVREL_MIDI_BACKEND): the protocol of
// tests/support/SimulatedDevice behind one client per direction, named as the device names its ports.
// When the device reboots, its clients close and come back after a pause under the new name ("Tavrel
// Bootloader", then "Tavrel2"). Its answers leave as the device sends them (on ALSA, long ones in paced
// pieces).
//
// Control: one command per line on standard input, one answer line on standard output.
//   state  -> "state <port, blanks as _> <firmware a.b.c> <firmware images> <rejected> <image first_ns> <image last_ns>
//             <installer images>" (arrival times of the last image's first and last piece, steady clock;
//             RtMidi's JACK input hands a SysEx message over whole, so on JACK both are the arrival of the
//             joined image)
//   image  -> "image <hex>"  (the last firmware or installer image it took, as it arrived)
//   reboot [ms] -> "ok"  (the device restarts as it is: its ports close and come back after the reboot
//             pause, or after `ms`, which then stays the pause)
//   silent 1|0 -> "ok"  (the device stops or starts answering and taking images)
//   pedal <value> [channel] -> "ok"  (sends the pedal reading as NRPN 86, four control changes)
//   send <hex bytes> -> "ok"  (sends these bytes as one message, e.g. a lone data entry LSB)
//   nrpn   -> "nrpn <count> <channel> <parameter> <value> <arrival_ns>" (the last NRPN value taken)
//   cal    -> "cal <hex of the stored 270-byte calibration> <arrival_ns of the last one taken>"
//   mode   -> "mode <tether 0|1> <standalone 0|1> <mode packets taken>"
//   lists  -> "lists <count> <arrival_ns of the last> <hex of the last, or ->": the SysEx list messages
//             (preset records, settings record) received so far, each joined whole
//   sizes  -> "sizes <byte count of each list message received, in order>"
//   quit   -> exits
// Options: --firmware a.b.c (1.0.6), --after a.b.c (1.0.7), --mode firmware|bootloader|legacy,
//          --reboot-ms <pause before the ports come back> (300), --product <identity reply product> (22),
//          --name <client and port name in place of the device's own>
#include "jack/JackTestSupport.h"
#include "support/SimulatedDevice.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Peer {
    std::mutex mutex;
    std::condition_variable wake;
    SimulatedDevice device;
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<RtMidiOut> out;
    bool rebootPending = false;
    bool quit = false;
    int64_t imageFirstNs = 0;
    int64_t imageLastNs = 0;
    bool inImage = false;
    int rebootMs = 300;
    int64_t lastNrpnNs = 0;
    int64_t lastCalibrationNs = 0;
    // SysEx list messages as they arrive (joined across pieces), with the arrival of their last byte.
    std::vector<uint8_t> listBuffer;
    bool inList = false;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> lists;
    std::vector<unsigned char> lastImage;

    std::string clientName;  // names the ports instead of the device's own name when set

    explicit Peer(const SimulatedDevice::Config& c) : device(c) {}

    void open()
    {
        const std::string name = clientName.empty() ? device.portName() : clientName;
        in = std::make_unique<RtMidiIn>(jacktest::peerApi(), name, 1000);
        in->ignoreTypes(false, false, false);
        in->setCallback(&Peer::onInput, this);
        in->openVirtualPort(name + " MIDI 1");
        out = std::make_unique<RtMidiOut>(jacktest::peerApi(), name);
        out->openVirtualPort(name + " MIDI 1");
    }
    void close()
    {
        if (in) {
            in->cancelCallback();
            in->closePort();
        }
        if (out)
            out->closePort();
        in.reset();
        out.reset();
    }

    static void onInput(double, std::vector<unsigned char>* message, void* user)
    {
        auto* p = static_cast<Peer*>(user);
        if (message == nullptr || message->empty())
            return;
        std::lock_guard<std::mutex> lock(p->mutex);
        if (p->rebootPending)
            return;  // what arrives while the device restarts is lost
        const int64_t t = nowNs();
        // Arrival of an image: from a piece that starts a long SysEx to the last piece before the reboot.
        if (message->size() >= 6 && (*message)[0] == 0xF0 && (*message)[4] == 0x7A) {
            p->imageFirstNs = t;
            p->inImage = true;
        }
        if (p->inImage)
            p->imageLastNs = t;
        const std::size_t nrpnBefore = p->device.nrpnReceived.size();
        const SimulatedDevice::Bytes calibrationBefore = p->device.cvCalibration;
        p->collectList(*message, t);
        const int imagesBefore = p->device.firmwareImagesTaken + p->device.installerImagesTaken;
        p->device.receive(message->data(), message->size());
        if (p->device.firmwareImagesTaken + p->device.installerImagesTaken != imagesBefore)
            p->lastImage = *message;
        if (p->device.nrpnReceived.size() != nrpnBefore)
            p->lastNrpnNs = t;
        if (p->device.cvCalibration != calibrationBefore)
            p->lastCalibrationNs = t;
        for (auto& r : p->device.takeReplies())
            jacktest::sendAsDevice(*p->out, r);
        if (!p->device.takeReboots().empty()) {
            p->inImage = false;
            p->rebootPending = true;
            p->wake.notify_all();
        }
    }

    // Byte by byte, so that a list message is found however the MIDI system cut or joined its pieces (a
    // sender that put the end of one message and the start of the next into one JACK event made RtMidi's
    // input hand both over in one callback).
    void collectList(const std::vector<unsigned char>& message, int64_t t)
    {
        static const uint8_t kListHead[] = {0xF0, 0x00, 0x3C, 0x11, 0x00, 0x14};
        for (uint8_t b : message) {
            if (b == 0xF0) {
                listBuffer.clear();
                inList = true;
            }
            if (!inList)
                continue;
            listBuffer.push_back(b);
            if (b != 0xF7)
                continue;
            inList = false;
            if (listBuffer.size() >= sizeof kListHead && std::equal(kListHead, kListHead + sizeof kListHead, listBuffer.begin()))
                lists.emplace_back(t, listBuffer);
        }
    }

    // Reboots happen here, off JACK's thread.
    // Opens the ports again after a reboot. A loaded JACK server can refuse a new port for a while
    // ("JACK error creating virtual port"): the device tries again, as a real one keeps enumerating,
    // and stays away (its ports missing) only when every try failed.
    void reopen()
    {
        constexpr int kTries = 50;
        for (int attempt = 1; attempt <= kTries; ++attempt) {
            try {
                open();
                if (attempt > 1)
                    std::cerr << "simulated device: ports open again at try " << attempt << std::endl;
                return;
            } catch (const RtMidiError& e) {
                std::cerr << "simulated device: reopening its ports, try " << attempt << " of " << kTries
                          << ": " << e.getMessage() << std::endl;
                close();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::cerr << "simulated device: its ports did not open again; it stays away" << std::endl;
    }

    void rebootLoop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!quit) {
            wake.wait(lock, [this] { return rebootPending || quit; });
            if (quit)
                break;
            const int pause = rebootMs;
            lock.unlock();
            close();
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            reopen();
            lock.lock();
            rebootPending = false;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    SimulatedDevice::Config config;
    config.firmware = {1, 0, 6};
    int rebootMs = 300;
    std::string clientName;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--firmware") config.firmware = SimulatedDevice::parseVersion(value);
        else if (key == "--after") config.firmwareAfterUpdate = SimulatedDevice::parseVersion(value);
        else if (key == "--reboot-ms") rebootMs = std::stoi(value);
        else if (key == "--name") clientName = value;
        else if (key == "--product") config.product = uint8_t(std::stoi(value));
        else if (key == "--mode")
            config.mode = value == "bootloader" ? SimulatedDevice::Mode::Bootloader
                        : value == "legacy"     ? SimulatedDevice::Mode::LegacyFirmware
                                                : SimulatedDevice::Mode::Firmware;
    }
    Peer peer(config);
    peer.rebootMs = rebootMs;
    peer.clientName = clientName;
    try {
        peer.open();
    } catch (const RtMidiError& e) {
        std::cerr << "simulated device: " << e.getMessage() << std::endl;
        return 1;
    }
    std::thread rebooter([&] { peer.rebootLoop(); });
    jacktest::runCommandLoop([&](const std::string& command, std::istringstream& words) {
        std::lock_guard<std::mutex> lock(peer.mutex);
        if (command == "state") {
            const auto v = peer.device.firmwareVersion();
            std::string port = peer.rebootPending ? std::string("-") : peer.device.portName();
            std::replace(port.begin(), port.end(), ' ', '_');  // one word: "Tavrel_Bootloader"
            std::cout << "state " << port << ' ' << int(v[0])
                      << '.' << int(v[1]) << '.' << int(v[2]) << ' ' << peer.device.firmwareImagesTaken << ' '
                      << peer.device.rejectedMessages << ' ' << peer.imageFirstNs << ' ' << peer.imageLastNs << ' '
                      << peer.device.installerImagesTaken << std::endl;
        } else if (command == "image") {
            static const char* digits = "0123456789abcdef";
            std::string text;
            for (unsigned char b : peer.lastImage) {
                text.push_back(digits[b >> 4]);
                text.push_back(digits[b & 15]);
            }
            std::cout << "image " << text << std::endl;
        } else if (command == "reboot") {
            // A restart of the device as it is (a replug, a power cycle): its ports close, and come back after
            // the reboot pause (a number after the command sets another pause for this and later reboots).
            int ms = -1;
            if (words >> ms && ms >= 0)
                peer.rebootMs = ms;
            peer.rebootPending = true;
            peer.wake.notify_all();
            std::cout << "ok" << std::endl;
        } else if (command == "silent") {
            int on = 0;
            words >> on;
            peer.device.silent = on != 0;
            std::cout << "ok" << std::endl;
        } else if (command == "pedal") {
            int value = 0, channel = 0;
            words >> value >> channel;
            const SimulatedDevice::Bytes all = SimulatedDevice::pedalNrpn(uint8_t(channel), value);
            for (std::size_t i = 0; i + 3 <= all.size(); i += 3) {
                std::vector<unsigned char> cc(all.begin() + std::ptrdiff_t(i), all.begin() + std::ptrdiff_t(i + 3));
                if (peer.out)
                    peer.out->sendMessage(&cc);
            }
            std::cout << "ok" << std::endl;
        } else if (command == "send") {
            std::vector<unsigned char> bytes;
            unsigned int b = 0;
            while (words >> std::hex >> b)
                bytes.push_back((unsigned char)(b));
            if (peer.out && !bytes.empty())
                jacktest::sendAsDevice(*peer.out, bytes);
            std::cout << "ok" << std::endl;
        } else if (command == "nrpn") {
            const auto& all = peer.device.nrpnReceived;
            SimulatedDevice::NrpnValue last;
            if (!all.empty())
                last = all.back();
            std::cout << "nrpn " << all.size() << ' ' << last.channel << ' ' << last.parameter << ' ' << last.value << ' '
                      << peer.lastNrpnNs << std::endl;
        } else if (command == "cal") {
            static const char* digits = "0123456789abcdef";
            std::string hex;
            for (uint8_t b : peer.device.cvCalibration) {
                hex.push_back(digits[b >> 4]);
                hex.push_back(digits[b & 15]);
            }
            std::cout << "cal " << hex << ' ' << peer.lastCalibrationNs << std::endl;
        } else if (command == "mode") {
            std::cout << "mode " << int(peer.device.tether) << ' ' << int(peer.device.standalone) << ' '
                      << peer.device.modePackets << std::endl;
        } else if (command == "lists") {
            std::cout << "lists " << peer.lists.size();
            if (peer.lists.empty()) {
                std::cout << " 0 -" << std::endl;
            } else {
                std::cout << ' ' << peer.lists.back().first << ' ';
                for (uint8_t b : peer.lists.back().second)
                    std::cout << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
                std::cout << std::endl;
            }
        } else if (command == "sizes") {
            std::cout << "sizes";
            for (const auto& list : peer.lists)
                std::cout << ' ' << list.second.size();
            std::cout << std::endl;
        } else {
            std::cout << "error unknown command" << std::endl;
        }
    });
    {
        std::lock_guard<std::mutex> lock(peer.mutex);
        peer.quit = true;
    }
    peer.wake.notify_all();
    rebooter.join();
    peer.close();
    return 0;
}
