#pragma once
// The device image builder: turns the setlist's presets into 191-byte preset records and the global
// settings map into the 15-byte settings record, and sends each through its DeviceManager as one SysEx
// list message. The record layouts and value codes are in DeviceRecords; the message in SysexListEncoder.
//
// The main window holds one by value and connects deviceManager's sigSysex to the device connection.
// For the setlist it first resolves the slots with DeviceRecords::planSetlistSend (slots whose name
// matches no saved preset are skipped and reported) and calls formatImage with the plan's sendMap when
// that is not empty.
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <vector>

#include "device/DeviceManager.h"
#include "device/DeviceRecords.h"

class imageFormatter {
public:
    imageFormatter() = default;
    imageFormatter(const imageFormatter&) = delete;
    imageFormatter& operator=(const imageFormatter&) = delete;

    // setlistPresets maps "0", "1", ... (numbered without gaps, in slot order) to preset maps. Builds one
    // record per entry and sends them all as one list message (also when there are none).
    void formatImage(const QVariantMap& setlistPresets);
    // settings is the "Global" settings map. Builds the settings record and sends it.
    void formatSettings(const QVariantMap& settings);

    static uint8_t modlineSourceCode(const QString& text);
    static uint8_t modlineTableCode(const QString& text);
    // Zeroes the nine modline blocks and the two CC-number bytes of record `record` of presetImage.
    void clearModlineBlocks(int record);

    DeviceManager deviceManager;
    std::vector<uint8_t> presetImage;  // numScenes x 191 bytes
    int numScenes = 0;
    uint8_t settingsImage[DeviceRecords::SettingsRecordSize] = {};
};
