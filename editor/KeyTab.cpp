/*
 * Runs the "Note Entry" tab's keyboard and key commands, keeping keyNoteCollection as a mirror of
 * each key editor's five notes. The key editors report selection and every note change through
 * signals, and slotSetKeyboardFromSelection stores the report in the mirror and relights the 128
 * buttons. Keyboard clicks, paste, clear and transpose compute a new five-note set from the
 * selected key's mirror entry and broadcast it through signalSetSelectionsFromKeyboard. Only the
 * matching key applies it, and its change reports then update the mirror and keyboard again.
 * selectedKeyIndex follows signalSelectedKeyNum.
 */
#include "editor/KeyTab.h"

#include <QDebug>
#include <QToolButton>

#include "editor/KeyEdit.h"
#include "editor/KeyNotes.h"
#include "ui_keyTabForm.h"

namespace {

const char* const keyboardToolTip =
    "Displays all notes set on the currently selected key. Active notes will appear blue.<p>Notes may be added "
    "or removed by clicking on the keys.";

// The prefix of every keyboard button's objectName; the note number follows it.
const QLatin1String keyboardKeyPrefix("keyboardKey");

} // namespace

KeyTab::KeyTab(QWidget* parent) : QWidget(parent), ui(new Ui::keyTabForm)
{
    setObjectName("KeyTab");
    formHost = new QWidget(this);
    qDebug().noquote() << "New KeyTab";
    ui->setupUi(formHost);
    setGeometry(0, 0, 745, 500);
    qDebug().noquote() << "Make keys";

    // Every mirror entry holds exactly five values (-1 for no note); emptyNoteSet is the template
    // for a key without notes.
    for (int i = 0; i < keynotes::kNotesPerKey; ++i)
        emptyNoteSet.append(keynotes::kNoNote);
    // Key 0's editor selects itself in its constructor before any connection exists, so the tab
    // sets the matching index itself.
    selectedKeyIndex = 0;
    qDebug().noquote() << "connect keys";

    for (int k = 0; k < keynotes::kKeys; ++k) {
        auto* edit = new KeyEdit(formHost, k);
        keyEdits.append(edit);
        edit->slotConnectElements();
        // Appended in the same loop as the editor, so mirror index k is key instance k.
        keyNoteCollection.append(emptyNoteSet);
        connect(edit, SIGNAL(signalSelectedKeyNum(int)), this, SLOT(slotReleaseSelectedKeys(int)));
        connect(edit, SIGNAL(signalSelectedKeyNotes(int,int,int,int,int,int)), this,
                SLOT(slotSetKeyboardFromSelection(int,int,int,int,int,int)));
        connect(edit, SIGNAL(signalChangeNoteSelection(int,int,int,int,int,int)), this,
                SLOT(slotSetKeyboardFromSelection(int,int,int,int,int,int)));
        // A broadcast reaches all thirteen editors; each ignores it unless the key number is its
        // own.
        connect(this, SIGNAL(signalSetSelectionsFromKeyboard(int,int,int,int,int,int)), edit,
                SLOT(slotSelectKeysFromKeyboard(int,int,int,int,int,int)));
    }

    keyboardKeys.reserve(keynotes::kKeyboardNotes);
    for (int j = 0; j < keynotes::kKeyboardNotes; ++j) {
        // The keys take their look from the form's sheet by this property (one sheet for all 128, parsed
        // once), which is in place before the key first meets the sheet: a widget keeps the rules it matched.
        auto* key = new QToolButton;
        // The note number is parsed back from this name in slotSetSelectionsFromKeyboard.
        key->setObjectName(keyboardKeyPrefix + QString::number(j));
        key->setProperty("keyboardKey", keynotes::isBlackNote(j) ? QStringLiteral("black") : QStringLiteral("white"));
        key->setParent(formHost);
        key->setCheckable(true);
        key->setGeometry(keynotes::keyboardKeyRect(j));
        connect(key, SIGNAL(toggled(bool)), this, SLOT(slotCountKeyboardSelections()));
        connect(key, SIGNAL(clicked()), this, SLOT(slotSetSelectionsFromKeyboard()));
        key->setToolTip(keyboardToolTip);
        keyboardKeys.append(key);
    }

    connect(ui->copyKeyButton, SIGNAL(clicked()), this, SLOT(slotCopyKey()));
    connect(ui->copyKeyButton, SIGNAL(clicked()), this, SLOT(slotUpdatePasteAvailability()));
    connect(ui->pasteKeyButton, SIGNAL(clicked()), this, SLOT(slotPasteKey()));
    connect(ui->clearKeyButton, SIGNAL(clicked()), this, SLOT(slotClearKey()));
    connect(ui->clearAllKeysButton, SIGNAL(clicked()), this, SLOT(slotClearAllKeys()));
    connect(ui->transposeUpButton, SIGNAL(clicked()), this, SLOT(slotTransposeUp()));
    connect(ui->transposeDownButton, SIGNAL(clicked()), this, SLOT(slotTransposeDown()));
    // Nothing is copied yet, so paste starts disabled.
    slotUpdatePasteAvailability();
}

KeyTab::~KeyTab()
{
    delete ui;
}

void KeyTab::slotRecallPreset(QVariantMap, QVariantMap)
{
    for (QList<int>& entry : keyNoteCollection)
        entry = emptyNoteSet;
    // Checkability is restored first because setChecked does nothing on a button that is not
    // checkable, and slotCountKeyboardSelections may have made some buttons uncheckable.
    for (QToolButton* key : keyboardKeys)
        key->setCheckable(true);
    for (QToolButton* key : keyboardKeys)
        key->setChecked(false);
}

void KeyTab::slotReleaseSelectedKeys(int selectedKeyNum)
{
    // An out-of-range number changes neither the index nor any highlight.
    if (selectedKeyNum < 0 || selectedKeyNum >= keyEdits.size())
        return;
    selectedKeyIndex = selectedKeyNum;
    // The newly selected key has already highlighted itself; the others are told to drop theirs.
    for (KeyEdit* edit : keyEdits)
        if (edit->keyInstance != selectedKeyNum)
            edit->slotDeselectKey();
}

void KeyTab::slotSetKeyboardFromSelection(int keyInstance, int noteOne, int noteTwo, int noteThree, int noteFour,
                                          int noteFive)
{
    if (keyInstance < 0 || keyInstance >= keyNoteCollection.size())
        return;
    // Counted so slotSetSelectionsFromKeyboard can see whether the key answered during its send.
    ++keyboardRedraws;
    QList<int>& entry = keyNoteCollection[keyInstance];
    entry.clear();
    // Every setChecked below also emits toggled and runs slotCountKeyboardSelections; clearing
    // first brings the count to zero, so all buttons become checkable.
    for (QToolButton* key : keyboardKeys)
        key->setCheckable(true);
    for (QToolButton* key : keyboardKeys)
        key->setChecked(false);
    entry << noteOne << noteTwo << noteThree << noteFour << noteFive;

    // -1 and out-of-range values light nothing, and duplicates light one button; for example 60,
    // 64, 60, -1, -1 lights only 60 and 64.
    bool lit[keynotes::kKeyboardNotes] = {};
    for (int note : entry)
        if (note >= 0 && note < keynotes::kKeyboardNotes)
            lit[note] = true;
    // At most five distinct notes are lit, so the five-note limit only makes unchecked buttons
    // uncheckable after every lit one is checked.
    for (int j = 0; j < keynotes::kKeyboardNotes; ++j)
        keyboardKeys[j]->setChecked(lit[j]);
}

void KeyTab::slotCountKeyboardSelections()
{
    int checked = 0;
    for (QToolButton* key : keyboardKeys)
        if (key->isChecked())
            ++checked;
    // Past five checked buttons, the unchecked ones stop being checkable. A click on one still
    // emits clicked but leaves it unchecked, so afterKeyboardClick adds nothing.
    const bool full = checked >= keynotes::kNotesPerKey;
    for (QToolButton* key : keyboardKeys)
        key->setCheckable(!full || key->isChecked());
}

void KeyTab::slotSetSelectionsFromKeyboard()
{
    auto* key = qobject_cast<QToolButton*>(sender());
    // Only the keyboard buttons may drive this slot; any other sender or an unparsable number is
    // ignored.
    if (!key || !key->objectName().startsWith(keyboardKeyPrefix))
        return;
    bool ok = false;
    const int note = key->objectName().mid(keyboardKeyPrefix.size()).toInt(&ok);
    if (!ok)
        return;
    QList<int>& entry = keyNoteCollection[selectedKeyIndex];
    entry = keynotes::afterKeyboardClick(entry, note, key->isChecked());
    slotReorderKeyNoteCollection();

    // With both objects on one thread the connections are direct, so any answer from the key
    // editor arrives inside sendSelectedEntry and moves the counter before it returns.
    const quint64 redrawsBefore = keyboardRedraws;
    sendSelectedEntry();
    // A click that changed none of the key's notes (a key with five notes, some of them the same) was
    // not answered by the key: show the key's notes again, so the clicked button does not stay lit.
    if (keyboardRedraws == redrawsBefore) {
        const QList<int> n = keyEdits.at(selectedKeyIndex)->notes();
        slotSetKeyboardFromSelection(selectedKeyIndex, n[0], n[1], n[2], n[3], n[4]);
    }
}

void KeyTab::slotReorderKeyNoteCollection()
{
    QList<int>& entry = keyNoteCollection[selectedKeyIndex];
    // Notes move to the front and -1 values to the end; the length stays five.
    entry = keynotes::compacted(entry);
}

void KeyTab::slotCopyKey()
{
    // Copies the mirror entry, which holds the notes as the key last reported them.
    copiedKeyNotes.clear();
    copiedKeyNotes.append(keyNoteCollection.at(selectedKeyIndex));
}

void KeyTab::slotPasteKey()
{
    // Before any copy the list is empty and paste does nothing.
    if (copiedKeyNotes.size() != keynotes::kNotesPerKey)
        return;
    keyNoteCollection[selectedKeyIndex] = copiedKeyNotes;
    sendSelectedEntry();
}

void KeyTab::slotUpdatePasteAvailability()
{
    // Once something is copied, paste stays enabled because nothing empties copiedKeyNotes again.
    ui->pasteKeyButton->setEnabled(!copiedKeyNotes.isEmpty());
}

void KeyTab::slotClearKey()
{
    keyNoteCollection[selectedKeyIndex] = emptyNoteSet;
    sendSelectedEntry();
}

void KeyTab::slotClearAllKeys()
{
    for (int k = 0; k < keyNoteCollection.size(); ++k) {
        keyNoteCollection[k] = emptyNoteSet;
        // Each key gets its own broadcast of five -1 values, so every editor clears, not only the
        // selected one.
        emit signalSetSelectionsFromKeyboard(k, -1, -1, -1, -1, -1);
    }
}

void KeyTab::slotTransposeUp()
{
    transposeSelected(1);
}

void KeyTab::slotTransposeDown()
{
    transposeSelected(-1);
}

void KeyTab::transposeSelected(int steps)
{
    QList<int>& entry = keyNoteCollection[selectedKeyIndex];
    // Notes are held at 0..127 and -1 stays -1, so repeated transposing can merge notes at a
    // limit.
    entry = keynotes::transposed(entry, steps);
    sendSelectedEntry();
}

void KeyTab::sendSelectedEntry()
{
    // A copy: the key's answers rewrite the entry while the send is under way.
    const QList<int> n = keyNoteCollection.at(selectedKeyIndex);
    // Every entry holds five values, so n[0] to n[4] always exist.
    emit signalSetSelectionsFromKeyboard(selectedKeyIndex, n[0], n[1], n[2], n[3], n[4]);
}
