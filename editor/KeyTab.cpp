#include "editor/KeyTab.h"

#include "editor/KeyEdit.h"

KeyTab::KeyTab(QWidget* parent) : QWidget(parent)
{
    setObjectName("KeyTab");
    formHost = new QWidget(this);
    for (int k = 0; k < 13; ++k) {
        auto* edit = new KeyEdit(formHost, k);
        keyEdits.append(edit);
        edit->slotConnectElements();
        connect(edit, SIGNAL(signalSelectedKeyNum(int)), this, SLOT(slotReleaseSelectedKeys(int)));
    }
}

void KeyTab::slotRecallPreset(QVariantMap, QVariantMap) {}

void KeyTab::slotReleaseSelectedKeys(int selectedKeyNum)
{
    selectedKeyIndex = selectedKeyNum;
    for (KeyEdit* edit : keyEdits)
        if (edit->keyInstance != selectedKeyNum)
            edit->slotDeselectKey();
}
