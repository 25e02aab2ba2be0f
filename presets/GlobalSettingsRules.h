#pragma once
// The rules for the "Global" settings map read from the settings file.
#include <QStringList>
#include <QVariantMap>

namespace globalsettings {

// The entries filled in at start-up when missing, in the order they are filled, each with its default
// (common/GlobalSettingsValues).
struct FillEntry {
    const char* name;
    int value;
};
const QList<FillEntry>& fillEntries();

// The known entries of a settings map whose values are not used as they stand (common/GlobalSettingsValues:
// no number, outside the range of the control that edits them, a fraction where a whole number belongs, a
// sensitivity between two steps), one readable line each with the value used in their place; empty when
// every value is used as it stands. The map itself is never changed, so the file keeps what the user wrote.
QStringList unusableValues(const QVariantMap& global);

} // namespace globalsettings
