#pragma once
#include <QVariant>
#include <QVariantMap>

// The one comparison of preset and settings values: numbers compare by value whatever their type
// (int, qlonglong, double, bool-as-number is not a number), a text never equals a number, maps and
// lists compare element by element with the same rule. Qt 6.4's QVariant== converts "3" to 3; this does not.
bool valuesEqual(const QVariant& a, const QVariant& b);
bool mapsEqual(const QVariantMap& a, const QVariantMap& b);
