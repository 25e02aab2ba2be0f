// A MIDI peer on JACK that stands where the device would: one JACK client per direction, named as the
// device names its ports (client "Tavrel2", port "Tavrel2 MIDI 1"; JACK calls the second client
// "Tavrel2-01"). It records every byte it receives with the time of arrival, sends what it is told to,
// and answers like a device through SimulatedDevice (today: the identity request; a firmware simulation
// grows there).
//
// Control: one command per line on standard input, one answer line on standard output.
//   stats              -> "stats <bytes> <messages> <first_ns> <last_ns>"  (arrival times, steady clock)
//   dump               -> "dump <hex of every byte received, in order>"
//   clear              -> "ok"  (forget what was received)
//   send <hex>         -> "ok"  (one message)
//   flood <n> <hex>    -> "ok"  (the message n times, as fast as JACK takes them)
//   quit               -> exits
// Options: --name <client and device name> (Tavrel2), --port <port name> ("<name> MIDI 1"),
//          --identity-reply <hex>  (the answer to F0 7E 7F 06 01 F7).
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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

// Reassembles complete messages from the received byte stream, whatever pieces it came in, and
// answers as the device would. Runs on JACK's thread; sends through the peer's output.
class SimulatedDevice {
public:
    RtMidiOut* out = nullptr;
    Bytes identityReply;

    void feed(const uint8_t* bytes, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            const uint8_t b = bytes[i];
            if (b >= 0xF8)
                continue;  // real-time bytes may stand anywhere
            if (b == 0xF0) {
                current.assign(1, b);
                inSysex = true;
            } else if (inSysex) {
                if (b == 0xF7) {
                    current.push_back(b);
                    onMessage(current);
                    current.clear();
                    inSysex = false;
                } else if (b >= 0x80) {
                    inSysex = false;  // a status byte cuts the SysEx short
                    current.clear();
                } else {
                    current.push_back(b);
                }
            }
        }
    }

private:
    void onMessage(const Bytes& message)
    {
        static const Bytes identityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
        if (message == identityRequest && !identityReply.empty() && out)
            out->sendMessage(&identityReply);
    }

    Bytes current;
    bool inSysex = false;
};

struct Received {
    std::mutex mutex;
    Bytes bytes;
    long messages = 0;
    int64_t firstNs = 0;
    int64_t lastNs = 0;
    SimulatedDevice* device = nullptr;
};

void onInput(double, std::vector<unsigned char>* message, void* user)
{
    auto* r = static_cast<Received*>(user);
    if (message == nullptr || message->empty())
        return;
    const int64_t t = nowNs();
    {
        std::lock_guard<std::mutex> lock(r->mutex);
        if (r->messages == 0)
            r->firstNs = t;
        r->lastNs = t;
        ++r->messages;
        r->bytes.insert(r->bytes.end(), message->begin(), message->end());
    }
    r->device->feed(message->data(), message->size());
}

} // namespace

int main(int argc, char** argv)
{
    std::string name = "Tavrel2";
    std::string port;
    Bytes identityReply;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--name") name = argv[i + 1];
        else if (key == "--port") port = argv[i + 1];
        else if (key == "--identity-reply") identityReply = fromHex(argv[i + 1]);
    }
    if (port.empty())
        port = name + " MIDI 1";

    Received received;
    SimulatedDevice device;
    device.identityReply = identityReply;
    received.device = &device;
    try {
        RtMidiIn in(RtMidi::UNIX_JACK, name, 1000);
        in.ignoreTypes(false, false, false);
        in.setCallback(&onInput, &received);
        in.openVirtualPort(port);
        RtMidiOut out(RtMidi::UNIX_JACK, name);
        out.openVirtualPort(port);
        device.out = &out;
        std::cout << "ready" << std::endl;

        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string command;
            words >> command;
            if (command == "stats") {
                std::lock_guard<std::mutex> lock(received.mutex);
                std::cout << "stats " << received.bytes.size() << ' ' << received.messages << ' ' << received.firstNs
                          << ' ' << received.lastNs << std::endl;
            } else if (command == "dump") {
                std::lock_guard<std::mutex> lock(received.mutex);
                std::cout << "dump " << toHex(received.bytes) << std::endl;
            } else if (command == "clear") {
                std::lock_guard<std::mutex> lock(received.mutex);
                received.bytes.clear();
                received.messages = 0;
                std::cout << "ok" << std::endl;
            } else if (command == "send") {
                std::string rest;
                std::getline(words, rest);
                Bytes message = fromHex(rest);
                out.sendMessage(&message);
                std::cout << "ok" << std::endl;
            } else if (command == "flood") {
                long n = 0;
                words >> n;
                std::string rest;
                std::getline(words, rest);
                Bytes message = fromHex(rest);
                for (long i = 0; i < n; ++i) {
                    out.sendMessage(&message);
                    if (i % 200 == 199)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let JACK's ring drain
                }
                std::cout << "ok" << std::endl;
            } else if (command == "quit") {
                break;
            } else {
                std::cout << "error unknown command" << std::endl;
            }
        }
    } catch (const RtMidiError& e) {
        std::cerr << "test peer: " << e.getMessage() << std::endl;
        return 1;
    }
    return 0;
}
