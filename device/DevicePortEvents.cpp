/*
 * Turns one port-watcher event into actions on the MidiDeviceManager and reports what happened. On
 * Connect of one of the device's ports, an output is opened and status polling starts; an input
 * first gets the expected firmware and the SysEx chunk pacing, then is opened unless a bootloader
 * install or a firmware update rule applies. Disconnect closes only the port this connection has
 * open, matched by name. Changed reopens that port at its new index.
 */
#include "device/DevicePortEvents.h"

#include "device/MidiDeviceManager.h"

namespace {

const char* const kPortTavrel = "Tavrel";
const char* const kPortTavrel2 = "Tavrel2";
const char* const kPortBootloader = "Tavrel Bootloader";

} // namespace

bool isDevicePortName(const QString& name)
{
    return name == QLatin1String(kPortTavrel) || name == QLatin1String(kPortTavrel2)
           || name == QLatin1String(kPortBootloader);
}

DevicePortOutcome handleDevicePortEvent(MidiDeviceManager* device, const QString& name, int direction, int event,
                                        int index, const QByteArray& expectedFirmware)
{
    // Only 1 means output; any other value is handled as input.
    const bool output = direction == 1;
    switch (PortEvent(event)) {
    case PortEvent::Connect:
        if (!isDevicePortName(name))
            return DevicePortOutcome::None;
        if (output) {
            if (!device->slotUpdatePortOut(index))
                return device->noMidiSystem ? DevicePortOutcome::NoMidiSystem : DevicePortOutcome::OutputBusy;
            device->pollingStatus = true;
            return DevicePortOutcome::OutputOpened;
        }
        // The firmware and the pacing of 48-byte chunks 1 ms apart are set before the open is
        // tried, so they hold even when the input is then skipped or busy.
        device->slotSetExpectedFW(expectedFirmware);
        device->sysexChunkSize = 48;
        device->sysexChunkIntervalMs = 1;
        // After the bootloader installer was sent only the bootloader's own port is opened.
        if (device->blInstallPhase == BlInstallPhase::ImageSent && name != QLatin1String(kPortBootloader))
            return DevicePortOutcome::InputSkipped;
        // This is set before the open, so a waiting update counts as succeeded even if the input
        // then proves busy.
        if (device->fwUpdateState == FwUpdateState::WaitForRestart && name == QLatin1String(kPortTavrel))
            device->fwUpdateState = FwUpdateState::Succeeded;
        if (device->slotUpdatePortIn(index))
            return DevicePortOutcome::InputOpened;
        return device->noMidiSystem ? DevicePortOutcome::NoMidiSystem : DevicePortOutcome::InputBusy;

    case PortEvent::Disconnect:
        if (output) {
            if (device->outPortOpen && name == device->outPortName) {
                // The port has gone: nothing queued can reach it, and a last drain into it would fail.
                device->closeOutput(true, MidiDeviceManager::OutputClose::PortGone);
                device->pollingStatus = false;
                return DevicePortOutcome::OutputClosed;
            }
            // A vanished device input that is not the open one gives None, not OtherPortGone.
            return isDevicePortName(name) ? DevicePortOutcome::OtherPortGone : DevicePortOutcome::None;
        }
        if (device->inPortOpen && name == device->inPortName) {
            device->slotCloseMidiIn(true);
            return DevicePortOutcome::InputClosed;
        }
        return DevicePortOutcome::None;

    case PortEvent::Changed:
        if (device->blInstallPhase == BlInstallPhase::ImageSent)
            return DevicePortOutcome::None;
        // A moved device port is opened at its new index; a connected device stays connected.
        if (!output && device->inPortOpen && name == device->inPortName) {
            device->reopenPort(false, index);
            return DevicePortOutcome::Reopened;
        }
        if (output && device->outPortOpen && name == device->outPortName) {
            device->reopenPort(true, index);
            return DevicePortOutcome::Reopened;
        }
        return DevicePortOutcome::None;
    }
    // Reached only for an event code other than 0, 1 or 2.
    return DevicePortOutcome::None;
}
