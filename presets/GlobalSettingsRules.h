#pragma once
// The rules for the "Global" settings map read from the settings file.
#include <QStringList>
#include <QVariantMap>

namespace globalsettings {

// The entries filled in at start-up when missing, in the order they are filled.
struct FillEntry {
    const char* name;
    int value;
};
const QList<FillEntry>& fillEntries();

// The known entries of a settings map whose values the Settings tab and the device's settings record
// cannot take as they stand: no number (text, null, list, object, true/false), outside the range of the
// control and the device field, or a fraction where a whole number belongs. One readable line each;
// empty when every value is usable. The map itself is never changed: whoever uses a value bounds it
// (the settings record and the tab's controls), so the file keeps what the user wrote.
QStringList unusableValues(const QVariantMap& global);

} // namespace globalsettings
