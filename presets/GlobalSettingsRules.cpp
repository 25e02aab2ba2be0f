#include "presets/GlobalSettingsRules.h"

#include <algorithm>
#include <cmath>

namespace globalsettings {

const QList<FillEntry>& fillEntries()
{
    static const QList<FillEntry> entries{
        {"backlightBrightness", 29}, {"offThreshold", 5}, {"onThreshold", 15}, {"progchgRXchannel", 9}};
    return entries;
}

namespace {

struct Rule {
    const char* name;
    bool whole;  // an integer entry
    double min;
    double max;
};

// The ranges of the Settings tab's controls and of the pedal calibration (one byte each, curve 0 to 5).
const Rule kRules[] = {
    {"globalSensitivity", false, 0.01, 5.0}, {"selectSensitivity", true, 1, 127},
    {"onThreshold", true, 1, 64},            {"offThreshold", true, 1, 64},
    {"backlightBrightness", true, 0, 29},    {"progchgRXchannel", true, -1, 15},
    {"velocityOverride", true, 0, 1},        {"midiVolume", true, 0, 1},
    {"pedal_calibration_min", true, 0, 255}, {"pedal_calibration_max", true, 0, 255},
    {"pedal_calibration_table", true, 0, 5},
};

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

QStringList repair(QVariantMap& global)
{
    QStringList changes;
    for (const Rule& rule : kRules) {
        const QString name = QLatin1String(rule.name);
        auto it = global.find(name);
        if (it == global.end())
            continue;
        const QVariant value = *it;
        const double d = value.toDouble();
        if (!isNumber(value) || !std::isfinite(d)) {
            changes << QStringLiteral("global settings: %1 holds no number (%2), removed")
                           .arg(name, value.toString());
            global.erase(it);
            continue;
        }
        const bool integral = value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float;
        if (rule.whole) {
            // Compare as double first: a 64-bit value must not be cut to int before it is checked.
            const double wanted = std::clamp(std::round(d), rule.min, rule.max);
            if (!integral || d != wanted) {
                *it = int(wanted);
                changes << QStringLiteral("global settings: %1 %2 set to %3").arg(name, value.toString()).arg(int(wanted));
            }
        } else {
            const double wanted = std::clamp(d, rule.min, rule.max);
            if (d != wanted) {
                *it = wanted;
                changes << QStringLiteral("global settings: %1 %2 set to %3").arg(name, value.toString()).arg(wanted);
            }
        }
    }
    return changes;
}

} // namespace globalsettings
