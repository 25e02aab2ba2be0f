// Preset folder check and first-run set-up: makes sure the preset folder holds the four data files.
#include "app/PresetFolderCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>

#include "common/Platform.h"
#include "common/SafeFile.h"

namespace {

// A usable preset folder is an absolute path that is not the filesystem root.
bool isUsablePresetDir(const QString& dir)
{
    if (dir.trimmed().isEmpty() || QDir::isRelativePath(dir))
        return false;
    return !QDir(dir).isRoot();
}

// The notice that ends a first start whose files could not be put in place; `reason` is the system's
// ("No space left on device"), added after the text when known.
void fatalCopy(const QString& name, const QString& presetDir, QWidget* parent, const QString& reason = {})
{
    QString text = "Fatal Error: Could not copy " + name + " to (" + presetDir
                   + "). Please double check that this directory exists, and that the application has permission to write to it.";
    if (!reason.isEmpty())
        text += "\n\nReason: " + reason;
    showNotice(text, {"EXIT", QSize(500, 300)}, parent);
    exitProcess(2);
}

// Makes a folder and the folders above it; false with the system's reason when that fails.
bool makeFolder(const QString& folder, QString* why)
{
    errno = 0;
    if (QDir().mkpath(folder))
        return true;
    *why = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QString();
    return false;
}


// Copies one data file into the preset folder: read whole, then written atomically and synced
// (writeFileAtomically). False, with the reason, when the source cannot be read or the copy not written.
bool copyDataFile(const QString& source, const QString& dest, QString* why)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = in.errorString();
        return false;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        *why = in.errorString();
        return false;
    }
    return writeFileAtomically(dest, bytes, why);
}

// Moves the existing data files of the folder into a dated backup folder beside them, so that a failed
// copy leaves them recoverable. Returns the backup folder, or an empty string when nothing was moved.
QString moveAsideExisting(const QString& presetDir, bool* ok, QString* why)
{
    *ok = true;
    QStringList present;
    for (const QString& name : presetFileNames())
        if (QFileInfo::exists(presetDir + "/" + name))
            present << name;
    if (present.isEmpty())
        return {};
    QString backup = presetDir + "/replaced-" + QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
    for (int n = 2; QFileInfo::exists(backup); ++n)
        backup = presetDir + "/replaced-" + QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss") + "-" + QString::number(n);
    if (!makeFolder(backup, why)) {
        *ok = false;
        return {};
    }
    for (const QString& name : present) {
        QFile file(presetDir + "/" + name);
        if (!file.rename(backup + "/" + name)) {
            qDebug().noquote() << "Could not move aside: " + presetDir + "/" + name + " error: " + file.errorString();
            if (*ok)
                *why = file.errorString();
            *ok = false;
        }
    }
    // The moves are entries of both folders: synced before the new files take the old ones' places.
    syncFolderAfterChange(backup, "the first start's moves");
    syncFolderAfterChange(presetDir, "the first start's moves");
    qDebug().noquote() << "Cleaning directory: " + presetDir + " (earlier files kept in " + backup + ")";
    return backup;
}

// Puts the moved-aside files back after a failed copy.
void restoreFrom(const QString& backup, const QString& presetDir)
{
    if (backup.isEmpty())
        return;
    for (const QString& name : presetFileNames()) {
        const QString kept = backup + "/" + name;
        if (!QFileInfo::exists(kept))
            continue;
        QFile::remove(presetDir + "/" + name);
        QFile::rename(kept, presetDir + "/" + name);
    }
    // Only the folder itself, once empty ("." cannot be removed through the folder's own QDir).
    QDir().rmdir(backup);
    syncFolderAfterChange(presetDir, "putting the earlier files back");
}

} // namespace

const QStringList& presetFileNames()
{
    static const QStringList names{"Tavrel.json", "Blank.tavrelpreset", "setlist.json", "settings.json"};
    return names;
}

QString findMissingPresetFile(const QStringList& names, const QString& folder)
{
    for (const QString& name : names) {
        const QFileInfo info(folder + "/" + name);
        if (!info.exists() || !info.isFile() || info.size() < 100)
            return name;
    }
    return {};
}

bool checkPresetFolder(QSettings* appSettings, const QByteArray& appVersion, QWidget* parent)
{
    qDebug().noquote() << "------------ [LOCATE AND LOAD PRESET/JSON DATA] ----------------";
    // An empty or relative folder would mean reading and writing beside whatever the working folder is.
    if (!appSettings->contains("PRESET_DIR") || !isUsablePresetDir(appSettings->value("PRESET_DIR").toString())) {
        if (appSettings->contains("PRESET_DIR"))
            qWarning().noquote() << "Unusable PRESET_DIR replaced: " + appSettings->value("PRESET_DIR").toString();
        appSettings->setValue("PRESET_DIR", QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    }

    QString sourceDir = ":/presets";
    const QString presetDir = appSettings->value("PRESET_DIR").toString();
    QString missing = findMissingPresetFile(presetFileNames(), presetDir);
    if (missing.isEmpty())
        return true;

    for (;;) {
        QString text;
        if (appSettings->contains("APP_VERSION")) {
            text = "ERROR: Could not locate preset file: \n \n" + presetDir + "/" + missing
                   + "\n \nDo you want to use the factory default presets, or import presets from a previous editor install?";
        } else {
            text = "This is a new installation of the editor. Do you want to use the factory default presets, or import presets from a previous editor install?";
            QVariantList version;
            for (char b : appVersion)
                version << int(qint8(b));
            appSettings->setValue("APP_VERSION", version);
        }
        DialogRequest question;
        question.text = text;
        question.buttons = QStringList{"Factory Default", "Import Presets", "Exit Application"};
        question.minimumSize = QSize(500, 300);
        question.parent = parent;
        const int result = presentDialog(question);

        if (result == 0) {
            sourceDir = ":/presets";
        } else if (result == 1) {
            FileRequest chooser;
            chooser.kind = FileRequest::Directory;
            chooser.caption = QObject::tr("Locate Tavrel Presets Directory");
            chooser.startDir = appSettings->value("default_dir", QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).toString();
            chooser.parent = parent;
            sourceDir = chooseFile(chooser);
            const QString sourceMissing = sourceDir.isEmpty() ? presetFileNames().first() : findMissingPresetFile(presetFileNames(), sourceDir);
            if (!sourceMissing.isEmpty()) {
                showNotice("ERROR - Source file corrupt or does not exist: " + sourceMissing, {"Retry", QSize(500, 300)},
                           parent);
                continue;
            }
            appSettings->setValue("default_dir", sourceDir);
        } else {
            exitProcess(2);
            return false;
        }

        // Keep the files that are there (moved aside, not deleted) until the new ones are in place.
        QString backup;
        if (QFileInfo(presetDir).isDir()) {
            bool moved = true;
            QString why;
            backup = moveAsideExisting(presetDir, &moved, &why);
            if (!moved) {
                restoreFrom(backup, presetDir);
                fatalCopy(presetFileNames().first(), presetDir, parent, why);
                return false;
            }
        } else {
            qDebug().noquote() << "Creating appData directory: " + presetDir;
            // Each folder made is an entry of the one above it.
            QStringList above;
            for (QString made = presetDir; !QFileInfo::exists(made) && !QDir(made).isRoot();
                 made = QFileInfo(made).absolutePath())
                above << QFileInfo(made).absolutePath();
            QString why;
            if (QFileInfo::exists(presetDir) || !makeFolder(presetDir, &why)) {
                fatalCopy(presetFileNames().first(), presetDir, parent, why);
                return false;
            }
            for (const QString& folder : above)
                syncFolderAfterChange(folder, "making " + presetDir);
        }

        for (const QString& name : presetFileNames()) {
            const QString source = sourceDir + "/" + name;
            const QString dest = presetDir + "/" + name;
            QString why;
            if (!copyDataFile(source, dest, &why)) {
                qDebug().noquote() << "Copy failed - source: " + name + " dest: " + dest + " error: " + why;
                restoreFrom(backup, presetDir);
                fatalCopy(name, presetDir, parent, why);
                return false;
            }
            qDebug().noquote() << "Copied - source: " + name + " dest: " + dest;
            QFile::setPermissions(dest, QFileDevice::ReadUser | QFileDevice::WriteUser);
            bool visible = false;
            for (int attempt = 9; attempt >= 0; --attempt) {
                if (QFileInfo::exists(dest)) {
                    visible = true;
                    break;
                }
                qDebug().noquote() << "File not accessible after copy: " + dest + " attempt: " + QString::number(attempt);
                if (attempt > 0)
                    QThread::msleep(100);
            }
            if (!visible) {
                restoreFrom(backup, presetDir);
                fatalCopy(name, presetDir, parent);
                return false;
            }
        }
        return true;
    }
}
