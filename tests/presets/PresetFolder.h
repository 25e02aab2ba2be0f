#pragma once
// A temporary preset folder with an application settings object whose PRESET_DIR names it. While it
// lives every message box is answered with the first button and recorded.
#include "common/Platform.h"

#include <QDir>
#include <QList>
#include <QSettings>
#include <QTemporaryDir>

struct PresetFolder {
    QTemporaryDir tmp;
    QSettings settings{tmp.filePath("app.ini"), QSettings::IniFormat};
    QList<DialogRequest> dialogs;

    PresetFolder()
    {
        QDir().mkpath(dir());
        settings.setValue("PRESET_DIR", dir());
        setDialogOverride([this](const DialogRequest& r) {
            dialogs << r;
            return 0;
        });
    }
    ~PresetFolder() { setDialogOverride({}); }
    PresetFolder(const PresetFolder&) = delete;
    PresetFolder& operator=(const PresetFolder&) = delete;

    QString dir() const { return tmp.path() + "/presets"; }
};
