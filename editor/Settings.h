#pragma once
#include <QVariantMap>
#include <QWidget>

class QComboBox;
class QSettings;
class QTimer;

// The "Settings" tab: the device's global settings and the MIDI thru port.
class Settings : public QWidget {
    Q_OBJECT
public:
    Settings(QWidget* parent, QSettings* settings);

    QWidget* formHost = nullptr;
    QComboBox* midiThruCombo = nullptr;
    QComboBox* progchgRXchannel = nullptr;
    QTimer* saveTimer = nullptr;
    int saveTicks = 0;
    bool isTavrel2 = false;

    // The MIDI thru port list.
    void addThruPort(QString name);
    QString thruPortText();
    int findThruPort(QString name);
    void removeThruPort(int index);
    void setThruPortIndex(int index);
    void setThruPortText(QString name);

signals:
    void signalStoreValue(QString name, QVariant value);
    void signalWriteSettings();
    void signalSettingsDirty();
    void signalUpdateMIDIaux();
    void signalUpdateNRPNChannel(int);

public slots:
    void slotEnableUIforTavrel2(bool istavrel2);
    void slotConnectElements();
    void slotDisconnectElements();
    void slotUpdateLabeLValues();
    void slotValueChanged();
    void slotRecallPreset(QVariantMap globals);
    void slotSaveSettingsTimeout();

private:
    QSettings* appSettings = nullptr;
};
