#include "editor/KeyNotes.h"

#include "common/ValueRead.h"

namespace keynotes {

const QStringList& noteLetters()
{
    static const QStringList letters = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return letters;
}

const QStringList& octaveLabels()
{
    static const QStringList octaves = {"-2", "-1", "0", "1", "2", "3", "4", "5", "6", "7", "8"};
    return octaves;
}

QString noteName(int note)
{
    if (note < kLowestNote || note > kHighestNote)
        return QString();
    return noteLetters().at(note % 12) + octaveLabels().at(note / 12);
}

int noteFromValue(const QVariant& value)
{
    return clampedInt(value, kNoNote, kHighestNote, kNoNote);
}

QString keyObjectName(int keyInstance)
{
    return QStringLiteral("key%1").arg(keyInstance + 1, 2, 10, QLatin1Char('0'));
}

bool isBlackNote(int note)
{
    switch (((note % 12) + 12) % 12) {
    case 1: case 3: case 6: case 8: case 10:
        return true;
    default:
        return false;
    }
}

QRect keyboardKeyRect(int note)
{
    // Seven white notes per octave, then the white notes of the started octave below `note`.
    const int octave = note / 12;
    int whitesBelow = octave * 7;
    for (int n = octave * 12; n < note; ++n)
        if (!isBlackNote(n))
            ++whitesBelow;
    if (isBlackNote(note))
        return QRect(19 + 9 * whitesBelow, 325, 7, 50);
    return QRect(25 + 9 * whitesBelow, 380, 7, 50);
}

bool isBlackKey(int keyInstance)
{
    // The thirteen keys run from C to the next C, so key k plays the part of note k of an octave.
    return isBlackNote(keyInstance);
}

QRect keyEditRect(int keyInstance)
{
    // Each black key shifts the white keys after it back by one place; c counts the black keys below.
    static const int blackBelow[kKeys] = {0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 5};
    const int k = qBound(0, keyInstance, kKeys - 1);
    const int place = (k - blackBelow[k]) * 68;
    if (isBlackKey(k))
        return QRect(place - 14, 20, 68, 133);
    return QRect(place + 20, 165, 68, 133);
}

QList<int> compacted(const QList<int>& notes)
{
    QList<int> out;
    out.reserve(notes.size());
    for (int n : notes)
        if (n != kNoNote)
            out.append(n);
    while (out.size() < notes.size())
        out.append(kNoNote);
    return out;
}

QList<int> afterKeyboardClick(const QList<int>& notes, int note, bool checked)
{
    QList<int> out = notes;
    const qsizetype at = out.indexOf(note);
    if (at >= 0) {
        if (!checked)
            out[at] = kNoNote;
    } else if (checked) {
        const qsizetype free = out.indexOf(kNoNote);
        if (free >= 0)
            out[free] = note;
    }
    return compacted(out);
}

QList<int> transposed(const QList<int>& notes, int steps)
{
    QList<int> out = notes;
    for (int& n : out)
        if (n != kNoNote)
            n = qBound(kLowestNote, n + steps, kHighestNote);
    return out;
}

} // namespace keynotes
