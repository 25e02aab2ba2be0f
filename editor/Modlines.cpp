#include "editor/Modlines.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMetaMethod>

#include <initializer_list>

#include "editor/MidiTabRules.h"
#include "editor/SelectAllSpinBox.h"
#include "ui_modlineForm.h"

namespace {

const QString kOff = QStringLiteral("Off");

// Selects the item whose text is exactly `text`; none (an empty current text) when the list lacks it.
void selectText(QComboBox* box, const QString& text)
{
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// The change signal each kind of editing widget is hooked by, looked up by its class name.
const char* changeSignalOf(const QWidget* w)
{
    const char* cls = w->metaObject()->className();
    if (qstrcmp(cls, "SelectAllSpinBox") == 0)
        return "valueChanged(int)";
    if (qstrcmp(cls, "QDoubleSpinBox") == 0)
        return "valueChanged(double)";
    // The form's combo boxes are of a class of the program's own (see DeferredComboBox).
    if (qobject_cast<const QComboBox*>(w))
        return "currentIndexChanged(int)";
    return nullptr;
}

} // namespace

Modlines::Modlines(QWidget* parent, int instance) : QWidget(parent)
{
    formHost = new QWidget(this);
    modlineInstance = instance;
    setObjectName(QStringLiteral("modline%1").arg(instance + 1));

    modlineForm = new Ui::modlineForm;
    modlineForm->setupUi(formHost);
    // The destination box lies above the CC-number box: at width 120 it covers it, at 70 the box shows.
    modlineForm->cc_number->raise();
    for (QWidget* w : std::initializer_list<QWidget*>{modlineForm->destination, modlineForm->source_a,
                                                      modlineForm->source_b, modlineForm->gain, modlineForm->offset,
                                                      modlineForm->table, modlineForm->min, modlineForm->max})
        w->raise();

    setFixedSize(686, 26);
    move(23, miditab::rowTop(instance));

    if (instance == 0) {
        modlineForm->destination->clear();
        modlineForm->destination->addItem(QStringLiteral("Note"));
        modlineForm->destination->setEnabled(false);
        modlineForm->destination->setFixedWidth(120);
        modlineForm->cc_number->hide();
        modlineForm->source_a->clear();
        modlineForm->source_a->addItems(miditab::rowOneSourcesA());
        modlineForm->source_b->clear();
        modlineForm->source_b->addItems(miditab::rowOneSourcesB());
    }

    // Every widget below the form is looked at by its class; the spin boxes' own text fields and the
    // other children are skipped.
    // The signatures are looked up once here; connecting and disconnecting then costs no text parsing.
    const QList<QWidget*> all = formHost->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (const char* signature = changeSignalOf(w)) {
            const QMetaObject* meta = w->metaObject();
            editingWidgets.append({w, meta->method(meta->indexOfSignal(signature))});
        }
    }
    valueChangedSlot = metaObject()->method(metaObject()->indexOfSlot("slotValueChanged()"));
}

Modlines::~Modlines()
{
    delete modlineForm;
}

QString Modlines::key(const QString& field) const
{
    return QStringLiteral("modline%1_").arg(modlineInstance + 1) + field;
}

void Modlines::slotConnectElements()
{
    // Not unique: every recall disconnects before it connects again, so each widget holds one connection.
    for (const auto& [widget, signal] : editingWidgets)
        connect(widget, signal, this, valueChangedSlot);
}

void Modlines::slotDisconnectElements()
{
    for (const auto& [widget, signal] : editingWidgets)
        disconnect(widget, signal, this, valueChangedSlot);
}

void Modlines::applyDestinationWidth(const QString& destination)
{
    // Only "CC" needs a controller number; otherwise the wide destination box covers the number box.
    const bool cc = destination == QLatin1String("CC");
    modlineForm->destination->setFixedWidth(cc ? 70 : 120);
    modlineForm->cc_number->setEnabled(cc);
}

void Modlines::slotValueChanged()
{
    QObject* changed = sender();
    if (!changed)
        return;
    const QString field = changed->objectName();
    QVariant value;
    if (auto* spin = qobject_cast<SelectAllSpinBox*>(changed))
        value = spin->value();
    else if (auto* gain = qobject_cast<QDoubleSpinBox*>(changed))
        value = gain->value();
    else if (auto* combo = qobject_cast<QComboBox*>(changed))
        value = combo->currentText();
    else
        return;

    // The notifications come before the store, so whatever they store reaches the preset first.
    if (changed == modlineForm->destination) {
        const QString destination = value.toString();
        applyDestinationWidth(destination);
        ownDestinationChange = true;
        emit signalUpdateDestinationsOnChange(modlineInstance, destination);
        ownDestinationChange = false;
    }
    if (modlineInstance == 0 && changed == modlineForm->source_b) {
        if (value.toString() == kOff)
            emit signalSourceBOff();
        else
            emit signalSourceBOn(-1);
    }

    emit signalStoreValue(key(field), value, -1);
    emit signalCheckSavedState();
}

void Modlines::slotRecallDestinations(QStringList destMenuList, QString recallText)
{
    recallDestinations(destMenuList, recallText, ownDestinationChange ? MenuRebuild::OwnChange : MenuRebuild::OtherRow);
}

void Modlines::recallDestinations(const QStringList& destMenuList, const QString& recallText, MenuRebuild cause)
{
    slotDisconnectElements();
    QComboBox* destination = modlineForm->destination;
    destination->clear();
    destination->addItems(destMenuList);
    selectText(destination, recallText);
    const QString shown = destination->currentText();
    applyDestinationWidth(shown);

    if (cause == MenuRebuild::Recall) {
        // The row's own recall loads the sources next and applies the "Off" rule to them then, so what is
        // stored does not depend on what the previous preset left in the boxes.
        const bool active = shown != kOff;
        destinationActive = active;
        modlineForm->source_a->setEnabled(active);
        modlineForm->source_b->setEnabled(active && sourceBEnabled);
        slotConnectElements();
        return;
    }

    slotConnectElements();
    if (cause == MenuRebuild::OwnChange) {
        // Connected again: each source that changes is stored, voice A first.
        const miditab::SourcePair chosen = miditab::chooseSources(
            shown, {modlineForm->source_a->currentText(), modlineForm->source_b->currentText()});
        selectText(modlineForm->source_a, chosen.sourceA);
        selectText(modlineForm->source_b, chosen.sourceB);
    }
    applyOffRule();
}

void Modlines::applyOffRule()
{
    if (modlineInstance == 0)
        return; // row 1 keeps its fixed destination and its sources enabled
    if (modlineForm->destination->currentText() == kOff) {
        selectText(modlineForm->source_a, kOff);
        modlineForm->source_a->setEnabled(false);
        destinationActive = false;
        selectText(modlineForm->source_b, kOff);
        modlineForm->source_b->setEnabled(false);
    } else {
        // An empty destination (a recalled text the menu lacks) counts as active.
        modlineForm->source_a->setEnabled(true);
        destinationActive = true;
        modlineForm->source_b->setEnabled(sourceBEnabled);
    }
}

void Modlines::slotRecallPreset(QVariantMap preset, QVariantMap jsonMasterMapCopy)
{
    Q_UNUSED(jsonMasterMapCopy);
    slotDisconnectElements();
    const auto bounded = [&](QSpinBox* box, const char* field) {
        box->setValue(miditab::presetInt(preset.value(key(QLatin1String(field))), box->minimum(), box->maximum()));
    };
    bounded(modlineForm->cc_number, "cc_number");
    selectText(modlineForm->source_a, preset.value(key(QStringLiteral("source_a"))).toString());
    selectText(modlineForm->source_b, preset.value(key(QStringLiteral("source_b"))).toString());
    if (modlineInstance == 0) {
        // The other rows and the tab follow voice B's switch; this row is disconnected, so it stores nothing.
        if (modlineForm->source_b->currentText() == kOff)
            emit signalSourceBOff();
        else
            emit signalSourceBOn(-1);
    }
    QDoubleSpinBox* gain = modlineForm->gain;
    gain->setValue(miditab::presetDouble(preset.value(key(QStringLiteral("gain"))), gain->minimum(), gain->maximum()));
    bounded(modlineForm->offset, "offset");
    selectText(modlineForm->table, preset.value(key(QStringLiteral("table"))).toString());
    bounded(modlineForm->min, "min");
    bounded(modlineForm->max, "max");
    slotConnectElements();
    // A row whose destination is "Off" has no sources: those the preset holds are switched off and stored.
    applyOffRule();
}

void Modlines::slotHideModline(int num, int index)
{
    // Rows 1 and 2 always stay.
    if (num != modlineInstance + 1 || modlineInstance < 2)
        return;
    modlineForm->destination->setCurrentIndex(index);
    emit signalStoreValue(key(QStringLiteral("destination")), modlineForm->destination->currentText(), -1);
    emit signalCheckSavedState();
}

void Modlines::slotDisableSourceB()
{
    selectText(modlineForm->source_b, kOff);
    if (modlineInstance == 0)
        return; // row 1's voice-B source is the switch itself and stays editable
    sourceBEnabled = false;
    modlineForm->source_b->setEnabled(false);
}

void Modlines::slotEnableSourceB(int val)
{
    // Voice B switched on at the tab's channel box (val is the channel): row 1's switch follows.
    const QObject* from = sender();
    if (modlineInstance == 0) {
        if (from && from->objectName() == QLatin1String("midiTab"))
            selectText(modlineForm->source_b, miditab::rowOneSourceBFor(val, modlineForm->source_b->currentText()));
        return;
    }
    sourceBEnabled = true;
    if (destinationActive)
        modlineForm->source_b->setEnabled(true);
}
