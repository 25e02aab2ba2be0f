#pragma once
// The preset data model: key names, the numbered library keys and the default preset.
#include <QString>
#include <QVariantMap>

namespace presetmap {

// The library's key format ends at three digits: numbers 0 to 999.
constexpr int kMaxPresets = 1000;
// Number of keys of a complete preset (the default preset's key set).
constexpr int kPresetKeyCount = 149;
constexpr int kModlineCount = 6;
constexpr int kKeyCount = 13;
constexpr int kNotesPerKey = 5;

// "Preset_000" to "Preset_999"; the empty text for a number outside 0 to 999.
QString presetKey(int number);
// The number of a key written "Preset_<digits>" (any number of digits), or -1 for any other text.
int presetNumberFromKey(const QString& key);
// "modline3_gain"
QString modlineKey(int row, const QString& field);
// "key07_note2"
QString noteKey(int key, int slot);

// The default preset: all 149 keys with their default values (integers and texts only).
// Built once; callers get a shared copy.
const QVariantMap& defaultPreset();

// The ten field names of a modline row, in ascending order.
const QStringList& modlineFields();

} // namespace presetmap
