#pragma once
// Builds presets and presets files in the layout of the version-1.0 editor, from its description:
// records three object levels below the top, leaves as arrays whose element 0 is the value, and nested
// objects under keys ending in "::".
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QVariantMap>

namespace v1files {

inline QVariantList leaf(const QVariant& v) { return QVariantList{v}; }

inline QVariantMap modline(const QString& sourceA, const QString& sourceB = "Off", const QString& table = "1 Lin",
                           const QVariant& gain = 1, int offset = 0, int min = 0, int max = 127)
{
    return QVariantMap{{"Source_A", leaf(sourceA)}, {"Source_B", leaf(sourceB)}, {"Table", leaf(table)},
                       {"Gain", leaf(gain)},        {"Offset", leaf(offset)},    {"Min", leaf(min)},
                       {"Max", leaf(max)}};
}

// A complete version-1.0 preset: velocity modline on "+Velocity", every other modline off.
inline QVariantMap preset()
{
    QVariantMap destinations;
    for (const char* m : {"Velocity_Modline::", "Bend_Modline::", "CC1_Modline::", "CC2_Modline::", "Volume_Modline::",
                          "Pan_Modline::", "XFade_Modline::", "AftTch_Modline::", "PlyAftTch_Modline::"})
        destinations.insert(m, modline("Off"));
    destinations.insert("Velocity_Modline::", modline("+Velocity"));
    destinations.insert("CtlNum1", leaf(1));
    destinations.insert("CtlNum2", leaf(11));

    QVariantMap p;
    p.insert("Destinations::", destinations);
    p.insert("Alphanum_Display::", QVariantMap{{"Display_Slot_1", leaf("L")}, {"Display_Slot_2", leaf("E")},
                                               {"Display_Slot_3", leaf("A")}, {"Display_Slot_4", leaf("D")}});
    p.insert("Foot_Mode", leaf("Single Key"));
    p.insert("Note_Mode", leaf("Legato"));
    for (int k = 1; k <= 13; ++k) {
        QVariantMap notes;
        for (int n = 1; n <= 5; ++n)
            notes.insert(QString("Note_%1").arg(n), leaf(n == 1 ? 40 + k : -1));
        p.insert(QString("Key_%1::").arg(k), notes);
    }
    for (const char* v : {"A", "B"}) {
        p.insert(QString("Voice_Settings_%1::").arg(v),
                 QVariantMap{{"Bank", leaf(-1)}, {"Channel", leaf(QString(v) == "A" ? 1 : 2)},
                             {"Program_Change", leaf(5)}, {"Transpose", leaf(0)},
                             {"Enable_Program_Change", leaf(false)}});
    }
    return p;
}

// A file with the records in this order (keys sort the walk).
inline QVariantMap file(const QList<QPair<QString, QVariantMap>>& presets)
{
    QVariantMap records;
    for (int i = 0; i < presets.size(); ++i)
        records.insert(QString("P%1").arg(i, 4, 10, QLatin1Char('0')),
                       QVariantMap{{"name", leaf(presets[i].first)}, {"data", presets[i].second}});
    return QVariantMap{{"Presets", QVariantMap{{"User", records}}}};
}

inline QByteArray bytes(const QVariantMap& map) { return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(); }

} // namespace v1files
