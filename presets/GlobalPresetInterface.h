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
    // Keeps the copy that the file is owed before its first write; true once it is kept.
    bool keepOwedCopy();

    bool fileProtected = false;     // a folder in the file's place, or a file too large: never overwritten
    // The file must be kept aside before it is written (it could not be read as it is, or holds values the
    // Tavrel cannot use) and no copy could be kept yet: every write tries again, and writes only once a copy
    // is kept.
    bool copyOwed = false;
    bool writeFailureShown = false; // one message per run of failed writes, not one per settings change
};
