/*
 * Turns the tab's widget-free rules into plain functions that take every input as an argument and
 * keep no state except the fixed value lists, which are built once on first call. The destination
 * menus are filtered by counting how often each destination appears across rows 2 to 6. The other
 * functions handle the automatic source choice, the voice-B coupling, the visible row count with
 * its pixel layout, the key-mode display text and clamped reading of preset values.
 */
#include "editor/MidiTabRules.h"

#include <QtGlobal>
#include <cmath>

namespace miditab {

const QStringList& destinations()
{
    static const QStringList list = {"Off", "Bend", "CC", "Channel Pressure", "Poly Aftertouch"};
    return list;
}

const QStringList& rowOneSourcesA()
{
    static const QStringList list = {"Velocity", "Velocity (Inverted)"};
    return list;
}

const QStringList& rowOneSourcesB()
{
    static const QStringList list = {"Off", "Velocity", "Velocity (Inverted)"};
    return list;
}

QStringList destinationMenu(const QStringList& rowDestinations, int modNum)
{
    // value() yields an empty string for an index outside the list, so no entry matches it.
    // Example: rows {"CC","CC","Bend","Off","Off"} and modNum 3 give Off, Bend, Channel Pressure,
    // Poly Aftertouch; "CC" is left out because two rows hold it.
    const QString current = rowDestinations.value(modNum - 1);
    QStringList menu;
    for (const QString& dest : destinations()) {
        // "Off" always; "CC" while fewer than two rows hold it; the others while no row holds them. A row's
        // own destination is always offered to it.
        const int limit = dest == QLatin1String("Off") ? miditab::kRowCount : dest == QLatin1String("CC") ? 2 : 1;
        if (dest == current || rowDestinations.count(dest) < limit)
            menu << dest;
    }
    return menu;
}

SourcePair chooseSources(const QString& destination, const SourcePair& current)
{
    const QString off = QStringLiteral("Off");
    if (destination == off)
        return {off, off};
    // Sources the row already has are kept, so {"Off","Off"} with "Bend" becomes {"Tilt","Off"},
    // while a row with an existing source keeps it unchanged.
    if (current.sourceA != off || current.sourceB != off)
        return current;
    // A destination with no source yet gets one: tilt suits the pitch bend, pressure everything else.
    return {destination == QLatin1String("Bend") ? QStringLiteral("Tilt") : QStringLiteral("Pressure"), off};
}

int voiceBChannelFor(const QString& rowOneSourceB, int channel)
{
    if (rowOneSourceB == QLatin1String("Off"))
        return 0;
    // Channel 0 with voice B switched on becomes 2.
    return channel == 0 ? 2 : channel;
}

QString rowOneSourceBFor(int channel, const QString& rowOneSourceB)
{
    if (channel == 0)
        return QStringLiteral("Off");
    return rowOneSourceB == QLatin1String("Off") ? QStringLiteral("Velocity") : rowOneSourceB;
}

int rowsInUse(const QVariantMap& preset)
{
    int count = kMinRowsShowing;
    for (int row = 3; row <= kRowCount; ++row) {
        for (const char* field : {"source_a", "source_b"}) {
            const QString key = QStringLiteral("modline%1_%2").arg(row).arg(QLatin1String(field));
            // A missing key reads as an empty string, which differs from "Off". Example: only row
            // 5's source_b not "Off" gives 5.
            if (preset.value(key).toString() != QLatin1String("Off"))
                count = row;
        }
    }
    return count;
}

int boundedRowCount(int n)
{
    return qBound(kMinRowsShowing, n, kMaxRowsShowing);
}

int tabHeight(int n)
{
    // Both heights grow by 36 pixels per row; n = 2 gives a tab height of 396 and button top 314.
    return 36 * n + 324;
}

int rowButtonsTop(int n)
{
    return 36 * n + 242;
}

int rowTop(int index)
{
    return 36 * index + 235;
}

QString keyModeShown(const QString& stored)
{
    if (stored == QLatin1String("Single Key") || stored == QLatin1String("SingleKey"))
        return QStringLiteral("Mono");
    if (stored == QLatin1String("MultiKey") || stored == QLatin1String("Multi Key"))
        return QStringLiteral("Poly");
    return stored;
}

int emptyBoxFallback(const QString& objectName)
{
    for (const char* word : {"channel", "transpose", "offset"}) {
        if (objectName.contains(QLatin1String(word)))
            return 0;
    }
    return -1;
}

double presetDouble(const QVariant& value, double lo, double hi)
{
    bool ok = false;
    double d = value.toDouble(&ok);
    if (!ok || std::isnan(d))
        d = 0;
    return qBound(lo, d, hi);
}

int presetInt(const QVariant& value, int lo, int hi)
{
    // lround rounds halves away from zero, so 2.5 reads 3; the value was already clamped to
    // lo..hi.
    return int(std::lround(presetDouble(value, lo, hi)));
}

} // namespace miditab
