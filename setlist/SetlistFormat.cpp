/*
 * Turns the setlist file's bytes into a slot map and back. parseSetlist starts from blankSetlist,
 * so the result holds every slot key even when reading stops early. It then overwrites the slots
 * the JSON object names, and lists the keys the file lacked, the keys it dropped and the values it
 * converted. serializeSetlist writes a map as JSON, and compactedSlots uses isReservedSlotText to
 * tell slots naming presets from empty ones.
 */
#include "setlist/SetlistFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

QString emptySlotText()
{
    return QStringLiteral("[EMPTY]");
}

QString setlistSlotKey(int slot)
{
    return QString::number(slot);
}

bool isReservedSlotText(const QString& text)
{
    return text.isEmpty() || text == emptySlotText();
}

QVariantMap blankSetlist()
{
    QVariantMap map;
    for (int i = 0; i < kSetlistSlots; ++i)
        map.insert(setlistSlotKey(i), QString());
    return map;
}

namespace {
// Sets *converted for every value that is not a string, including null, arrays and objects, which
// come back as the empty text; a double 2.50 gives "2.5" and 7.0 gives "7".
QString valueText(const QJsonValue& value, bool* converted)
{
    *converted = !value.isString();
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return QString();
    }
}
} // namespace

SetlistReadResult parseSetlist(const QByteArray& bytes)
{
    SetlistReadResult result;
    result.map = blankSetlist();
    // White space alone leaves the all-blank map with no error text, and usable() still holds.
    if (bytes.trimmed().isEmpty()) {
        result.status = SetlistReadResult::EmptyFile;
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.status = SetlistReadResult::NotJson;
        result.error = QStringLiteral("%1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
        return result;
    }
    if (!doc.isObject()) {
        result.status = SetlistReadResult::NotObject;
        result.error = QStringLiteral("the file holds no JSON object");
        return result;
    }
    const QJsonObject object = doc.object();
    for (int i = 0; i < kSetlistSlots; ++i) {
        const QString key = setlistSlotKey(i);
        const auto it = object.constFind(key);
        if (it == object.constEnd()) {
            result.missingKeys << key;
            continue;
        }
        bool converted = false;
        result.map.insert(key, valueText(it.value(), &converted));
        if (converted)
            result.convertedKeys << key;
    }
    // The map holds exactly the 64 slot keys, so any other member counts as extra: "64", or "07",
    // which is not setlistSlotKey(7).
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!result.map.contains(it.key()))
            result.extraKeys << it.key();
    }
    return result;
}

QByteArray serializeSetlist(const QVariantMap& map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented);
}

QStringList compactedSlots(const QStringList& slotTexts)
{
    QStringList out;
    out.reserve(slotTexts.size());
    for (const QString& text : slotTexts) {
        if (!isReservedSlotText(text))
            out << text;
    }
    // Pads back to the input's length: {"A", "", "B", "[EMPTY]"} becomes {"A", "B", "[EMPTY]",
    // "[EMPTY]"}.
    while (out.size() < slotTexts.size())
        out << emptySlotText();
    return out;
}
