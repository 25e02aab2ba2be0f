/*
 * Converts between the Settings tab's widget values and "Global" map entries, and builds its label
 * texts. Reading the map is left to globalvalues, and a reset default is simply what that reading
 * gives for an empty map.
 */
#include "editor/SettingsValues.h"

#include "common/GlobalSettingsValues.h"

#include <QLocale>
#include <QtMath>

#include <cmath>

namespace settingsvalues {

namespace {

// The shortest text that reads back as the same double ("77.2", "20", "6.35").
QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QVariant storedSliderValue(const QString& name, int sliderValue)
{
    // Position 77 is stored as 0.77.
    if (name == QLatin1String("globalSensitivity"))
        return QVariant(double(sliderValue) * 0.01);
    return QVariant(sliderValue);
}

int storedChannel(int comboIndex)
{
    // Index 16 gives -1; indices 0 to 15 pass through.
    return comboIndex == kDisabledChannelIndex ? -1 : comboIndex;
}

int defaultSliderPosition(const QString& name)
{
    // A missing entry reads as its default.
    return sliderPosition(QVariantMap(), name);
}

int fullBacklight()
{
    return int(globalvalues::rangeTop(QStringLiteral("backlightBrightness")));
}

int sliderPosition(const QVariantMap& global, const QString& name)
{
    if (name == QLatin1String("globalSensitivity"))
        return globalvalues::sensitivitySteps(globalvalues::globalSensitivity(global));
    return int(globalvalues::usable(global, name));
}

bool switchState(const QVariantMap& global, const QString& name)
{
    // Any nonzero value, a negative one too, counts as on.
    return globalvalues::usable(global, name) != 0.0;
}

int channelIndex(const QVariantMap& global)
{
    const int channel = globalvalues::progchgRXchannel(global);
    return channel < 0 ? kDisabledChannelIndex : channel;
}

QString sensitivityLabel(int sliderValue)
{
    // One step is 0.2 percent: position 386 shows "77.2%".
    return QString("GLOBAL KEY SENSITIVITY - %1%").arg(shortest(sliderValue / 5.0));
}

QString selectLabel(int sliderValue)
{
    // One step is 50 ms: position 10 shows "0.5 Seconds".
    return QString("SELECT BUTTON HOLD TIME - %1 Seconds").arg(shortest(sliderValue * 50.0 / 1000.0));
}

QString backlightLabel(int sliderValue, bool isTavrel2)
{
    // A first-generation device has no dimming: its keys are always fully lit.
    const int percent = isTavrel2 ? int(sliderValue / double(fullBacklight()) * 100.0) : 100;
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
