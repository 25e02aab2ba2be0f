#include "editor/KeyEdit.h"

KeyEdit::KeyEdit(QWidget* parent, int instance) : QWidget(parent), keyInstance(instance)
{
    setObjectName(QString("key%1").arg(instance + 1, 2, 10, QChar('0')));
    formHost = new QWidget(this);
}

void KeyEdit::slotConnectElements() {}
void KeyEdit::slotDisconnectElements() {}
void KeyEdit::slotValueChanged() {}
void KeyEdit::slotRecallPreset(QVariantMap, QVariantMap) {}
void KeyEdit::slotSelectKey()
{
    isSelected = true;
    emit signalSelectedKeyNum(keyInstance);
}
void KeyEdit::slotDeselectKey() { isSelected = false; }
void KeyEdit::slotSelectKeysFromKeyboard(int, int, int, int, int, int) {}
