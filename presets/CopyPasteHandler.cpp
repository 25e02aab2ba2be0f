/*
 * Keeps one copied preset map and puts it, or the preset folder's blank preset, in place of the
 * current preset. The clear and both pastes first rebuild the library's default preset and
 * normalise the incoming map against it, adding missing parameters and removing extra ones. Clear
 * and paste then replace the working copy, recall the preset and recheck the save state, while
 * paste as new goes through slotAddPreset.
 */
#include "presets/CopyPasteHandler.h"

#include "presets/DataFile.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"
#include "presets/PresetTransfer.h"

#include <QDebug>
#include <QSettings>
#include <QWidget>

namespace {
const QString kPresetName = QStringLiteral("preset_name");
} // namespace

CopyPasteHandler::CopyPasteHandler(PresetInterface* p, QSettings* s, QObject* parent)
    : QObject(parent), presets(p), settings(s)
{
}

void CopyPasteHandler::slotCopyPreset()
{
    // Copies from the working copy, so unsaved edits are included; a preset number with no entry
    // gives an empty map, which both pastes ignore.
    copiedPreset = presets->jsonMasterMapCopy.value(presetmap::presetKey(presets->currentPresetNum)).toMap();
    emit signalUpdatePasteAvailability();
}

void CopyPasteHandler::replaceCurrentPreset(const QVariantMap& preset)
{
    const QString key = presetmap::presetKey(presets->currentPresetNum);
    // Without an entry for the current number nothing is inserted, so no new preset can appear
    // through this path.
    if (!presets->jsonMasterMapCopy.contains(key)) {
        qDebug() << "no current preset" << presets->currentPresetNum << "- nothing replaced";
        return;
    }
    presets->jsonMasterMapCopy.insert(key, preset);
    // The map is replaced before the recall so the controls show the new preset, and the save
    // state is checked afterwards, against the changed working copy.
    presets->slotRecallPreset(presets->currentPresetNum);
    presets->slotCheckSaveState();
}

void CopyPasteHandler::slotClearPreset()
{
    // Without QSettings the folder is empty, so the path is empty too, and readFile reports that
    // no preset folder is set.
    const QString dir = settings ? settings->value("PRESET_DIR").toString() : QString();
    const QString path = datafile::pathInPresetFolder(dir, QStringLiteral("Blank.tavrelpreset"));
    const datafile::ReadResult file = datafile::readFile(path, presettransfer::kMaxPresetFileBytes);
    if (!file.ok()) {
        datafile::tellUser(qobject_cast<QWidget*>(parent()),
                           QStringLiteral("Blank JSON not found\n\nThe blank preset %1 could not be read: %2. The "
                                          "preset was not cleared.")
                               .arg(path.isEmpty() ? QStringLiteral("file") : path, file.error));
        return;
    }
    qDebug() << "Blank JSON Found";
    const datafile::ParsedObject parsed = datafile::parseObject(file.bytes);
    // An unusable file body still clears the preset: its empty map is normalised into the default
    // preset.
    if (parsed.status != datafile::ParsedObject::Object)
        qDebug().noquote() << "the blank preset holds no preset object; the default preset is used:" << parsed.error;

    presets->defaultPresetMap.clear();
    presets->slotConstructDefaultMap();
    QStringList added, removed;
    QVariantMap blank = presettransfer::normalizedPreset(parsed.map, presets->defaultPresetMap, &added, &removed);
    for (const QString& key : std::as_const(added))
        qDebug() << "insert missing params from default preset" << key << presets->defaultPresetMap.value(key);
    for (const QString& key : std::as_const(removed))
        qDebug() << "remove extra params" << key;

    const QVariantMap current = presets->jsonMasterMapCopy.value(presetmap::presetKey(presets->currentPresetNum)).toMap();
    // The cleared preset keeps the current preset's name.
    blank.insert(kPresetName, current.value(kPresetName).toString());
    replaceCurrentPreset(blank);
}

void CopyPasteHandler::normalizeCopiedPreset()
{
    presets->defaultPresetMap.clear();
    presets->slotConstructDefaultMap();
    // The buffer itself is replaced by its normalised form.
    copiedPreset = presettransfer::normalizedPreset(copiedPreset, presets->defaultPresetMap);
}

void CopyPasteHandler::slotPastePreset()
{
    if (copiedPreset.isEmpty())
        return;
    normalizeCopiedPreset();
    // The pasted preset carries the copy's name, under the library's name rule: a preset named "[EMPTY]"
    // (the text of an empty setlist slot, from a hand-edited or older library) is pasted as "EMPTY".
    QVariantMap pasted = copiedPreset;
    const QString name = copiedPreset.value(kPresetName).toString();
    const QString allowed = presettransfer::withoutEmptySlotMark(name);
    if (allowed != name)
        pasted.insert(kPresetName, allowed);
    replaceCurrentPreset(pasted);
}

void CopyPasteHandler::slotPasteNewPreset()
{
    if (copiedPreset.isEmpty())
        return;
    normalizeCopiedPreset();
    copiedPreset.insert(kPresetName,
                        presets->slotAppendSuffixToNewPresetName(copiedPreset.value(kPresetName).toString()));
    presets->slotAddPreset(copiedPreset);
}
