#include "common/ValueCompare.h"

#include <QMetaType>
#include <cmath>

namespace {

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isIntegral(const QVariant& v)
{
    return isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

bool isUnsigned(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::UInt: case QMetaType::ULongLong: case QMetaType::UShort: case QMetaType::UChar:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// An integral value below zero, read in its own type: an unsigned value never is.
bool isNegative(const QVariant& v)
{
    return !isUnsigned(v) && v.toLongLong() < 0;
}

bool listsEqual(const QVariantList& a, const QVariantList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!valuesEqual(a.at(i), b.at(i)))
            return false;
    return true;
}

} // namespace

bool valuesEqual(const QVariant& a, const QVariant& b)
{
    const bool aNum = isNumber(a), bNum = isNumber(b);
    if (aNum || bNum) {
        if (!(aNum && bNum))
            return false;
        if (isIntegral(a) && isIntegral(b)) {
            // Compare exactly. The sign comes from each value's own type (an unsigned 64-bit value above
            // the signed range has the bits of a negative one); values of one sign compare in the type
            // that holds them all.
            const bool aNegative = isNegative(a);
            if (aNegative != isNegative(b))
                return false;
            return aNegative ? a.toLongLong() == b.toLongLong() : a.toULongLong() == b.toULongLong();
        }
        return a.toDouble() == b.toDouble();
    }
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (a.typeId() == QMetaType::QVariantMap && b.typeId() == QMetaType::QVariantMap)
        return mapsEqual(a.toMap(), b.toMap());
    if (a.typeId() == QMetaType::QVariantList && b.typeId() == QMetaType::QVariantList)
        return listsEqual(a.toList(), b.toList());
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    if (a.typeId() != b.typeId())
        return false;
    return a == b;
}

bool mapsEqual(const QVariantMap& a, const QVariantMap& b)
{
    if (a.size() != b.size())
        return false;
    for (auto ia = a.cbegin(), ib = b.cbegin(); ia != a.cend(); ++ia, ++ib) {
        if (ia.key() != ib.key() || !valuesEqual(ia.value(), ib.value()))
            return false;
    }
    return true;
}
