#pragma once
// A preset library of complete presets in a temporary preset folder, for the copy/paste and
// import/export tests. Every file chooser request is recorded and answered with `chosenFile`.
#include "PresetFolder.h"

#include "common/Platform.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

struct TransferLibrary : PresetFolder {
    PresetInterface presets{nullptr, &settings};
    QList<FileRequest> fileRequests;
    QString chosenFile;

    TransferLibrary()
    {
        setFileChooserOverride([this](const FileRequest& r) {
            fileRequests << r;
            return chosenFile;
        });
    }
    ~TransferLibrary() { setFileChooserOverride({}); }

    static QString key(int n) { return presetmap::presetKey(n); }

    // The default preset under another name, with one value that tells presets apart.
    static QVariantMap preset(const QString& name, int channel = 1)
    {
        QVariantMap p = presetmap::defaultPreset();
        p.insert("preset_name", name);
        p.insert("voice_a_channel", channel);
        return p;
    }

    QString file() const { return dir() + "/Tavrel.json"; }

    void load(const QList<QVariantMap>& list)
    {
        QVariantMap m;
        for (int n = 0; n < list.size(); ++n)
            m.insert(key(n), list[n]);
        writeBytes(file(), QJsonDocument(QJsonObject::fromVariantMap(m)).toJson());
        presets.slotUpdateJSONPath();
        presets.slotReadJSON();
    }
    // A library of `count` presets named "P0", "P1", ...
    void loadNumbered(int count)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QString("P%1").arg(i);
        load(names);
    }
    void load(const QStringList& names)
    {
        QList<QVariantMap> list;
        for (int n = 0; n < names.size(); ++n)
            list << preset(names[n], n + 1);
        load(list);
    }

    QVariantMap working(int n) const { return presets.jsonMasterMapCopy.value(key(n)).toMap(); }
    QVariantMap saved(int n) const { return presets.jsonMasterMap.value(key(n)).toMap(); }
    int count() { return presets.slotGetNumPresetsInJson(); }

    QVariantMap fileMap() const { return QJsonDocument::fromJson(readBytes(file())).object().toVariantMap(); }
    QStringList fileNames() const
    {
        const QVariantMap m = fileMap();
        QStringList names;
        for (int n = 0; m.contains(key(n)); ++n)
            names << m.value(key(n)).toMap().value("preset_name").toString();
        return names;
    }
    QStringList workingNames() const
    {
        QStringList names;
        for (int n = 0; presets.jsonMasterMapCopy.contains(key(n)); ++n)
            names << working(n).value("preset_name").toString();
        return names;
    }
};

// The default preset in the older key set of the factory blank preset: the two "settings_cvN" keys in
// place of the six CV output keys, and the older key-mode text.
inline QVariantMap olderKeySetPreset()
{
    QVariantMap older = presetmap::defaultPreset();
    for (const char* k : {"settings_cv1_local", "settings_cv1_usb", "settings_cv1_usb_ch", "settings_cv2_local",
                          "settings_cv2_usb", "settings_cv2_usb_ch"})
        older.remove(k);
    older.insert("settings_cv1", "Gate");
    older.insert("settings_cv2", "Pitch");
    older.insert("settings_key_safety_mode", "Single Key");
    return older;
}

// The handlers keep "default_dir" in the application's own settings store, under the temporary HOME.
inline void useApplicationSettingsStore()
{
    QCoreApplication::setOrganizationName("VesklundInstruments");
    QCoreApplication::setApplicationName("Tavrel Editor");
}
