#pragma once
// A direct reader of one JSON object into a QVariantMap, for the large data files: it builds the map
// straight from the bytes, with no document in between, so a read costs little more than the map it
// gives. It takes only plain, well-formed JSON and gives exactly the values that
// QJsonDocument::fromJson(bytes).object().toVariantMap() gives (same members, value types and texts;
// the last of members with the same name wins). Anything else (damaged text, a top-level array, unusual
// escapes, control characters, noncharacters, deep nesting, text after the object) it declines, and the
// caller reads the bytes with QJsonDocument instead, which decides and reports as it always has.
#include <QByteArray>
#include <QVariantMap>

namespace jsonreader {

struct Result {
    bool taken = false;             // false: declined, read the bytes another way
    QVariantMap map;                // the object (taken only)
    bool topLevelNameRepeated = false;  // a top-level member name occurs more than once (taken only)
};

// Reads bytes that hold exactly one JSON object, with white space around it; no byte-order mark.
// Member names and texts of up to 64 characters that occur more than once are held once.
Result readObject(const char* begin, const char* end);
inline Result readObject(const QByteArray& bytes)
{
    return readObject(bytes.constData(), bytes.constData() + bytes.size());
}

} // namespace jsonreader
