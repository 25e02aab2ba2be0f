// Fuzz target: the direct JSON reader and writer of the data files, against QJsonDocument.
// fuzz-sources: presets/JsonObjectReader.cpp presets/JsonObjectWriter.cpp
// fuzz-pkg-config: Qt6Core
// fuzz-seconds: 60
//
// The input is read from a heap copy of exactly its size, so the sanitizer sees any read past it.
// Whatever the reader takes, QJsonDocument must read as an object too, with the same members, value
// types and values at every level (doubles bit for bit, texts code unit for code unit). The map of every object
// QJsonDocument reads, the writer must write byte for byte as QJsonDocument writes that map.
#include "presets/JsonObjectReader.h"
#include "presets/JsonObjectWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantList>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool sameTree(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        if (ma.size() != mb.size())
            return false;
        for (auto ia = ma.cbegin(), ib = mb.cbegin(); ia != ma.cend(); ++ia, ++ib)
            if (ia.key() != ib.key() || !sameTree(ia.value(), ib.value()))
                return false;
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!sameTree(la[i], lb[i]))
                return false;
        return true;
    }
    case QMetaType::Double: {
        const double da = a.toDouble(), db = b.toDouble();
        return std::memcmp(&da, &db, sizeof da) == 0;
    }
    default:
        return a == b;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> bytes(data, data + size);
    const char* begin = bytes.empty() ? nullptr : bytes.data();
    const jsonreader::Result r = jsonreader::readObject(begin, begin + bytes.size());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), int(size)), &error);
    const bool qtObject = error.error == QJsonParseError::NoError && doc.isObject();
    if (r.taken && (!qtObject || !sameTree(QVariant(r.map), QVariant(doc.object().toVariantMap()))))
        abort();
    if (qtObject) {
        const QVariantMap map = doc.object().toVariantMap();
        QByteArray written;
        if (!jsonwriter::indentedObject(map, &written) ||
            written != QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented))
            abort();
    }
    return 0;
}
