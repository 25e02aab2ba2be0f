/*
 * Converts presets from version-1.0 files into presets with the current key set. findRecords walks
 * the parsed file for records that carry a "data" object. convertPreset starts from the default
 * preset and asks valueFor for each key; valueFor reads the old value through leaf and, for
 * modline keys, through the row order that modlineOrder sets. A key for which no value is found
 * keeps its default, so the result has exactly the defaults' keys. importedName and progressText
 * serve the import's naming and its progress display.
 */
#include "presets/V1PresetConversion.h"

#include <QHash>
#include <QSet>

namespace v1presets {

namespace {

const QString kNull = QStringLiteral("NULL");
const QString kDestinations = QStringLiteral("Destinations::");

// Missing keys and values that are no objects both give an empty map, so lookups can be chained
// and simply find nothing.
QVariantMap objectAt(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

bool isText(const QVariant& v, const QString& text)
{
    // Only a text value can match; a number never equals the text here.
    return v.typeId() == QMetaType::QString && v.toString() == text;
}

// A modline counts as active when one of its sources names something other than "Off"; a source the
// file does not give counts as "Off".
bool modlineActive(const QVariantMap& modline)
{
    // A modline the file does not give is an empty map, so it counts as inactive.
    for (const char* source : {"Source_A", "Source_B"}) {
        const QVariant v = leaf(modline, QLatin1String(source));
        if (v.isValid() && !isText(v, QStringLiteral("Off")))
            return true;
    }
    return false;
}

bool isFalse(const QVariant& v)
{
    // Only an explicit false, or a number equal to 0, counts as false. A text value or a missing
    // flag does not, so the program change is then taken.
    if (v.typeId() == QMetaType::Bool)
        return !v.toBool();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double)
        return v.toDouble() == 0;
    return false;
}

QVariant mapped(const QVariant& v1Value, QString (*table)(const QString&), const QString& key, QStringList* notes)
{
    if (!v1Value.isValid())
        return {};
    // The value is looked up as text: "+Velocity" becomes "Velocity", while "Foo" (or a number
    // such as 3) finds nothing and, when notes are given, adds a note of the form
    // 'modline1_source_a: "Foo" is not known; the default stays'. A missing value returns nothing
    // and adds no note.
    const QString today = table(v1Value.toString());
    if (today.isEmpty()) {
        if (notes)
            notes->append(QStringLiteral("%1: \"%2\" is not known; the default stays").arg(key, v1Value.toString()));
        return {};
    }
    return today;
}

QString destinationFor(const QString& modline)
{
    QString s = modline;
    // Example: "AftTch_Modline::" becomes "AftTch". Names containing CC, Volume, Pan or XFade give
    // "CC"; "Bend_Modline::" matches no case and is returned as "Bend".
    s.remove(QStringLiteral("_Modline::"));
    if (s == QLatin1String("AftTch"))
        return QStringLiteral("Channel Pressure");
    for (const char* cc : {"CC", "Volume", "Pan", "XFade"}) {
        if (s.contains(QLatin1String(cc)))
            return QStringLiteral("CC");
    }
    if (s == QLatin1String("PlyAftTch"))
        return QStringLiteral("Poly Aftertouch");
    if (s == QLatin1String("Velocity"))
        return QStringLiteral("Note");
    return s;
}

QVariant controllerFor(const QString& modline, const QVariantMap& destinations)
{
    // CC1 and CC2 take the controller number that the file's Destinations object gives. Volume,
    // XFade and Pan get fixed numbers. Every other modline returns nothing, so the default
    // cc_number stays.
    if (modline == QLatin1String("CC1_Modline::"))
        return leaf(destinations, QStringLiteral("CtlNum1"));
    if (modline == QLatin1String("CC2_Modline::"))
        return leaf(destinations, QStringLiteral("CtlNum2"));
    if (modline == QLatin1String("Volume_Modline::") || modline == QLatin1String("XFade_Modline::"))
        return 7;
    if (modline == QLatin1String("Pan_Modline::"))
        return 10;
    return {};
}

QVariant modlineValue(const QString& key, const QString& modline, const QVariantMap& destinations,
                      QStringList* notes)
{
    // A row that modlineOrder filled with "NULL" returns nothing, so every field of that row keeps
    // its default.
    if (modline == kNull)
        return {};
    const QVariantMap m = objectAt(destinations, modline);
    // For an inactive modline the destination becomes "Off" and every other field keeps its
    // default.
    if (!modlineActive(m))
        return key.contains(QLatin1String("_destination")) ? QVariant(QStringLiteral("Off")) : QVariant();
    // Fields are told apart by a substring of the key; "smooth" has no case here, so it always
    // keeps its default.
    if (key.contains(QLatin1String("_destination")))
        return destinationFor(modline);
    if (key.contains(QLatin1String("_cc_number")))
        return controllerFor(modline, destinations);
    if (key.contains(QLatin1String("_source_a")))
        return mapped(leaf(m, QStringLiteral("Source_A")), sourceName, key, notes);
    if (key.contains(QLatin1String("_source_b")))
        return mapped(leaf(m, QStringLiteral("Source_B")), sourceName, key, notes);
    if (key.contains(QLatin1String("_gain")))
        return leaf(m, QStringLiteral("Gain"));
    if (key.contains(QLatin1String("_offset")))
        return leaf(m, QStringLiteral("Offset"));
    if (key.contains(QLatin1String("_table")))
        return mapped(leaf(m, QStringLiteral("Table")), curveName, key, notes);
    if (key.contains(QLatin1String("_min")))
        return leaf(m, QStringLiteral("Min"));
    if (key.contains(QLatin1String("_max")))
        return leaf(m, QStringLiteral("Max"));
    return {};
}

QVariant voiceValue(const QString& key, const QVariantMap& voice)
{
    if (key.contains(QLatin1String("_bank")))
        return leaf(voice, QStringLiteral("Bank"));
    if (key.contains(QLatin1String("_channel")))
        return leaf(voice, QStringLiteral("Channel"));
    if (key.contains(QLatin1String("_programchange"))) {
        if (isFalse(leaf(voice, QStringLiteral("Enable_Program_Change"))))
            return -1;
        return leaf(voice, QStringLiteral("Program_Change"));
    }
    if (key.contains(QLatin1String("_transpose")))
        return leaf(voice, QStringLiteral("Transpose"));
    return {};
}

QVariant valueFor(const QString& key, const QVariantMap& old, const QStringList& order, QStringList* notes)
{
    // The tests run in this order because names overlap: "settings_key_safety_mode" contains
    // "key", so it must be handled before the note keys. A key with no case here, such as
    // presetVersion, preset_name or the cv settings, keeps its default.
    if (key.contains(QLatin1String("preset_displayname"))) {
        if (key.size() < 20)
            return {};
        // "preset_displayname_1" has 20 characters; character 19 is the slot digit, so this reads
        // Display_Slot_1 of "Alphanum_Display::".
        return leaf(objectAt(old, QStringLiteral("Alphanum_Display::")), QStringLiteral("Display_Slot_") + key.at(19));
    }
    if (key.contains(QLatin1String("settings_key_safety_mode"))) {
        const QVariant mode = leaf(old, QStringLiteral("Foot_Mode"));
        if (!mode.isValid())
            return {};
        const bool single = isText(mode, QStringLiteral("Single Key")) || isText(mode, QStringLiteral("SingleKey"));
        // Any other mode text gives "Poly".
        return single ? QStringLiteral("Mono") : QStringLiteral("Poly");
    }
    if (key.contains(QLatin1String("settings_note_mode")))
        return leaf(old, QStringLiteral("Note_Mode"));
    if (key.contains(QLatin1String("key")) && key.contains(QLatin1String("_note"))) {
        if (key.size() < 11)
            return {};
        // For "key07_note2", characters 3 and 4 give 7, so the object is "Key_7::", and character
        // 10 gives "Note_2".
        const int keyNumber = key.mid(3, 2).toInt();
        return leaf(objectAt(old, QStringLiteral("Key_%1::").arg(keyNumber)), QStringLiteral("Note_") + key.at(10));
    }
    if (key.contains(QLatin1String("voice_"))) {
        if (key.size() < 7)
            return {};
        // For "voice_a_bank", character 6 upper-cased gives "Voice_Settings_A::".
        return voiceValue(key, objectAt(old, QStringLiteral("Voice_Settings_%1::").arg(key.at(6).toUpper())));
    }
    if (key.contains(QLatin1String("modline"))) {
        // For "modline3_gain", character 7 is the row, 3, which takes the third entry of order; a
        // row outside 1 to order's size keeps the default.
        const int row = key.size() >= 8 ? key.at(7).digitValue() : -1;
        if (row < 1 || row > order.size())
            return {};
        return modlineValue(key, order.at(row - 1), objectAt(old, kDestinations), notes);
    }
    return {};
}

} // namespace

QVariant leaf(const QVariantMap& object, const QString& key)
{
    // Version-1.0 values sit as the first element of a list: {"Gain": [1.5]} gives 1.5. A value
    // that is no list, an empty list, null and the text "NULL" all give an invalid QVariant, which
    // callers read as absent.
    const QVariant v = object.value(key);
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantList list = v.toList();
    if (list.isEmpty())
        return {};
    const QVariant first = list.first();
    if (!first.isValid() || first.isNull() || first.typeId() == QMetaType::Nullptr || isText(first, kNull))
        return {};
    return first;
}

QList<Record> findRecords(const QVariantMap& file, int* skipped)
{
    QList<Record> records;
    int left = 0;
    // Records sit three object levels below the top. Values that are no objects are passed over at
    // each level, and so are third-level objects without "data"; only a "data" that is no object
    // is counted in skipped.
    for (const QVariant& first : file) {
        if (first.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap level1 = first.toMap();
        for (const QVariant& second : level1) {
            if (second.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap level2 = second.toMap();
            for (const QVariant& third : level2) {
                if (third.typeId() != QMetaType::QVariantMap)
                    continue;
                const QVariantMap record = third.toMap();
                const auto data = record.constFind(QStringLiteral("data"));
                if (data == record.cend())
                    continue;
                if (data->typeId() != QMetaType::QVariantMap) {
                    ++left;
                    continue;
                }
                // The record's name goes through leaf, so a missing or "NULL" name gives an
                // invalid QVariant.
                records.append(Record{leaf(record, QStringLiteral("name")), data->toMap()});
            }
        }
    }
    if (skipped)
        *skipped = left;
    return records;
}

QString sourceName(const QString& v1Name)
{
    static const QHash<QString, QString> table{
        {"Off", "Off"},
        {"+Velocity", "Velocity"},
        {"-Velocity", "Velocity (Inverted)"},
        {"+Pressure", "Pressure"},
        {"-Pressure", "Pressure (Inverted)"},
        {"+Tilt", "Tilt"},
        {"-Tilt", "Tilt (Inverted)"},
        {"+KeyNum", "KeyNum"},
        {"-KeyNum", "KeyNum (Inverted)"},
        {"+Pedal", "Pedal"},
        {"-Pedal", "Pedal (Inverted)"},
    };
    // QHash::value gives the empty text for an unknown name, which mapped reports as not known.
    return table.value(v1Name);
}

QString curveName(const QString& v1Name)
{
    static const QHash<QString, QString> table{
        {"1 Lin", "Linear"},
        {"2 Sin", "Sine"},
        {"3 Cos", "Cosine"},
        {"4 Exponential", "Exponential"},
        {"5 Logarithmic", "Logarithmic"},
        {"6 DeadZone", "DeadZone"},
    };
    return table.value(v1Name);
}

QStringList modlineOrder(const QVariantMap& v1Preset)
{
    const QVariantMap destinations = objectAt(v1Preset, kDestinations);
    QStringList activeCc;
    // Checked in this fixed order; only the first two active ones get rows.
    for (const char* name : {"CC1_Modline::", "CC2_Modline::", "Volume_Modline::", "Pan_Modline::", "XFade_Modline::"}) {
        if (modlineActive(objectAt(destinations, QLatin1String(name))))
            activeCc << QLatin1String(name);
    }
    // Worked: with two or more active, the order is Velocity, Bend, the first two active, AftTch,
    // PlyAftTch. With none, it is Velocity, Bend, AftTch, PlyAftTch, NULL, NULL. With exactly one,
    // that one takes row 3, AftTch and PlyAftTch move to rows 4 and 5, and row 6 is NULL.
    if (activeCc.size() < 2)
        activeCc << kNull << kNull;

    QStringList order{QStringLiteral("Velocity_Modline::"), QStringLiteral("Bend_Modline::")};
    for (int i = 0; i < 2; ++i) {
        if (activeCc.at(i).contains(QLatin1String("Modline")))
            order << activeCc.at(i);
    }
    order << QStringLiteral("AftTch_Modline::") << QStringLiteral("PlyAftTch_Modline::");
    if (order.size() < 6)
        order << kNull << kNull;
    return order;
}

QVariantMap convertPreset(const QVariantMap& v1Preset, const QVariantMap& defaults, QStringList* notes)
{
    const QStringList order = modlineOrder(v1Preset);
    // Copying the defaults fixes the key set; each valid value from valueFor overwrites its
    // default as the file gives it.
    QVariantMap result = defaults;
    for (auto it = result.begin(); it != result.end(); ++it) {
        const QVariant v = valueFor(it.key(), v1Preset, order, notes);
        if (v.isValid())
            it.value() = v;
    }
    return result;
}

QString suffixCut(const QString& text)
{
    if (!text.contains(QLatin1String(" V1.0 ")))
        return text;
    const qsizetype length = text.size();
    // Cuts a " V1.0 " suffix with one to three digits. "Lead V1.0 2" has 11 characters and a blank
    // at position 11 − 7 = 4, giving "Lead"; "Lead V1.0 12" finds the blank at 12 − 8.
    for (int cut = 7; cut <= 9; ++cut) {
        if (length >= cut && text.at(length - cut) == QLatin1Char(' '))
            return text.left(length - cut);
    }
    return text;
}

QString importedName(const QString& name, const QStringList& existingNames)
{
    const QString base = suffixCut(name);
    // Worked: with "Lead" in the library, importing "Lead" counts 1 and gives "Lead V1.0 1". With
    // "Lead" and "Lead V1.0 1" in the library it counts 2 and gives "Lead V1.0 2". The loop below
    // skips numbers already taken.
    int count = 0;
    for (const QString& existing : existingNames) {
        if (suffixCut(existing) == base)
            ++count;
    }
    if (count == 0)
        return name;
    const QSet<QString> taken(existingNames.cbegin(), existingNames.cend());
    QString result = QStringLiteral("%1 V1.0 %2").arg(base, QString::number(count));
    while (taken.contains(result))
        result = QStringLiteral("%1 V1.0 %2").arg(base, QString::number(++count));
    return result;
}

QString progressText(const QString& presetName)
{
    if (presetName.isEmpty())
        return QStringLiteral("<center>Importing Presets Please Wait...</center>");
    // The text carries markup, so the name is escaped to show as plain text.
    return QStringLiteral("<center>Importing Preset '%1' Please Wait...</center>").arg(presetName.toHtmlEscaped());
}

} // namespace v1presets
