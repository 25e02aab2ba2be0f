#pragma once
// The Settings tab's conversions between its widgets and the "Global" settings map, and the texts of its
// value labels. Free functions, so they are checked without widgets.
#include <QString>
#include <QVariant>

namespace settingsvalues {

// The program-change combo: "Channel 1" to "Channel 16" at indices 0 to 15, "Disabled" at 16.
constexpr int kDisabledChannelIndex = 16;
// The slider values the reset buttons set.
constexpr int kDefaultSensitivitySlider = 100;
constexpr int kDefaultSelectSlider = 10;
constexpr int kDefaultOnThreshold = 15;
constexpr int kDefaultOffThreshold = 5;
// The backlight slider's top, which a first-generation device always gets.
constexpr int kFullBacklight = 29;

// What a slider stores: "globalSensitivity" as a double (slider x 0.01), every other slider its value.
QVariant storedSliderValue(const QString& name, int sliderValue);
// What the program-change combo stores for an index: the index, or -1 for "Disabled".
int storedChannel(int comboIndex);

// The slider position for a stored value, kept inside [minimum, maximum]. "globalSensitivity" rounds
// value x 100 to the nearest step, so every stored value brings back the position that stored it. A
// missing value or one that is not a number gives the minimum.
int sliderPosition(const QString& name, const QVariant& stored, int minimum, int maximum);
// A switch: on for a true bool or a non-zero number; off for anything else.
bool switchState(const QVariant& stored);
// The program-change combo's index for a stored value: -1 is "Disabled"; a channel outside 0 to 15 is
// kept at the nearest end of the list; anything that is not a number gives "Channel 1".
int channelIndex(const QVariant& stored);

// The value label texts.
QString sensitivityLabel(int sliderValue);            // "GLOBAL KEY SENSITIVITY - 77.2%"
QString selectLabel(int sliderValue);                 // "SELECT BUTTON HOLD TIME - 0.5 Seconds"
QString backlightLabel(int sliderValue, bool isTavrel2);  // "BACKLIGHT BRIGHTNESS - 51%", 100% on first generation
QString onThresholdLabel(int sliderValue);            // "ON THRESH - 15"
QString offThresholdLabel(int sliderValue);           // "OFF THRESH - 5"

} // namespace settingsvalues
