#pragma once
// Reading numbers out of preset and settings values, whatever type a file gave them.
#include <QVariant>

// A number taken from a map value: integers, doubles, booleans and numeric text; false for a missing,
// null or non-numeric value and for NaN.
bool numberFrom(const QVariant& value, double& number);
// An integer field: the value rounded (as Qt rounds), clamped to [lo, hi]; fallback when not a number.
int clampedInt(const QVariant& value, int lo, int hi, int fallback);
