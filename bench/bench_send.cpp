// The setlist send's own work before the records are built: resolving 64 slots against a library of
// 1,000 saved presets (bench_image measures the 64 records and the list message). Prints the lookup
// alone and the lookup followed by the builder's formatImage, whose log lines and progress lines are
// silenced here as in the desktop program. The 1 ms target belongs to the records and the list message
// (bench_image); the figures here show what a full library adds to them.
#include "BenchSupport.h"
#include "device/DeviceRecords.h"
#include "device/imageFormatter.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <cstdio>

namespace {

QVariantMap libraryPreset(int i)
{
    QVariantMap p{{"preset_name", QStringLiteral("Library preset %1").arg(i)},
                  {"preset_displayname_1", "L"}, {"preset_displayname_2", "P"},
                  {"settings_note_mode", "Legato"}, {"settings_key_safety_mode", "Poly"},
                  {"voice_a_channel", 1}, {"voice_a_transpose", -12}, {"voice_b_channel", 2}};
    const char* destinations[] = {"Note", "CC", "Bend", "Off", "CC", "Poly Aftertouch"};
    for (int row = 1; row <= 6; ++row) {
        const QString k = QStringLiteral("modline%1_").arg(row);
        p[k + "destination"] = destinations[row - 1];
        p[k + "gain"] = 0.25 * row;
        p[k + "source_a"] = "Pressure";
        p[k + "table"] = "Sine";
    }
    for (int key = 1; key <= 13; ++key)
        for (int n = 1; n <= 5; ++n)
            p[QStringLiteral("key%1_note%2").arg(key, 2, 10, QLatin1Char('0')).arg(n)] = n == 1 ? 47 + key : -1;
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::silenceLog();

    QVariantMap library;
    for (int i = 0; i < 1000; ++i)
        library.insert(QStringLiteral("Preset_%1").arg(i, 3, 10, QLatin1Char('0')), libraryPreset(i));
    // 64 slots spread over the library; one names no saved preset.
    QVariantMap setlist;
    for (int s = 0; s < 64; ++s)
        setlist.insert(QString::number(s), QStringLiteral("Library preset %1").arg((s * 997) % 1000));
    setlist.insert("63", QStringLiteral("Renamed since"));

    int planned = 0;
    const double lookup = bench::bestOf(200, [&] { planned = int(DeviceRecords::planSetlistSend(setlist, library).sendMap.size()); });

    imageFormatter formatter;
    int bytes = 0;
    QObject::connect(&formatter.deviceManager, &DeviceManager::sigSysex, [&](uchar*, int n) { bytes = n; });
    double whole = 0;
    {
        bench::StdoutSilenced quiet;
        whole = bench::bestOf(200, [&] { formatter.formatImage(DeviceRecords::planSetlistSend(setlist, library).sendMap); });
    }

    std::printf("64 slots against 1,000 saved presets: %.3f ms (%d records planned)\n", lookup, planned);
    std::printf("lookup + records + list message: %.3f ms, %d bytes\n", whole, bytes);
    return 0;
}
