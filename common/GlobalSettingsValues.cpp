/*
 * Turns each entry of the Global map into the value the program uses, by one rule per entry.
 * readEntry looks the entry up, sorts what it finds into a Reading and gives the value to use;
 * usable returns that value, whyNotUsed turns the Reading into a phrase, and the per-entry
 * functions wrap usable. The sensitivity is the one entry checked in steps of 0.01 instead of
 * whole numbers. An out-of-range curve index is the one case that falls back to the default
 * instead of being clamped.
 */
#include "common/GlobalSettingsValues.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>

namespace globalvalues {

namespace {

// The sensitivity is stored as slider steps x 0.01; a value within this much of a step (in steps) is on it.
constexpr double kStepTolerance = 1e-6;

const char* const kSensitivity = "globalSensitivity";
const char* const kCurve = "pedal_calibration_table";

// Only what a JSON number becomes counts as a number: text never does, and true/false neither.
bool numberOf(const QVariant& v, double& out)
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
        out = v.toDouble();
        return std::isfinite(out);
    default:
        return false;
    }
}

// Missing and AsStored give no reason in whyNotUsed; the other four each give one.
enum class Reading { Missing, NoNumber, AsStored, OutOfRange, Fraction, OffStep };

struct Read {
    Reading how;
    double value;
};

Read readEntry(const Rule& rule, const QVariantMap& global)
{
    const auto it = global.constFind(QLatin1String(rule.name));
    if (it == global.cend())
        return {Reading::Missing, rule.fallback};
    double v = 0;
    if (!numberOf(*it, v))
        return {Reading::NoNumber, rule.fallback};

    // The sensitivity is found by comparing the rule's name, not by a field of the rule.
    const bool sensitivity = qstrcmp(rule.name, kSensitivity) == 0;
    if (sensitivity) {
        if (v < rule.min || v > rule.max) {
            // The value is bounded, then put on a step: 7.3 gives 5.0 (500 steps), and -1 gives
            // 0.01 (1 step).
            const double steps = std::round(std::clamp(v, rule.min, rule.max) * 100.0);
            return {Reading::OutOfRange, steps * 0.01};
        }
        const double steps = std::round(v * 100.0);
        // For example, 1.234 gives 123.4 steps, which is 0.4 off step 123, so it reads as OffStep
        // with the value 1.23.
        if (std::abs(v * 100.0 - steps) > kStepTolerance)
            return {Reading::OffStep, steps * 0.01};
        return {Reading::AsStored, v};
    }

    // std::round rounds half away from zero. The range test runs on the rounded value, so -1.5 for
    // progchgRXchannel rounds to -2, which is out of range and is reported as OutOfRange with -1,
    // not as Fraction.
    const double whole = rule.whole ? std::round(v) : v;
    if (whole < rule.min || whole > rule.max) {
        // A curve index names a curve: outside the table there is no nearest one.
        if (qstrcmp(rule.name, kCurve) == 0)
            return {Reading::OutOfRange, rule.fallback};
        return {Reading::OutOfRange, std::clamp(whole, rule.min, rule.max)};
    }
    // Differs only when rounding changed the value; a non-whole rule never rounds, so it never
    // reads as Fraction.
    if (whole != v)
        return {Reading::Fraction, whole};
    return {Reading::AsStored, v};
}

int usableInt(const QVariantMap& global, const char* name)
{
    // The value is already whole for each integer rule, so the conversion to int drops nothing.
    return int(usable(global, QLatin1String(name)));
}

} // namespace

// Each row gives name, whole, min, max, fallback. The list is built once and lives until the
// process ends, so the pointers ruleFor returns stay valid.
const QList<Rule>& rules()
{
    // The ranges are those of the controls that edit the entries: the Settings tab's sliders, switches
    // and program-change list, and the pedal calibration dialog's two threshold sliders and curve list.
    static const QList<Rule> all{
        {"globalSensitivity", false, 0.01, 5.0, 1.0},   {"selectSensitivity", true, 1, 127, 10},
        {"onThreshold", true, 1, 64, 15},               {"offThreshold", true, 1, 64, 5},
        {"backlightBrightness", true, 0, 29, 29},       {"progchgRXchannel", true, -1, 15, 9},
        {"velocityOverride", true, 0, 1, 0},            {"midiVolume", true, 0, 1, 0},
        {"pedal_calibration_min", true, 0, 100, 20},    {"pedal_calibration_max", true, 155, 255, 230},
        {"pedal_calibration_table", true, 0, 5, 0},
    };
    return all;
}

const Rule* ruleFor(const QString& name)
{
    // A linear search with an exact, case-sensitive match.
    for (const Rule& rule : rules()) {
        if (name == QLatin1String(rule.name))
            return &rule;
    }
    return nullptr;
}

double usable(const QVariantMap& global, const QString& name)
{
    const Rule* rule = ruleFor(name);
    // An unknown name gives 0 even when the map holds a value for it.
    return rule ? readEntry(*rule, global).value : 0.0;
}

double defaultValue(const QString& name)
{
    const Rule* rule = ruleFor(name);
    return rule ? rule->fallback : 0.0;
}

double rangeTop(const QString& name)
{
    const Rule* rule = ruleFor(name);
    return rule ? rule->max : 0.0;
}

QString whyNotUsed(const QVariantMap& global, const QString& name)
{
    const Rule* rule = ruleFor(name);
    if (!rule)
        return {};
    switch (readEntry(*rule, global).how) {
    case Reading::Missing:
    case Reading::AsStored:
        return {};
    case Reading::NoNumber:
        return QStringLiteral("is no number");
    case Reading::OutOfRange:
        // The bounds come from the rule, so the phrase always names the same range that the
        // clamping uses.
        return QStringLiteral("is outside %1 to %2").arg(rule->min).arg(rule->max);
    case Reading::Fraction:
        return QStringLiteral("is no whole number");
    case Reading::OffStep:
        return QStringLiteral("is not a step of 0.01");
    }
    return {};
}

double globalSensitivity(const QVariantMap& global) { return usable(global, QLatin1String(kSensitivity)); }
int selectSensitivity(const QVariantMap& global) { return usableInt(global, "selectSensitivity"); }
int onThreshold(const QVariantMap& global) { return usableInt(global, "onThreshold"); }
int offThreshold(const QVariantMap& global) { return usableInt(global, "offThreshold"); }
int backlightBrightness(const QVariantMap& global) { return usableInt(global, "backlightBrightness"); }
int progchgRXchannel(const QVariantMap& global) { return usableInt(global, "progchgRXchannel"); }
int midiVolume(const QVariantMap& global) { return usableInt(global, "midiVolume"); }
int velocityOverride(const QVariantMap& global) { return usableInt(global, "velocityOverride"); }
int pedalCalibrationMin(const QVariantMap& global) { return usableInt(global, "pedal_calibration_min"); }
int pedalCalibrationMax(const QVariantMap& global) { return usableInt(global, "pedal_calibration_max"); }
int pedalCalibrationTable(const QVariantMap& global) { return usableInt(global, kCurve); }

int sensitivitySteps(double sensitivity)
{
    // Whole steps: 0.29 x 100 is 28.999999999999996, which must come back as 29.
    return int(std::round(std::clamp(sensitivity, 0.01, 5.0) * 100.0));
}

} // namespace globalvalues
