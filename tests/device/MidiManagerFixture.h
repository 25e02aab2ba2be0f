#pragma once
// A connection manager on the in-memory MIDI system, made afresh for every test function: the port
// watcher and the manager as the main window makes them, with version polling off, and every log line
// of the test captured. A test class derives from it after QObject and calls createManager() in init()
// and destroyManager() in cleanup().
#include "support/FakeMidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "support/LogCapture.h"

#include <optional>

class MidiManagerFixture {
protected:
    std::optional<LogCapture> log;
    FakeMidiBackend* fake = nullptr;
    Vesk_Ports* ports = nullptr;
    MidiDeviceManager* device = nullptr;

    void createManager()
    {
        log.emplace();
        fake = new FakeMidiBackend;
        ports = new Vesk_Ports(nullptr, fake);
        device = new MidiDeviceManager(nullptr, 22, "Tavrel", ports);
        device->slotStopPolling("test");
    }
    void destroyManager()
    {
        delete device;
        delete ports;
        delete fake;
        device = nullptr;
        ports = nullptr;
        fake = nullptr;
        log.reset();
    }
};
