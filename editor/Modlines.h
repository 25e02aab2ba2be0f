#pragma once
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

// One modline row of the "MIDI Parameters" tab.
class Modlines : public QWidget {
    Q_OBJECT
public:
    Modlines(QWidget* parent, int modlineInstance);

    QWidget* formHost = nullptr;
    int modlineInstance = 0;
    bool sourceBEnabled = false;
    bool destinationActive = false;

signals:
    void signalStoreValue(QString name, QVariant value, int presetNum);
    void signalCheckSavedState();
    void signalUpdateDestinationsOnChange(int modlineInstance, QString selectedDest);
    void signalSourceBOff();
    void signalSourceBOn(int);

public slots:
    void slotConnectElements();
    void slotDisconnectElements();
    void slotValueChanged();
    void slotRecallPreset(QVariantMap preset, QVariantMap jsonMasterMapCopy);
    void slotRecallDestinations(QStringList destMenuList, QString recallText);
    void slotHideModline(int num, int index);
    void slotDisableSourceB();
    void slotEnableSourceB(int);
};
