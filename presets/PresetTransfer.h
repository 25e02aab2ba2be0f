#pragma once
// Presets that enter the library from outside the presets file, and single-preset files: normalisation
// against the default preset, names taken from files, the export's file names and the dialogs' start folder.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace presettransfer {

// A single-preset file holds a few kilobytes; anything beyond this is not read.
constexpr qint64 kMaxPresetFileBytes = 1024 * 1024;

// The extension of single-preset files, with its dot.
QString presetFileSuffix();
// The file dialogs' filter for single-preset files.
QString presetFileFilter();

// Gives the preset exactly the key set of `defaults`: keys it lacks are added with the default value,
// keys the defaults lack are removed; values of keys both have stay as they are. `added` and `removed`
// receive the keys concerned, in ascending order.
QVariantMap normalizedPreset(const QVariantMap& preset, const QVariantMap& defaults,
                             QStringList* added = nullptr, QStringList* removed = nullptr);

// The name a preset brought in from a file may carry: the text of `value` (numbers as their decimal
// text; any other type gives the empty text) with control and line-break characters turned into blanks
// and the ends trimmed. "[EMPTY]" marks an empty setlist slot, so it becomes "EMPTY". The empty text
// means the file gives no usable name.
QString cleanPresetName(const QVariant& value);

// "[EMPTY]" marks an empty setlist slot, so no preset carries it: that name becomes "EMPTY"; any other
// name stays as it is.
QString withoutEmptySlotMark(const QString& name);

// The path the export proposes: the preset's name as a file name in `folder`. Characters that would
// lead into another folder or cannot stand in a file name are replaced, so the name stays in `folder`.
QString proposedExportPath(const QString& folder, const QString& presetName);

// The chosen export path with ".tavrelpreset" added when its name does not already end in it (in any
// case: "Solo.TAVRELPRESET" stays as it is).
QString withPresetFileSuffix(const QString& path);

// The preset name an export stores: the file's name without its folder, with every ".tavrelpreset"
// removed (case-sensitive, so "Solo.TAVRELPRESET" keeps its ending); "[EMPTY]" becomes "EMPTY".
QString presetNameFromFileName(const QString& path);

// Where a preset file dialog starts: `defaultDir` when it names an existing folder, otherwise the
// desktop folder when there is one, otherwise the home folder.
QString dialogStartFolder(const QString& defaultDir);

} // namespace presettransfer
