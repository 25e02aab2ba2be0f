#pragma once
// The note rules of the "Note Entry" tab: note names, reading notes from a preset, the keyboard's
// layout, and the note-set operations of the key tab (keyboard click, compaction, transpose).
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace keynotes {

constexpr int kNoNote = -1;
constexpr int kLowestNote = 0;
constexpr int kHighestNote = 127;
constexpr int kKeyboardNotes = 128;
constexpr int kNotesPerKey = 5;
constexpr int kKeys = 13;

// "C", "C#" ... "B" and "-2" ... "8": the two halves of a note name.
const QStringList& noteLetters();
const QStringList& octaveLabels();

// "C3" for 60, "C-2" for 0, "G8" for 127; the empty text for -1 and for anything outside 0 to 127.
QString noteName(int note);

// A note as a preset holds it: a number rounded and clamped to -1..127. A missing, null or non-numeric
// value (text that is no number, a list, a map) is no note (-1), as the device record reads it.
int noteFromValue(const QVariant& value);

// "key01" to "key13" for key instances 0 to 12.
QString keyObjectName(int keyInstance);

// The keyboard: note j is black when j mod 12 is 1, 3, 6, 8 or 10.
bool isBlackNote(int note);
// Where keyboard button j lies on the tab: white notes in the lower row, black ones in the upper row.
QRect keyboardKeyRect(int note);
// Where key editor k lies on the tab: one piano octave, white keys below and black keys above.
bool isBlackKey(int keyInstance);
QRect keyEditRect(int keyInstance);

// Notes first in their order, then the -1 values; the length stays.
QList<int> compacted(const QList<int>& notes);

// A click on keyboard button `note`, which is now `checked`: a note the set holds and whose button went
// off loses its first occurrence; a new note whose button went on takes the first free place (none
// free: nothing changes). The result is compacted.
QList<int> afterKeyboardClick(const QList<int>& notes, int note, bool checked);

// Every note moved by `steps` semitones and held at 0..127; -1 stays -1. Notes at a limit stay there,
// so two notes can become equal.
QList<int> transposed(const QList<int>& notes, int steps);

} // namespace keynotes
