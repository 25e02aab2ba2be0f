/*
 * Exports the current preset to a file and imports presets, either one preset file or every record
 * of a version-1.0 presets file, into the library held by PresetInterface. Every imported map is
 * cut down to the keys of a freshly built default preset before it is added. The version-1.0
 * import lets the event loop run so its progress notice repaints. Meanwhile the handler, installed
 * as an application event filter, drops user input and holds back the window's close until the
 * import ends. slotImportOldPreset sets oldPresetMap and importingPresetName before each
 * slotConvertPreset call, which reads them.
 */
#include "presets/ImportExportHandler.h"

#include "common/Platform.h"
#include "common/SafeFile.h"
#include "presets/DataFile.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"
#include "presets/PresetTransfer.h"
#include "presets/V1PresetConversion.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QSettings>

namespace {

// Both are keys: the first into a preset map, the second into QSettings, where it holds the folder
// of the last chosen file so the next file dialog starts there.
const QString kPresetName = QStringLiteral("preset_name");
const QString kDefaultDir = QStringLiteral("default_dir");

// What a file that holds no preset object is, in words for the user.
QString whyNoObject(const datafile::ParsedObject& parsed)
{
    // Only the blank and non-JSON cases get their own words; any other status shows the parser's
    // error text as it stands.
    switch (parsed.status) {
    case datafile::ParsedObject::Blank: return QStringLiteral("the file is empty");
    case datafile::ParsedObject::NotJson: return QStringLiteral("it is not JSON (%1)").arg(parsed.error);
    default: return parsed.error;
    }
}

// Only a file over the limit gets the limit added to the reader's error, e.g. "…; files of more
// than N bytes are not read".
QString readError(const datafile::ReadResult& file, qint64 limit)
{
    if (file.status == datafile::ReadResult::TooLarge)
        return QStringLiteral("%1; files of more than %2 bytes are not read").arg(file.error).arg(limit);
    return file.error;
}

// The event types dropped while a version-1.0 import runs. Close is not among them; eventFilter
// holds it back on its own.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

} // namespace

ImportExportHandler::ImportExportHandler(PresetInterface* p, QWidget* parent) : QWidget(parent), presets(p)
{
    // Hidden at construction; the handler is used as a dialog parent and as the event filter
    // object.
    hide();
}

ImportExportHandler::~ImportExportHandler()
{
    // The filter is removed here too if the handler is destroyed while an import still runs.
    if (importing && qApp)
        qApp->removeEventFilter(this);
}

void ImportExportHandler::tellUser(const QString& text)
{
    datafile::tellUser(parentWidget() ? parentWidget() : this, text);
}

QVariantMap ImportExportHandler::slotNormalizePresetMap(QVariantMap normalizeThis)
{
    // The default map is rebuilt on every call, so presets->defaultPresetMap is current afterwards
    // for callers that read it next.
    presets->defaultPresetMap.clear();
    presets->slotConstructDefaultMap();
    for (auto it = normalizeThis.begin(); it != normalizeThis.end();) {
        // Keeps only keys the default preset has; erase returns the next item, so the iterator is
        // not advanced after an erase.
        if (presets->defaultPresetMap.contains(it.key()))
            ++it;
        else
            it = normalizeThis.erase(it);
    }
    return normalizeThis;
}

// ---- export -------------------------------------------------------------------------------------------

bool ImportExportHandler::confirmReplace(const QString& path)
{
    DialogRequest question;
    question.kind = DialogRequest::MessageBoxKind;
    question.title = QStringLiteral("Save Preset");
    question.text = QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName());
    question.buttons = QStringList{QStringLiteral("Replace"), QStringLiteral("Cancel")};
    // "Replace" is button 0 and "Cancel" (index 1) is the reject button, so only a press of
    // "Replace" returns true.
    question.rejectButton = 1;
    question.parent = parentWidget() ? parentWidget() : this;
    return presentDialog(question) == 0;
}

void ImportExportHandler::slotExportPreset()
{
    // A preset number with no entry gives an empty map, which is still written.
    QVariantMap preset = presets->jsonMasterMapCopy.value(presetmap::presetKey(presets->currentPresetNum)).toMap();

    QSettings settings;
    FileRequest request;
    request.kind = FileRequest::SaveFile;
    request.caption = QStringLiteral("Save Preset");
    request.filter = presettransfer::presetFileFilter();
    request.startDir = presettransfer::proposedExportPath(
        presettransfer::dialogStartFolder(settings.value(kDefaultDir).toString()), preset.value(kPresetName).toString());
    request.parent = this;
    const QString chosen = chooseFile(request);
    if (chosen.isEmpty())
        return;

    const QString path = presettransfer::withPresetFileSuffix(chosen);
    // The chooser asked before replacing the file it returned; the file that the added ending leads to
    // was never asked about.
    if (path != chosen && QFileInfo::exists(path) && !confirmReplace(path))
        return;
    // The folder is remembered before the write, so it is kept even when the write fails.
    settings.setValue(kDefaultDir, QFileInfo(path).absolutePath());
    const QString baseName = presettransfer::presetNameFromFileName(path);
    qDebug().noquote() << QStringLiteral("filename: %1").arg(baseName);
    // The stored name is replaced by the name taken from the file name, so the exported file and
    // the preset inside it agree.
    preset.insert(kPresetName, baseName);

    QString error;
    if (!writeFileAtomically(path, datafile::indentedJson(preset), &error))
        tellUser(QStringLiteral("The preset could not be exported to %1: %2").arg(path, error));
}

// ---- import of one preset file ------------------------------------------------------------------------

void ImportExportHandler::slotImportPreset()
{
    QSettings settings;
    FileRequest request;
    request.kind = FileRequest::OpenFile;
    request.caption = QStringLiteral("Import Preset");
    request.filter = presettransfer::presetFileFilter();
    request.startDir = presettransfer::dialogStartFolder(settings.value(kDefaultDir).toString());
    request.parent = this;
    const QString path = chooseFile(request);
    if (path.isEmpty()) {
        qDebug() << "nothing selected";
        return;
    }
    settings.setValue(kDefaultDir, QFileInfo(path).absolutePath());

    // Files over kMaxPresetFileBytes are not read at all.
    const datafile::ReadResult file = datafile::readFile(path, presettransfer::kMaxPresetFileBytes);
    if (!file.ok()) {
        tellUser(QStringLiteral("The preset file %1 could not be read: %2.\n\nNothing was imported.")
                     .arg(path, readError(file, presettransfer::kMaxPresetFileBytes)));
        return;
    }
    const datafile::ParsedObject parsed = datafile::parseObject(file.bytes);
    if (parsed.status != datafile::ParsedObject::Object) {
        tellUser(QStringLiteral("The file %1 holds no preset: %2.\n\nNothing was imported.").arg(path, whyNoObject(parsed)));
        return;
    }

    // Drop what the default preset lacks, then fill in what the file lacks.
    QVariantMap preset = presettransfer::normalizedPreset(slotNormalizePresetMap(parsed.map), presets->defaultPresetMap);
    // An empty cleaned name falls back to the default preset's name, then passes through
    // slotAppendSuffixToNewPresetName before the preset is added.
    QString name = presettransfer::cleanPresetName(preset.value(kPresetName));
    if (name.isEmpty())
        name = presets->defaultPresetMap.value(kPresetName).toString();
    preset.insert(kPresetName, presets->slotAppendSuffixToNewPresetName(name));
    presets->slotAddPreset(preset);
}

// ---- import of the version-1.0 presets file -----------------------------------------------------------

namespace {

// While alive: user input to the application is dropped and the window's close is held back, so that
// nothing changes the library while the import lets the event loop run for its progress notice.
class InputBlock {
public:
    // The filter is installed for exactly the lifetime of the block, so every way out of the
    // block's scope removes it.
    explicit InputBlock(QObject* filter) : filter(filter) { qApp->installEventFilter(filter); }
    ~InputBlock() { qApp->removeEventFilter(filter); }
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

private:
    QObject* filter;
};

} // namespace

bool ImportExportHandler::eventFilter(QObject* watched, QEvent* event)
{
    // Outside an import, every event goes to the base class unchanged.
    if (!importing)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Close && watched == window()) {
        // The close is swallowed and remembered; slotImportOldPreset replays it once the import is
        // over.
        closeRequested = true;
        event->ignore();
        return true;
    }
    // Events other than user input, such as paints and timers, always pass, so the progress notice
    // keeps repainting.
    if (!isUserInput(event->type()))
        return false;
    // A modal dialog that something else opens meanwhile (Qt keeps its input from the other windows) must
    // still be answerable, or the import could never go on.
    return QApplication::activeModalWidget() == nullptr;
}

QVariantMap ImportExportHandler::slotConvertPreset()
{
    // The notice repaints while the import runs; the input block keeps the user's input out meanwhile.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    emit signalImportingPresetNum(v1presets::progressText(importingPresetName));
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    // The conversion needs a current default map; slotNormalizePresetMap then rebuilds it once
    // more and cuts the result to its keys.
    presets->defaultPresetMap.clear();
    presets->slotConstructDefaultMap();
    QStringList notes;
    const QVariantMap converted = v1presets::convertPreset(oldPresetMap, presets->defaultPresetMap, &notes);
    for (const QString& note : std::as_const(notes))
        qDebug().noquote() << "version-1.0 preset" << importingPresetName << "-" << note;
    return slotNormalizePresetMap(converted);
}

void ImportExportHandler::slotImportOldPreset()
{
    // Guards against a second import started while this one lets the event loop run.
    if (importing)
        return;
    importingPresetName.clear();

    QSettings settings;
    FileRequest request;
    request.kind = FileRequest::OpenFile;
    request.caption = QStringLiteral("Navigate to your Tavrel.json file from Tavrel Editor V1.0");
    request.filter = QStringLiteral("Tavrel Editor version 1.0 Preset File (*.json)");
    request.startDir = presettransfer::dialogStartFolder(settings.value(kDefaultDir).toString());
    request.parent = presets;
    const QString path = chooseFile(request);
    if (path.isEmpty())
        return;
    settings.setValue(kDefaultDir, QFileInfo(path).absolutePath());
    // A chosen path that is not a regular file (a folder, or gone meanwhile) ends here before any
    // reading.
    if (!QFileInfo(path).isFile()) {
        emit signalPathNotFound();
        return;
    }

    emit signalPathFound();
    // Set before the block is installed, so the filter acts from its first event; any close left
    // over from an earlier run is forgotten.
    importing = true;
    closeRequested = false;
    QString message;
    QList<QVariantMap> converted;
    int found = 0;
    {
        // Input stays blocked while reading, parsing and converting; the block ends at the brace
        // that closes this scope, before the presets are added.
        InputBlock block(this);
        const datafile::ReadResult file = datafile::readFile(path, v1presets::kMaxFileBytes);
        const datafile::ParsedObject parsed = file.ok() ? datafile::parseObject(file.bytes) : datafile::ParsedObject();
        if (!file.ok()) {
            message = QStringLiteral("The file %1 could not be read: %2.\n\nNothing was imported.")
                          .arg(path, readError(file, v1presets::kMaxFileBytes));
        } else if (parsed.status != datafile::ParsedObject::Object) {
            message = QStringLiteral("The file %1 holds no presets of Tavrel Editor V1.0: %2.\n\nNothing was imported.")
                          .arg(path, whyNoObject(parsed));
        } else {
            int skipped = 0;
            const QList<v1presets::Record> records = v1presets::findRecords(parsed.map, &skipped);
            if (skipped > 0)
                qDebug() << "version-1.0 import:" << skipped << "records without preset data left out";
            found = int(records.size());
            // Room left in the library, never below zero. Example: a limit of 1,000 with 990
            // presets gives room 10; of 25 records found, 10 are converted and the message reports
            // "10 of the 25".
            const int room = qMax(0, PresetInterface::maxPresets - presets->slotGetNumPresetsInJson());

            QStringList names;
            // Existing names are collected first, and each imported name is added as it is chosen,
            // so v1presets::importedName sees earlier imports too.
            for (int n = 0, count = presets->slotGetNumPresetsInJson(); n < count; ++n)
                names << presets->jsonMasterMap.value(presetmap::presetKey(n)).toMap().value(kPresetName).toString();

            for (int i = 0; i < found && i < room; ++i) {
                oldPresetMap = records.at(i).data;
                importingPresetName = presettransfer::cleanPresetName(records.at(i).name);
                convertedPresetMap = slotConvertPreset();
                // The record's own cleaned name is preferred; when it is empty, the name produced
                // by the conversion is used.
                const QString name = v1presets::importedName(
                    importingPresetName.isEmpty() ? convertedPresetMap.value(kPresetName).toString() : importingPresetName,
                    names);
                names << name;
                convertedPresetMap.insert(kPresetName, name);
                converted << convertedPresetMap;
            }
            if (found == 0)
                message = QStringLiteral("No presets of Tavrel Editor V1.0 were found in %1.\n\nNothing was imported.").arg(path);
            else if (converted.size() < found)
                message = QStringLiteral("%1 of the %2 presets in %3 were imported: the library holds at most 1,000 "
                                         "presets.")
                              .arg(converted.size())
                              .arg(found)
                              .arg(path);
        }
    }
    // Cleared only after the block's scope has closed, so the filter is already removed.
    importing = false;

    // One write of the presets file and one refill of the menus for the whole import.
    if (!converted.isEmpty() && presets->slotAddPresets(converted) < 0)
        message.clear(); // the library has told the user why nothing was added
    emit signalImportingComplete();
    if (!message.isEmpty())
        tellUser(message);
    if (closeRequested) {
        closeRequested = false;
        // Queued, so the held-back close runs after this slot has returned and the import state is
        // settled.
        QMetaObject::invokeMethod(window(), "close", Qt::QueuedConnection);
    }
}
