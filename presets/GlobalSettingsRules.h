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

// Makes the known entries of a settings map usable: a value that is no number (text, null, list, object,
// true/false) is removed, so that the default applies; a number outside the range its control and the
// device field can hold is clamped, and a whole-number entry holding a fraction is rounded. Unknown
// entries stay as they are. Returns one line per change, for the log; empty when nothing changed.
QStringList repair(QVariantMap& global);

} // namespace globalsettings
