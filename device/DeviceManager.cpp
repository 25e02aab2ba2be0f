#include "device/DeviceManager.h"

#include "device/DeviceRecords.h"
#include "device/SysexListEncoder.h"

DeviceManager::DeviceManager(QObject* parent) : QObject(parent) {}

void DeviceManager::slot_sendPresets(uchar* presetImage, int presetCount)
{
    // A refused or oversized list is not sent at all: half a setlist must never reach the device.
    if (send_sa_image(presetImage, presetCount))
        emit sigSysex(sx_buffer(), sx_length());
}

void DeviceManager::slot_sendSettings(uchar* settingsImage)
{
    if (send_settings_image(settingsImage, DeviceRecords::SettingsRecordSize))
        emit sigSysex(sx_buffer(), sx_length());
}
