#include "editor/SettingsValues.h"

#include <QLocale>
#include <QtMath>

#include <cmath>

namespace settingsvalues {

namespace {

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// A double kept inside [lo, hi]; NaN gives lo.
int clampToRange(double v, int lo, int hi)
{
    if (!(v >= lo))
        return lo;
    if (v > hi)
        return hi;
    return int(v);
}

// The shortest text that reads back as the same double ("77.2", "20", "6.35").
QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QVariant storedSliderValue(const QString& name, int sliderValue)
{
    if (name == QLatin1String("globalSensitivity"))
        return QVariant(double(sliderValue) * 0.01);
    return QVariant(sliderValue);
}

int storedChannel(int comboIndex)
{
    return comboIndex == kDisabledChannelIndex ? -1 : comboIndex;
}

int sliderPosition(const QString& name, const QVariant& stored, int minimum, int maximum)
{
    if (!isNumber(stored))
        return minimum;
    double v = stored.toDouble();
    // Whole steps: 0.29 x 100 is 28.999999999999996, which must come back as 29.
    v = name == QLatin1String("globalSensitivity") ? std::round(v * 100.0) : std::round(v);
    return clampToRange(v, minimum, maximum);
}

bool switchState(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    return isNumber(stored) && stored.toDouble() != 0.0;
}

int channelIndex(const QVariant& stored)
{
    if (!isNumber(stored))
        return 0;
    const double v = std::round(stored.toDouble());
    if (v == -1.0)
        return kDisabledChannelIndex;
    return clampToRange(v, 0, kDisabledChannelIndex - 1);
}

QString sensitivityLabel(int sliderValue)
{
    return QString("GLOBAL KEY SENSITIVITY - %1%").arg(shortest(sliderValue / 5.0));
}

QString selectLabel(int sliderValue)
{
    return QString("SELECT BUTTON HOLD TIME - %1 Seconds").arg(shortest(sliderValue * 50.0 / 1000.0));
}

QString backlightLabel(int sliderValue, bool isTavrel2)
{
    // A first-generation device has no dimming: its keys are always fully lit.
    const int percent = isTavrel2 ? int(sliderValue / 29.0 * 100.0) : 100;
    return QString("BACKLIGHT BRIGHTNESS - %1%").arg(percent);
}

QString onThresholdLabel(int sliderValue)
{
    return QString("ON THRESH - %1").arg(sliderValue);
}

QString offThresholdLabel(int sliderValue)
{
    return QString("OFF THRESH - %1").arg(sliderValue);
}

} // namespace settingsvalues
