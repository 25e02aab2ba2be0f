#pragma once
#include <QList>
#include <QVariantMap>
#include <QWidget>

class KeyEdit;
class QToolButton;
namespace Ui {
class keyTabForm;
}

// The "Note Entry" tab: thirteen key editors laid out as one piano octave, a 128-note keyboard that shows
// and sets the selected key's notes (five at most), and copy, paste, clear, clear all and transpose of
// keys. It stores nothing itself: every new note set goes to the key editor concerned, which stores it.
class KeyTab : public QWidget {
    Q_OBJECT
public:
    explicit KeyTab(QWidget* parent);
    ~KeyTab() override;

    QWidget* formHost = nullptr;
    QList<KeyEdit*> keyEdits;          // index = key instance 0..12
    QList<QToolButton*> keyboardKeys;  // index = MIDI note 0..127
    int selectedKeyIndex = 0;
    QList<int> emptyNoteSet;
    QList<QList<int>> keyNoteCollection;  // the notes of each key as last reported (-1: none)
    QList<int> copiedKeyNotes;
    Ui::keyTabForm* ui = nullptr;

signals:
    void signalSetSelectionsFromKeyboard(int selectedKey, int noteOne, int noteTwo, int noteThree, int noteFour, int noteFive);

public slots:
    void slotRecallPreset(QVariantMap preset, QVariantMap jsonMasterMapCopy);
    void slotReleaseSelectedKeys(int selectedKeyNum);
    void slotSetKeyboardFromSelection(int keyInstance, int noteOne, int noteTwo, int noteThree, int noteFour, int noteFive);
    void slotCountKeyboardSelections();
    void slotSetSelectionsFromKeyboard();
    void slotReorderKeyNoteCollection();
    void slotCopyKey();
    void slotPasteKey();
    void slotUpdatePasteAvailability();
    void slotClearKey();
    void slotClearAllKeys();
    void slotTransposeUp();
    void slotTransposeDown();

private:
    // Emits the selected key's mirror entry to the key editors.
    void sendSelectedEntry();
    void transposeSelected(int steps);
    // Counts the keyboard redraws, so a keyboard click can tell whether the key answered its send.
    quint64 keyboardRedraws = 0;
};
