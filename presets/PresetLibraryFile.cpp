/*
 * Turns the bytes of the presets file into a library of presets keyed from "Preset_000" upwards,
 * and turns a library back into bytes. readLibrary parses the bytes through datafile and hands the
 * object to repairLibrary. On damaged text it uses lastCompleteMemberEnd to parse again just the
 * intact front. repeatedTopLevelKeys is consulted only when the parser reports a name written
 * twice. Every path fills a ReadResult whose problems, notes and keepCopy flag tell the caller
 * what to report and whether the file as it was must be kept before the next write.
 */
#include "presets/PresetLibraryFile.h"

#include "presets/DataFile.h"
#include "presets/PresetMap.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace presetlibrary {

namespace {
const QString kPreset = QStringLiteral("Preset");

// A case-sensitive substring test, so any top-level key containing "Preset" anywhere counts, not
// only the numbered form; every other key is carried through untouched.
bool isPresetKey(const QString& key) { return key.contains(kPreset); }
bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }
} // namespace

// Counts by the same test as repairLibrary, so a key such as "MyPreset" counts as well.
int presetCount(const QVariantMap& library)
{
    int n = 0;
    for (auto it = library.cbegin(); it != library.cend(); ++it)
        if (isPresetKey(it.key()))
            ++n;
    return n;
}

ReadResult repairLibrary(const QVariantMap& map)
{
    ReadResult r;

    // The usual case: "Preset_000" upwards without gaps, every one an object. Taken as it is.
    int expected = 0;
    // QVariantMap iterates in key order, so the scan meets the numbered keys in ascending order
    // and stops at the first mismatch: with Preset_000, Preset_001 and Preset_003, the third key
    // is compared with Preset_002 and the slower path below is taken.
    bool inOrder = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isPresetKey(it.key()))
            continue;
        if (it.key() != presetmap::presetKey(expected) || !isMap(it.value())) {
            inOrder = false;
            break;
        }
        ++expected;
    }
    if (inOrder) {
        // The whole map is taken, so entries that are no presets stay exactly as they were.
        r.library = map;
        r.presetCount = expected;
        return r;
    }

    struct Entry {
        int number;
        QString key;
        QVariant value;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(map.size()));
    QStringList notPresets;
    // Entries that are no presets go straight into the result. Preset keys whose value is no
    // object are only named in the problem text. All other preset keys are collected with their
    // number for sorting.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isPresetKey(it.key())) {
            r.library.insert(it.key(), it.value());
            continue;
        }
        if (!isMap(it.value())) {
            notPresets << it.key();
            continue;
        }
        const int number = presetmap::presetNumberFromKey(it.key());
        // A key that holds "Preset" but is not written "Preset_<digits>" gets INT_MAX, so it sorts
        // after every numbered preset. "Preset_5" and "Preset_005" both read 5; "Preset_005" stays
        // first, because the map holds it first.
        entries.push_back({number < 0 ? INT_MAX : number, it.key(), it.value()});
    }
    // Map order already sorts equal numbers by key; a stable sort keeps it.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.number < b.number; });

    if (!notPresets.isEmpty()) {
        r.keepCopy = true;
        // Names at most five entries and then ", ...": seven bad entries give "7 entries hold no
        // preset and were left out:" followed by five names and ", ...".
        r.problems << QStringLiteral("%1 entries hold no preset and were left out: %2")
                          .arg(notPresets.size())
                          .arg(notPresets.mid(0, 5).join(QStringLiteral(", "))
                               + (notPresets.size() > 5 ? QStringLiteral(", ...") : QString()));
    }
    if (entries.size() > size_t(presetmap::kMaxPresets)) {
        r.keepCopy = true;
        r.problems << QStringLiteral("The file holds %1 presets; the library holds at most 1,000, so only the "
                                     "first 1,000 were taken.")
                          .arg(entries.size());
        // Only the 1,000 lowest-numbered presets stay in the library; the rest are dropped from
        // it, which is why keepCopy is set.
        entries.resize(size_t(presetmap::kMaxPresets));
    }
    bool renumbered = false;
    // Each preset takes the key of its position. The new keys contain "Preset", so they cannot
    // collide with the entries that are no presets, which were inserted earlier. When only a
    // trailing value was no object (Preset_000 an object, Preset_001 a text), no key changes and
    // renumbered stays false.
    for (size_t i = 0; i < entries.size(); ++i) {
        const QString key = presetmap::presetKey(int(i));
        if (key != entries[i].key)
            renumbered = true;
        r.library.insert(key, entries[i].value);
    }
    if (renumbered) {
        // The next save writes the new numbering: the file as it was is kept, and the user learns why.
        r.keepCopy = true;
        r.notes << QStringLiteral("presets renumbered from 0 without gaps");
        r.problems << QStringLiteral("The presets were not numbered from 0 without gaps (or carried keys of "
                                     "their own); they were renumbered in their order, and the next save writes "
                                     "the new numbering.");
    }
    r.presetCount = int(entries.size());
    return r;
}

// Only containers mark an end: a closing brace or bracket that brings the depth back to 1 ends a
// member whose value is an object or array, so a member with a plain number or text value never
// moves the cut. Braces and brackets share one depth counter. Returns -1 when the first top-level
// value is not an object, or when a second top-level value starts.
int lastCompleteMemberEnd(const QByteArray& bytes, int limit)
{
    const int end = std::min<qsizetype>(limit, bytes.size());
    int depth = 0;
    int lastEnd = -1;
    bool inString = false, escaped = false, seenTop = false;
    const char* d = bytes.constData();
    for (int i = 0; i < end; ++i) {
        const char c = d[i];
        // Inside a string every brace is text; a backslash makes the next character inert, so an
        // escaped quote does not end the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            if (depth == 0) {
                if (c != '{' || seenTop)
                    return -1;
                seenTop = true;
            }
            ++depth;
            break;
        case '}':
        case ']':
            --depth;
            // Example: in {"Preset_000":{"a":1},"Preset_001":{"b": the brace after 1 brings the
            // depth back to 1, so lastEnd is the offset just past it; the scan then runs out at
            // the limit and returns that offset.
            if (depth == 1)
                lastEnd = i + 1;
            // The top object has closed, so nothing after it can belong to a member.
            if (depth <= 0)
                return lastEnd;
            break;
        default:
            break;
        }
    }
    return lastEnd;
}

QStringList repeatedTopLevelKeys(const QByteArray& bytes)
{
    // Member names of the top-level object, taken as they are written (escapes are not resolved: a name
    // written twice in the same way is what a JSON reader silently folds into one member).
    QList<QByteArray> names;
    // A name is the first string after the top object's opening brace, or after a comma at depth
    // 1. Values and strings at deeper levels are passed over, because expectName is false for
    // them.
    int depth = 0;
    bool inString = false, escaped = false, expectName = false;
    qsizetype nameStart = -1;
    const char* d = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = d[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                if (nameStart >= 0) {
                    names << bytes.mid(nameStart, i - nameStart);
                    nameStart = -1;
                }
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            if (depth == 1 && expectName) {
                nameStart = i + 1;
                expectName = false;
            }
            break;
        case '{':
        case '[':
            ++depth;
            expectName = depth == 1;
            break;
        case '}':
        case ']':
            --depth;
            break;
        case ',':
            expectName = depth == 1;
            break;
        default:
            break;
        }
    }
    // Sorting brings equal names together. A name written three times still lands in the list
    // once, because it is only added when it differs from the last name added.
    std::sort(names.begin(), names.end());
    QStringList repeated;
    for (qsizetype i = 1; i < names.size(); ++i) {
        if (names[i] == names[i - 1] && (repeated.isEmpty() || repeated.last() != QString::fromUtf8(names[i])))
            repeated << QString::fromUtf8(names[i]);
    }
    return repeated;
}

ReadResult readLibrary(const QByteArray& bytes)
{
    const datafile::ParsedObject parsed = datafile::parseObject(bytes);
    switch (parsed.status) {
    case datafile::ParsedObject::Object: {
        ReadResult r = repairLibrary(parsed.map);
        // A name written twice reads as one member (the last one written): the other would be lost at
        // the next save.
        const QStringList repeated = parsed.topLevelNameRepeated ? repeatedTopLevelKeys(bytes) : QStringList();
        if (!repeated.isEmpty()) {
            r.keepCopy = true;
            r.problems << QStringLiteral("The file names %1 more than once; only one of each could be read, so a "
                                         "save would lose the others.")
                              .arg(repeated.mid(0, 5).join(QStringLiteral(", "))
                                   + (repeated.size() > 5 ? QStringLiteral(", ...") : QString()));
        }
        return r;
    }
    // An empty file is no problem and needs no copy: the result carries an empty library with
    // blank set.
    case datafile::ParsedObject::Blank: {
        ReadResult r;
        r.blank = true;
        return r;
    }
    case datafile::ParsedObject::NotObject: {
        ReadResult r;
        r.keepCopy = true;
        r.problems << QStringLiteral("The file is no presets file: %1.").arg(parsed.error);
        return r;
    }
    // Text that is no JSON at all falls through to the recovery below.
    case datafile::ParsedObject::NotJson:
        break;
    }

    // Damaged text: keep the presets that stand complete before the damage.
    ReadResult r;
    // The parser's error offset bounds the scan, so only members that end before the damage are
    // kept; without an offset the whole text is scanned.
    const int cut = lastCompleteMemberEnd(bytes, parsed.errorOffset < 0 ? int(bytes.size()) : parsed.errorOffset);
    if (cut > 0) {
        // The cut lies just past a member's closing brace, so adding a closing brace makes the
        // front a whole object again: the example above becomes {"Preset_000":{"a":1} followed by
        // the added brace.
        const datafile::ParsedObject front = datafile::parseObject(bytes.left(cut) + "\n}");
        if (front.status == datafile::ParsedObject::Object)
            r = repairLibrary(front.map);
    }
    // Set after repairLibrary, so the copy is kept even when the front needed no repair. The
    // damage message goes first, ahead of any repair messages.
    r.keepCopy = true;
    r.problems.prepend(r.presetCount == 0
                           ? QStringLiteral("The file is damaged (%1); no preset could be read from it.").arg(parsed.error)
                           : QStringLiteral("The file is damaged (%1); the %2 presets before the damage were read.")
                                 .arg(parsed.error)
                                 .arg(r.presetCount));
    return r;
}

QByteArray libraryBytes(const QVariantMap& library)
{
    return datafile::indentedJson(library);
}

} // namespace presetlibrary
