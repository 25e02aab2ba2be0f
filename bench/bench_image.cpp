// Building 64 preset records and the list message that carries them (target: under 1 ms together).
// Prints the time of the pure build (records + message) and of the builder's formatImage, whose debug
// lines are silenced here as in the desktop program.
#include "BenchSupport.h"
#include "device/DeviceRecords.h"
#include "device/SysexListEncoder.h"
#include "device/imageFormatter.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <cstdio>
#include <vector>

namespace {

// Gives every preset the same fields but varies the name, the last display character and voice A's
// program change with i, so the 64 records are not identical.
QVariantMap benchPreset(int i)
{
    // The fourth display character is the last digit of i: for example, i = 37 gives "7".
    QVariantMap p{{"preset_name", QStringLiteral("Preset %1").arg(i)},
                  {"preset_displayname_1", "P"}, {"preset_displayname_2", "R"},
                  {"preset_displayname_3", "-"}, {"preset_displayname_4", QString::number(i % 10)},
                  {"settings_key_safety_mode", "Mono"}, {"settings_note_mode", "Legato"},
                  {"settings_cv1_local", "Velocity"}, {"settings_cv1_usb", "Pitch"}, {"settings_cv1_usb_ch", "Ch 2"},
                  {"settings_cv2_local", "Default (Pitch)"}, {"settings_cv2_usb", "Gate"}, {"settings_cv2_usb_ch", "Ch 1"},
                  {"voice_a_bank", -1}, {"voice_a_bank_msb", -1}, {"voice_a_channel", 1},
                  {"voice_a_programchange", i}, {"voice_a_transpose", -12},
                  {"voice_b_bank", -1}, {"voice_b_bank_msb", -1}, {"voice_b_channel", 2},
                  {"voice_b_programchange", -1}, {"voice_b_transpose", 5}};
    // Supplies one destination per modline row, indexed by row - 1, so row 1 gets "Note" and row 6
    // gets "Poly Aftertouch".
    const char* destinations[] = {"Note", "CC", "Bend", "Channel Pressure", "CC", "Poly Aftertouch"};
    for (int row = 1; row <= 6; ++row) {
        const QString k = QStringLiteral("modline%1_").arg(row);
        p[k + "destination"] = destinations[row - 1];
        p[k + "cc_number"] = 20 + row;
        // The gain and offset scale with the row: row 3 gets a gain of -1.5 and an offset of -3.
        p[k + "gain"] = -0.5 * row;
        p[k + "max"] = 127;
        p[k + "min"] = 0;
        p[k + "offset"] = -row;
        p[k + "smooth"] = 0;
        p[k + "source_a"] = "Pressure";
        p[k + "source_b"] = "Off";
        p[k + "table"] = "Sine";
    }
    // Fills 13 keys × 5 notes = 65 entries, with the key number padded to two digits
    // ("key01_note1"). Only note 1 holds a pitch, 59 + key (60 for key 1, 72 for key 13); the
    // other notes are -1.
    for (int key = 1; key <= 13; ++key)
        for (int n = 1; n <= 5; ++n)
            p[QStringLiteral("key%1_note%2").arg(key, 2, 10, QLatin1Char('0')).arg(n)] = n == 1 ? 59 + key : -1;
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::silenceLog();

    QVariantMap setlist;
    // The setlist is keyed by the decimal index strings "0" to "63", the same keys the timed loop
    // looks up with QString::number(i).
    for (int i = 0; i < DeviceRecords::MaxPresetRecords; ++i)
        setlist.insert(QString::number(i), benchPreset(i));

    // Record i is written at offset i * PresetRecordSize, so one buffer holds all 64 records back
    // to back for the list encoder.
    std::vector<uint8_t> image(DeviceRecords::MaxPresetRecords * DeviceRecords::PresetRecordSize);
    int bytes = 0;
    const double pure = bench::bestOf(200, [&] {
        for (int i = 0; i < DeviceRecords::MaxPresetRecords; ++i)
            DeviceRecords::writePresetRecord(image.data() + i * DeviceRecords::PresetRecordSize,
                                             setlist.value(QString::number(i)).toMap(), i);
        // Every run overwrites bytes, so the printed size is the one from the last run.
        bytes = SysexList::encodePresetList(image.data(), DeviceRecords::MaxPresetRecords).size();
    });

    imageFormatter formatter;
    int sent = 0;
    // Each sigSysex emission overwrites sent, so the printed count is the size of the last message
    // formatImage emitted.
    QObject::connect(&formatter.deviceManager, &DeviceManager::sigSysex, [&](uchar*, int n) { sent = n; });
    double builder = 0;
    {
        // stdout carries the sender's two progress lines; keep them out of the figures' way.
        bench::StdoutSilenced quiet;
        builder = bench::bestOf(200, [&] { formatter.formatImage(setlist); });
    }

    std::printf("64 records + list message (pure): %.3f ms, %d bytes (target < 1 ms)\n", pure, bytes);
    std::printf("imageFormatter::formatImage, 64 slots: %.3f ms, %d bytes (target < 1 ms)\n", builder, sent);
    // Exits with 1 when either figure reaches 1 ms, so a calling script can treat the run as
    // failed.
    return (pure < 1.0 && builder < 1.0) ? 0 : 1;
}
