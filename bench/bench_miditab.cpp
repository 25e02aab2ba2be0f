// What a user of the "MIDI Parameters" tab waits for, in the started main window with the factory library
// (the program's wiring, event loop and timers; the window repainted): a recall of another preset through
// the preset menu, and a value change in the tab, each until the window is repainted. Medians with the
// lowest and highest runs; the tab's own part of a recall (no paint) beside them. Run by hand; offscreen
// unless QT_QPA_PLATFORM says otherwise.
//   bench_miditab [runs]   (default 200)
#include "BenchWindow.h"
#include "editor/MidiTab.h"
#include "editor/Modlines.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"
#include "ui_mainwindow.h"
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
    const int runs = argc > 1 ? std::max(2, atoi(argv[1])) : 200;
    qputenv("TAVREL_MIDI_BACKEND", "none");
    bench::Application app(argc, argv);
    bench::prepareFactoryPresets(app.home());
    setDialogOverride([](const DialogRequest&) { return 0; });
    auto window = bench::startWindow();
    if (!window)
        return 1;
    window->tabArea->setCurrentIndex(1);

    MidiTab* tab = window->midiTab;
    PresetInterface* presets = window->presets;
    QComboBox* menu = window->ui->presetmenu;
    // Presets 0 and 1 differ in every box of the tab, saved (the recall stores nothing).
    const QVariantMap a = presetA();
    const QVariantMap b = presetB();
    const QString keyA = presets->slotGetPresetStringFromInt(0), keyB = presets->slotGetPresetStringFromInt(1);
    presets->jsonMasterMap.insert(keyA, a);
    presets->jsonMasterMapCopy.insert(keyA, a);
    presets->jsonMasterMap.insert(keyB, b);
    presets->jsonMasterMapCopy.insert(keyB, b);
    bench::turnLoop(300);

    // A recall as a user makes it: the other preset chosen in the menu, until the window is repainted.
    std::vector<double> menuRecall;
    for (int r = 0; r < runs; ++r)
        menuRecall.push_back(bench::timeToRepaint(window.get(), [&] { menu->setCurrentIndex(menu->currentIndex() ? 0 : 1); }));

    // The tab's part of a recall, in the order the program's recall reaches it (no paint, for comparison).
    std::vector<double> tabRecall;
    bool flip = false;
    for (int r = 0; r < runs; ++r) {
        const QVariantMap& p = (flip = !flip) ? b : a;
        QElapsedTimer t;
        t.start();
        tab->slotRecallPreset(p, presets->jsonMasterMapCopy);
        for (int row = 5; row >= 0; --row)
            tab->modlines.at(row)->slotRecallPreset(p, presets->jsonMasterMapCopy);
        tab->slotRecallShowingModlines(p, presets->jsonMasterMapCopy);
        tabRecall.push_back(t.nsecsElapsed() / 1e6);
    }

    // A value change, from preset A clean, until the window is repainted (the store's dirty report and the
    // red SAVE button included).
    const auto changeRepainted = [&](auto change) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            menu->setCurrentIndex(0);
            presets->jsonMasterMapCopy.insert(keyA, a);
            presets->slotRecallPreset(-1);   // clean again, the boxes showing preset A
            bench::turnLoop(0);
            const double ms = bench::timeToRepaint(window.get(), change);
            if (ms >= 0 && presets->jsonMasterMapCopy.value(keyA) != presets->jsonMasterMap.value(keyA))
                times.push_back(ms);
        }
        return bench::spreadOf(times);
    };
    const bench::Spread transpose = changeRepainted([&] { tab->midiTabForm->voice_a_transpose->setValue(7); });
    const bench::Spread gain = changeRepainted([&] { tab->modlines.at(2)->modlineForm->gain->setValue(3.25); });
    // The longest chain: voice B on switches modline 1's source and unlocks rows 2 to 6 first.
    const bench::Spread voiceB = changeRepainted([&] { tab->midiTabForm->voice_b_channel->setValue(3); });
    // A destination choice rebuilds all five menus and picks a source first.
    QComboBox* dest = tab->modlines.at(3)->modlineForm->destination;
    const bench::Spread destination = changeRepainted([&] { dest->setCurrentIndex(dest->findText("CC")); });

    const bench::Spread recall = bench::spreadOf(menuRecall), tabOnly = bench::spreadOf(tabRecall);
    const auto line = [](const char* what, const bench::Spread& s) {
        std::printf("  %-55s %7.3f ms (%.3f-%.3f)\n", what, s.median, s.low, s.high);
    };
    std::printf("MIDI tab in the started window (%s), until the window is repainted; median (lowest-highest) of %d runs\n",
                qPrintable(QGuiApplication::platformName()), runs);
    line("recall of another preset through the preset menu:", recall);
    line("  of which the tab and its six rows (no paint):", tabOnly);
    std::printf("  value change until repainted, the preset marked unsaved:\n");
    line("  transpose:", transpose);
    line("  modline gain:", gain);
    line("  voice B on (coupling):", voiceB);
    line("  destination CC (menus rebuilt, source chosen):", destination);
    if (transpose.median < 0 || gain.median < 0 || voiceB.median < 0 || destination.median < 0 || recall.median < 0) {
        std::fprintf(stderr, "a change was not answered (no repaint or no unsaved change)\n");
        return 1;
    }
    return 0;
}
