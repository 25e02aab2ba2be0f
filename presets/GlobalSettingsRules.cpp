#include "presets/GlobalSettingsRules.h"

#include "common/GlobalSettingsValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace globalsettings {

const QList<FillEntry>& fillEntries()
{
    static const QList<FillEntry> entries{
        {"backlightBrightness", 29}, {"offThreshold", 5}, {"onThreshold", 15}, {"progchgRXchannel", 9}};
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
