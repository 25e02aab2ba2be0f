#pragma once
// The presets file of the version-1.0 editor: finding its presets, converting each to today's key set,
// and naming the converted presets so they do not collide with the library's.
//
// The file is one JSON object; the preset records lie three object levels below the top. A record is
// an object with "data" (the preset) and "name" (an array whose element 0 is the name). Inside a preset
// every leaf is an array whose element 0 is the value; keys ending in "::" name nested objects.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace v1presets {

// A presets file of the version-1.0 editor holds at most a few megabytes; beyond this it is not read.
constexpr qint64 kMaxFileBytes = 64ll * 1024 * 1024;

struct Record {
    QVariant name;     // element 0 of the record's "name" (invalid when there is none)
    QVariantMap data;  // the preset
};

// The preset records of a parsed file, in ascending key order at every level. Records whose "data" is
// no object are left out and counted in `skipped`.
QList<Record> findRecords(const QVariantMap& file, int* skipped = nullptr);

// Element 0 of the array under `key`; invalid when the key is missing, holds no array, the array is
// empty, or the value is null or the text "NULL" (no value).
QVariant leaf(const QVariantMap& object, const QString& key);

// Source and curve names of version 1.0 to today's texts; an unknown text gives the empty text.
QString sourceName(const QString& v1Name);
QString curveName(const QString& v1Name);

// The version-1.0 modline (its name in "Destinations::", or "NULL" for none) behind each of today's
// modlines 1 to 6 (at least six entries; only the first six count).
QStringList modlineOrder(const QVariantMap& v1Preset);

// Converts one version-1.0 preset to a preset of the key set of `defaults`. A key for which the file
// gives no usable value (missing entry, empty array, "NULL", a source or curve name not known) keeps
// its default; what was left at the default for an unknown text is described in `notes`.
QVariantMap convertPreset(const QVariantMap& v1Preset, const QVariantMap& defaults, QStringList* notes = nullptr);

// `text` without a trailing " V1.0 <number>" of one to three digits.
QString suffixCut(const QString& text);
// The name under which a preset called `name` enters a library whose presets carry `existingNames`:
// the name itself while no preset shares its stem, else "<stem> V1.0 <n>" with the first free n from
// the number of presets that share the stem.
QString importedName(const QString& name, const QStringList& existingNames);

// The rich text of the import notice for the preset being imported (its name escaped).
QString progressText(const QString& presetName);

} // namespace v1presets
