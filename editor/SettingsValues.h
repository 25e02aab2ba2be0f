#pragma once
// The Settings tab's conversions between its widgets and the "Global" settings map, and the texts of its
// value labels. Free functions, so they are checked without widgets.
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace settingsvalues {

// The program-change combo: "Channel 1" to "Channel 16" at indices 0 to 15, "Disabled" at 16.
constexpr int kDisabledChannelIndex = 16;

// The position a reset button sets the slider `name` to: the entry's default (common/GlobalSettingsValues)
// as the slider shows it ("globalSensitivity": 1.0 is position 100).
int defaultSliderPosition(const QString& name);
// The backlight slider's top (the top of the entry's range), which a first-generation device always gets.
int fullBacklight();

// What a slider stores: "globalSensitivity" as a double (slider x 0.01), every other slider its value.
QVariant storedSliderValue(const QString& name, int sliderValue);
// What the program-change combo stores for an index: the index, or -1 for "Disabled".
int storedChannel(int comboIndex);

// What the controls show for the "Global" map, each value read by common/GlobalSettingsValues, the
// reading the device's settings record uses too: the slider position of the slider `name`
// ("globalSensitivity": the value x 100, rounded to the nearest step), whether the switch `name` is on,
// and the program-change combo's index (-1, disabled, is "Disabled" at index 16).
int sliderPosition(const QVariantMap& global, const QString& name);
bool switchState(const QVariantMap& global, const QString& name);
int channelIndex(const QVariantMap& global);

// The value label texts.
QString sensitivityLabel(int sliderValue);            // "GLOBAL KEY SENSITIVITY - 77.2%"
QString selectLabel(int sliderValue);                 // "SELECT BUTTON HOLD TIME - 0.5 Seconds"
QString backlightLabel(int sliderValue, bool isTavrel2);  // "BACKLIGHT BRIGHTNESS - 51%", 100% on first generation
QString onThresholdLabel(int sliderValue);            // "ON THRESH - 15"
QString offThresholdLabel(int sliderValue);           // "OFF THRESH - 5"

} // namespace settingsvalues
