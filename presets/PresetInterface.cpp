/*
 * Keeps a presets library as two maps: jsonMasterMap holds what was last written to the file, and
 * jsonMasterMapCopy is the working copy that edits go into, both keyed by presetmap::presetKey(n).
 * slotReadJSON fills both from the file, and keepLibraryUsable ensures there is at least one
 * preset and a current number that exists. Adding, saving as and deleting unpack the maps into
 * workingPresetList and savedPresetList, change the lists, and renumber them back through
 * slotOrderPresetsInJson. Each of these that writes the file first takes snapshots of both maps
 * and restores them if the write fails. Signals tell the interface about recalls, dirty state and
 * menu changes.
 */
#include "presets/PresetInterface.h"

#include "common/SafeFile.h"
#include "common/ValueCompare.h"
#include "presets/DataFile.h"
#include "presets/PresetLibraryFile.h"
#include "presets/PresetMap.h"
#include "presets/PresetTransfer.h"

#include <QComboBox>
#include <QDebug>
#include <QSettings>
#include <QSet>

namespace {
const QString kPresetName = QStringLiteral("preset_name");
} // namespace

PresetInterface::PresetInterface(QWidget* parent, QSettings* settings) : QWidget(parent), appSettings(settings)
{
    hide();
    // defaultPresetMap is still empty here, so this call just takes the defaults.
    slotConstructDefaultMap();
}

PresetInterface::~PresetInterface() = default;

void PresetInterface::closeEvent(QCloseEvent*) {}

void PresetInterface::tellUser(const QString& text)
{
    datafile::tellUser(parentWidget(), text);
}

// Checks the working copy only. A number for which presetKey gives an empty key counts as absent.
bool PresetInterface::presetExists(int number) const
{
    const QString key = presetmap::presetKey(number);
    return !key.isEmpty() && jsonMasterMapCopy.contains(key);
}

// ---- paths and the file -------------------------------------------------------------------------------

void PresetInterface::slotUpdateJSONPath()
{
    // Without settings, dir is empty. An empty jsonPath is what the read and write paths later
    // test for.
    const QString dir = appSettings ? appSettings->value("PRESET_DIR").toString() : QString();
    jsonPath = datafile::pathInPresetFolder(dir, QStringLiteral("Tavrel.json"));
    if (jsonPath.isEmpty())
        qWarning().noquote() << "PRESET_DIR names no usable folder:" << dir;
}

void PresetInterface::slotReadJSON()
{
    QStringList message;
    QVariantMap library;
    // Reset on each read; only this read's outcome decides whether saving may overwrite the file.
    fileProtected = false;

    // When no copy can be kept aside, the file is marked protected so that slotWriteJSON refuses
    // to replace it.
    auto keepCopy = [&]() {
        const QString copy = keepCopyAside(jsonPath);
        if (copy.isEmpty()) {
            fileProtected = true;
            message << QStringLiteral("No copy of the file could be kept, so the editor will not overwrite it.");
        } else {
            message << QStringLiteral("A copy of the file was kept as %1.").arg(copy);
        }
    };

    const datafile::ReadResult file = datafile::readFile(jsonPath);
    if (!file.ok()) {
        qDebug().noquote() << "Tavrel JSON path: " + jsonPath;
        qCritical("ERROR: Tavrel Editor JSON Not Found");
        if (jsonPath.isEmpty()) {
            message << QStringLiteral("No preset folder is set, so the presets can be neither read nor saved.");
        } else {
            message << QStringLiteral("The presets file %1 could not be read: %2.").arg(jsonPath, file.error);
            // A folder in the file's place, or a file too large to copy sensibly, is left where it is.
            if (file.status == datafile::ReadResult::CannotOpen)
                keepCopy();
            else if (file.status == datafile::ReadResult::NotAFile || file.status == datafile::ReadResult::TooLarge)
                fileProtected = true;
        }
    } else {
        qDebug() << "Tavrel Editor JSON Found";
        // readLibrary gives the library together with flags: blank, problems, keepCopy and notes
        // for the log.
        presetlibrary::ReadResult read = presetlibrary::readLibrary(file.bytes);
        for (const QString& note : std::as_const(read.notes))
            qDebug().noquote() << "presets file:" << note;
        if (read.blank)
            message << QStringLiteral("The presets file %1 is empty.").arg(jsonPath);
        if (!read.problems.isEmpty()) {
            message << QStringLiteral("The presets file %1 could not be taken as it stands.").arg(jsonPath);
            message << read.problems;
        }
        if (read.keepCopy)
            keepCopy();
        library = std::move(read.library);
    }

    // Both maps start equal, so nothing counts as dirty right after a read.
    jsonMasterMap = library;
    jsonMasterMapCopy = library;
    // Tested before keepLibraryUsable inserts the default preset, so the message matches what is
    // about to happen.
    if (presetlibrary::presetCount(jsonMasterMapCopy) == 0)
        message << QStringLiteral("The library starts with one default preset.");
    keepLibraryUsable();
    if (!message.isEmpty())
        tellUser(message.join(QStringLiteral("\n\n")));
}

void PresetInterface::keepLibraryUsable()
{
    const int count = slotGetNumPresetsInJson();
    // An empty library gets the default as preset 0 in both maps, so it is not dirty.
    if (count == 0) {
        const QString key = presetmap::presetKey(0);
        jsonMasterMap.insert(key, presetmap::defaultPreset());
        jsonMasterMapCopy.insert(key, presetmap::defaultPreset());
        currentPresetNum = 0;
        return;
    }
    // Clamps an unknown current number into range; for example, with 3 presets, 7 becomes 2 and -1
    // becomes 0.
    if (!presetExists(currentPresetNum))
        currentPresetNum = qBound(0, currentPresetNum, count - 1);
}

// Each refusal tells the user and returns false. Callers rely on false to keep or restore their
// earlier maps.
bool PresetInterface::slotWriteJSON(QVariantMap jsonMap)
{
    if (jsonPath.isEmpty()) {
        qDebug() << "Tavrel Editor JSON Not Found";
        tellUser(QStringLiteral("The presets could not be saved: no preset folder is set."));
        return false;
    }
    if (fileProtected) {
        qDebug() << "Tavrel Editor JSON Not Found";
        tellUser(QStringLiteral("The presets were not saved: the presets file %1 could not be read at start and "
                                "no copy of it could be kept, so it is not overwritten.")
                     .arg(jsonPath));
        return false;
    }
    QString error;
    if (!writeFileAtomically(jsonPath, presetlibrary::libraryBytes(jsonMap), &error)) {
        qDebug() << "Tavrel Editor JSON Not Found";
        tellUser(QStringLiteral("The presets could not be saved to %1: %2\n\nThe file was left as it was.")
                     .arg(jsonPath, error));
        return false;
    }
    return true;
}

// ---- numbering ----------------------------------------------------------------------------------------

int PresetInterface::slotGetNumPresetsInJson()
{
    // Counts the working copy, so presets added but not yet saved are counted.
    return presetlibrary::presetCount(jsonMasterMapCopy);
}

QString PresetInterface::slotGetPresetStringFromInt(int number)
{
    return presetmap::presetKey(number);
}

void PresetInterface::slotConstructDefaultMap()
{
    const QVariantMap& defaults = presetmap::defaultPreset();
    if (defaultPresetMap.isEmpty()) {
        defaultPresetMap = defaults;
        return;
    }
    // Later calls copy the defaults over the same keys and keep any extra keys already in
    // defaultPresetMap.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        defaultPresetMap.insert(it.key(), it.value());
}

// List index n holds preset n. A missing key yields an empty map rather than shortening the lists.
void PresetInterface::slotPopulatePresetLists()
{
    workingPresetList.clear();
    savedPresetList.clear();
    const int count = slotGetNumPresetsInJson();
    workingPresetList.reserve(count);
    savedPresetList.reserve(count);
    for (int n = 0; n < count; ++n) {
        const QString key = presetmap::presetKey(n);
        workingPresetList.append(jsonMasterMapCopy.value(key).toMap());
        savedPresetList.append(jsonMasterMap.value(key).toMap());
    }
}

void PresetInterface::slotOrderPresetsInJson()
{
    const int before = slotGetNumPresetsInJson();
    // Old numbered keys are removed first, so a shorter list leaves no stale preset at a high
    // number. For example, after a delete from 5 presets, keys 0–4 are removed and only 0–3 are
    // put back. Keys that are not preset keys are kept.
    for (int n = 0; n < before; ++n) {
        const QString key = presetmap::presetKey(n);
        jsonMasterMapCopy.remove(key);
        jsonMasterMap.remove(key);
    }
    int total = int(qMax(workingPresetList.size(), savedPresetList.size()));
    if (total > maxPresets) {
        // The key format ends at 999; a longer list would produce keys that name nothing.
        qWarning() << "slotOrderPresetsInJson: the lists hold" << total << "presets; only the first"
                   << maxPresets << "are numbered";
        tellUser(QStringLiteral("The library holds at most 1,000 presets; %1 presets beyond that were not added.")
                     .arg(total - maxPresets));
        total = maxPresets;
    }
    if (workingPresetList.size() != savedPresetList.size())
        qWarning() << "slotOrderPresetsInJson: working and saved lists differ in length"
                   << workingPresetList.size() << savedPresetList.size();
    for (int n = 0; n < total; ++n) {
        const QString key = presetmap::presetKey(n);
        // When the lists differ in length, the longer one fills the missing side, so each number
        // gets both a working and a saved entry.
        const QVariantMap& working = n < workingPresetList.size() ? workingPresetList.at(n) : savedPresetList.at(n);
        const QVariantMap& saved = n < savedPresetList.size() ? savedPresetList.at(n) : workingPresetList.at(n);
        jsonMasterMapCopy.insert(key, working);
        jsonMasterMap.insert(key, saved);
    }
}

// ---- editing and recall -------------------------------------------------------------------------------

void PresetInterface::slotStoreValue(QString name, QVariant value, int presetNum)
{
    // -1 means the current preset.
    const int number = presetNum == -1 ? currentPresetNum : presetNum;
    const QString key = presetmap::presetKey(number);
    auto it = key.isEmpty() ? jsonMasterMapCopy.end() : jsonMasterMapCopy.find(key);
    if (it == jsonMasterMapCopy.end()) {
        // Storing into a preset that does not exist would create a partial one.
        qDebug().noquote() << "slotStoreValue: no preset" << number << "- not stored:" << name;
        return;
    }
    QVariantMap preset = it->toMap();
    *it = QVariant(); // drop the second reference so the insert does not copy the preset
    preset.insert(name, value);
    *it = preset;
}

// -1 re-sends the current preset. An unknown number keeps the current preset if it exists, or else
// clamps the unknown number into range. Either way, the preset and the whole working map are sent
// out and the dirty state is checked again.
void PresetInterface::slotRecallPreset(int number)
{
    if (number != -1) {
        if (presetExists(number)) {
            currentPresetNum = number;
        } else {
            qDebug() << "slotRecallPreset: no preset" << number;
            const int count = slotGetNumPresetsInJson();
            if (count > 0 && !presetExists(currentPresetNum))
                currentPresetNum = qBound(0, number, count - 1);
        }
    }
    emit signalRecallPreset(jsonMasterMapCopy.value(presetmap::presetKey(currentPresetNum)).toMap(),
                            jsonMasterMapCopy);
    slotCheckSaveState();
}

void PresetInterface::slotCheckSaveState()
{
    const QString key = presetmap::presetKey(currentPresetNum);
    const QVariantMap working = jsonMasterMapCopy.value(key).toMap();
    const QVariantMap saved = jsonMasterMap.value(key).toMap();
    bool dirty = false;
    // Only the working copy's keys count: a key that only the saved copy has makes no difference.
    for (auto it = working.cbegin(); it != working.cend() && !dirty; ++it) {
        const auto s = saved.constFind(it.key());
        dirty = s == saved.cend() || !valuesEqual(it.value(), s.value());
    }
    emit signalPresetDirty(dirty);
}

void PresetInterface::slotRevertPreset()
{
    if (currentPresetNum == -1)
        return;
    const QString key = presetmap::presetKey(currentPresetNum);
    const QVariant saved = key.isEmpty() ? QVariant() : jsonMasterMap.value(key);
    if (!saved.isValid()) {
        qDebug() << "slotRevertPreset: no saved preset" << currentPresetNum;
        return;
    }
    // The working copy takes the saved preset's values again, and the preset is sent out again so
    // the interface shows them.
    jsonMasterMapCopy.insert(key, saved.toMap());
    emit signalRecallPreset(saved.toMap(), jsonMasterMapCopy);
    slotCheckSaveState();
}

// ---- save, save as, delete, add ------------------------------------------------------------------------

void PresetInterface::slotSavePreset()
{
    if (!presetExists(currentPresetNum)) {
        qDebug() << "slotSavePreset: no preset" << currentPresetNum;
        return;
    }
    // Set in the working copy, so it is part of what gets saved.
    slotStoreValue(QStringLiteral("presetVersion"), 1, -1);
    const QString key = presetmap::presetKey(currentPresetNum);
    // No preset is saved as "[EMPTY]" (the text of an empty setlist slot): a preset that carries it (from a
    // hand-edited or older library, or pasted from one) is saved under the name the rule gives.
    const QString workingName = jsonMasterMapCopy.value(key).toMap().value(kPresetName).toString();
    const QString allowedName = presettransfer::withoutEmptySlotMark(workingName);
    if (allowedName != workingName)
        slotStoreValue(kPresetName, allowedName, -1);
    const QString nameBefore = jsonMasterMap.value(key).toMap().value(kPresetName).toString();
    // Only this preset's entry is replaced in a copy of the saved map, so unsaved edits to other
    // presets are not written.
    QVariantMap saved = jsonMasterMap;
    saved.insert(key, jsonMasterMapCopy.value(key));
    // The saved copy follows only a written file, so a failed write leaves the preset dirty.
    const bool written = slotWriteJSON(saved);
    if (written)
        jsonMasterMap = saved;
    slotCheckSaveState();
    slotPopulatePresetLists();
    // A preset saved under another name (a pasted preset brings its own) is listed under it from now on:
    // the menus are filled again and the preset stays selected.
    if (written && saved.value(key).toMap().value(kPresetName).toString() != nameBefore) {
        emit signalAddOrRemovePreset();
        emit signalPresetMenu(currentPresetNum);
    }
}

bool PresetInterface::appendToLibrary(const QVariantMap& working, const QVariantMap& saved)
{
    // The lists are rebuilt from the maps first, so the appended preset takes the next number,
    // which equals the preset count.
    slotPopulatePresetLists();
    if (workingPresetList.size() >= maxPresets) {
        tellUser(QStringLiteral("The library already holds 1,000 presets, the most it can hold. Delete a preset "
                                "before adding another."));
        return false;
    }
    workingPresetList.append(working);
    savedPresetList.append(saved);
    slotOrderPresetsInJson();
    return true;
}

// All or nothing: if the whole batch does not fit, none of it is added. Both lists get the same
// presets, so the new presets start clean.
bool PresetInterface::appendToLibrary(const QList<QVariantMap>& presets)
{
    slotPopulatePresetLists();
    if (workingPresetList.size() + presets.size() > maxPresets) {
        tellUser(QStringLiteral("The library holds %1 presets and can take %2 more, so the %3 new presets were "
                                "not added. Delete presets before adding others.")
                     .arg(workingPresetList.size())
                     .arg(qMax(0, maxPresets - int(workingPresetList.size())))
                     .arg(presets.size()));
        return false;
    }
    workingPresetList.append(presets);
    savedPresetList.append(presets);
    slotOrderPresetsInJson();
    return true;
}

int PresetInterface::slotAddPreset(QVariantMap preset)
{
    return slotAddPresets({preset});
}

// Returns the number of the last preset added, or -1 when nothing was added or the write failed
// and both maps were restored.
int PresetInterface::slotAddPresets(QList<QVariantMap> presets)
{
    if (presets.isEmpty())
        return -1;
    const QVariantMap savedBefore = jsonMasterMap;
    const QVariantMap workingBefore = jsonMasterMapCopy;
    // A single preset goes through the other overload, whose message for a full library differs.
    if (!(presets.size() == 1 ? appendToLibrary(presets.first(), presets.first()) : appendToLibrary(presets)))
        return -1;
    if (!slotWriteJSON(jsonMasterMap)) {
        jsonMasterMap = savedBefore;
        jsonMasterMapCopy = workingBefore;
        slotPopulatePresetLists();
        return -1;
    }
    const int number = slotGetNumPresetsInJson() - 1;
    emit signalAddOrRemovePreset();
    emit signalPresetMenu(number);
    return number;
}

void PresetInterface::slotSavePresetAs(QString presetName)
{
    if (!presetExists(currentPresetNum)) {
        qDebug() << "slotSavePresetAs: no preset" << currentPresetNum;
        return;
    }
    const QVariantMap savedBefore = jsonMasterMap;
    const QVariantMap workingBefore = jsonMasterMapCopy;
    // Copies the current working preset with its unsaved edits. The current number still points at
    // the original.
    QVariantMap copy = jsonMasterMapCopy.value(presetmap::presetKey(currentPresetNum)).toMap();
    copy.insert(kPresetName, presetName);
    if (!appendToLibrary(copy, copy))
        return;
    if (!slotWriteJSON(jsonMasterMap)) {
        // Nothing was saved: the copied preset keeps its edits, the new one is not added.
        jsonMasterMap = savedBefore;
        jsonMasterMapCopy = workingBefore;
        slotPopulatePresetLists();
        return;
    }
    // Resets the original preset to its saved state; its edits now live only in the new preset.
    slotRevertPreset();
    emit signalAddOrRemovePreset();
    emit signalPresetMenu(slotGetNumPresetsInJson() - 1);
}

void PresetInterface::slotDeletePreset()
{
    if (!presetExists(currentPresetNum)) {
        qDebug() << "slotDeletePreset: no preset" << currentPresetNum;
        return;
    }
    if (slotGetNumPresetsInJson() <= 1) {
        tellUser(QStringLiteral("The last preset cannot be deleted: the library always holds at least one preset."));
        return;
    }
    const QVariantMap savedBefore = jsonMasterMap;
    const QVariantMap workingBefore = jsonMasterMapCopy;
    const int numberBefore = currentPresetNum;

    slotPopulatePresetLists();
    // The lists are indexed by preset number, so removing at the current number drops that preset
    // from both lists.
    savedPresetList.removeAt(currentPresetNum);
    workingPresetList.removeAt(currentPresetNum);
    // Deleting the last preset moves the current number down; for example, with 4 presets and
    // current 3, current becomes 2.
    if (currentPresetNum > savedPresetList.size() - 1)
        currentPresetNum = int(savedPresetList.size()) - 1;
    slotOrderPresetsInJson();
    if (!slotWriteJSON(jsonMasterMap)) {
        jsonMasterMap = savedBefore;
        jsonMasterMapCopy = workingBefore;
        currentPresetNum = numberBefore;
        slotPopulatePresetLists();
        return;
    }
    emit signalAddOrRemovePreset();
    emit signalPresetMenu(0);
}

// ---- the preset menu ----------------------------------------------------------------------------------

void PresetInterface::slotPopulatePresetMenu(QComboBox* presetMenu)
{
    if (!presetMenu)
        return;
    // Disconnected while the menu is refilled, so the index changes from clear and addItem do not
    // recall presets.
    disconnect(presetMenu, SIGNAL(currentIndexChanged(int)), this, SLOT(slotRecallPreset(int)));
    slotPopulatePresetLists();
    presetMenu->clear();
    for (const QVariantMap& preset : std::as_const(workingPresetList))
        presetMenu->addItem(preset.value(kPresetName).toString(), 0);
    connect(presetMenu, SIGNAL(currentIndexChanged(int)), this, SLOT(slotRecallPreset(int)));
    emit signalPopulateSetlistMenus(presetMenu);
}

// ---- unique names -------------------------------------------------------------------------------------

namespace {

// Removes a trailing " copy" with one to three characters after it.
QString stripCopySuffix(const QString& text)
{
    static const QString copy = QStringLiteral(" copy");
    if (!text.contains(copy))
        return text;
    const qsizetype length = text.size();
    // Cut 6 to 8 means " copy" followed by one to three characters. Example: in "Lead copy2"
    // (length 10), position 4 is a space, so "Lead" is returned.
    for (int cut = 6; cut <= 8; ++cut) {
        if (length >= cut && text.at(length - cut) == QLatin1Char(' '))
            return text.left(length - cut);
    }
    return text;
}

} // namespace

QString PresetInterface::slotAppendSuffixToNewPresetName(QString name)
{
    // An incoming "[DEFAULT]" name becomes "default".
    if (name == QLatin1String("[DEFAULT]"))
        name = QStringLiteral("default");
    // No preset is named "[EMPTY]" (the text of an empty setlist slot), neither as given nor once a copy
    // ending is taken off ("[EMPTY] copy1").
    name = presettransfer::withoutEmptySlotMark(name);
    QString result;
    QSet<QString> existing;
    const int count = slotGetNumPresetsInJson();
    if (count == 0) {
        result = name;
    } else {
        int counter = 0;
        for (int n = 0; n < count; ++n) {
            const QString presetName =
                jsonMasterMap.value(presetmap::presetKey(n)).toMap().value(kPresetName).toString();
            existing.insert(presetName);
            if (n == 0)
                name = presettransfer::withoutEmptySlotMark(stripCopySuffix(name));
            if (stripCopySuffix(presetName) == name)
                ++counter;
        }
        // Example: with "Lead" and "Lead copy1" saved, both strip to "Lead", so counter is 2 and
        // the result is "Lead copy2".
        result = counter == 0 ? name : QStringLiteral("%1 copy%2").arg(name, QString::number(counter));
    }
    const QString stem = name + QStringLiteral(" copy");
    // If the counted name is already taken (for example "Lead" and "Lead copy2" saved), the number
    // is raised until it is free: "Lead copy3".
    if (result.contains(stem) && existing.contains(result)) {
        int number = QString(result).remove(stem).toInt();
        while (existing.contains(result)) {
            ++number;
            result = QStringLiteral("%1 copy%2").arg(name, QString::number(number));
        }
    }
    return result;
}
