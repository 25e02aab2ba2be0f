#pragma once
#include <QObject>
#include <QVariantMap>

class PresetInterface;
class QSettings;

// Copy, clear and paste of whole presets. Clear and paste change only the working copy of the current
// preset; paste as new adds the copy through the library's add path, which writes the presets file. Both
// pastes name the preset under the library's name rule (presettransfer::withoutEmptySlotMark; paste as
// new also gives a free name), so no pasted preset is named "[EMPTY]".
class CopyPasteHandler : public QObject {
    Q_OBJECT
public:
    CopyPasteHandler(PresetInterface* presets, QSettings* settings, QObject* parent);

    PresetInterface* presets = nullptr;
    QSettings* settings = nullptr;
    // The copy buffer: one preset map, empty until the first copy.
    QVariantMap copiedPreset;

signals:
    // Kept for the window's wiring; the library's add path announces added presets itself.
    void signalAddOrRemovePreset();
    void signalPresetMenu(int);
    void signalUpdatePasteAvailability();

public slots:
    void slotClearPreset();
    void slotCopyPreset();
    void slotPastePreset();
    void slotPasteNewPreset();

private:
    // Rebuilds the library's default preset and normalises the copy buffer against it.
    void normalizeCopiedPreset();
    // Puts the preset in place of the current preset's working copy and recalls it.
    void replaceCurrentPreset(const QVariantMap& preset);
};
