// A MIDI peer that stands where the device would, on JACK or on the ALSA sequencer (TAVREL_MIDI_BACKEND):
// one client per direction, named as the device names its ports (client "Tavrel2", port "Tavrel2 MIDI 1";
// JACK calls the second client "Tavrel2-01"). It records every byte it receives with the time of arrival,
// sends what it is told to through RtMidi (on ALSA long messages in paced pieces, as the device does),
// and, when asked to, answers as the simulated device of tests/support does. On JACK the input side
// reads JACK's events itself, one by one with the time of their cycle, so that the arrival of every piece of a SysEx stream is seen; on ALSA it reads
// through RtMidi, which joins the pieces of a SysEx message, so bytes and order are seen but not pieces.
// On JACK it also checks each event as a JACK receiver must read it: one message, or one part of a SysEx.
// What it receives reaches the simulated device on a thread of its own, never JACK's process thread (a
// send from there could wait for a ring that only a later cycle empties), and every send through its
// output, the device's answers and the commands alike, takes one lock: RtMidi's output is not safe to use
// from two threads at once.
//
// Control: one command per line on standard input, one answer line on standard output.
//   stats              -> "stats <bytes> <messages> <first_ns> <last_ns>"  (arrival times, steady clock)
//   dump               -> "dump <hex of every byte received, in order>"
//   events             -> "events <events> <events that were not one message> <the first such, or ->"  (JACK)
//   clear              -> "ok"  (forget what was received)
//   send <hex>         -> "ok"  (one message)
//   flood <n> <hex>    -> "ok"  (the message n times, as fast as the MIDI system takes them)
//   quit               -> exits
// Options: --name <client and device name> (Tavrel2), --port <port name> ("<name> MIDI 1"),
//          --device firmware|bootloader  (answers as the simulated device in that mode; without it, nothing),
//          --firmware a.b.c  (the firmware version it reports, 1.0.7),
//          --echo 1  (every complete SysEx message received is sent back, as through a MIDI loop).
// Its ports keep their name, so a reboot of the simulated device is not played out: it comes back as
// it was started.
#include "JackTestSupport.h"
#include "support/MidiEventCheck.h"
#include "support/SimulatedDevice.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(const std::string& text)
{
    Bytes out;
    int high = -1;
    for (char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

std::string toHex(const Bytes& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Every send through the peer's output, from any thread.
std::mutex sendLock;

// The device's side of the peer: the simulated device, fed from the thread that receives (JACK's or
// RtMidi's), its answers sent through the peer's output.
class DeviceSide {
public:
    RtMidiOut* out = nullptr;

    DeviceSide(const SimulatedDevice::Config& c, bool answers, bool echoes) : config(c), silent(!answers), echo(echoes)
    {
        restart();
    }
    void feed(const uint8_t* bytes, std::size_t size)
    {
        if (!out)
            return;
        device->receive(bytes, size);
        for (const SimulatedDevice::Bytes& reply : device->takeReplies()) {
            std::lock_guard<std::mutex> lock(sendLock);
            jacktest::sendAsDevice(*out, reply);
        }
        if (!device->takeReboots().empty())
            restart();
    }

private:
    void restart()
    {
        device = std::make_unique<SimulatedDevice>(config);
        device->silent = silent;
        device->echo = echo;
    }

    SimulatedDevice::Config config;
    bool silent;
    bool echo;
    std::unique_ptr<SimulatedDevice> device;
};

struct Received {
    std::mutex mutex;
    Bytes bytes;
    long messages = 0;
    int64_t firstNs = 0;
    int64_t lastNs = 0;
    // JACK: each event checked as a receiver reads it.
    bool checkEvents = false;
    MidiEventCheck eventCheck;
    long badEvents = 0;
    std::string firstBadEvent = "-";
    // What the simulated device has still to take, in order of arrival.
    std::condition_variable wake;
    std::deque<Bytes> toDevice;
    bool quit = false;

    void record(int64_t t, const uint8_t* data, std::size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (messages == 0)
            firstNs = t;
        lastNs = t;
        ++messages;
        bytes.insert(bytes.end(), data, data + size);
        if (checkEvents) {
            const std::string problem = eventCheck.check(data, size);
            if (!problem.empty() && badEvents++ == 0) {
                firstBadEvent = problem + ":";
                for (std::size_t i = 0; i < size && i < 64; ++i) {
                    static const char* digits = "0123456789abcdef";
                    firstBadEvent += digits[data[i] >> 4];
                    firstBadEvent += digits[data[i] & 15];
                }
                for (char& c : firstBadEvent)
                    if (c == ' ')
                        c = '_';
            }
        }
        toDevice.emplace_back(data, data + size);
        wake.notify_one();
    }
    // The device's thread: feeds the device what arrived, in order, until told to stop.
    void feedLoop(DeviceSide& device)
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return quit || !toDevice.empty(); });
            if (quit)
                return;
            Bytes next = std::move(toDevice.front());
            toDevice.pop_front();
            lock.unlock();
            device.feed(next.data(), next.size());
            lock.lock();
        }
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
    }
};

// ALSA: RtMidi's input thread hands over each message (a SysEx joined from its pieces).
void onAlsaMessage(double, std::vector<unsigned char>* message, void* user)
{
    auto* r = static_cast<Received*>(user);
    if (message == nullptr || message->empty())
        return;
    const int64_t t = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count();
    r->record(t, message->data(), message->size());
}

struct JackInput {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    Received* received = nullptr;
};

int onJackCycle(jack_nframes_t frames, void* arg)
{
    auto* in = static_cast<JackInput*>(arg);
    void* buffer = jack_port_get_buffer(in->port, frames);
    const jack_nframes_t cycleStart = jack_last_frame_time(in->client);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
            continue;
        const int64_t t = int64_t(jack_frames_to_time(in->client, cycleStart + event.time)) * 1000;
        in->received->record(t, event.buffer, event.size);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string name = "Tavrel2";
    std::string port;
    SimulatedDevice::Config config;
    bool answers = false;
    bool echo = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--name") name = value;
        else if (key == "--port") port = value;
        else if (key == "--device") {
            answers = true;
            config.mode = value == "bootloader" ? SimulatedDevice::Mode::Bootloader : SimulatedDevice::Mode::Firmware;
        } else if (key == "--firmware") config.firmware = SimulatedDevice::parseVersion(value);
        else if (key == "--echo") echo = value == "1";
    }
    if (port.empty())
        port = name + " MIDI 1";

    Received received;
    DeviceSide device(config, answers, echo);
    received.checkEvents = !jacktest::peerOnAlsa();
    JackInput input;
    input.received = &received;
    std::unique_ptr<RtMidiIn> alsaInput;
    if (jacktest::peerOnAlsa()) {
        try {
            alsaInput = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, name, 1000);
            alsaInput->ignoreTypes(false, false, false);
            alsaInput->setCallback(&onAlsaMessage, &received);
            alsaInput->openVirtualPort(port);
        } catch (const RtMidiError& e) {
            std::cerr << "test peer: no ALSA sequencer: " << e.getMessage() << std::endl;
            return 1;
        }
    } else {
        jack_status_t status;
        input.client = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (!input.client) {
            std::cerr << "test peer: no JACK server" << std::endl;
            return 1;
        }
        input.port = jack_port_register(input.client, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(input.client, &onJackCycle, &input);
        if (!input.port || jack_activate(input.client) != 0) {
            std::cerr << "test peer: could not open the input port" << std::endl;
            return 1;
        }
    }
    auto closeInput = [&] {
        if (alsaInput) {
            alsaInput->cancelCallback();
            alsaInput.reset();
        }
        if (input.client)
            jack_client_close(input.client);
    };
    try {
        RtMidiOut out(jacktest::peerApi(), name);
        out.openVirtualPort(port);
        device.out = &out;
        // RtMidi's JACK output frees its ring before it closes its client, while a process cycle that has
        // already seen the port may still be reading the ring (the peer crashed so at its end, now and then,
        // under load): the port is closed first, and that cycle given time to end.
        struct PortClosedFirst {
            RtMidiOut& out;
            ~PortClosedFirst()
            {
                out.closePort();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        } portClosedFirst{out};
        // Started once the output exists, and stopped before it goes.
        struct Feeder {
            Received& received;
            std::thread thread;
            Feeder(Received& r, DeviceSide& d) : received(r), thread([&r, &d] { r.feedLoop(d); }) {}
            ~Feeder()
            {
                received.stop();
                thread.join();
            }
        } feeder(received, device);
        jacktest::runCommandLoop([&](const std::string& command, std::istringstream& words) {
            if (command == "stats") {
                std::lock_guard<std::mutex> lock(received.mutex);
                std::cout << "stats " << received.bytes.size() << ' ' << received.messages << ' ' << received.firstNs
                          << ' ' << received.lastNs << std::endl;
            } else if (command == "dump") {
                std::lock_guard<std::mutex> lock(received.mutex);
                std::cout << "dump " << toHex(received.bytes) << std::endl;
            } else if (command == "events") {
                std::lock_guard<std::mutex> lock(received.mutex);
                std::cout << "events " << received.messages << ' ' << received.badEvents << ' '
                          << received.firstBadEvent << std::endl;
            } else if (command == "clear") {
                std::lock_guard<std::mutex> lock(received.mutex);
                received.bytes.clear();
                received.messages = 0;
                received.badEvents = 0;
                received.firstBadEvent = "-";
                received.eventCheck = MidiEventCheck();
                std::cout << "ok" << std::endl;
            } else if (command == "send") {
                std::string rest;
                std::getline(words, rest);
                {
                    std::lock_guard<std::mutex> lock(sendLock);
                    jacktest::sendAsDevice(out, fromHex(rest));
                }
                std::cout << "ok" << std::endl;
            } else if (command == "flood") {
                long n = 0;
                words >> n;
                std::string rest;
                std::getline(words, rest);
                Bytes message = fromHex(rest);
                // A pause now and then lets JACK's ring drain. The ALSA sequencer has no back-pressure:
                // a sender far ahead of its receiver gets a send error, after which RtMidi's client loses
                // everything, so there the pause comes every 20 messages (60 bytes a ms, as a device sends).
                const long burst = jacktest::peerOnAlsa() ? 20 : 200;
                for (long i = 0; i < n; ++i) {
                    {
                        std::lock_guard<std::mutex> lock(sendLock);
                        out.sendMessage(&message);
                    }
                    if (i % burst == burst - 1)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                std::cout << "ok" << std::endl;
            } else {
                std::cout << "error unknown command" << std::endl;
            }
        });
    } catch (const RtMidiError& e) {
        std::cerr << "test peer: " << e.getMessage() << std::endl;
        closeInput();
        return 1;
    }
    closeInput();
    return 0;
}
