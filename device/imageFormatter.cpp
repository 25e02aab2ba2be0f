/*
 * Packs presets and global settings into the byte images the device receives, and sends each image
 * through deviceManager. formatImage rebuilds presetImage from scratch with one PresetRecordSize
 * record per setlist slot, filled by writePresetRecord, and sends it as one buffer. formatSettings
 * builds a SettingsRecord, copies it into the member settingsImage and sends that. The debug lines
 * only read back bytes already written. clearModlineBlocks edits a record in place and is only
 * meaningful after formatImage has sized presetImage.
 */
#include "device/imageFormatter.h"

#include <QDebug>
#include <cstring>

using namespace DeviceRecords;

// Thin forwards to the DeviceRecords code tables; the table code is the curve code.
uint8_t imageFormatter::modlineSourceCode(const QString& text) { return DeviceRecords::modlineSourceCode(text); }
uint8_t imageFormatter::modlineTableCode(const QString& text) { return DeviceRecords::curveCode(text); }

void imageFormatter::clearModlineBlocks(int record)
{
    // An index outside the current image does nothing, so a call before any formatImage (numScenes
    // 0) is harmless.
    if (record < 0 || record >= numScenes)
        return;
    // The index is widened to size_t before multiplying, so the byte offset is computed in size_t.
    uint8_t* r = presetImage.data() + static_cast<size_t>(record) * PresetRecordSize;
    // Nine blocks of 11 bytes from byte 1 on (two of them unused by any destination).
    std::memset(r + ChannelPressureBlock, 0, 9 * ModlineBlockSize);
    // The two CC-number bytes lie outside the blocks and are cleared separately.
    r[FirstCcNumber] = 0;
    r[LaterCcNumber] = 0;
}

void imageFormatter::formatImage(const QVariantMap& setlistPresets)
{
    // Slots are then read as keys "0" to size-1, so the count is only right when the keys are
    // numbered without gaps.
    numScenes = static_cast<int>(setlistPresets.size());
    qDebug() << "\nformatImage called: numScenes:" << numScenes;
    // assign resizes and zero-fills the whole buffer, so every record starts from zeros and
    // nothing from an earlier image survives.
    presetImage.assign(static_cast<size_t>(numScenes) * PresetRecordSize, 0);

    for (int i = 0; i < numScenes; ++i) {
        qDebug() << "\nSetlist slotIndex: " << i;
        // A missing slot key gives an empty map: a record of defaults.
        const QVariantMap preset = setlistPresets.value(QString::number(i)).toMap();
        uint8_t* record = presetImage.data() + static_cast<size_t>(i) * PresetRecordSize;
        writePresetRecord(record, preset, i);

        // The foot mode is the low two bits of the Cv2AndKeyMode byte.
        qDebug() << "imageFormatter - footMode = " << (record[Cv2AndKeyMode] & 0x03);
        static const QString displayKeys[4] = {QStringLiteral("preset_displayname_1"), QStringLiteral("preset_displayname_2"),
                                               QStringLiteral("preset_displayname_3"), QStringLiteral("preset_displayname_4")};
        for (int c = 0; c < 4; ++c) {
            // Logs each name's full length beside the single byte stored for it at DisplayChars +
            // c.
            const qsizetype length = preset.value(displayKeys[c]).toString().size();
            qDebug().nospace().noquote() << "ImageFormatter, slotIndex[" << i << "] - char[" << c << "] length: " << length
                                         << " val: " << QChar(record[DisplayChars + c]);
        }
    }

    // Sent even when numScenes is 0, as an empty list.
    deviceManager.slot_sendPresets(presetImage.data(), numScenes);
}

void imageFormatter::formatSettings(const QVariantMap& settings)
{
    const SettingsRecord record = buildSettingsRecord(settings);
    std::memcpy(settingsImage, record.data(), SettingsRecordSize);

    // Bytes 0 to 3 are read big-endian as a signed 32-bit value; for example 00 00 01 02 gives
    // 258.
    const int32_t sensitivity = static_cast<int32_t>((uint32_t(settingsImage[0]) << 24) | (uint32_t(settingsImage[1]) << 16) |
                                                     (uint32_t(settingsImage[2]) << 8) | uint32_t(settingsImage[3]));
    qDebug() << "settings.input_settings.GlobalSensitivity: " << sensitivity;
    qDebug() << "settings.input_settings.SelectSensitivity: " << settingsImage[4];
    qDebug() << "settings.keyL_brightness: " << settingsImage[10];
    qDebug() << "settings.progchg_rx_channel: " << settingsImage[11];
    // Velocity override is bit 2 of byte 14.
    qDebug() << "settings velocity override" << ((settingsImage[14] >> 2) & 1);

    deviceManager.slot_sendSettings(settingsImage);
}
