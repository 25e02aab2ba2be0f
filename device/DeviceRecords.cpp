#include "device/DeviceRecords.h"

#include "common/GlobalSettingsValues.h"

#include <QHash>
#include <QMetaType>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace DeviceRecords {

namespace {

struct CodeEntry {
    const char* text;
    uint8_t code;
};

template <size_t N>
uint8_t lookup(const CodeEntry (&table)[N], const QString& text)
{
    for (const CodeEntry& e : table) {
        if (text == QLatin1String(e.text))
            return e.code;
    }
    return 0;
}

const CodeEntry sourceTable[] = {
    {"Off", 0},           {"Velocity", 1}, {"Velocity (Inverted)", 2}, {"Pressure", 3},
    {"Pressure (Inverted)", 4}, {"Tilt", 5}, {"Tilt (Inverted)", 6},  {"KeyNum", 7},
    {"KeyNum (Inverted)", 8},   {"Pedal", 9}, {"Pedal (Inverted)", 10},
};
const CodeEntry curveTable[] = {
    {"Linear", 0}, {"Sine", 1}, {"Cosine", 2}, {"Exponential", 3}, {"Logarithmic", 4}, {"DeadZone", 5},
};
const CodeEntry noteModeTable[] = {{"Normal", 0}, {"Legato", 1}, {"Toggle", 2}, {"Hold", 3}};
// The older key-mode texts of the blank preset and of version-1.0 presets mean the same.
const CodeEntry keyModeTable[] = {
    {"Mono", 1}, {"Poly", 0}, {"SingleKey", 1}, {"Single Key", 1}, {"MultiKey", 0}, {"Multi Key", 0},
};
const CodeEntry cvLocalTable[] = {
    {"Default (Gate)", 0}, {"Default (Pitch)", 0}, {"Gate", 1},     {"Pitch", 2},     {"Velocity", 3},
    {"Pressure", 4},       {"Tilt", 5},            {"Expression Pedal", 6}, {"Disabled", 7},
};
const CodeEntry cvUsbTable[] = {
    {"Gate", 0}, {"Pitch", 1}, {"Velocity", 2}, {"Bend / Mod", 3}, {"Ch 1", 0}, {"Ch 2", 1},
};

uint8_t lowByte(int v) { return static_cast<uint8_t>(v & 0xFF); }

void putBigEndian32(uint8_t* p, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u >> 24);
    p[1] = static_cast<uint8_t>(u >> 16);
    p[2] = static_cast<uint8_t>(u >> 8);
    p[3] = static_cast<uint8_t>(u);
}

// Field ranges of the preset record. A value outside is clamped to the nearest end, so a note of 1000
// is 127 and a transpose of -200 is -128, never a wrapped low byte.
constexpr int NoteLo = -1, NoteHi = 127;          // -1: no note
constexpr int MidiOptLo = -1, MidiOptHi = 127;    // bank, bank MSB, program change, CC number (-1: none)
constexpr int ChannelLo = 0, ChannelHi = 16;      // 0 switches voice B off
constexpr int SignedLo = -128, SignedHi = 127;    // transpose, offset
constexpr int DataLo = 0, DataHi = 127;           // modline min and max
constexpr int AnyByteLo = -128, AnyByteHi = 255;  // smooth: carried as given when it fits a byte

// The values of one preset that the record reads, found in one ordered walk through the preset map
// (a merge with the sorted key table below) instead of one map lookup per key.
enum Field : int {
    ModlineFields = 0,  // row r (0-5), item i: r * ModlineItems + i
    VoiceFields = 60,   // voice v (0 A, 1 B), item i: 60 + v * VoiceItems + i
    CvFields = 70,      // cv c (0, 1), item i: 70 + c * 3 + i (local, usb, usb_ch)
    NoteModeField = 76,
    KeyModeField = 77,
    DisplayFields = 78,  // 78-81
    NoteFields = 82,     // key k note m: 82 + 5 * (k - 1) + (m - 1)
    FieldCount = 147,
};
enum ModlineItem : int { MDestination, MCcNumber, MGain, MMax, MMin, MOffset, MSmooth, MSourceA, MSourceB, MTable, ModlineItems };
enum VoiceItem : int { VBankMsb, VBank, VChannel, VProgramChange, VTranspose, VoiceItems };

struct KeyTable {
    std::vector<std::pair<QString, int>> sorted;  // in QMap key order

    KeyTable()
    {
        const char* modlineItems[ModlineItems] = {"destination", "cc_number", "gain",   "max",      "min",
                                                  "offset",      "smooth",    "source_a", "source_b", "table"};
        for (int r = 0; r < 6; ++r)
            for (int i = 0; i < ModlineItems; ++i)
                add(QStringLiteral("modline%1_").arg(r + 1) + QLatin1String(modlineItems[i]), ModlineFields + r * ModlineItems + i);
        const char* voiceItems[VoiceItems] = {"bank_msb", "bank", "channel", "programchange", "transpose"};
        for (int v = 0; v < 2; ++v)
            for (int i = 0; i < VoiceItems; ++i)
                add(QLatin1String(v ? "voice_b_" : "voice_a_") + QLatin1String(voiceItems[i]), VoiceFields + v * VoiceItems + i);
        const char* cvItems[3] = {"local", "usb", "usb_ch"};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 3; ++i)
                add(QStringLiteral("settings_cv%1_").arg(c + 1) + QLatin1String(cvItems[i]), CvFields + c * 3 + i);
        add(QStringLiteral("settings_note_mode"), NoteModeField);
        add(QStringLiteral("settings_key_safety_mode"), KeyModeField);
        for (int c = 0; c < 4; ++c)
            add(QStringLiteral("preset_displayname_%1").arg(c + 1), DisplayFields + c);
        for (int k = 1; k <= 13; ++k)
            for (int m = 1; m <= 5; ++m)
                add(QStringLiteral("key%1_note%2").arg(k, 2, 10, QLatin1Char('0')).arg(m), NoteFields + 5 * (k - 1) + (m - 1));
        std::sort(sorted.begin(), sorted.end());
    }
    void add(const QString& key, int field) { sorted.emplace_back(key, field); }
};

class PresetFields {
public:
    explicit PresetFields(const QVariantMap& preset)
    {
        static const KeyTable table;
        const auto& keys = table.sorted;
        size_t j = 0;
        for (auto it = preset.constBegin(); it != preset.constEnd() && j < keys.size();) {
            if (it.key() < keys[j].first) {
                ++it;
            } else if (keys[j].first < it.key()) {
                ++j;
            } else {
                m_values[keys[j].second] = &it.value();
                ++it;
                ++j;
            }
        }
    }
    const QVariant& operator[](int field) const
    {
        static const QVariant missing;
        return m_values[field] ? *m_values[field] : missing;
    }
    QString text(int field) const
    {
        const QVariant& v = (*this)[field];
        return v.typeId() == QMetaType::QString ? v.toString() : QString();
    }

private:
    const QVariant* m_values[FieldCount] = {};
};

void writeModlineBlock(uint8_t* block, const PresetFields& f, int row)
{
    const int b = ModlineFields + row * ModlineItems;
    putBigEndian32(block, fixed16_16(f[b + MGain]));
    block[4] = lowByte(clampedInt(f[b + MMax], DataLo, DataHi, 0));
    block[5] = lowByte(clampedInt(f[b + MMin], DataLo, DataHi, 0));
    block[6] = lowByte(clampedInt(f[b + MOffset], SignedLo, SignedHi, 0));
    block[7] = lowByte(clampedInt(f[b + MSmooth], AnyByteLo, AnyByteHi, 0));
    block[8] = modlineSourceCode(f.text(b + MSourceA));
    block[9] = modlineSourceCode(f.text(b + MSourceB));
    block[10] = curveCode(f.text(b + MTable));
}

void writeVoice(uint8_t* voice, const PresetFields& f, int v)
{
    const int b = VoiceFields + v * VoiceItems;
    voice[VoiceBankMsb] = lowByte(clampedInt(f[b + VBankMsb], MidiOptLo, MidiOptHi, 0));
    voice[VoiceBank] = lowByte(clampedInt(f[b + VBank], MidiOptLo, MidiOptHi, 0));
    voice[VoiceChannel] = lowByte(clampedInt(f[b + VChannel], ChannelLo, ChannelHi, 0));
    voice[VoiceProgramChange] = lowByte(clampedInt(f[b + VProgramChange], MidiOptLo, MidiOptHi, 0));
    voice[VoiceTranspose] = lowByte(clampedInt(f[b + VTranspose], SignedLo, SignedHi, 0));
}

uint8_t cvBits(const PresetFields& f, int cv)
{
    const int b = CvFields + cv * 3;
    const uint8_t local = cvLocalSourceCode(f.text(b)) & 0x07;
    const uint8_t usb = cvUsbCode(f.text(b + 1)) & 0x03;
    const uint8_t ch = cvUsbCode(f.text(b + 2)) & 0x01;
    return static_cast<uint8_t>((local << 2) | (usb << 5) | (ch << 7));
}

// The Latin-1 byte of a display position: the text's first character, a blank for an empty text or a
// character outside Latin-1.
uint8_t displayByte(const QString& text)
{
    if (text.isEmpty())
        return 0x20;
    const char c = text.at(0).toLatin1();
    return c ? static_cast<uint8_t>(c) : 0x20;
}

}  // namespace

uint8_t modlineSourceCode(const QString& text) { return lookup(sourceTable, text); }
uint8_t curveCode(const QString& text) { return lookup(curveTable, text); }
uint8_t noteModeCode(const QString& text) { return lookup(noteModeTable, text); }
uint8_t keyModeCode(const QString& text) { return lookup(keyModeTable, text); }
uint8_t cvLocalSourceCode(const QString& text) { return lookup(cvLocalTable, text); }
uint8_t cvUsbCode(const QString& text) { return lookup(cvUsbTable, text); }

int32_t fixed16_16(const QVariant& value)
{
    double d = 0;
    if (!numberFrom(value, d))
        return 0;
    const double scaled = std::trunc(d * 65536.0);
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(scaled);
}

void writePresetRecord(uint8_t* record, const QVariantMap& preset, int index)
{
    std::memset(record, 0, PresetRecordSize);
    record[RecordIndex] = lowByte(index);

    const PresetFields f(preset);
    writeVoice(record + VoiceA, f, 0);
    writeVoice(record + VoiceB, f, 1);

    // Modlines: each destination has its block; the first "CC" row takes the first CC block, every later
    // "CC" row the second (the last one wins); any other text writes nothing.
    bool firstCcSeen = false;
    for (int row = 0; row < 6; ++row) {
        const QString destination = f.text(ModlineFields + row * ModlineItems + MDestination);
        int block = -1;
        int ccByte = -1;
        if (destination == QLatin1String("Channel Pressure")) {
            block = ChannelPressureBlock;
        } else if (destination == QLatin1String("Bend")) {
            block = BendBlock;
        } else if (destination == QLatin1String("Poly Aftertouch")) {
            block = PolyAftertouchBlock;
        } else if (destination == QLatin1String("Note")) {
            block = NoteBlock;
        } else if (destination == QLatin1String("CC")) {
            block = firstCcSeen ? LaterCcBlock : FirstCcBlock;
            ccByte = firstCcSeen ? LaterCcNumber : FirstCcNumber;
            firstCcSeen = true;
        }
        if (block < 0)
            continue;
        writeModlineBlock(record + block, f, row);
        if (ccByte >= 0)
            record[ccByte] = lowByte(clampedInt(f[ModlineFields + row * ModlineItems + MCcNumber], MidiOptLo, MidiOptHi, 0));
    }

    record[Cv1AndNoteMode] = cvBits(f, 0) | (noteModeCode(f.text(NoteModeField)) & 0x03);
    record[Cv2AndKeyMode] = cvBits(f, 1) | (keyModeCode(f.text(KeyModeField)) & 0x03);

    for (int c = 0; c < 4; ++c)
        record[DisplayChars + c] = displayByte(f.text(DisplayFields + c));

    // Notes: a missing or non-numeric note is "no note" (-1), not note 0.
    for (int i = 0; i < 65; ++i)
        record[KeyNotes + i] = lowByte(clampedInt(f[NoteFields + i], NoteLo, NoteHi, -1));
}

PresetRecord buildPresetRecord(const QVariantMap& preset, int index)
{
    PresetRecord r;
    writePresetRecord(r.data(), preset, index);
    return r;
}

SettingsRecord buildSettingsRecord(const QVariantMap& settings)
{
    // Every field carries the value the Settings tab and the pedal dialog show (common/GlobalSettingsValues).
    using namespace globalvalues;
    SettingsRecord r{};
    r[13] = 1;
    putBigEndian32(&r[0], fixed16_16(QVariant(globalSensitivity(settings))));
    r[4] = lowByte(selectSensitivity(settings));
    r[5] = lowByte(offThreshold(settings));
    r[6] = lowByte(onThreshold(settings));
    r[7] = lowByte(pedalCalibrationMin(settings));
    r[8] = lowByte(pedalCalibrationMax(settings));
    r[9] = lowByte(pedalCalibrationTable(settings));
    r[10] = lowByte(backlightBrightness(settings));
    // Program-change receive channel 0 to 15, or -1 (disabled, sent as 0xFF).
    r[11] = lowByte(progchgRXchannel(settings));
    r[12] = 0;
    r[14] = static_cast<uint8_t>((midiVolume(settings) << 1) | (velocityOverride(settings) << 2));
    return r;
}

SetlistSendPlan planSetlistSend(const QVariantMap& setlistMap, const QVariantMap& savedMasterMap)
{
    // Name -> saved preset, once for the whole library; the highest-numbered preset of a name wins.
    std::map<int, const QVariant*> byNumber;
    for (auto it = savedMasterMap.constBegin(); it != savedMasterMap.constEnd(); ++it) {
        const QString& key = it.key();
        if (!key.startsWith(QLatin1String("Preset_")) || key.size() != 10)
            continue;
        bool ok = false;
        const int n = key.mid(7).toInt(&ok);
        if (ok && n >= 0)
            byNumber[n] = &it.value();
    }
    QHash<QString, QVariantMap> presetByName;
    for (const auto& [number, value] : byNumber) {
        const QVariantMap preset = value->toMap();
        const QVariant name = preset.value(QStringLiteral("preset_name"));
        if (name.typeId() == QMetaType::QString)
            presetByName.insert(name.toString(), preset);
    }

    // Slots in number order, whatever order their keys sort in.
    std::map<int, QString> slotNames;
    for (auto it = setlistMap.constBegin(); it != setlistMap.constEnd(); ++it) {
        bool ok = false;
        const int slot = it.key().toInt(&ok);
        if (ok && slot >= 0 && it.key() == QString::number(slot) && it.value().typeId() == QMetaType::QString)
            slotNames[slot] = it.value().toString();
    }

    SetlistSendPlan plan;
    for (const auto& [slot, name] : slotNames) {
        if (name == QLatin1String("[EMPTY]"))
            continue;
        const auto found = presetByName.constFind(name);
        if (found == presetByName.constEnd()) {
            plan.skippedNames.append(name);
            continue;
        }
        if (plan.sendMap.size() >= MaxPresetRecords) {
            plan.skippedNames.append(name);
            continue;
        }
        plan.sendMap.insert(QString::number(plan.sendMap.size()), *found);
    }
    return plan;
}

}  // namespace DeviceRecords
