// Figures for the preset store: reading and saving a full 1,000-preset library against plain Qt doing the
// same work on the same file, and recalling one preset. Prints the figures; run by hand.
#include "common/Platform.h"
#include "presets/PresetInterface.h"
#include "presets/PresetLibraryFile.h"
#include "presets/PresetMap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QVariantMap makeLibrary()
{
    QVariantMap library;
    for (int n = 0; n < presetmap::kMaxPresets; ++n) {
        QVariantMap p = presetmap::defaultPreset();
        p["preset_name"] = QStringLiteral("Preset number %1").arg(n);
        p["voice_a_transpose"] = (n % 25) - 12;
        p["modline2_gain"] = 0.5 + (n % 7) * 0.25;
        for (int key = 1; key <= 13; ++key)
            p[presetmap::noteKey(key, 2)] = (n + key) % 128;
        library.insert(presetmap::presetKey(n), p);
    }
    return library;
}

// Median of `runs` timings in milliseconds.
double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    setDialogOverride([](const DialogRequest& r) {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(r.text));
        return 0;
    });

    QTemporaryDir tmp;
    QSettings settings(tmp.filePath("bench.ini"), QSettings::IniFormat);
    settings.setValue("PRESET_DIR", tmp.path());
    const QString path = tmp.path() + "/Tavrel.json";
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(QJsonObject::fromVariantMap(makeLibrary())).toJson(QJsonDocument::Indented));
    }
    const qint64 bytes = QFileInfo(path).size();

    PresetInterface presets(nullptr, &settings);
    presets.slotUpdateJSONPath();
    presets.slotReadJSON();
    const int count = presets.slotGetNumPresetsInJson();
    if (count != presetmap::kMaxPresets || presets.jsonMasterMapCopy.value("Preset_000").toMap().size() != presetmap::kPresetKeyCount) {
        std::fprintf(stderr, "library not read as expected (%d presets)\n", count);
        return 1;
    }

    const int runs = 15;
    QVariantMap sink;
    double baseRead = 0, ourRead = 0, baseSave = 0, ourWrite = 0, ourSave = 0;
    // Interleaved rounds, so both sides see the same machine state.
    std::vector<double> br, orr, bs, ow, os;
    for (int round = 0; round < 3; ++round) {
        br.push_back(medianMs(runs, [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            sink = QJsonDocument::fromJson(f.readAll()).object().toVariantMap();
        }));
        orr.push_back(medianMs(runs, [&] { presets.slotReadJSON(); }));
        bs.push_back(medianMs(runs, [&] {
            QSaveFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(QJsonDocument(QJsonObject::fromVariantMap(sink)).toJson(QJsonDocument::Indented));
            f.commit();
        }));
        ow.push_back(medianMs(runs, [&] { presets.slotWriteJSON(presets.jsonMasterMap); }));
        os.push_back(medianMs(runs, [&] {
            presets.slotStoreValue("voice_a_channel", 3, -1);
            presets.slotSavePreset();
        }));
    }
    // The check for member names written twice, which reading runs over the whole file text only when the
    // reader met a top-level name twice (never for a file the editor wrote).
    QByteArray fileText;
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        fileText = f.readAll();
    }
    QStringList repeated;
    const double repeatScan = medianMs(runs, [&] { repeated = presetlibrary::repeatedTopLevelKeys(fileText); });

    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    baseRead = best(br);
    ourRead = best(orr);
    baseSave = best(bs);
    ourWrite = best(ow);
    ourSave = best(os);

    // Recall of one preset into the stores: the emission (no editors connected) and the dirty check.
    const int recalls = 20000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < recalls; ++i)
        presets.slotRecallPreset((i * 397) % count);
    const double recallUs = t.nsecsElapsed() / 1e3 / recalls;
    // The same with one store per recall, as the editors' coupling rules do.
    t.restart();
    for (int i = 0; i < recalls; ++i) {
        presets.slotRecallPreset((i * 397) % count);
        presets.slotStoreValue("voice_b_channel", i % 16, -1);
        presets.slotCheckSaveState();
    }
    const double recallStoreUs = t.nsecsElapsed() / 1e3 / recalls;

    std::printf("presets file: %d presets x %d keys, %lld bytes\n", count, presetmap::kPresetKeyCount, bytes);
    std::printf("read   baseline (parse + toVariantMap)            %8.2f ms\n", baseRead);
    std::printf("read   slotReadJSON (both copies, checks)          %8.2f ms  ratio %.2f\n", ourRead, ourRead / baseRead);
    std::printf("read   repeated-name check (names written twice only) %5.2f ms\n", repeatScan);
    std::printf("save   baseline (fromVariantMap + toJson + QSaveFile) %5.2f ms\n", baseSave);
    std::printf("save   slotWriteJSON                               %8.2f ms  ratio %.2f\n", ourWrite, ourWrite / baseSave);
    std::printf("save   slotSavePreset (store, write, dirty, lists) %8.2f ms  ratio %.2f\n", ourSave, ourSave / baseSave);
    std::printf("recall slotRecallPreset, no editors                %8.2f us\n", recallUs);
    std::printf("recall + one store + dirty check                   %8.2f us\n", recallStoreUs);
    return 0;
}
