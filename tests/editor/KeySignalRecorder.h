#pragma once
// Records, in order, what the key editors and the key tab send: stores, dirty checks, selections, note
// reports and the key tab's note sets. Each entry is one line of text, so a test compares whole sequences.
#include <QObject>
#include <QStringList>
#include <QVariant>

#include "editor/KeyEdit.h"
#include "editor/KeyTab.h"

class KeySignalRecorder : public QObject {
public:
    QStringList events;

    void watch(KeyEdit* key)
    {
        connect(key, &KeyEdit::signalStoreValue, this, [this](const QString& name, const QVariant& value, int preset) {
            events << QStringLiteral("store %1=%2 @%3").arg(name, value.toString()).arg(preset);
        });
        connect(key, &KeyEdit::signalCheckSavedState, this, [this] { events << QStringLiteral("check"); });
        connect(key, &KeyEdit::signalSelectedKeyNum, this,
                [this](int k) { events << QStringLiteral("selected %1").arg(k); });
        connect(key, &KeyEdit::signalSelectedKeyNotes, this, [this](int k, int a, int b, int c, int d, int e) {
            events << QStringLiteral("notes %1: %2").arg(k).arg(join(a, b, c, d, e));
        });
        connect(key, &KeyEdit::signalChangeNoteSelection, this, [this](int k, int a, int b, int c, int d, int e) {
            events << QStringLiteral("changed %1: %2").arg(k).arg(join(a, b, c, d, e));
        });
    }
    void watch(KeyTab* tab)
    {
        for (KeyEdit* key : tab->keyEdits)
            watch(key);
    }

    // Only the lines that start with `kind` ("store", "check", ...).
    QStringList only(const QString& kind) const
    {
        QStringList out;
        for (const QString& e : events)
            if (e.startsWith(kind + ' ') || e == kind)
                out << e;
        return out;
    }
    QStringList stores() const { return only("store"); }
    void clear() { events.clear(); }

    static QString join(int a, int b, int c, int d, int e)
    {
        return QStringLiteral("%1 %2 %3 %4 %5").arg(a).arg(b).arg(c).arg(d).arg(e);
    }
};
