#pragma once
// The device connection, the port watcher and the simulated device on the fake MIDI back end. Port events
// go through the device's port-event handling that the main window calls (opening the device's ports when
// they appear, closing them when they vanish, the port rules of a running update).
// Time moves only through tick(): the update's clock is the rig's own, the output queue is drained by
// calling its slot, and the version poll is called once per tick.
#include "support/SimulatedDevice.h"
#include "device/DevicePortEvents.h"
#include "support/FakeMidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>

#include <memory>

class FirmwareRig {
public:
    static int64_t& nowMs()
    {
        static int64_t t = 1000000;
        return t;
    }
    static int64_t clock() { return nowMs(); }

    FakeMidiBackend fake;
    std::unique_ptr<Vesk_Ports> ports;
    std::unique_ptr<MidiDeviceManager> device;
    SimulatedDevice sim;
    bool autoReturn = true;     // a rebooted device comes back at the next tick
    QStringList awayPorts;      // the device's port names while it is away, to come back next tick
    QStringList console;
    QList<int> progress;
    QList<bool> complete;
    QList<bool> detected;
    int bootloaderSignals = 0;
    QList<FakeMidiBackend::SentMessage> sentLog;  // everything the program sent, in order

    explicit FirmwareRig(const SimulatedDevice::Config& config = SimulatedDevice::Config(), int productId = 22)
        : sim(config)
    {
        timing().clockMs = &FirmwareRig::clock;
        timing().bootloaderInstallPauseMs = 0;
        ports = std::make_unique<Vesk_Ports>(nullptr, &fake);
        device = std::make_unique<MidiDeviceManager>(nullptr, productId, "Tavrel", ports.get());
        device->slotStopPolling("test");  // the rig calls the poll itself
        device->sysexChunkIntervalMs = 0;  // the pace is the link's business; here pieces leave as fast as drained
        device->slotSetExpectedFW(QByteArray::fromHex("010007"));
        QObject::connect(device.get(), &MidiDeviceManager::signalFwConsoleMessage,
                         [this](const QString& text) { console << text; });
        QObject::connect(device.get(), &MidiDeviceManager::signalFwProgress, [this](int p) { progress << p; });
        QObject::connect(device.get(), &MidiDeviceManager::signalFirmwareUpdateComplete,
                         [this](bool ok) { complete << ok; });
        QObject::connect(device.get(), &MidiDeviceManager::signalFirmwareDetected,
                         [this](MidiDeviceManager*, bool match) { detected << match; });
        QObject::connect(device.get(), &MidiDeviceManager::signalBootloaderMode, [this](bool) { ++bootloaderSignals; });
        QObject::connect(ports.get(), &Vesk_Ports::signalPortUpdated,
                         [this](const QString& name, uchar direction, uchar event, int index) {
                             handleDevicePortEvent(device.get(), name, direction, event, index,
                                                   QByteArray::fromHex("010007"));
                             device->sysexChunkIntervalMs = 0;  // the port event set the real pace again
                         });
    }
    ~FirmwareRig()
    {
        device.reset();
        ports.reset();
        timing() = TimingConfig();
    }

    static QByteArray image(const char* name)
    {
        QFile f(qEnvironmentVariable("TAVREL_BINARY_DIR") + "/generated/firmware/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool loadImages()
    {
        const QString dir = qEnvironmentVariable("TAVREL_BINARY_DIR") + "/generated/firmware/";
        return device->slotOpenFirmwareFile(dir + "Tavrel_Firmware_v1.0.7.syx") &&
               device->slotOpenBootloaderFile(dir + "Tavrel99-TrojanBootloader.syx");
    }

    // The device's ports appear; the port poll announces them.
    void plugIn()
    {
        fake.addDevicePorts(QString::fromStdString(sim.portName()));
        ports->slotPollDevices();
    }
    // The ports vanish; the port poll announces it.
    void unplug(const QString& name)
    {
        fake.removeDevicePorts(name);
        ports->slotPollDevices();
    }

    // A message from the device, through the input callback and the hand-over.
    int fromDevice(const QByteArray& bytes)
    {
        const int n = fake.inject(QString::fromStdString(sim.portName()), bytes);
        QCoreApplication::processEvents();
        return n;
    }

    // Hands what the program sent to the simulated device, and its answers and reboots back.
    void pump()
    {
        const QList<FakeMidiBackend::SentMessage> sent = fake.sent();
        fake.clearSent();
        for (const auto& m : sent) {
            sentLog << m;
            if (m.port.toStdString() == sim.portName())
                sim.receive(reinterpret_cast<const uint8_t*>(m.bytes.constData()), std::size_t(m.bytes.size()));
            handleReboots();
        }
        for (const auto& r : sim.takeReplies())
            fromDevice(QByteArray(reinterpret_cast<const char*>(r.data()), int(r.size())));
        QCoreApplication::processEvents();
    }
    void handleReboots()
    {
        for (const auto& r : sim.takeReboots()) {
            unplug(QString::fromStdString(r.from));
            awayPorts << QString::fromStdString(r.to);
        }
    }
    // Sends the next `pieces` pieces of what is queued (as many turns of the output's drain), each straight
    // to the device.
    void sendPieces(int pieces)
    {
        for (int i = 0; i < pieces; ++i) {
            device->slotEmptyMIDIBuffer();
            pump();
        }
    }
    // Sends what is queued, piece by piece, each straight to the device.
    void drain()
    {
        for (int guard = 0; guard < 200000; ++guard) {
            if (device->outputQueueEmpty())
                break;
            device->slotEmptyMIDIBuffer();
            pump();
            if (!device->outPortOpen)
                break;
        }
        pump();
    }
    // One second: a rebooted device returns, the version poll runs, everything queued leaves.
    void tick(int ms = 1000)
    {
        nowMs() += ms;
        if (autoReturn && !awayPorts.isEmpty()) {
            awayPorts.clear();
            plugIn();
        }
        device->slotPollVersion();
        drain();
    }
    // Ticks until the update machine is idle again (or the limit).
    int runUpdate(int maxTicks = 120)
    {
        for (int i = 1; i <= maxTicks; ++i) {
            tick();
            if (device->fwUpdateState == 0)
                return i;
        }
        return -1;
    }
    bool consoleHas(const QString& text) const { return console.contains(text); }
};
