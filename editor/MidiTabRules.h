#pragma once
// The rules of the "MIDI Parameters" tab that need no widgets: the value lists, the destination menus of
// modlines 2 to 6, the automatic source choice, the voice-B coupling, the number of visible rows and how
// preset values are read into the boxes.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace miditab {

constexpr int kRowCount = 6;
constexpr int kMinRowsShowing = 2;
constexpr int kMaxRowsShowing = 6;

// The destinations offered to rows 2 to 6, in menu order.
const QStringList& destinations();
// Row 1: a fixed "Note" destination and velocity sources only.
const QStringList& rowOneSourcesA();
const QStringList& rowOneSourcesB();

// The menu of the row with index modNum (1 to 5), given the destinations of rows 2 to 6 (entry k - 1
// belongs to row index k): "Bend", "Channel Pressure" and "Poly Aftertouch" go to one row at most, "CC"
// to two; a row's own destination is always in its menu. "Off" comes first.
QStringList destinationMenu(const QStringList& rowDestinations, int modNum);

// The sources a row takes when its own destination changes (the choice made for the user).
struct SourcePair {
    QString sourceA;
    QString sourceB;
    bool operator==(const SourcePair& o) const { return sourceA == o.sourceA && sourceB == o.sourceB; }
};
SourcePair chooseSources(const QString& destination, const SourcePair& current);

// Voice B is on exactly when modline 1's voice-B source is not "Off".
// The voice-B channel after modline 1's voice-B source changed.
int voiceBChannelFor(const QString& rowOneSourceB, int channel);
// Modline 1's voice-B source after the voice-B channel changed.
QString rowOneSourceBFor(int channel, const QString& rowOneSourceB);

// How many rows a recalled preset shows: the highest of rows 3 to 6 that has a source other than "Off"
// (a missing source counts as in use), at least 2.
int rowsInUse(const QVariantMap& preset);
// The row count limited to 2 to 6.
int boundedRowCount(int n);
// The tab's height and the top of the "+" and "-" buttons for n visible rows.
int tabHeight(int n);
int rowButtonsTop(int n);
// The top of the row with index 0 to 5 inside the tab.
int rowTop(int index);

// The key-mode text a box shows for a stored text: the older texts map to "Mono" and "Poly".
QString keyModeShown(const QString& stored);

// The value an emptied number box gets when it loses the focus: 0 for channels, transposes and offsets,
// else -1 (the box's range limits it further).
int emptyBoxFallback(const QString& objectName);

// A preset number as a box shows it: numbers of any type (and numeric texts) are limited to lo..hi;
// a missing or non-numeric value reads 0, then limited.
int presetInt(const QVariant& value, int lo, int hi);
double presetDouble(const QVariant& value, double lo, double hi);

} // namespace miditab
