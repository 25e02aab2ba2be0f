/*
 * Builds the text keys of the preset data model and the default preset. presetKey and
 * presetNumberFromKey translate between a library number and its "Preset_" key. modlineKey and
 * noteKey build the row and key field names that buildDefaultPreset uses, so the default preset
 * and every lookup through them agree on spelling. The default preset is built on first use and
 * then shared by reference.
 */
#include "presets/PresetMap.h"

#include <QStringList>

namespace presetmap {

QString presetKey(int number)
{
    // Zero-padded to three digits: 7 gives "Preset_007", 42 gives "Preset_042", 999 gives
    // "Preset_999". The empty text equals no key in a file, so a 1,001st preset makes
    // repairLibrary's in-order scan leave its fast path.
    if (number < 0 || number >= kMaxPresets)
        return QString();
    if (number < 10)
        return QStringLiteral("Preset_00%1").arg(number);
    if (number < 100)
        return QStringLiteral("Preset_0%1").arg(number);
    return QStringLiteral("Preset_%1").arg(number);
}

int presetNumberFromKey(const QString& key)
{
    static const QString prefix = QStringLiteral("Preset_");
    // "Preset_" alone, or a key with other text after the digits such as "Preset_12a", gives -1.
    // Leading zeros are read, so "Preset_007" and "Preset_7" both give 7.
    if (!key.startsWith(prefix) || key.size() == prefix.size())
        return -1;
    // Numbers that are too large stop at 1073741823: above every valid number, but below the
    // INT_MAX that repairLibrary gives to unnumbered keys.
    qint64 n = 0;
    for (qsizetype i = prefix.size(); i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        n = n * 10 + (c.unicode() - '0');
        if (n > 0x7fffffff / 2) // far beyond any usable number; keeps the arithmetic in range
            return 0x7fffffff / 2;
    }
    return int(n);
}

QString modlineKey(int row, const QString& field)
{
    return QStringLiteral("modline%1_%2").arg(row).arg(field);
}

QString noteKey(int key, int slot)
{
    // The key number is padded to two digits and the slot is not: key 7, slot 2 gives
    // "key07_note2".
    return QStringLiteral("key%1_note%2").arg(key, 2, 10, QLatin1Char('0')).arg(slot);
}

const QStringList& modlineFields()
{
    static const QStringList fields{"cc_number", "destination", "gain", "max", "min",
                                    "offset", "smooth", "source_a", "source_b", "table"};
    return fields;
}

namespace {

// The keys add up to 149: 24 single keys, 6 modline rows of 10 fields (60), and 13 keys of 5 note
// slots (65). This matches kPresetKeyCount.
QVariantMap buildDefaultPreset()
{
    QVariantMap m;
    m.insert("presetVersion", 1);
    m.insert("preset_name", QStringLiteral("DefaultPreset"));
    m.insert("preset_displayname_1", QStringLiteral("D"));
    m.insert("preset_displayname_2", QStringLiteral("F"));
    m.insert("preset_displayname_3", QStringLiteral("L"));
    m.insert("preset_displayname_4", QStringLiteral("T"));
    m.insert("settings_key_safety_mode", QStringLiteral("Mono"));
    m.insert("settings_note_mode", QStringLiteral("Normal"));
    m.insert("settings_cv1_local", QStringLiteral("Default (Gate)"));
    m.insert("settings_cv1_usb", QStringLiteral("Gate"));
    m.insert("settings_cv1_usb_ch", QStringLiteral("Ch 1"));
    m.insert("settings_cv2_local", QStringLiteral("Default (Pitch)"));
    m.insert("settings_cv2_usb", QStringLiteral("Pitch"));
    m.insert("settings_cv2_usb_ch", QStringLiteral("Ch 1"));
    for (const char* voice : {"voice_a_", "voice_b_"}) {
        const QString v = QLatin1String(voice);
        m.insert(v + "bank", -1);
        m.insert(v + "bank_msb", -1);
        m.insert(v + "programchange", -1);
        m.insert(v + "transpose", 0);
    }
    m.insert("voice_a_channel", 1);
    m.insert("voice_b_channel", 2);

    // Row r takes ccNumber[r-1], so rows 3 and 4 start at 20 and 21. Only row 1 starts with a
    // destination and a source other than Off.
    static const int ccNumber[kModlineCount] = {-1, -1, 20, 21, 0, 0};
    for (int row = 1; row <= kModlineCount; ++row) {
        const bool first = row == 1;
        m.insert(modlineKey(row, "destination"), first ? QStringLiteral("Note") : QStringLiteral("Off"));
        m.insert(modlineKey(row, "cc_number"), ccNumber[row - 1]);
        m.insert(modlineKey(row, "gain"), 1);
        m.insert(modlineKey(row, "max"), 127);
        m.insert(modlineKey(row, "min"), 0);
        m.insert(modlineKey(row, "offset"), 0);
        m.insert(modlineKey(row, "smooth"), 0);
        m.insert(modlineKey(row, "source_a"), first ? QStringLiteral("Velocity") : QStringLiteral("Off"));
        m.insert(modlineKey(row, "source_b"), QStringLiteral("Off"));
        m.insert(modlineKey(row, "table"), QStringLiteral("Linear"));
    }

    for (int key = 1; key <= kKeyCount; ++key) {
        // Keys 1 to 12 start a chromatic octave from middle C; key 13 repeats middle C.
        const int firstNote = key == kKeyCount ? 60 : 59 + key;
        m.insert(noteKey(key, 1), firstNote);
        for (int slot = 2; slot <= kNotesPerKey; ++slot)
            m.insert(noteKey(key, slot), -1);
    }
    return m;
}

} // namespace

const QVariantMap& defaultPreset()
{
    // C++ initialises a function-local static once, even when first calls run concurrently, so
    // every caller sees the same map.
    static const QVariantMap map = buildDefaultPreset();
    return map;
}

} // namespace presetmap
