#pragma once
#include <QVariantMap>
#include <QWidget>

class QComboBox;
class QSettings;
class QTimer;
namespace Ui {
class settingsForm;
}

// The "Settings" tab: the device's global settings and the MIDI thru port. Every change is stored at
// once; a short quiet pause after the last change asks for the settings file to be written and the
// settings record to be sent, so a burst of changes gives one write and one send.
class Settings : public QWidget {
    Q_OBJECT
public:
    Settings(QWidget* parent, QSettings* settings);
    ~Settings() override;

    QWidget* formHost = nullptr;
    Ui::settingsForm* ui = nullptr;
    QComboBox* midiThruCombo = nullptr;
    QComboBox* progchgRXchannel = nullptr;
    QTimer* saveTimer = nullptr;  // the debounce; runs only between a change and its write request
    int saveTicks = 0;
    bool isTavrel2 = false;

    // Quiet ticks after the last change before the write request.
    static constexpr int kQuietTicks = 10;

    // The MIDI thru port list. None of these emits a signal of the tab.
    void addThruPort(QString name);
    QString thruPortText();
    int findThruPort(QString name);
    void removeThruPort(int index);
    void setThruPortIndex(int index);
    void setThruPortText(QString name);

    // True while a change waits for its write request.
    bool savePending() const;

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
    void slotResetGlobalSensitivity();
    void slotResetSelectSensitivity();
    void slotResetThresholds();
    void slotSaveSettingsTimeout();
    // Asks now for the write that a pending change is waiting for (the window is closing); nothing when
    // no change is pending.
    void slotSavePendingSettings();

private:
    QSettings* appSettings = nullptr;
};
