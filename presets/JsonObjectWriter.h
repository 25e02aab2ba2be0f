#pragma once
// A direct writer of the data files' JSON: the bytes QJsonDocument(QJsonObject::fromVariantMap(map))
// .toJson(QJsonDocument::Indented) gives, byte for byte, written straight from the map with no document
// in between (four spaces a level, members in the map's order, texts as UTF-8 with the same escapes,
// numbers in the same form).
#include <QByteArray>
#include <QVariantMap>

namespace jsonwriter {

// False (and `out` then holds nothing usable) when the map holds a value of a type other than those the data
// files hold: maps, lists, texts, booleans, null, int, uint, qlonglong, qulonglong up to the qlonglong
// range, double and float. The caller then writes it through QJsonDocument.
bool indentedObject(const QVariantMap& map, QByteArray* out);

} // namespace jsonwriter
