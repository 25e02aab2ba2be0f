#include "presets/GlobalSettingsRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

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

QStringList unusableValues(const QVariantMap& global)
{
    QStringList found;
    for (const Rule& rule : kRules) {
        const QString name = QLatin1String(rule.name);
        const auto it = global.constFind(name);
        if (it == global.cend())
            continue;
        const QVariant& value = *it;
        const double d = value.toDouble();
        const QString shown = QString::fromUtf8(QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)})
                                                    .toJson(QJsonDocument::Compact))
                                  .mid(1)
                                  .chopped(1);
        if (!isNumber(value) || !std::isfinite(d)) {
            found << QStringLiteral("\"%1\": %2 is no number").arg(name, shown);
            continue;
        }
        const bool integral = value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float;
        // Compared as double: a 64-bit value must not be cut to int before it is checked.
        if (d < rule.min || d > rule.max)
            found << QStringLiteral("\"%1\": %2 is outside %3 to %4").arg(name, shown).arg(rule.min).arg(rule.max);
        else if (rule.whole && !integral && d != std::round(d))
            found << QStringLiteral("\"%1\": %2 is no whole number").arg(name, shown);
    }
    return found;
}

} // namespace globalsettings
