#include "editor/Modlines.h"

Modlines::Modlines(QWidget* parent, int instance) : QWidget(parent), modlineInstance(instance)
{
    setObjectName(QString("modline%1").arg(instance + 1));
    formHost = new QWidget(this);
}

void Modlines::slotConnectElements() {}
void Modlines::slotDisconnectElements() {}
void Modlines::slotValueChanged() {}
void Modlines::slotRecallPreset(QVariantMap, QVariantMap) {}
void Modlines::slotRecallDestinations(QStringList, QString) {}
void Modlines::slotHideModline(int, int) {}
void Modlines::slotDisableSourceB() { sourceBEnabled = false; }
void Modlines::slotEnableSourceB(int) { sourceBEnabled = true; }
