#pragma once
#include <QObject>
#include <QVariantMap>

class PresetInterface;
class QSettings;

// Copy, clear and paste of whole presets.
class CopyPasteHandler : public QObject {
    Q_OBJECT
public:
    CopyPasteHandler(PresetInterface* presets, QSettings* settings, QObject* parent);

    PresetInterface* presets = nullptr;
    QSettings* settings = nullptr;
    // The copy buffer: one preset map, empty until the first copy.
    QVariantMap copiedPreset;

signals:
    void signalAddOrRemovePreset();
    void signalPresetMenu(int);
    void signalUpdatePasteAvailability();

public slots:
    void slotClearPreset();
    void slotCopyPreset();
    void slotPastePreset();
    void slotPasteNewPreset();
};
