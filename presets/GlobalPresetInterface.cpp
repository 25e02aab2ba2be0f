/*
 * Keeps the whole settings file in jsonSettings, whose "Global" map holds the device's settings,
 * and holds back overwriting a file that could not be read as it was. slotReadSettings loads and
 * classifies the file, collects every problem into one notice, and sets fileProtected or copyOwed;
 * slotWriteSettings checks those flags before replacing the file atomically. slotStoreSettings
 * changes only memory, so each stored value waits for a write request, and slotRecallSettings
 * hands the current "Global" map to listeners. The constructor reads the file, adds any missing
 * entries from globalsettings::fillEntries, and writes only when it added one.
 */
#include "presets/GlobalPresetInterface.h"

#include "common/SafeFile.h"
#include "presets/DataFile.h"
#include "presets/GlobalSettingsRules.h"

#include <QDebug>
#include <QSettings>

namespace {
const QString kGlobal = QStringLiteral("Global");
} // namespace

GlobalPresetInterface::GlobalPresetInterface(QWidget* parent, QSettings* settings)
    : QWidget(parent), appSettings(settings)
{
    hide();
    const QString dir = appSettings ? appSettings->value("PRESET_DIR").toString() : QString();
    // Empty when the preset folder setting is unset or relative; reads and writes then fail with a
    // notice.
    settingsPath = datafile::pathInPresetFolder(dir, QStringLiteral("settings.json"));
    qDebug().noquote() << "globalpresetinerface slotSetJSONPath: " + settingsPath;

    // The fill below depends on what this read left in jsonSettings; after an unreadable file or a
    // non-object "Global", every entry counts as missing.
    slotReadSettings();

    bool filled = false;
    const QVariantMap global = settingsMap();
    for (const globalsettings::FillEntry& entry : globalsettings::fillEntries()) {
        const QString name = QLatin1String(entry.name);
        // Entries already present are kept even when unusable; only absent ones get the default.
        if (global.contains(name))
            continue;
        qDebug().noquote() << QStringLiteral("global settings: %1 entry missing, setting to default").arg(name);
        slotStoreSettings(name, entry.value);
        filled = true;
    }
    // Only missing entries make the start write the file; values the user wrote stay as they are.
    if (filled)
        slotWriteSettings();
}

GlobalPresetInterface::~GlobalPresetInterface() = default;

void GlobalPresetInterface::tellUser(const QString& text)
{
    datafile::tellUser(parentWidget(), text);
}

QVariantMap GlobalPresetInterface::settingsMap() const
{
    return jsonSettings.value(kGlobal).toMap();
}

void GlobalPresetInterface::slotReadSettings()
{
    qDebug() << "globalpresetinerface slotReadSettings called";
    // All state is reset so that a repeated read judges the file afresh.
    jsonSettings.clear();
    fileProtected = false;
    copyOwed = false;
    QStringList message;

    auto keepCopy = [&]() {
        // keepCopyAside returns the copy's path, or the empty text when no copy could be made.
        const QString copy = keepCopyAside(settingsPath);
        if (copy.isEmpty()) {
            // A full disk, for one, can have room again later: each settings change tries again.
            copyOwed = true;
            qWarning().noquote() << "no copy of" << settingsPath
                                 << "could be kept; settings changes are not saved until one can be (tried again at "
                                    "each change)";
            message << QStringLiteral("No copy of the file could be kept, so the editor will not overwrite it; "
                                      "settings changes are not saved until a copy can be kept. The editor tries "
                                      "again at each settings change.");
        } else {
            message << QStringLiteral("A copy of the file was kept as %1.").arg(copy);
        }
    };

    const datafile::ReadResult file = datafile::readFile(settingsPath);
    switch (file.status) {
    case datafile::ReadResult::Read:
        break;
    case datafile::ReadResult::Missing:
        qDebug().noquote() << "Settings JSON: " + settingsPath;
        // An unset folder is reported, but a missing file in a set folder is normal: the next
        // write creates it.
        if (settingsPath.isEmpty()) {
            qWarning("WARNING: Settings JSON not found");
            message << QStringLiteral("No preset folder is set, so the global settings can be neither read nor "
                                      "saved.");
        } else {
            qDebug() << "settings file missing; it is created with the default settings";
        }
        break;
    case datafile::ReadResult::NotAFile:
    case datafile::ReadResult::CannotOpen:
    case datafile::ReadResult::TooLarge:
        qDebug().noquote() << "Settings JSON: " + settingsPath;
        qWarning("WARNING: Settings JSON not found");
        message << QStringLiteral("The settings file %1 could not be read: %2.").arg(settingsPath, file.error);
        // A folder in the file's place, or a file too large to copy sensibly, is left where it is.
        if (file.status == datafile::ReadResult::NotAFile || file.status == datafile::ReadResult::TooLarge)
            fileProtected = true;
        else
            keepCopy();
        break;
    }

    if (file.ok()) {
        const datafile::ParsedObject parsed = datafile::parseObject(file.bytes);
        if (parsed.status == datafile::ParsedObject::Object) {
            jsonSettings = parsed.map;
        } else if (parsed.status == datafile::ParsedObject::Blank) {
            qDebug() << "settings file is empty; it is filled with the default settings";
            message << QStringLiteral("The settings file %1 is empty; it is filled with the default settings.")
                           .arg(settingsPath);
        } else {
            message << QStringLiteral("The settings file %1 could not be read: %2.").arg(settingsPath, parsed.error);
            // Unparsable content would be replaced by the next write, so it is copied aside first.
            keepCopy();
        }
    }

    const auto global = jsonSettings.constFind(kGlobal);
    if (global != jsonSettings.cend()) {
        if (global->typeId() != QMetaType::QVariantMap) {
            message << QStringLiteral("The settings file %1 holds no settings object under \"Global\".")
                           .arg(settingsPath);
            keepCopy();
            // With "Global" removed, settingsMap() is empty and the constructor's fill supplies
            // every default.
            jsonSettings.remove(kGlobal);
        } else {
            // Values the Tavrel cannot take stay in the file as written; the settings record and the
            // Settings tab bound them where they are used. The user is told, and the file as it is now
            // is kept aside before any write can replace it.
            const QStringList unusable = globalsettings::unusableValues(global->toMap());
            if (!unusable.isEmpty()) {
                for (const QString& line : unusable)
                    qDebug().noquote() << "global settings:" << line;
                message << QStringLiteral("The settings file %1 holds values the Tavrel cannot use:\n%2\n\nThey "
                                          "stay in the file as they are; the nearest usable value or the default "
                                          "is used in their place.")
                               .arg(settingsPath, unusable.join(QLatin1Char('\n')));
                keepCopy();
            }
        }
    }
    // All problems found in one read reach the user as a single notice.
    if (!message.isEmpty())
        tellUser(message.join(QStringLiteral("\n\n")));
}

void GlobalPresetInterface::slotStoreSettings(QString name, QVariant value)
{
    qDebug().noquote() << "globalpresetinterface slotStoreSettings called - name: " + name + " value: "
                       << value;
    // value() returns a copy, so the changed map is put back; this also creates "Global" when it
    // is missing.
    QVariantMap global = jsonSettings.value(kGlobal).toMap();
    global.insert(name, value);
    jsonSettings.insert(kGlobal, global);
}

bool GlobalPresetInterface::slotWriteSettings()
{
    qDebug() << "globalpresetinerface slotWriteSettings called";
    QString error;
    // The first failing check sets the error; the file is written only when all of them pass.
    if (settingsPath.isEmpty())
        error = QStringLiteral("no preset folder is set");
    else if (fileProtected)
        error = QStringLiteral("the file could not be read at start and no copy of it could be kept, so it is not "
                               "overwritten");
    else if (copyOwed && !keepOwedCopy())
        error = QStringLiteral("no copy of the file as it was could be kept, so it is not overwritten; the editor "
                               "tries again at the next settings change");
    else if (writeFileAtomically(settingsPath, datafile::indentedJson(jsonSettings), &error)) {
        // Cleared on success so that the next failure is shown again.
        writeFailureShown = false;
        return true;
    }
    qDebug() << "Settings not found on write";
    // A failure is shown once until a write succeeds, so a run of failing writes gives one notice,
    // though each is logged.
    if (!writeFailureShown) {
        writeFailureShown = true;
        tellUser(QStringLiteral("The global settings could not be saved to %1: %2\n\nThe file was left as it was; "
                                "the settings stay in effect until the editor is closed.")
                     .arg(settingsPath.isEmpty() ? QStringLiteral("settings.json") : settingsPath, error));
    }
    return false;
}

bool GlobalPresetInterface::keepOwedCopy()
{
    const QString copy = keepCopyAside(settingsPath);
    if (copy.isEmpty()) {
        qWarning().noquote() << "still no copy of" << settingsPath
                             << "could be kept; the settings are not saved, the next change tries again";
        return false;
    }
    copyOwed = false;
    qWarning().noquote() << QStringLiteral("a copy of %1 as it was read at start is kept as %2; the settings are "
                                           "saved again")
                                .arg(settingsPath, copy);
    return true;
}

void GlobalPresetInterface::slotRecallSettings()
{
    qDebug() << "slotRecallSettings called";
    // Emits the current "Global" map, which is empty when there is none.
    emit signalRecallSettings(settingsMap());
}
