// Figures for presets in and out, in a started main window (offscreen, temporary HOME): importing 200
// version-1.0 presets into libraries of 100 and 800 presets, and exporting and importing one preset into
// libraries of 21 (the factory library) and 1,000 presets. Prints the figures; run by hand.
#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "common/Platform.h"
#include "presets/ImportExportHandler.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <cstdio>
#include <memory>

namespace {

// Each value in the version-1.0 layout built below is written as a one-element list through this
// helper, including nested numbers, strings and booleans.
QVariantList leaf(const QVariant& v) { return QVariantList{v}; }

// One preset in the version-1.0 layout, with a few modlines in use.
QVariantMap v1Preset(int n)
{
    auto modline = [](const QString& a, const QString& b) {
        // Every modline carries the same seven fields with a fixed table, gain, offset and range;
        // only the two sources differ between calls.
        return QVariantMap{{"Source_A", leaf(a)}, {"Source_B", leaf(b)}, {"Table", leaf("2 Sin")}, {"Gain", leaf(1.5)},
                           {"Offset", leaf(0)},   {"Min", leaf(0)},       {"Max", leaf(127)}};
    };
    QVariantMap destinations;
    // Five destinations get both sources Off, and the four inserted after them each set one
    // source, so the preset has a few modlines in use and the rest idle.
    for (const char* m : {"Bend_Modline::", "CC2_Modline::", "Pan_Modline::", "XFade_Modline::", "PlyAftTch_Modline::"})
        destinations.insert(m, modline("Off", "Off"));
    destinations.insert("Velocity_Modline::", modline("+Velocity", "Off"));
    destinations.insert("CC1_Modline::", modline("+Tilt", "Off"));
    destinations.insert("Volume_Modline::", modline("Off", "-Pressure"));
    destinations.insert("AftTch_Modline::", modline("+Pressure", "Off"));
    // The two controller numbers sit in the same "Destinations::" map as the modline maps, as
    // plain leaves rather than nested maps.
    destinations.insert("CtlNum1", leaf(1));
    destinations.insert("CtlNum2", leaf(2));
    QVariantMap p{{"Destinations::", destinations}, {"Foot_Mode", leaf("Single Key")}, {"Note_Mode", leaf("Normal")}};
    p.insert("Alphanum_Display::", QVariantMap{{"Display_Slot_1", leaf("P")}, {"Display_Slot_2", leaf("0")},
                                               {"Display_Slot_3", leaf("0")}, {"Display_Slot_4", leaf("1")}});
    // Thirteen keys of five notes each: only Note_1 holds a pitch, 48 + k + n % 12, and Note_2 to
    // Note_5 are -1; for n = 14 and k = 1 that gives 48 + 1 + 2 = 51.
    for (int k = 1; k <= 13; ++k) {
        QVariantMap notes;
        for (int s = 1; s <= 5; ++s)
            notes.insert(QString("Note_%1").arg(s), leaf(s == 1 ? 48 + k + n % 12 : -1));
        p.insert(QString("Key_%1::").arg(k), notes);
    }
    // Both voices get the same settings; Program_Change is n % 128, so the 200 presets repeat
    // program numbers from n = 128 on.
    for (const char* v : {"A", "B"})
        p.insert(QString("Voice_Settings_%1::").arg(v),
                 QVariantMap{{"Bank", leaf(-1)}, {"Channel", leaf(1)}, {"Program_Change", leaf(n % 128)},
                             {"Transpose", leaf(0)}, {"Enable_Program_Change", leaf(true)}});
    return p;
}

// Writes the map as indented JSON, replacing the file; the result of open is not checked, so a
// failed open leaves the file unwritten without a message.
void writeJson(const QString& path, const QVariantMap& map)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented));
}

// A preset folder with the factory files and a library of `count` presets, and a started window on it.
std::unique_ptr<MainWindow> startWindow(const QString& dir, int count)
{
    // Removing the whole folder first means each window starts from only the files written here,
    // not from the library an earlier round's import grew by 200.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (const QString& name : {QString("Blank.tavrelpreset"), QString("setlist.json"), QString("settings.json")}) {
        QFile::copy(":/presets/" + name, dir + "/" + name);
        // Copies out of Qt resources keep the resource's read-only permission, so each copy is
        // made readable and writable by the user.
        QFile::setPermissions(dir + "/" + name, QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    QFile factory(":/presets/Tavrel.json");
    factory.open(QIODevice::ReadOnly);
    const QVariantMap factoryMap = QJsonDocument::fromJson(factory.readAll()).object().toVariantMap();
    const QStringList keys = factoryMap.keys();
    QVariantMap library;
    // Preset n is a copy of factory preset n % keys.size(); from the second pass over the keys on,
    // it is renamed "Preset n" so names stay distinct. With 21 keys, n = 30 copies keys.at(9) and
    // is named "Preset 30", while a count of 21 gives the factory library unchanged.
    for (int n = 0; n < count; ++n) {
        QVariantMap preset = factoryMap.value(keys.at(n % keys.size())).toMap();
        if (n >= keys.size())
            preset["preset_name"] = QString("Preset %1").arg(n);
        library[presetmap::presetKey(n)] = preset;
    }
    writeJson(dir + "/Tavrel.json", library);
    // Both settings are written before the MainWindow below is constructed.
    QSettings().setValue("PRESET_DIR", dir);
    QSettings().setValue("APP_VERSION", QVariantList{3, 0, 7});

    auto window = std::make_unique<MainWindow>();
    window->show();
    window->activateWindow();
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop in slices of up to 5 ms until startup completes, for at most 60 s; on
    // timeout this returns null and main exits with 1.
    while (!window->startupComplete() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return window->startupComplete() ? std::move(window) : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("TAVREL_MIDI_BACKEND", "none");
    bench::Application app(argc, argv, bench::Application::Unscaled);
    int unexpected = 0;
    // Any dialog counts as unexpected and is answered with 0; the count only decides the exit
    // status at the end.
    setDialogOverride([&](const DialogRequest& r) {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(r.text));
        ++unexpected;
        return 0;
    });
    QString chosen;
    // The chooser returns whatever `chosen` holds when an action asks, so each trigger below is
    // preceded by setting `chosen` to the file it should use.
    setFileChooserOverride([&](const FileRequest&) { return chosen; });

    const QString dir = app.home() + "/presets";
    const QString v1File = app.home() + "/v1/Tavrel.json";
    QDir().mkpath(app.home() + "/v1");
    {
        // Records P0000 to P0199 are named "Old n % 150", so "Old 0" to "Old 49" each occur twice.
        QVariantMap records;
        for (int n = 0; n < 200; ++n)
            records.insert(QString("P%1").arg(n, 4, 10, QLatin1Char('0')),
                           QVariantMap{{"name", leaf(QString("Old %1").arg(n % 150))}, {"data", v1Preset(n)}});
        writeJson(v1File, QVariantMap{{"Presets", QVariantMap{{"User", records}}}});
    }

    std::printf("version-1.0 import of 200 presets (%s)\n", qPrintable(QGuiApplication::platformName()));
    // Each count gets a freshly prepared folder and window; the previous window is destroyed when
    // `window` goes out of scope at the end of the iteration.
    for (int count : {100, 800}) {
        auto window = startWindow(dir, count);
        if (!window)
            return 1;
        // Cost of writing this library once, for comparison with a write per imported preset.
        const double oneWrite = bench::bestOf(3, [&] { window->presets->slotWriteJSON(window->presets->jsonMasterMap); });
        chosen = v1File;
        QElapsedTimer t;
        t.start();
        // The time covers the trigger call alone.
        window->importOldPresetsAction->trigger();
        const double ms = t.nsecsElapsed() / 1e6;
        const int after = window->presets->slotGetNumPresetsInJson();
        std::printf("  into %d presets: %.0f ms in all, %.2f ms per preset (library now %d presets)\n", count, ms,
                    ms / 200.0, after);
        // oneWrite * 199 estimates the extra cost if each of the 200 imported presets wrote the
        // library, beyond the one write an import needs anyway.
        std::printf("    one write of the %d-preset library: %.1f ms (a write per preset would add about %.0f ms)\n",
                    count, oneWrite, oneWrite * 199);
        // Every one of the 200 records must have been added, repeated names included; any other
        // size fails the run.
        if (after != count + 200)
            return 1;
    }

    std::printf("export and import of one preset\n");
    // 999 rather than 1,000 so that the one import below brings the library to 1,000.
    for (int count : {21, 999}) {
        auto window = startWindow(dir, count);
        if (!window)
            return 1;
        const QString file = app.home() + "/out/One.tavrelpreset";
        QDir().mkpath(app.home() + "/out");
        chosen = file;
        // Every export run writes to the same file, each one replacing the last.
        const double exportMs = bench::bestOf(5, [&] { window->exportPresetAction->trigger(); });
        // Each import adds a preset, so it is timed once, into the library of `count`.
        QElapsedTimer t;
        t.start();
        window->importPresetAction->trigger();
        const double importMs = t.nsecsElapsed() / 1e6;
        // What the one add path costs of that: writing the library and refilling the menus.
        const double writeMs = bench::bestOf(3, [&] { window->presets->slotWriteJSON(window->presets->jsonMasterMap); });
        const double refillMs = bench::bestOf(3, [&] { window->slotPopulatePresetMenu(); });
        std::printf("  library of %d: export %.1f ms, import %.1f ms (of which one library write %.1f ms and one "
                    "menu refill %.1f ms)\n",
                    count, exportMs, importMs, writeMs, refillMs);
    }
    // The earlier checks have already returned 1, so only unexpected dialogs can fail the run
    // here.
    return unexpected == 0 ? 0 : 1;
}
