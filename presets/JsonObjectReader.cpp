#include "presets/JsonObjectReader.h"

#include <QHash>
#include <QVariantList>

#include <cmath>
#include <cstring>
#include <vector>

namespace jsonreader {

namespace {

// Nesting beyond this is declined (the data files nest three deep); QJsonDocument then decides.
constexpr int kMaxDepth = 200;
// Texts up to this many bytes are held once however often they occur.
constexpr qsizetype kMaxSharedBytes = 64;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class Reader {
public:
    Reader(const char* begin, const char* end) : p(begin), end(end) {}

    Result read()
    {
        Result r;
        skipSpace();
        if (p == end || *p != '{')
            return r;
        ++p;
        if (!readObject(&r.map))
            return r;
        skipSpace();
        if (p != end)
            return r;
        r.taken = true;
        r.topLevelNameRepeated = topLevelNameRepeated;
        return r;
    }

private:
    const char* p;
    const char* const end;
    int depth = 0;
    bool topLevelNameRepeated = false;
    // The text of each short string, by the bytes written between its quotes.
    QHash<QByteArrayView, QString> shared;

    // The member name and text value written at each place of the object last read at each depth: the
    // presets of a library repeat the same names (and many values) in the same order, so a string is
    // mostly the one read at the same place before and is taken without a scan or a look-up.
    struct Remembered {
        QByteArrayView raw;
        QString text;
    };
    struct Place {
        Remembered name, value;
    };
    std::vector<std::vector<Place>> places;

    // Reads the string at p (at its opening quote) as the one remembered when its bytes are the same.
    bool readString(Remembered* last, QString* out)
    {
        const qsizetype n = last->raw.size();
        if (!last->raw.isNull() && end - p > n + 1 && p[n + 1] == '"' &&
            std::memcmp(p + 1, last->raw.data(), size_t(n)) == 0) {
            p += n + 2;
            *out = last->text;
            return true;
        }
        QByteArrayView raw;
        if (!readString(out, &raw))
            return false;
        *last = {raw, *out};
        return true;
    }

    void skipSpace()
    {
        while (p != end && isSpace(*p))
            ++p;
    }

    // Whether the container that `close` ends is empty (its end then passed).
    bool closesAtOnce(char close)
    {
        skipSpace();
        if (p == end || *p != close)
            return false;
        ++p;
        return true;
    }

    // After a member or element: true when a comma follows (passed), false when `close` ends the
    // container (passed) and false with `*bad` set for anything else.
    bool another(char close, bool* bad)
    {
        skipSpace();
        if (p != end && *p == ',') {
            ++p;
            return true;
        }
        *bad = p == end || *p != close;
        if (!*bad)
            ++p;
        return false;
    }

    bool readObject(QVariantMap* out)
    {
        // p is past the '{'.
        if (++depth > kMaxDepth)
            return false;
        QVariantMap map;
        bool bad = false;
        if (places.size() < size_t(depth))
            places.resize(size_t(depth));
        size_t index = 0;
        if (!closesAtOnce('}')) {
            do {
                if (places[size_t(depth - 1)].size() <= index)
                    places[size_t(depth - 1)].resize(index + 1);
                // Valid until a nested value is read (that may grow the lists).
                Place* place = &places[size_t(depth - 1)][index++];
                skipSpace();
                QString key;
                if (p == end || *p != '"' || !readString(&place->name, &key))
                    return false;
                skipSpace();
                if (p == end || *p != ':')
                    return false;
                ++p;
                skipSpace();
                QVariant value;
                if (p != end && *p == '"') {
                    QString text;
                    if (!readString(&place->value, &text))
                        return false;
                    value = QVariant(std::move(text));
                } else if (!readValue(&value)) {
                    return false;
                }
                // Members written in ascending order (as every data file is) go in at the end in constant
                // time; any other order, or a name met again (the last one wins), is placed by the map.
                const qsizetype before = map.size();
                map.insert(map.cend(), key, value);
                if (map.size() == before && depth == 1)
                    topLevelNameRepeated = true;
            } while (another('}', &bad));
        }
        --depth;
        *out = std::move(map);
        return !bad;
    }

    bool readArray(QVariantList* out)
    {
        // p is past the '['.
        if (++depth > kMaxDepth)
            return false;
        QVariantList list;
        bool bad = false;
        if (!closesAtOnce(']')) {
            do {
                QVariant value;
                if (!readValue(&value))
                    return false;
                list.append(std::move(value));
            } while (another(']', &bad));
        }
        --depth;
        *out = std::move(list);
        return !bad;
    }

    bool readValue(QVariant* out)
    {
        skipSpace();
        if (p == end)
            return false;
        switch (*p) {
        case '{': {
            ++p;
            QVariantMap map;
            if (!readObject(&map))
                return false;
            *out = QVariant(std::move(map));
            return true;
        }
        case '[': {
            ++p;
            QVariantList list;
            if (!readArray(&list))
                return false;
            *out = QVariant(std::move(list));
            return true;
        }
        case '"': {
            QString text;
            if (!readString(&text))
                return false;
            *out = QVariant(std::move(text));
            return true;
        }
        case 't':
            return readLiteral("true", 4) && (*out = QVariant(true), true);
        case 'f':
            return readLiteral("false", 5) && (*out = QVariant(false), true);
        case 'n':
            return readLiteral("null", 4) && (*out = QVariant::fromValue(nullptr), true);
        default:
            return readNumber(out);
        }
    }

    bool readLiteral(const char* word, int length)
    {
        if (end - p < length || memcmp(p, word, size_t(length)) != 0)
            return false;
        p += length;
        return true;
    }

    bool readNumber(QVariant* out)
    {
        // Strict JSON numbers only: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const char* start = p;
        if (p != end && *p == '-')
            ++p;
        if (p == end || !isDigit(*p))
            return false;
        const char* digits = p;
        if (*p == '0')
            ++p;
        else
            while (p != end && isDigit(*p))
                ++p;
        const qsizetype intDigits = p - digits;
        bool integral = true;
        if (p != end && *p == '.') {
            integral = false;
            ++p;
            if (p == end || !isDigit(*p))
                return false;
            while (p != end && isDigit(*p))
                ++p;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            integral = false;
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (p == end || !isDigit(*p))
                return false;
            while (p != end && isDigit(*p))
                ++p;
        }
        // A number must be followed by something (the object's end at least), as for QJsonDocument.
        if (p == end)
            return false;
        if (integral && intDigits <= 18) {
            qint64 n = 0;
            for (const char* d = digits; d != p; ++d)
                n = n * 10 + (*d - '0');
            *out = QVariant(qlonglong(*start == '-' ? -n : n));
            return true;
        }
        const QByteArray text = QByteArray::fromRawData(start, p - start);
        bool ok = false;
        if (integral) {
            const qlonglong n = text.toLongLong(&ok);
            if (ok) {
                *out = QVariant(n);
                return true;
            }
        }
        const double d = text.toDouble(&ok);
        if (!ok)
            return false;
        // A whole number in the range of qlonglong is one, however it is written ("1.0", "1e2").
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::trunc(d) == d)
            *out = QVariant(qlonglong(d));
        else
            *out = QVariant(d);
        return true;
    }

    bool readString(QString* out, QByteArrayView* rawOut = nullptr)
    {
        // p is at the opening quote.
        const char* start = ++p;
        bool plain = true;
        for (;;) {
            if (p == end)
                return false;
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                plain = false;
                if (++p == end)
                    return false;
            } else if (c >= 0x80) {
                plain = false;
            }
            ++p;
        }
        const QByteArrayView raw(start, p - start);
        ++p;
        if (rawOut)
            *rawOut = raw;
        const bool share = raw.size() <= kMaxSharedBytes;
        if (share) {
            const auto found = shared.constFind(raw);
            if (found != shared.cend()) {
                *out = found.value();
                return true;
            }
        }
        if (plain) {
            *out = QString::fromLatin1(raw.data(), raw.size());
        } else if (!decode(raw, out)) {
            return false;
        }
        if (share)
            shared.insert(raw, *out);
        return true;
    }

    // The text of string bytes that hold escapes or non-ASCII characters; false for anything declined.
    static bool decode(QByteArrayView raw, QString* out)
    {
        QString text(raw.size(), Qt::Uninitialized);
        char16_t* o = reinterpret_cast<char16_t*>(text.data());
        const char16_t* const begin = o;
        const unsigned char* s = reinterpret_cast<const unsigned char*>(raw.data());
        const unsigned char* const e = s + raw.size();
        auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
        while (s != e) {
            const unsigned char c = *s++;
            if (c == '\\') {
                const unsigned char x = *s++;   // the scan saw that an escape has its next byte
                switch (x) {
                case '"': *o++ = u'"'; break;
                case '\\': *o++ = u'\\'; break;
                case '/': *o++ = u'/'; break;
                case 'b': *o++ = u'\b'; break;
                case 'f': *o++ = u'\f'; break;
                case 'n': *o++ = u'\n'; break;
                case 'r': *o++ = u'\r'; break;
                case 't': *o++ = u'\t'; break;
                case 'u': {
                    if (e - s < 4)
                        return false;
                    int unit = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = hexValue(char(s[i]));
                        if (h < 0)
                            return false;
                        unit = unit * 16 + h;
                    }
                    s += 4;
                    *o++ = char16_t(unit);
                    break;
                }
                default:
                    return false;
                }
                continue;
            }
            if (c < 0x80) {
                *o++ = c;
                continue;
            }
            // UTF-8, strictly: no overlong forms, no surrogates, nothing beyond U+10FFFF.
            char32_t cp;
            if (c >= 0xC2 && c <= 0xDF) {
                if (s == e || !continuation(s[0]))
                    return false;
                cp = char32_t(c & 0x1F) << 6 | (s[0] & 0x3F);
                s += 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                if (e - s < 2 || !continuation(s[0]) || !continuation(s[1]))
                    return false;
                if ((c == 0xE0 && s[0] < 0xA0) || (c == 0xED && s[0] > 0x9F))
                    return false;
                cp = char32_t(c & 0x0F) << 12 | char32_t(s[0] & 0x3F) << 6 | (s[1] & 0x3F);
                s += 2;
            } else if (c >= 0xF0 && c <= 0xF4) {
                if (e - s < 3 || !continuation(s[0]) || !continuation(s[1]) || !continuation(s[2]))
                    return false;
                if ((c == 0xF0 && s[0] < 0x90) || (c == 0xF4 && s[0] > 0x8F))
                    return false;
                cp = char32_t(c & 0x07) << 18 | char32_t(s[0] & 0x3F) << 12 | char32_t(s[1] & 0x3F) << 6 |
                     (s[2] & 0x3F);
                s += 3;
            } else {
                return false;
            }
            if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE)
                return false;   // noncharacters: left to QJsonDocument
            if (cp >= 0x10000) {
                *o++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                *o++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                *o++ = char16_t(cp);
            }
        }
        text.truncate(o - begin);
        *out = std::move(text);
        return true;
    }
};

} // namespace

Result readObject(const char* begin, const char* end)
{
    return Reader(begin, end).read();
}

} // namespace jsonreader
