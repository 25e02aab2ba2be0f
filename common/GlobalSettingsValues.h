#pragma once
// The one reading of each value of the "Global" settings map: what the Settings tab and the pedal
// calibration dialog show, and what the device's settings record carries, come from these functions,
// so the window never shows one value while the device runs on another.
//
// A value is read as it stands when it is a JSON number inside the range of the control that edits it
// (whole numbers for integer entries; steps of 0.01 for the sensitivity). Otherwise:
// - a number outside the range gives the nearest end of the range (a curve index: the default curve);
// - a fraction where a whole number belongs is rounded (half away from zero), then bounded;
// - a missing value, and anything that is no number (text, true/false, null, a list, NaN), gives the
//   entry's default.
// The map itself is never changed; the settings file keeps what the user wrote.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace globalvalues {

struct Rule {
    const char* name;
    bool whole;       // an integer entry
    double min;
    double max;
    double fallback;  // the default for a missing value or one that is no number
};

// The rules of the eleven entries, in the order of the settings file's description.
const QList<Rule>& rules();
// The rule of an entry; nullptr for a name the editor does not use.
const Rule* ruleFor(const QString& name);

// The usable value of one entry of `global` (name as in rules()); an unknown name gives 0.
double usable(const QVariantMap& global, const QString& name);

// The default of an entry (its rule's fallback: what a missing value reads as); an unknown name gives 0.
// Every other place that needs a default (the start's filling-in of missing entries, the Settings tab's
// reset buttons) takes it from here.
double defaultValue(const QString& name);
// The top of an entry's range; an unknown name gives 0.
double rangeTop(const QString& name);

// Why the stored value of `name` is not used as it stands ("is outside 1 to 64", "is no number", ...);
// empty when it is used as it stands or is missing. An unknown name gives an empty text.
QString whyNotUsed(const QVariantMap& global, const QString& name);

// One function per entry.
double globalSensitivity(const QVariantMap& global);   // 0.01 to 5.0 in steps of 0.01; default 1.0
int selectSensitivity(const QVariantMap& global);      // 1 to 127 (x 50 ms); default 10
int onThreshold(const QVariantMap& global);            // 1 to 64; default 15
int offThreshold(const QVariantMap& global);           // 1 to 64; default 5
int backlightBrightness(const QVariantMap& global);    // 0 to 29; default 29
int progchgRXchannel(const QVariantMap& global);       // -1 (disabled) to 15; default 9
int midiVolume(const QVariantMap& global);             // 0 or 1; default 0
int velocityOverride(const QVariantMap& global);       // 0 or 1; default 0
int pedalCalibrationMin(const QVariantMap& global);    // 0 to 100 (the dialog's lower slider); default 20
int pedalCalibrationMax(const QVariantMap& global);    // 155 to 255 (the dialog's upper slider); default 230
int pedalCalibrationTable(const QVariantMap& global);  // curve 0 to 5; any other gives 0 ("Linear")

// The sensitivity slider position (1 to 500) of a sensitivity value: value x 100, rounded.
int sensitivitySteps(double sensitivity);

} // namespace globalvalues
