// What a user of the "Note Entry" tab waits for, in the started main window (the program's wiring, its
// event loop and timers, the window repainted): transposing the thirteen keys as a user does it (click a
// key, click "Transpose Up"), each click timed from its delivery until the window is repainted, and a
// recall of another preset through the preset menu. Medians with the lowest and highest of the rounds;
// the first round (first selection of each key in the process) is reported apart. Run by hand; the
// platform is offscreen unless QT_QPA_PLATFORM says otherwise (xcb under Xvfb or a desktop).
// What it leaves out: real window-system input (the clicks are synthesized with QTest and delivered
// straight to the widgets: no X server's input queue or window manager is in the figures) and any MIDI
// system (TAVREL_MIDI_BACKEND=none: no device is connected, so no port poll reaches a MIDI server and
// nothing is sent to a device).
//   bench_keytab [rounds]   (default 20)
#include "BenchWindow.h"
#include "editor/KeyEdit.h"
#include "editor/KeyTab.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"
#include "ui_keyEditForm.h"
#include "ui_keyTabForm.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QFrame>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <vector>

namespace {

// Thirteen keys of five notes each, different in each of the two presets, so every transpose stores five
// notes and every recall changes every note box.
QVariantMap withNotes(QVariantMap p, int seed)
{
    for (int k = 1; k <= 13; ++k)
        for (int m = 1; m <= 5; ++m)
            p[presetmap::noteKey(k, m)] = 30 + (seed * 7 + k * 5 + m * 3) % 60;
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    qputenv("TAVREL_MIDI_BACKEND", "none");
    bench::Application app(argc, argv);
    bench::prepareFactoryPresets(app.home());
    setDialogOverride([](const DialogRequest& r) {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(r.text));
        return 0;
    });
    auto window = bench::startWindow();
    if (!window)
        return 1;
    PresetInterface* presets = window->presets;
    KeyTab* tab = window->keyTab;
    window->tabArea->setCurrentIndex(0);
    // Presets 0 and 1 with notes on every key, saved, so transposes store and the dirty check compares.
    for (int n : {0, 1}) {
        const QString key = presets->slotGetPresetStringFromInt(n);
        const QVariantMap p = withNotes(presets->jsonMasterMap.value(key).toMap(), n);
        presets->jsonMasterMap.insert(key, p);
        presets->jsonMasterMapCopy.insert(key, p);
    }
    QComboBox* menu = window->ui->presetmenu;
    bench::timeToRepaint(window.get(), [&] { menu->setCurrentIndex(1); });
    bench::timeToRepaint(window.get(), [&] { menu->setCurrentIndex(0); });
    bench::turnLoop(300);

    int stores = 0;
    QObject::connect(tab->keyEdits.first(), &KeyEdit::signalStoreValue, [&] { ++stores; });
    const auto click = [&](QWidget* w, QPoint at) {
        return bench::timeToRepaint(window.get(), [&] { QTest::mouseClick(w, Qt::LeftButton, {}, at); });
    };
    std::vector<double> roundMs, selectMs, transposeMs;
    double firstRound = 0;
    bool failed = false;
    for (int r = 0; r < rounds; ++r) {
        QToolButton* button = r % 2 ? tab->ui->transposeDownButton : tab->ui->transposeUpButton;
        double sum = 0;
        for (KeyEdit* key : tab->keyEdits) {
            const double s = click(key->ui->frame, QPoint(29, 127));   // the key's lower edge, outside its fields
            const double t = click(button, QPoint(button->width() / 2, button->height() / 2));
            if (s < 0 || t < 0 || tab->selectedKeyIndex != key->keyInstance)
                failed = true;
            sum += s + t;
            if (r > 0) {
                selectMs.push_back(s);
                transposeMs.push_back(t);
            }
        }
        if (r == 0)
            firstRound = sum;
        else
            roundMs.push_back(sum);
    }
    if (failed || stores == 0) {
        std::fprintf(stderr, "a click was not answered (no repaint, no selection or no store)\n");
        return 1;
    }

    std::vector<double> recallMs;
    for (int r = 0; r < 2 * rounds; ++r)
        recallMs.push_back(bench::timeToRepaint(window.get(), [&] { menu->setCurrentIndex(r % 2 ? 0 : 1); }));

    const bench::Spread round = bench::spreadOf(roundMs), select = bench::spreadOf(selectMs),
                        transpose = bench::spreadOf(transposeMs), recall = bench::spreadOf(recallMs);
    std::printf("note entry tab in the started window (%s), each click until the window is repainted; "
                "left out: window-system input (clicks synthesized), any MIDI system (none, no device);\n"
                "median (lowest-highest) of %d rounds after the first\n",
                qPrintable(QGuiApplication::platformName()), rounds - 1);
    std::printf("  13 keys transposed as a user does (26 clicks):   %7.2f ms (%.2f-%.2f); first round %.2f ms\n",
                round.median, round.low, round.high, firstRound);
    std::printf("    a click on a key (selection):                  %7.3f ms (%.3f-%.3f)\n", select.median, select.low, select.high);
    std::printf("    a click on the transpose button (5 stores):    %7.3f ms (%.3f-%.3f)\n", transpose.median, transpose.low, transpose.high);
    std::printf("  recall of another preset through the preset menu: %6.2f ms (%.2f-%.2f), %d recalls\n",
                recall.median, recall.low, recall.high, int(recallMs.size()));
    return 0;
}
