#pragma once
// The setlist's data rules, free of widgets: slot keys, the setlist file's bytes, the lenient reading of
// that file, and the compaction order.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

constexpr int kSetlistSlots = 64;

// The text of an empty slot, and the first item of every slot menu.
QString emptySlotText();

// "0" to "63": the slot number in decimal without leading zeros.
QString setlistSlotKey(int slot);

// Texts that never name a preset in a slot: the empty-slot text and the empty text of a blank slot.
bool isReservedSlotText(const QString& text);

// All 64 slot keys holding the empty text (every slot recalls as blank).
QVariantMap blankSetlist();

struct SetlistReadResult {
    enum Status {
        Ok,         // a JSON object: its slot members were taken
        EmptyFile,  // no bytes, or only white space: nothing to lose
        NotJson,    // damaged or truncated: the bytes are not JSON
        NotObject   // valid JSON whose top level is not an object
    };
    Status status = Ok;
    QVariantMap map;              // always exactly the 64 slot keys, each a text
    QString error;                // the parser's reason for NotJson / NotObject
    QStringList missingKeys;      // slot keys the file lacks (read as blank)
    QStringList extraKeys;        // members outside "0" to "63" (dropped)
    QStringList convertedKeys;    // slot members whose value was not a JSON string

    bool usable() const { return status == Ok || status == EmptyFile; }
};

// Reads the bytes of a setlist file. A value that is not a string is taken by its text form (a number as
// its shortest decimal form, true/false as those words; null, arrays and objects as the empty text).
SetlistReadResult parseSetlist(const QByteArray& bytes);

// The bytes of the setlist file: Qt's indented JSON, members in string order of their keys, LF line ends.
QByteArray serializeSetlist(const QVariantMap& map);

// Compaction: the slots that name presets move to the front in their order, all others become empty.
QStringList compactedSlots(const QStringList& slotTexts);
