/*
 * Turns a preset or settings value into a double, then into a rounded int clamped to a range;
 * non-numbers and NaN give false or the fallback.
 */
#include "common/ValueRead.h"

#include <QMetaType>
#include <QString>
#include <cmath>

bool numberFrom(const QVariant& value, double& number)
{
    if (!value.isValid() || value.isNull())
        return false;
    double d = 0;
    switch (value.typeId()) {
    // The types JSON and the editors produce, read directly.
    case QMetaType::Int:
        // The most common types read their storage directly instead of converting.
        d = *static_cast<const int*>(value.constData());
        break;
    case QMetaType::LongLong:
        d = static_cast<double>(*static_cast<const qlonglong*>(value.constData()));
        break;
    case QMetaType::Double:
        d = *static_cast<const double*>(value.constData());
        break;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        d = value.toDouble();
        break;
    case QMetaType::QString: {
        bool ok = false;
        // Surrounding spaces are allowed: " 3.5 " gives 3.5, while "3x" fails.
        d = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return false;
        break;
    }
    default:
        return false;
    }
    if (std::isnan(d))
        return false;
    number = d;
    return true;
}

int clampedInt(const QVariant& value, int lo, int hi, int fallback)
{
    double d = 0;
    if (!numberFrom(value, d))
        return fallback;
    // Clamping before rounding keeps lround within int, infinities included; with lo 0 and hi 127,
    // 200.7 gives 127 and -3 gives 0.
    if (d <= lo)
        return lo;
    if (d >= hi)
        return hi;
    // Half away from zero, as QVariant's own conversion rounds.
    return static_cast<int>(std::lround(d));
}
