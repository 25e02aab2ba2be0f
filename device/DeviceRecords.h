#pragma once
// The device's fixed-size records, built from the editor's maps by pure functions:
// - the 191-byte preset record (one per setlist slot sent), from one preset map;
// - the 15-byte settings record, from the "Global" settings map;
// and the lookup that turns the setlist and the saved presets into the records to send.
//
// Every value read from a preset map is checked: a missing, null or non-numeric value gives the field's
// default, a number is clamped to what its field can carry (never cut to a wrapped low byte, never an
// undefined double-to-integer conversion), and a text outside a value table gives code 0. The settings
// record carries each global setting as common/GlobalSettingsValues reads it, the value the Settings tab
// and the pedal calibration dialog show.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include "common/ValueRead.h"
#include <array>
#include <cstdint>

namespace DeviceRecords {

constexpr int PresetRecordSize = 191;
constexpr int SettingsRecordSize = 15;
// The device keeps 64 setlist slots; no list message carries more records.
constexpr int MaxPresetRecords = 64;

// Byte offsets inside a preset record.
enum PresetOffset : int {
    RecordIndex = 0,
    ChannelPressureBlock = 1,
    BendBlock = 12,
    FirstCcBlock = 23,
    LaterCcBlock = 34,
    PolyAftertouchBlock = 56,
    NoteBlock = 67,
    DisplayChars = 100,   // 100-103
    FirstCcNumber = 104,
    LaterCcNumber = 105,
    Cv1AndNoteMode = 106,
    Cv2AndKeyMode = 107,
    VoiceA = 111,         // bank MSB, bank, channel, 0, program change, transpose
    VoiceB = 120,
    KeyNotes = 126,       // 126 + 5 * (key - 1) + (note - 1)
};
constexpr int ModlineBlockSize = 11;
constexpr int VoiceBankMsb = 0, VoiceBank = 1, VoiceChannel = 2, VoiceProgramChange = 4, VoiceTranspose = 5;

using PresetRecord = std::array<uint8_t, PresetRecordSize>;
using SettingsRecord = std::array<uint8_t, SettingsRecordSize>;

// ---- value codes (a text outside a table gives 0) ----
uint8_t modlineSourceCode(const QString& text);
uint8_t curveCode(const QString& text);
uint8_t noteModeCode(const QString& text);
uint8_t keyModeCode(const QString& text);
uint8_t cvLocalSourceCode(const QString& text);
uint8_t cvUsbCode(const QString& text);   // CV USB mode and CV USB channel share one table

// ---- value conversion ----
// numberFrom and clampedInt (common/ValueRead.h) read the numbers.
using ::numberFrom;
using ::clampedInt;
// Signed 16.16 fixed point: value x 65,536 truncated toward zero, clamped to the 32-bit range;
// 0 for a value that is not a number.
int32_t fixed16_16(const QVariant& value);

// ---- records ----
// Writes the preset record for `preset` at record index `index` into the 191 bytes at `record`.
void writePresetRecord(uint8_t* record, const QVariantMap& preset, int index);
PresetRecord buildPresetRecord(const QVariantMap& preset, int index);
SettingsRecord buildSettingsRecord(const QVariantMap& settings);

// ---- setlist to records ----
struct SetlistSendPlan {
    // Slot keys "0", "1", ... numbered without gaps, each a saved preset map, in slot order.
    QVariantMap sendMap;
    // Names of filled slots that match no saved preset (skipped; the following slots move up).
    QStringList skippedNames;
};

// Goes through the setlist's slots in slot number order ("0" to "63"), skips "[EMPTY]" slots, and for
// every filled slot takes the saved preset whose "preset_name" equals the slot's text exactly (several
// presets of that name: the highest-numbered one). A slot whose name matches no saved preset is left
// out and reported in skippedNames; the records after it are numbered on, so no default record ever
// stands in for it. An empty sendMap means there is nothing to send.
// savedMasterMap is the preset library's saved master map ("Preset_000" ... -> preset map).
SetlistSendPlan planSetlistSend(const QVariantMap& setlistMap, const QVariantMap& savedMasterMap);

}  // namespace DeviceRecords
