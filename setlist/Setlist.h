#pragma once
// The "Setlist" tab: 64 slots, each a preset menu with a numbered enable lamp, kept in "setlist.json" in
// the preset folder. Every change of a slot rewrites the file and emits signalSetlistDirty().
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QEvent;
class QSettings;
class SetlistMenuModel;
namespace Ui {
class setlistForm;
}

class Setlist : public QWidget {
    Q_OBJECT
public:
    Setlist(QWidget* parent, QSettings* settings);
    ~Setlist() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // How many of the 64 menus show a text other than "[EMPTY]".
    unsigned char countSetlistEntries();

    QSettings* appSettings = nullptr;     // not owned; read for "PRESET_DIR"
    QWidget* setlistHost = nullptr;       // the form is set up on this child
    QList<QComboBox*> setlistMenus;       // position i: the menu of slot i
    QString setlistJsonPath;              // empty while "PRESET_DIR" is not an absolute folder
    QVariantMap setlistMap;               // "0".."63" -> preset name, "[EMPTY]" or empty text (blank)
    bool isPopulating = true;             // true only while the menus are refilled

signals:
    void signalSetlistDirty();

public slots:
    void slotInitComponents();
    void slotUpdateJSONPath();
    void slotReadSetlist();
    void slotRecallSetlist();
    void slotMenuChanged(int menuNum);
    void slotCompileSetlist();
    void slotWriteSetlist();
    void slotCleanUpSetlist();
    void slotPopulateSetlistMenus(QComboBox* presetMenu);
    void slotPopulateSetlistAfterDelete(QComboBox* presetMenu);
    void slotClearSetlist();
    void slotAutoPopulateSetlist(QComboBox* presetMenu);

private:
    void shareMenuModel();
    // Slot changes made inside a batch are written once, when the outermost batch ends.
    void beginBatch();
    void endBatch(bool compileAnyway = false);
    // The text of every slot: the menu's, or for a blank menu the map's (a name the library may lack).
    QStringList slotTexts() const;
    QVariantMap menuTexts() const;
    void reportMissingPresets();
    // Keeps the file aside before the first write that would drop what unkeptContent describes; false
    // (user told, writing blocked) when no copy could be kept.
    bool keepFileBeforeFirstWrite();
    bool slotIsFilled(const QComboBox* menu) const;
    void showLamp(int slot);
    void emptySlotFromLamp(QCheckBox* lamp);
    // Index of the first item with exactly this text (-1: none), using an index of menu 0's items that
    // the caller builds once per operation; every menu holds the same items.
    QHash<QString, int> itemIndex() const;
    int indexOfText(const QComboBox* menu, const QString& text, const QHash<QString, int>& index) const;
    void connectMenu(QComboBox* menu);
    void disconnectMenu(QComboBox* menu);
    bool writeSetlistFile();
    void reportProblem(const QString& text);

    Ui::setlistForm* form = nullptr;
    SetlistMenuModel* menuModel = nullptr;  // the items of every slot menu
    QList<QCheckBox*> setlistLamps;       // position i: the lamp of slot i
    int batchDepth = 0;
    bool batchChanged = false;
    bool writeBlocked = false;            // the file on disk could not be read and is not to be replaced
    bool writeFailureReported = false;    // one report per run of failed writes
    QStringList pendingProblems;
    QString unkeptContent;                // what the file holds beyond 64 text slots; empty once kept aside
    QSet<QString> missingSinceRead;       // names of slots the library lacked at the first refill
    bool missingPresetsReported = false;  // slots naming missing presets are told after the first refill
};
