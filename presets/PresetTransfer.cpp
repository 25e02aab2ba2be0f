/*
 * Prepares presets and names that arrive from single-preset files or leave as exports.
 * normalizedPreset fills or trims a preset to the default key set. cleanPresetName,
 * withoutEmptySlotMark and presetNameFromFileName produce names that never read as the setlist's
 * empty-slot mark. proposedExportPath, withPresetFileSuffix and dialogStartFolder shape the
 * export's paths.
 */
#include "presets/PresetTransfer.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace presettransfer {

QString presetFileSuffix()
{
    return QStringLiteral(".tavrelpreset");
}

QString presetFileFilter()
{
    return QStringLiteral("Tavrel Editor Preset Files (*.tavrelpreset)");
}

QVariantMap normalizedPreset(const QVariantMap& preset, const QVariantMap& defaults, QStringList* added,
                             QStringList* removed)
{
    QVariantMap result = preset;
    // Worked: a preset {a, x} against defaults {a, b} gives {a, b}, with added [b] and removed
    // [x]. Missing keys are added first, and they are all keys of the defaults, so the second pass
    // keeps them.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        if (!result.contains(it.key())) {
            result.insert(it.key(), it.value());
            if (added)
                added->append(it.key());
        }
    }
    for (auto it = result.begin(); it != result.end();) {
        if (defaults.contains(it.key())) {
            ++it;
            continue;
        }
        if (removed)
            removed->append(it.key());
        // erase returns the position after the erased entry, so the loop advances without ++it.
        it = result.erase(it);
    }
    return result;
}

namespace {

bool breaksName(QChar c)
{
    // Control characters include tab, carriage return and line feed; the two separator categories
    // cover U+2028 and U+2029.
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString cleanPresetName(const QVariant& value)
{
    QString name;
    switch (value.typeId()) {
    case QMetaType::QString:
        name = value.toString();
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        name = value.toString();
        break;
    // Booleans, lists, maps and null give the empty text.
    default:
        return QString();
    }
    // Example: "\tSolo\n" becomes " Solo " and, after trimming, "Solo"; "A\nB" becomes "A B".
    for (QChar& c : name) {
        if (breaksName(c))
            c = QLatin1Char(' ');
    }
    return withoutEmptySlotMark(name.trimmed());
}

QString withoutEmptySlotMark(const QString& name)
{
    // An exact match only: "[empty]" stays as it is. cleanPresetName trims before calling this, so
    // " [EMPTY] " also becomes "EMPTY" there.
    return name == QLatin1String("[EMPTY]") ? QStringLiteral("EMPTY") : name;
}

QString proposedExportPath(const QString& folder, const QString& presetName)
{
    QString file = presetName;
    for (QChar& c : file) {
        // Example: "A/B" becomes "A_B"; a backslash, a NUL or a line break also becomes "_", so
        // the name cannot lead out of `folder`.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0) || breaksName(c))
            c = QLatin1Char('_');
    }
    file = file.trimmed();
    // "." and ".." name folders, and a name of dots only is no usable file name.
    if (file.isEmpty() || file.count(QLatin1Char('.')) == file.size())
        file = QStringLiteral("preset");
    // Example: "..." holds 3 dots in 3 characters, so it is replaced by "preset" before this join.
    return QStringLiteral("%1/%2").arg(folder, file);
}

QString withPresetFileSuffix(const QString& path)
{
    if (path.endsWith(presetFileSuffix(), Qt::CaseInsensitive))
        return path;
    return path + presetFileSuffix();
}

QString presetNameFromFileName(const QString& path)
{
    return withoutEmptySlotMark(QFileInfo(path).fileName().remove(presetFileSuffix(), Qt::CaseSensitive));
}

QString dialogStartFolder(const QString& defaultDir)
{
    if (!defaultDir.isEmpty() && QFileInfo(defaultDir).isDir())
        return defaultDir;
    // writableLocation can give the empty text, hence the check before it is used.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

} // namespace presettransfer
