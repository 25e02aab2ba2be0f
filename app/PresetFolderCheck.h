#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

class QSettings;
class QWidget;

// The four data files every start needs in the preset folder, in the order they are checked and copied.
const QStringList& presetFileNames();

// First file of `names` (in order) that is missing from `folder` or shorter than 100 bytes; empty if none.
QString findMissingPresetFile(const QStringList& names, const QString& folder);

// Makes sure the folder named by "PRESET_DIR" holds the four data files, asking the user on a first run
// or when one is missing whether to take the factory copies or a previous installation's. Returns true
// once the folder is ready; where it cannot go on it ends the process (exit code 2) and returns false.
bool checkPresetFolder(QSettings* settings, const QByteArray& appVersion, QWidget* dialogParent);
