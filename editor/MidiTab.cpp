/*
 * Runs the MIDI tab: voice A and B settings, CV and key-mode combos, and a stack of Modlines rows.
 * Edits to the registered widgets go out through signalStoreValue under the widget's objectName. A
 * recall disconnects them, loads the values and reconnects. Row 1's source-B signals and the
 * voice-B channel box keep voice B and all rows in step, each side setting the other. Rows from
 * index 1 on have destination menus rebuilt from the shared modlineDestinations list, and
 * slotWindowHeight sets how many rows show and how tall the tab is.
 */
#include "editor/MidiTab.h"

#include <QComboBox>
#include <QDebug>
#include <QKeyEvent>
#include <QToolButton>

#include "editor/MidiTabRules.h"
#include "editor/Modlines.h"
#include "editor/SelectAllSpinBox.h"
#include "ui_midiTabForm.h"
#include "ui_modlineForm.h"

namespace {

// Selects the item whose text is exactly `text`; a text the list lacks keeps the current selection.
void selectIfListed(QComboBox* box, const QString& text)
{
    // Exact, case-sensitive matching: a stored text that differs only in case leaves the box
    // unchanged.
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        box->setCurrentIndex(index);
}

} // namespace

MidiTab::MidiTab(QWidget* parent) : QWidget(parent)
{
    formHost = new QWidget(this);
    midiTabForm = new Ui::midiTabForm;
    midiTabForm->setupUi(formHost);
    setGeometry(0, 0, 745, 540);
    setObjectName(QStringLiteral("midiTab"));

    // Row index i is shown as row i + 1; index 0 is row one, which drives source B.
    for (int i = 0; i < miditab::kRowCount; ++i) {
        auto* row = new Modlines(formHost, i);
        modlines.append(row);
        row->slotConnectElements();
    }
    tabShowing = false;

    // Both buttons share one slot, which tells them apart by sender.
    connect(midiTabForm->addmodline, SIGNAL(clicked()), this, SLOT(slotAddOrSubtractModlines()));
    connect(midiTabForm->deletemodline, SIGNAL(clicked()), this, SLOT(slotAddOrSubtractModlines()));
    // Row 1's voice-B notifications reach rows 1 to 6 first and the tab last; the tab's reach rows 1 to 6.
    Modlines* rowOne = modlines.first();
    for (Modlines* row : std::as_const(modlines)) {
        connect(rowOne, SIGNAL(signalSourceBOff()), row, SLOT(slotDisableSourceB()));
        connect(rowOne, SIGNAL(signalSourceBOn(int)), row, SLOT(slotEnableSourceB(int)));
        connect(this, SIGNAL(signalSourceBOn(int)), row, SLOT(slotEnableSourceB(int)));
        connect(this, SIGNAL(signalSourceBOff()), row, SLOT(slotDisableSourceB()));
    }
    connect(rowOne, SIGNAL(signalSourceBOff()), this, SLOT(slotDisableSourceB()));
    connect(rowOne, SIGNAL(signalSourceBOn(int)), this, SLOT(slotEnableSourceB(int)));
    // Row one reports no destination changes because it has no destination menu managed here;
    // entries start at index 1.
    for (int i = 1; i < modlines.size(); ++i)
        connect(modlines.at(i), SIGNAL(signalUpdateDestinationsOnChange(int,QString)), this,
                SLOT(slotChangeDestMenus(int,QString)));

    // Emptied number boxes, the rows' included, get a value when they lose the focus.
    const QList<SelectAllSpinBox*> boxes = findChildren<SelectAllSpinBox*>();
    // The filter covers the rows' number boxes too, since findChildren searches the whole tree
    // under the tab.
    for (SelectAllSpinBox* box : boxes)
        box->installEventFilter(this);

    // Each registered widget is stored with the change signal to connect as a QMetaMethod, so
    // connecting and disconnecting use the same pair.
    const QList<QComboBox*> combos =
        cvBoxes() + QList<QComboBox*>{midiTabForm->settings_key_safety_mode, midiTabForm->settings_note_mode};
    // valueChanged(int) is inherited from QSpinBox; indexOfSignal finds it through
    // SelectAllSpinBox's meta object.
    const int spinSignal = SelectAllSpinBox::staticMetaObject.indexOfSignal("valueChanged(int)");
    const int comboSignal = QComboBox::staticMetaObject.indexOfSignal("currentIndexChanged(int)");
    for (QSpinBox* w : voiceBoxes())
        editingWidgets.append({w, SelectAllSpinBox::staticMetaObject.method(spinSignal)});
    for (QComboBox* w : combos)
        editingWidgets.append({w, QComboBox::staticMetaObject.method(comboSignal)});
    // Looked up once and reused by every connect and disconnect.
    valueChangedSlot = metaObject()->method(metaObject()->indexOfSlot("slotValueChanged()"));
}

QList<QSpinBox*> MidiTab::voiceBoxes() const
{
    const Ui::midiTabForm* f = midiTabForm;
    return {f->voice_a_bank,          f->voice_a_bank_msb,  f->voice_a_channel, f->voice_a_programchange,
            f->voice_a_transpose,     f->voice_b_bank,      f->voice_b_bank_msb, f->voice_b_channel,
            f->voice_b_programchange, f->voice_b_transpose};
}

QList<QComboBox*> MidiTab::cvBoxes() const
{
    const Ui::midiTabForm* f = midiTabForm;
    return {f->settings_cv1_local, f->settings_cv1_usb, f->settings_cv1_usb_ch,
            f->settings_cv2_local, f->settings_cv2_usb, f->settings_cv2_usb_ch};
}

MidiTab::~MidiTab()
{
    delete midiTabForm;
}

// Only the voice boxes and the combos are registered; the rows' widgets connect through the rows
// themselves.
void MidiTab::slotConnectElements()
{
    // Not unique: every recall disconnects before it connects again, so each widget holds one connection.
    for (const auto& [widget, signal] : std::as_const(editingWidgets))
        connect(widget, signal, this, valueChangedSlot);
}

void MidiTab::slotDisconnectElements()
{
    for (const auto& [widget, signal] : std::as_const(editingWidgets))
        disconnect(widget, signal, this, valueChangedSlot);
}

void MidiTab::slotValueChanged()
{
    QObject* changed = sender();
    if (!changed)
        return;
    // The widget's objectName is the preset key the value is stored under.
    const QString field = changed->objectName();
    QVariant value;
    if (auto* spin = qobject_cast<SelectAllSpinBox*>(changed)) {
        const int v = spin->value();
        value = v;
        // Voice B's switch: the rows follow before the channel is stored.
        if (spin == midiTabForm->voice_b_channel) {
            if (v != 0)
                emit signalSourceBOn(v);
            else
                emit signalSourceBOff();
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(changed)) {
        value = combo->currentText();
        qDebug() << "MidiTab combobox: " << combo << " value: " << value;
    } else {
        // Any other sender stores nothing and requests no saved-state check.
        return;
    }
    emit signalStoreValue(field, value, -1);
    emit signalCheckSavedState();
}

void MidiTab::slotDisableSourceB()
{
    const QString rowOneSourceB = modlines.first()->modlineForm->source_b->currentText();
    // The channel is derived from row one's source-B text and the current channel. A changed value
    // reaches slotValueChanged while the tab is connected, so it is stored like a user edit.
    midiTabForm->voice_b_channel->setValue(
        miditab::voiceBChannelFor(rowOneSourceB, midiTabForm->voice_b_channel->value()));
}

void MidiTab::slotEnableSourceB(int val)
{
    // The reported channel is not used; voiceBChannelFor decides from row one's text.
    Q_UNUSED(val);
    const QString rowOneSourceB = modlines.first()->modlineForm->source_b->currentText();
    midiTabForm->voice_b_channel->setValue(
        miditab::voiceBChannelFor(rowOneSourceB, midiTabForm->voice_b_channel->value()));
}

void MidiTab::slotChangeDestMenus(int modNum, QString destination)
{
    // Row numbers run 1 to kRowCount - 1 and list entries are shifted by one; for example row 2
    // owns entry 1.
    if (modNum < 1 || modNum >= miditab::kRowCount)
        return;
    // Before the first recall the list is empty: start from what the rows show.
    for (int i = modlineDestinations.size(); i < miditab::kRowCount - 1; ++i)
        modlineDestinations << modlines.at(i + 1)->modlineForm->destination->currentText();
    modlineDestinations[modNum - 1] = destination;
    // Every menu is derived from the whole list, so one row's new destination rebuilds every row's
    // menu.
    for (int m = 1; m < miditab::kRowCount; ++m)
        slotRecallDestMenus(m);
}

void MidiTab::slotRecallDestMenus(int modNum)
{
    if (modNum < 1 || modNum >= miditab::kRowCount)
        return;
    const QStringList menu = miditab::destinationMenu(modlineDestinations, modNum);
    const QString current = modlineDestinations.value(modNum - 1);
    Modlines* row = modlines.at(modNum);
    // During a recall the Recall rebuild fills the menu without choosing sources; otherwise the
    // row's slot handles the change.
    if (recalling)
        row->recallDestinations(menu, current, Modlines::MenuRebuild::Recall);
    else
        row->slotRecallDestinations(menu, current);
}

void MidiTab::slotRecallPreset(QVariantMap preset, QVariantMap jsonMasterMapCopy)
{
    Q_UNUSED(jsonMasterMapCopy);
    // Disconnected so that loading the values does not store them back into the preset.
    slotDisconnectElements();
    const Ui::midiTabForm* f = midiTabForm;
    for (QSpinBox* box : voiceBoxes())
        box->setValue(miditab::presetInt(preset.value(box->objectName()), box->minimum(), box->maximum()));

    const QList<QPair<QComboBox*, QString>> cvDefaults = {
        {f->settings_cv1_local, QStringLiteral("Default (Gate)")}, {f->settings_cv1_usb, QStringLiteral("Gate")},
        {f->settings_cv1_usb_ch, QStringLiteral("Ch 1")},          {f->settings_cv2_local, QStringLiteral("Default (Pitch)")},
        {f->settings_cv2_usb, QStringLiteral("Pitch")},            {f->settings_cv2_usb_ch, QStringLiteral("Ch 1")}};
    for (const auto& [box, fallback] : cvDefaults)
        selectIfListed(box, preset.value(box->objectName(), fallback).toString());
    selectIfListed(f->settings_note_mode, preset.value(QStringLiteral("settings_note_mode")).toString());

    // Older presets name the key modes differently; the box shows today's name, the preset keeps its own.
    const QString keyMode = preset.value(QStringLiteral("settings_key_safety_mode")).toString();
    qDebug() << "Recall preset - settings_key_safety_mode json value: " << keyMode;
    const QString shownKeyMode = miditab::keyModeShown(keyMode);
    qDebug() << "Recall preset - settings_key_safety_mode fixed value: " << shownKeyMode;
    selectIfListed(f->settings_key_safety_mode, shownKeyMode);
    // Reconnected before the destination menus, which write through the rows rather than this
    // tab's registered widgets.
    slotConnectElements();

    modlineDestinations.clear();
    // Entry i holds key "modline<i + 2>_destination", which belongs to row index i + 1; row one
    // has no entry.
    for (int row = 2; row <= miditab::kRowCount; ++row)
        modlineDestinations << preset.value(QStringLiteral("modline%1_destination").arg(row)).toString();
    // The rows load their own values after this; the menus come first, without choosing sources.
    recalling = true;
    for (int m = 1; m < miditab::kRowCount; ++m)
        slotRecallDestMenus(m);
    recalling = false;
}

void MidiTab::slotTabView(int index)
{
    // Tab index 1 is taken as this tab.
    tabShowing = index == 1;
}

void MidiTab::slotEnableUIforTavrel2(bool istavrel2)
{
    qDebug() << "slotEnableUIforTavrel2 called - istavrel2: " << istavrel2;
    // The CV outputs exist on the second generation only.
    for (QComboBox* w : cvBoxes())
        w->setEnabled(istavrel2);
}

void MidiTab::slotRecallShowingModlines(QVariantMap preset, QVariantMap jsonMasterMapCopy)
{
    Q_UNUSED(jsonMasterMapCopy);
    const int count = miditab::rowsInUse(preset);
    // Off the tab only the count changes; turning to the tab recalls again and applies it then.
    if (tabShowing) {
        slotWindowHeight(count);
        emit signalWindowHeight(count);
    } else {
        numModlinesShowing = count;
    }
}

void MidiTab::slotAddOrSubtractModlines()
{
    const QObject* button = sender();
    // Starts from the current count; the sender decides the step and boundedRowCount keeps the
    // result within range.
    int count = numModlinesShowing;
    if (button == midiTabForm->addmodline) {
        ++count;
    } else if (button == midiTabForm->deletemodline) {
        // The row that disappears gives up its destination (and so its sources) first.
        emit signalDeleteModline(numModlinesShowing, 0);
        --count;
    }
    count = miditab::boundedRowCount(count);
    slotWindowHeight(count);
    emit signalWindowHeight(count);
}

void MidiTab::slotWindowHeight(int n)
{
    n = miditab::boundedRowCount(n);
    numModlinesShowing = n;
    setFixedHeight(miditab::tabHeight(n));
    midiTabForm->addmodline->setGeometry(23, miditab::rowButtonsTop(n), 22, 22);
    midiTabForm->deletemodline->setGeometry(51, miditab::rowButtonsTop(n), 22, 22);
    // Row index 0 is never hidden; with n = 3, rows 0 to 2 show and the rest hide.
    for (int i = 1; i < modlines.size(); ++i)
        modlines.at(i)->setVisible(i < n);
}

bool MidiTab::eventFilter(QObject* watched, QEvent* event)
{
    const bool focusOut = event->type() == QEvent::FocusOut;
    const bool returnPressed =
        event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return;
    // An empty box gets a value on losing focus or on Return; any other box or event passes
    // through untouched.
    if (focusOut || returnPressed) {
        auto* box = qobject_cast<SelectAllSpinBox*>(watched);
        if (box && box->text().isEmpty()) {
            // The box's range limits the fallback; the change is stored like any other.
            box->setValue(miditab::emptyBoxFallback(box->objectName()));
            qDebug() << (focusOut ? "focus out" : "enter pressed") << box->objectName();
        }
    }
    // The base filter's result is returned, so the event is never consumed here.
    return QWidget::eventFilter(watched, event);
}
