#include "editor/MidiTab.h"

#include "editor/Modlines.h"

MidiTab::MidiTab(QWidget* parent) : QWidget(parent)
{
    setObjectName("MidiTab");
    formHost = new QWidget(this);
    for (int i = 0; i < 6; ++i) {
        auto* row = new Modlines(formHost, i);
        modlines.append(row);
        row->slotConnectElements();
    }
}

void MidiTab::slotConnectElements() {}
void MidiTab::slotDisconnectElements() {}
void MidiTab::slotValueChanged() {}
void MidiTab::slotChangeDestMenus(int, QString) {}
void MidiTab::slotRecallPreset(QVariantMap, QVariantMap) {}
void MidiTab::slotRecallShowingModlines(QVariantMap, QVariantMap) {}
void MidiTab::slotTabView(int) {}
void MidiTab::slotEnableUIforTavrel2(bool) {}
void MidiTab::slotAddOrSubtractModlines() {}
void MidiTab::slotWindowHeight(int n) { numModlinesShowing = n; }
