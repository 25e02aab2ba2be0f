#pragma once
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QSettings;

// The device's global settings: the file "settings.json" of the preset folder, whose entry "Global" is
// the settings map. Reads the file at construction and completes it, takes single values from the
// Settings tab and the pedal calibration, writes the file when asked and hands the map out. Never shown.
class GlobalPresetInterface : public QWidget {
    Q_OBJECT
public:
    GlobalPresetInterface(QWidget* parent, QSettings* settings);
    ~GlobalPresetInterface() override;

    // The settings file's path; empty when "PRESET_DIR" names no usable folder. Fixed at construction.
    QString settingsPath;
    // The whole top-level object of the file; the settings map is its entry "Global".
    QVariantMap jsonSettings;
    QSettings* appSettings = nullptr;

    // The "Global" entry as a map (empty when absent).
    QVariantMap settingsMap() const;

signals:
    void signalRecallSettings(QVariantMap preset);

public slots:
    void slotReadSettings();
    void slotStoreSettings(QString name, QVariant value);
    // Writes the whole file content atomically; false (and the user told) when it could not be written.
    bool slotWriteSettings();
    void slotRecallSettings();

private:
    void tellUser(const QString& text);

    bool fileProtected = false;     // unreadable and no copy kept: never overwritten
    bool writeFailureShown = false; // one message per run of failed writes, not one per settings change
};
