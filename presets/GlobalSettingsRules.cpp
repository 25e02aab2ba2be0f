#include "presets/GlobalSettingsRules.h"

#include "common/GlobalSettingsValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace globalsettings {

const QList<FillEntry>& fillEntries()
{
    // The values are the entries' defaults (common/GlobalSettingsValues), stored as whole numbers.
    static const QList<FillEntry> entries = [] {
        QList<FillEntry> list;
        for (const char* name : {"backlightBrightness", "offThreshold", "onThreshold", "progchgRXchannel"})
            list.append({name, int(globalvalues::defaultValue(QLatin1String(name)))});
        return list;
    }();
    return entries;
}

QStringList unusableValues(const QVariantMap& global)
{
    QStringList found;
    for (const globalvalues::Rule& rule : globalvalues::rules()) {
        const QString name = QLatin1String(rule.name);
        const QString why = globalvalues::whyNotUsed(global, name);
        if (why.isEmpty())
            continue;
        const QString shown = QString::fromUtf8(QJsonDocument(QJsonArray{QJsonValue::fromVariant(global.value(name))})
                                                    .toJson(QJsonDocument::Compact))
                                  .mid(1)
                                  .chopped(1);
        // The value used in its place, as the Settings tab and the pedal calibration dialog show it.
        const double used = globalvalues::usable(global, name);
        found << QStringLiteral("\"%1\": %2 %3; %4 is used").arg(name, shown, why, QString::number(used));
    }
    return found;
}

} // namespace globalsettings
