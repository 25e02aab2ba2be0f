#pragma once
#include <QWidget>

class PresetInterface;

// Export and import of single presets, and import of the earlier editor's presets.
class ImportExportHandler : public QWidget {
    Q_OBJECT
public:
    ImportExportHandler(PresetInterface* presets, QWidget* parent);

    PresetInterface* presets = nullptr;

signals:
    void signalAddOrRemovePreset();
    void signalPresetMenu(int);
    void signalPathFound();
    void signalPathNotFound();
    void signalImportingComplete();
    void signalImportingPresetNum(QString);

public slots:
    void slotExportPreset();
    void slotImportPreset();
    void slotImportOldPreset();
};
