#pragma once
#include <QVariantMap>
#include <QWidget>

class PresetInterface;

// Export and import of single presets, and import of the earlier editor's presets. New presets enter
// the library through its one add path (PresetInterface::slotAddPreset/slotAddPresets), which writes
// the presets file and announces the new preset to the window.
class ImportExportHandler : public QWidget {
    Q_OBJECT
public:
    ImportExportHandler(PresetInterface* presets, QWidget* parent);
    ~ImportExportHandler() override;

    PresetInterface* presets = nullptr;

    // The version-1.0 import's state: the preset being imported, its data and its conversion.
    QString importingPresetName;
    QVariantMap oldPresetMap;
    QVariantMap convertedPresetMap;

    // True while a version-1.0 import runs.
    bool isImporting() const { return importing; }

signals:
    // Kept for the window's wiring; the library's add path announces added presets itself.
    void signalAddOrRemovePreset();
    void signalPresetMenu(int);
    void signalImportingPresetNum(QString);
    void signalImportingComplete();
    void signalPathNotFound();
    void signalPathFound();

public slots:
    void slotImportPreset();
    void slotExportPreset();
    void slotImportOldPreset();
    QVariantMap slotConvertPreset();
    QVariantMap slotNormalizePresetMap(QVariantMap normalizeThis);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tellUser(const QString& text);
    // Asks whether the existing file may be replaced; true for "Replace".
    bool confirmReplace(const QString& path);

    bool importing = false;
    bool closeRequested = false;
};
