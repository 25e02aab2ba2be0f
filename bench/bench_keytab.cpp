// Figures for the "Note Entry" tab on the program's wiring (key tab and thirteen key editors connected to
// the preset store as the main window connects them): recalling a preset into the key editors and the
// keyboard, and transposing all thirteen keys with every store and dirty check. Run by hand.
#include "BenchSupport.h"
#include "common/Platform.h"
#include "editor/KeyEdit.h"
#include "editor/KeyTab.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

namespace {

// A library of presets whose thirteen keys all hold five notes, different from preset to preset, so every
// recall changes every note box and every transpose stores 65 notes.
QVariantMap makeLibrary(int count)
{
    QVariantMap library;
    for (int n = 0; n < count; ++n) {
        QVariantMap p = presetmap::defaultPreset();
        p["preset_name"] = QStringLiteral("Keys %1").arg(n);
        for (int k = 1; k <= 13; ++k)
            for (int m = 1; m <= 5; ++m)
                p[presetmap::noteKey(k, m)] = 20 + (n * 7 + k * 5 + m * 3) % 80;
        library.insert(presetmap::presetKey(n), p);
    }
    return library;
}

} // namespace

int main(int argc, char** argv)
{
    bench::TemporaryHome home;
    bench::silenceLog();
    QApplication app(argc, argv);
    setDialogOverride([](const DialogRequest& r) {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(r.text));
        return 0;
    });

    QSettings settings(home.path() + "/bench.ini", QSettings::IniFormat);
    settings.setValue("PRESET_DIR", home.path());
    {
        QFile f(home.path() + "/Tavrel.json");
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(QJsonObject::fromVariantMap(makeLibrary(8))).toJson());
    }
    PresetInterface presets(nullptr, &settings);
    presets.slotUpdateJSONPath();
    presets.slotReadJSON();
    if (presets.slotGetNumPresetsInJson() != 8) {
        std::fprintf(stderr, "library not read\n");
        return 1;
    }

    QWidget page;
    page.resize(745, 500);
    KeyTab tab(&page);
    QObject::connect(&presets, SIGNAL(signalRecallPreset(QVariantMap,QVariantMap)), &tab, SLOT(slotRecallPreset(QVariantMap,QVariantMap)));
    for (KeyEdit* key : tab.keyEdits)
        QObject::connect(&presets, SIGNAL(signalRecallPreset(QVariantMap,QVariantMap)), key, SLOT(slotRecallPreset(QVariantMap,QVariantMap)));
    for (KeyEdit* key : tab.keyEdits) {
        QObject::connect(key, SIGNAL(signalStoreValue(QString,QVariant,int)), &presets, SLOT(slotStoreValue(QString,QVariant,int)));
        QObject::connect(key, SIGNAL(signalCheckSavedState()), &presets, SLOT(slotCheckSaveState()));
    }
    page.show();
    QCoreApplication::processEvents();

    // Recall: each run recalls another preset, so all 65 boxes and the keyboard change.
    int next = 0;
    const double recallMs = bench::bestOf(200, [&] { presets.slotRecallPreset(next++ % 8); });
    const double recallSame = bench::bestOf(200, [&] { presets.slotRecallPreset(-1); });

    // Transpose of all thirteen keys: select each key and transpose it, up and down in turn so no note
    // stops at a limit. Each key stores five notes, each store followed by its dirty check.
    presets.slotRecallPreset(0);
    int stores = 0;
    QObject::connect(tab.keyEdits.first(), &KeyEdit::signalStoreValue, [&] { ++stores; });
    // Timed twice: the thirteen transposes alone (each key selected before its transpose, the selection
    // not timed), and the whole round with the selections, as a user clicks key, button, key, button.
    bool up = true;
    double transposeMs = 1e9;
    for (int run = 0; run < 200; ++run) {
        double sum = 0;
        for (KeyEdit* key : tab.keyEdits) {
            key->slotSelectKey();
            QElapsedTimer t;
            t.start();
            up ? tab.slotTransposeUp() : tab.slotTransposeDown();
            sum += t.nsecsElapsed() / 1e6;
        }
        transposeMs = std::min(transposeMs, sum);
        up = !up;
    }
    const double roundMs = bench::bestOf(200, [&] {
        for (KeyEdit* key : tab.keyEdits) {
            key->slotSelectKey();
            up ? tab.slotTransposeUp() : tab.slotTransposeDown();
        }
        up = !up;
    });
    if (stores == 0) {
        std::fprintf(stderr, "transpose stored nothing\n");
        return 1;
    }

    std::printf("note entry tab (%s), best of 200 runs\n", qPrintable(QGuiApplication::platformName()));
    std::printf("  recall of a preset into 13 key editors and the keyboard (all notes change): %7.3f ms\n", recallMs);
    std::printf("  recall of the same preset again:                                           %7.3f ms\n", recallSame);
    std::printf("  transpose of all 13 keys, 65 stores and dirty checks:                      %7.3f ms\n", transposeMs);
    std::printf("  the same with a selection of each key before its transpose:               %7.3f ms\n", roundMs);
    return 0;
}
