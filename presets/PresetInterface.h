#pragma once
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QComboBox;
class QSettings;

// The library of presets. Holds the presets file twice: as saved (jsonMasterMap, what the file holds) and
// as edited (jsonMasterMapCopy, where the editors' changes land). Numbers the presets, recalls the current
// one to the editors, reports its dirty state, and saves, saves as, reverts and deletes. Never shown.
// The members are public: the copy/paste and import/export handlers and the setlist send work on them.
class PresetInterface : public QWidget {
    Q_OBJECT
public:
    PresetInterface(QWidget* parent, QSettings* settings);
    ~PresetInterface() override;

    QSettings* appSettings = nullptr;
    QVariantMap jsonMasterMap;
    QVariantMap jsonMasterMapCopy;
    QList<QVariantMap> savedPresetList;
    QList<QVariantMap> workingPresetList;
    QVariantMap defaultPresetMap;
    QString jsonPath;
    int currentPresetNum = 0;

    // The most presets the library holds: the numbered key format ends at "Preset_999".
    static constexpr int maxPresets = 1000;

signals:
    void signalRecallPreset(QVariantMap preset, QVariantMap jsonMasterMapCopy);
    void signalPresetMenu(int goToPresetNum);
    void signalPopulateSetlistMenus(QComboBox* presetMenu);
    void signalAddOrRemovePreset();
    void signalPresetDirty(bool);

public slots:
    void slotUpdateJSONPath();
    void slotReadJSON();
    // Writes jsonMap to the presets file atomically; false (and the user told) when it could not be written.
    bool slotWriteJSON(QVariantMap jsonMap);
    void slotStoreValue(QString name, QVariant value, int presetNum);
    void slotRecallPreset(int);
    void slotCheckSaveState();
    // Saves the current preset's working copy; a name of "[EMPTY]" is saved as "EMPTY"
    // (presettransfer::withoutEmptySlotMark), so the library never gains a preset named like an empty slot.
    void slotSavePreset();
    void slotSavePresetAs(QString presetName);
    void slotDeletePreset();
    void slotPopulatePresetLists();
    void slotRevertPreset();
    void slotPopulatePresetMenu(QComboBox* presetMenu);
    void slotOrderPresetsInJson();
    int slotGetNumPresetsInJson();
    QString slotGetPresetStringFromInt(int);
    QString slotAppendSuffixToNewPresetName(QString);
    void slotConstructDefaultMap();

    // The one way a new preset enters the library (paste as new, import, version-1.0 import): appends
    // the preset as the new last preset, saved and working alike, writes the presets file, then emits
    // signalAddOrRemovePreset() and signalPresetMenu(new number). Returns the new number, or -1 when
    // the library is full or the file could not be written (the user is told; nothing changed).
    int slotAddPreset(QVariantMap preset);
    // The same for several presets at once (the version-1.0 import): one write and one announcement for
    // all of them. Adds all or nothing; returns the number of the last one, or -1.
    int slotAddPresets(QList<QVariantMap> presets);

protected:
    void closeEvent(QCloseEvent*) override;

private:
    bool presetExists(int number) const;
    // Appends to both lists and renumbers both maps; false (user told) when the library is full.
    bool appendToLibrary(const QVariantMap& working, const QVariantMap& saved);
    bool appendToLibrary(const QList<QVariantMap>& presets);
    void tellUser(const QString& text);
    void keepLibraryUsable();

    // Set when the presets file could not be read and no copy of it could be kept: it is then never
    // overwritten, so nothing of it is lost.
    bool fileProtected = false;
};
