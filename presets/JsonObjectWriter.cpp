/*
 * Writes a QVariantMap as indented JSON bytes into a caller's QByteArray by walking the map
 * recursively. writeObject and writeArray call writeValue for each entry, and writeValue
 * dispatches on the variant's type to the text, integer and number writers or back into the
 * container writers. Every byte goes through room(), which grows the buffer and returns a pointer
 * at pos; until write() truncates, pos, not the buffer's size, marks where the written bytes end.
 * A value of an unhandled type makes the whole walk return false at once and leaves the buffer
 * partly written.
 */
#include "presets/JsonObjectWriter.h"

#include <QLocale>
#include <QVariantList>

#include <cmath>
#include <cstring>
#include <limits>

namespace jsonwriter {

namespace {

class Writer {
public:
    explicit Writer(QByteArray* out) : buffer(out) {}

    bool write(const QVariantMap& map)
    {
        // Starts with 64 KiB so most files need no regrowth; everything past pos is unused space
        // until the truncate below.
        buffer->resize(64 * 1024);
        if (!writeObject(map, 0))
            return false;
        put('\n');
        // Only reached on success: on the false path out keeps the preallocated size and the
        // partial content.
        buffer->truncate(pos);
        return true;
    }

private:
    QByteArray* buffer;
    qsizetype pos = 0;

    // Makes at least n bytes available from pos on and returns where they begin. Growth at least
    // doubles the size, so many small puts stay cheap. The pointer is only good until the next
    // call, since resize may move the data.
    char* room(qsizetype n)
    {
        if (pos + n > buffer->size())
            buffer->resize(std::max(buffer->size() * 2, pos + n));
        return buffer->data() + pos;
    }
    void put(char c)
    {
        *room(1) = c;
        ++pos;
    }
    void put(const char* text, qsizetype n)
    {
        std::memcpy(room(n), text, size_t(n));
        pos += n;
    }
    void spaces(int level)
    {
        const qsizetype n = 4 * qsizetype(level);
        std::memset(room(n), ' ', size_t(n));
        pos += n;
    }

    void integer(qlonglong value)
    {
        // Digits are written backwards from the end. 24 bytes hold the 20 digits of the largest
        // magnitude plus a sign.
        char digits[24];
        char* d = digits + sizeof digits;
        // Through the unsigned magnitude, so that the lowest qlonglong is written too.
        unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        // Example: -305 gives magnitude 305, then '5', '0', '3' and finally '-', which reads
        // "-305".
        do {
            *--d = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0)
            *--d = '-';
        put(d, digits + sizeof digits - d);
    }

    void number(double value)
    {
        // Whole numbers that a double holds exactly (up to 2^53) are written as integers; other finite
        // numbers in their shortest form; infinities and NaN as null.
        if (!std::isfinite(value)) {
            put("null", 4);
        } else if (std::trunc(value) == value && std::fabs(value) <= 9007199254740992.0) {
            integer(qlonglong(value));
        } else {
            // FloatingPointShortest gives the fewest digits that read back as the same double; for
            // example 0.1 is written "0.1".
            const QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
            put(text.constData(), text.size());
        }
    }

    void text(const QString& s)
    {
        static const char hex[] = "0123456789abcdef";
        // The string's storage is read as UTF-16 units, and the loop writes straight through o
        // without advancing pos.
        const char16_t* u = reinterpret_cast<const char16_t*>(s.constData());
        const char16_t* const e = u + s.size();
        // Each UTF-16 unit gives at most six bytes (\uXXXX); a pair of them at most four.
        char* o = room(6 * s.size() + 2);
        *o++ = '"';
        while (u != e) {
            const char16_t c = *u++;
            if (c < 0x80) {
                // Printable ASCII passes through unchanged; only the quote, the backslash and
                // control characters below 0x20 are escaped.
                if (c >= 0x20 && c != '"' && c != '\\') {
                    *o++ = char(c);
                    continue;
                }
                *o++ = '\\';
                switch (c) {
                case '"': *o++ = '"'; break;
                case '\\': *o++ = '\\'; break;
                case '\b': *o++ = 'b'; break;
                case '\f': *o++ = 'f'; break;
                case '\n': *o++ = 'n'; break;
                case '\r': *o++ = 'r'; break;
                case '\t': *o++ = 't'; break;
                default:
                    *o++ = 'u';
                    *o++ = '0';
                    *o++ = '0';
                    *o++ = hex[c >> 4];
                    *o++ = hex[c & 0xF];
                }
            } else if (c < 0x800) {
                *o++ = char(0xC0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDBFF && u != e && *u >= 0xDC00 && *u <= 0xDFFF) {
                // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
                // which is written as the four bytes F0 9F 98 80.
                const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*u++) - 0xDC00);
                *o++ = char(0xF0 | (cp >> 18));
                *o++ = char(0x80 | ((cp >> 12) & 0x3F));
                *o++ = char(0x80 | ((cp >> 6) & 0x3F));
                *o++ = char(0x80 | (cp & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                // A lone surrogate has no UTF-8 form: written as its escape.
                *o++ = '\\';
                *o++ = 'u';
                *o++ = hex[c >> 12];
                *o++ = hex[(c >> 8) & 0xF];
                *o++ = hex[(c >> 4) & 0xF];
                *o++ = hex[c & 0xF];
            } else {
                *o++ = char(0xE0 | (c >> 12));
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
                *o++ = char(0x80 | (c & 0x3F));
            }
        }
        *o++ = '"';
        // pos catches up with everything the loop wrote. The data pointer is unchanged, because
        // the room() call above is the only growth.
        pos = o - buffer->data();
    }

    // Members come out in the map's key order. An empty map gives "{", a newline, the indent and
    // "}".
    bool writeObject(const QVariantMap& map, int level)
    {
        put("{\n", 2);
        for (auto it = map.cbegin(); it != map.cend();) {
            spaces(level + 1);
            text(it.key());
            put(": ", 2);
            if (!writeValue(it.value(), level + 1))
                return false;
            if (++it != map.cend())
                put(",\n", 2);
            else
                put('\n');
        }
        spaces(level);
        put('}');
        return true;
    }

    // Same layout as objects: one element per line at level + 1, with commas between elements; an
    // empty list also spans two lines.
    bool writeArray(const QVariantList& list, int level)
    {
        put("[\n", 2);
        for (qsizetype i = 0; i < list.size(); ++i) {
            spaces(level + 1);
            if (!writeValue(list.at(i), level + 1))
                return false;
            if (i + 1 < list.size())
                put(",\n", 2);
            else
                put('\n');
        }
        spaces(level);
        put(']');
        return true;
    }

    bool writeValue(const QVariant& v, int level)
    {
        // The stored value is read in place through a cast chosen by typeId, so no conversion
        // takes place.
        const void* data = v.constData();
        switch (v.typeId()) {
        case QMetaType::QVariantMap:
            return writeObject(*static_cast<const QVariantMap*>(data), level);
        case QMetaType::QVariantList:
            return writeArray(*static_cast<const QVariantList*>(data), level);
        case QMetaType::QString:
            text(*static_cast<const QString*>(data));
            return true;
        case QMetaType::Bool:
            if (*static_cast<const bool*>(data))
                put("true", 4);
            else
                put("false", 5);
            return true;
        case QMetaType::Int:
            integer(*static_cast<const int*>(data));
            return true;
        case QMetaType::UInt:
            integer(*static_cast<const uint*>(data));
            return true;
        case QMetaType::LongLong:
            integer(*static_cast<const qlonglong*>(data));
            return true;
        case QMetaType::ULongLong: {
            const qulonglong n = *static_cast<const qulonglong*>(data);
            // A value above the qlonglong range fails the whole write instead of wrapping to a
            // negative number.
            if (n > qulonglong(std::numeric_limits<qlonglong>::max()))
                return false;
            integer(qlonglong(n));
            return true;
        }
        case QMetaType::Double:
            number(*static_cast<const double*>(data));
            return true;
        case QMetaType::Float:
            number(double(*static_cast<const float*>(data)));
            return true;
        // An invalid variant and a nullptr variant are both written as null.
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            put("null", 4);
            return true;
        // Any other type, such as a date, fails the write so that the caller can fall back.
        default:
            return false;
        }
    }
};

} // namespace

bool indentedObject(const QVariantMap& map, QByteArray* out)
{
    return Writer(out).write(map);
}

} // namespace jsonwriter
