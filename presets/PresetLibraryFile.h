#pragma once
// The presets file: turning its bytes into a library of numbered presets, and back.
#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

namespace presetlibrary {

// Number of top-level keys that contain "Preset" (case-sensitive): the library's count of presets.
int presetCount(const QVariantMap& library);

struct ReadResult {
    // The presets numbered from 0 without gaps (at most 1,000), plus every top-level entry of the file
    // that is no preset, unchanged.
    QVariantMap library;
    int presetCount = 0;
    // Part of the file could not be taken (damaged text, no object, entries that hold no preset, presets
    // beyond the limit): a copy of the file must be kept before it is written again.
    bool keepCopy = false;
    // The file held no text at all.
    bool blank = false;
    QStringList problems;  // what the user must be told
    QStringList notes;     // what only the log needs (renumbering)
};

// Reads the bytes of a presets file. Presets are taken as they stand (no normalisation); presets whose
// keys are out of numbering order or leave gaps are renumbered in the order of their numbers; a
// damaged (for example truncated) file gives the presets that stand complete before the damage.
ReadResult readLibrary(const QByteArray& bytes);

// The same rules for a map that is already parsed.
ReadResult repairLibrary(const QVariantMap& map);

// End offset (one past the closing brace) of the last complete value of a top-level object member that
// ends before `limit`, or -1 when there is none. Used to keep the intact front of a damaged file.
int lastCompleteMemberEnd(const QByteArray& bytes, int limit);

// Names that the text of a JSON object gives to more than one of its top-level members, each once, in
// byte order of the names; empty when every name is written once.
QStringList repeatedTopLevelKeys(const QByteArray& bytes);

// The bytes the presets file holds for a library.
QByteArray libraryBytes(const QVariantMap& library);

} // namespace presetlibrary
