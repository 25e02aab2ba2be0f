// Figures for the "MIDI Parameters" tab in a started main window with the factory library: recalling a
// preset into the tab and its six rows, and a value change up to the preset store's dirty report.
// Prints the figures; run by hand.
#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "common/Platform.h"
#include "editor/MidiTab.h"
#include "editor/Modlines.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"
#include "ui_midiTabForm.h"
#include "ui_modlineForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 2000;

// Two presets that differ in every box of the tab, both keeping the coupling rules (so recalls store nothing).
QVariantMap presetA()
{
    QVariantMap p = presetmap::defaultPreset();
    p["voice_b_channel"] = 0;
    return p;
}

QVariantMap presetB()
{
    QVariantMap p = presetmap::defaultPreset();
    p["voice_a_channel"] = 9;
    p["voice_b_channel"] = 4;
    p["voice_a_transpose"] = -5;
    p["settings_cv1_usb"] = "Bend / Mod";
    p["settings_note_mode"] = "Legato";
    p["modline1_source_b"] = "Velocity";
    const QStringList dests = {"Bend", "CC", "CC", "Channel Pressure", "Poly Aftertouch"};
    for (int row = 2; row <= 6; ++row) {
        p[presetmap::modlineKey(row, "destination")] = dests.at(row - 2);
        p[presetmap::modlineKey(row, "source_a")] = "Pressure";
        p[presetmap::modlineKey(row, "source_b")] = "Tilt";
        p[presetmap::modlineKey(row, "gain")] = 0.5 * row;
        p[presetmap::modlineKey(row, "cc_number")] = 10 + row;
        p[presetmap::modlineKey(row, "table")] = "Sine";
    }
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    bench::TemporaryHome home;
    qputenv("TAVREL_MIDI_BACKEND", "none");
    bench::silenceLog();
    QApplication app(argc, argv);
    QApplication::setOrganizationName("VesklundInstruments");
    QApplication::setApplicationName("Tavrel Editor");

    const QString dir = home.path() + "/presets";
    QDir().mkpath(dir);
    for (const char* name : {"Tavrel.json", "Blank.tavrelpreset", "setlist.json", "settings.json"}) {
        QFile::copy(QString(":/presets/") + name, dir + "/" + name);
        QFile::setPermissions(dir + "/" + QString(name), QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    {
        QSettings s;
        s.setValue("PRESET_DIR", dir);
        s.setValue("APP_VERSION", QVariantList{3, 0, 7});
    }
    setDialogOverride([](const DialogRequest&) { return 0; });

    MainWindow window;
    window.show();
    window.activateWindow();
    QElapsedTimer startup;
    startup.start();
    while (!window.startupComplete() && startup.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!window.startupComplete()) {
        std::fprintf(stderr, "the window did not start\n");
        return 1;
    }
    window.tabArea->setCurrentIndex(1);

    MidiTab* tab = window.midiTab;
    PresetInterface* presets = window.presets;
    const QString key = presets->slotGetPresetStringFromInt(presets->currentPresetNum);
    const QVariantMap a = presetA();
    const QVariantMap b = presetB();
    presets->jsonMasterMap.insert(key, a);
    presets->jsonMasterMapCopy.insert(key, a);

    // The tab's part of a recall, in the order the program's recall reaches it.
    bool flip = false;
    const double tabRecall = bench::bestOf(kRuns, [&] {
        const QVariantMap& p = (flip = !flip) ? b : a;
        tab->slotRecallPreset(p, presets->jsonMasterMapCopy);
        for (int row = 5; row >= 0; --row)
            tab->modlines.at(row)->slotRecallPreset(p, presets->jsonMasterMapCopy);
        tab->slotRecallShowingModlines(p, presets->jsonMasterMapCopy);
    });

    // The whole program's recall of the current preset (every editor, the window's fields, the dirty report).
    flip = false;
    const double wholeRecall = bench::bestOf(kRuns, [&] {
        const QVariantMap& p = (flip = !flip) ? b : a;
        presets->jsonMasterMapCopy.insert(key, p);
        presets->slotRecallPreset(-1);
    });

    // A value change until the store reports the preset dirty.
    presets->jsonMasterMap.insert(key, a);
    presets->jsonMasterMapCopy.insert(key, a);
    presets->slotRecallPreset(-1);
    QElapsedTimer clock;
    qint64 reportedAt = -1;
    QObject::connect(presets, &PresetInterface::signalPresetDirty, &app, [&](bool dirty) {
        if (dirty && reportedAt < 0)
            reportedAt = clock.nsecsElapsed();
    });
    // Best and median of the runs, in milliseconds.
    const auto changeToDirty = [&](auto change) {
        std::vector<double> times;
        for (int r = 0; r < kRuns; ++r) {
            presets->jsonMasterMapCopy.insert(key, a);
            presets->slotRecallPreset(-1); // clean again, the boxes showing preset A
            reportedAt = -1;
            clock.start();
            change();
            if (reportedAt >= 0)
                times.push_back(reportedAt / 1e6);
        }
        std::sort(times.begin(), times.end());
        return times.empty() ? std::make_pair(-1.0, -1.0) : std::make_pair(times.front(), times[times.size() / 2]);
    };
    const auto transposeToDirty =
        changeToDirty([&] { tab->midiTabForm->voice_a_transpose->setValue(7); });
    const auto gainToDirty =
        changeToDirty([&] { tab->modlines.at(2)->modlineForm->gain->setValue(3.25); });
    // The longest chain: voice B on switches modline 1's source and unlocks rows 2 to 6 first.
    const auto voiceBToDirty =
        changeToDirty([&] { tab->midiTabForm->voice_b_channel->setValue(3); });
    // A destination choice rebuilds all five menus and picks a source first.
    QComboBox* dest = tab->modlines.at(3)->modlineForm->destination;
    const auto destinationToDirty = changeToDirty([&] { dest->setCurrentIndex(dest->findText("CC")); });

    std::printf("MIDI tab (%s), best of %d runs\n", qPrintable(QGuiApplication::platformName()), kRuns);
    std::printf("  recall into the tab and its six rows:                 %.3f ms (goal < 2 ms)\n", tabRecall);
    std::printf("  whole recall of the current preset (all editors):     %.3f ms\n", wholeRecall);
    std::printf("  value change to dirty report (best / median, goal < 1 ms):\n");
    std::printf("    transpose:                                          %.3f / %.3f ms\n", transposeToDirty.first, transposeToDirty.second);
    std::printf("    modline gain:                                       %.3f / %.3f ms\n", gainToDirty.first, gainToDirty.second);
    std::printf("    voice B on (coupling):                              %.3f / %.3f ms\n", voiceBToDirty.first, voiceBToDirty.second);
    std::printf("    destination CC (menus rebuilt, source chosen):      %.3f / %.3f ms\n", destinationToDirty.first, destinationToDirty.second);
    return 0;
}
