/*
 * Registers the program's bundled font files with Qt's application font database and points family
 * names at them. registerResourceFonts loads each path of fontResourcePaths from its resource
 * bytes, at most once successfully per process, and returns a path-to-id map.
 * installFamilySubstitutions takes that map and, for each family of familyStandIns that the
 * database does not hold, installs a QFont substitution list: the families the registered file
 * provides, then its system families. Registration has to come first, because a path without an id
 * (-1 or absent) leaves a family with only its system families.
 */
#include "app/ResourceFonts.h"
#include "common/ResourceBytes.h"

#include <QDebug>
#include <QFont>
#include <QFontDatabase>

namespace ResourceFonts {

QStringList fontResourcePaths()
{
    return {
        QStringLiteral(":/fonts/droid-sans/DroidSansMono.ttf"),
        QStringLiteral(":/fonts/futura/futura-normal.ttf"),
        QStringLiteral(":/fonts/futura/FuturaPT-Book.otf"),
        QStringLiteral(":/fonts/futura/Futura-Bold.ttf"),
        QStringLiteral(":/fonts/corbel/corbel.ttf"),
        QStringLiteral(":/fonts/corbel/corbelb.ttf"),
        QStringLiteral(":/fonts/source-sans-pro/SourceSansPro-Regular.otf"),
    };
}

// Several names share one file: Futura and Futura-Normal both map to futura-normal.ttf, so both
// are substituted by the same registered families; Arial and Helvetica carry an empty resource and
// so map to system families only.
QList<FamilyStandIn> familyStandIns()
{
    const QString mono = QStringLiteral(":/fonts/droid-sans/DroidSansMono.ttf");
    const QString futura = QStringLiteral(":/fonts/futura/futura-normal.ttf");
    const QString futuraPt = QStringLiteral(":/fonts/futura/FuturaPT-Book.otf");
    const QString corbel = QStringLiteral(":/fonts/corbel/corbel.ttf");
    const QString sourceSans = QStringLiteral(":/fonts/source-sans-pro/SourceSansPro-Regular.otf");
    // Used only by Open Sans, whose own resource is the Source Sans Pro file.
    const QStringList sansSystem = {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    return {
        {QStringLiteral("Droid Sans Mono"), mono, {QStringLiteral("DejaVu Sans Mono")}},
        {QStringLiteral("Source Code Pro"), mono, {QStringLiteral("DejaVu Sans Mono")}},
        {QStringLiteral("Futura"), futura, {QStringLiteral("League Spartan")}},
        {QStringLiteral("Futura-Normal"), futura, {QStringLiteral("League Spartan")}},
        {QStringLiteral("Futura PT"), futuraPt, {QStringLiteral("League Spartan")}},
        {QStringLiteral("Futura PT Book"), futuraPt, {QStringLiteral("League Spartan")}},
        {QStringLiteral("Corbel"), corbel, {QStringLiteral("Carlito")}},
        {QStringLiteral("Source Sans Pro"), sourceSans, {QStringLiteral("Open Sans")}},
        {QStringLiteral("Open Sans"), sourceSans, sansSystem},
        {QStringLiteral("Segoe UI"), sourceSans, {QStringLiteral("Open Sans")}},
        // Arial and Helvetica: the metric-compatible system font first.
        {QStringLiteral("Arial"), QString(), {QStringLiteral("Liberation Sans"), QStringLiteral("Open Sans")}},
        {QStringLiteral("Helvetica"), QString(), {QStringLiteral("Liberation Sans"), QStringLiteral("Open Sans")}},
    };
}

QMap<QString, int> registerResourceFonts()
{
    // The database keeps application fonts for the process's life; a second main window reuses them.
    static QMap<QString, int> registered;
    // Unlike the static map, this one is built fresh on each call and holds exactly the current
    // resource paths.
    QMap<QString, int> ids;
    for (const QString& path : fontResourcePaths()) {
        auto it = registered.constFind(path);
        // Only a successful id is reused; a path that failed earlier (stored as -1) is tried again
        // on the next call.
        if (it != registered.constEnd() && it.value() >= 0) {
            ids.insert(path, it.value());
            continue;
        }
        // From the resource's own bytes: registered by path, the font database would read the whole file
        // into memory again each time a face of it is loaded.
        bool found = false;
        const QByteArray bytes = resourceBytes(path, &found);
        // A resource that cannot be found gets -1, the same as a file the database rejects, and is
        // logged the same way.
        const int id = found ? QFontDatabase::addApplicationFontFromData(bytes) : -1;
        if (id < 0)
            qDebug().noquote() << "Could not load font: " + path;
        registered.insert(path, id);
        ids.insert(path, id);
    }
    return ids;
}

void installFamilySubstitutions(const QMap<QString, int>& ids)
{
    // This list includes families of fonts registered above, so a resource that itself provides
    // the named family needs no substitution.
    const QStringList installed = QFontDatabase::families();
    for (const FamilyStandIn& standIn : familyStandIns()) {
        if (installed.contains(standIn.family, Qt::CaseInsensitive))
            continue; // the real family is there: nothing to stand in for
        QStringList targets;
        // A path absent from the map or registered as -1 adds no resource families; the list then
        // holds only system families.
        const int id = ids.value(standIn.resource, -1);
        if (id >= 0)
            targets += QFontDatabase::applicationFontFamilies(id);
        for (const QString& family : standIn.systemFamilies) {
            if (!targets.contains(family, Qt::CaseInsensitive))
                targets += family;
        }
        // Keeps the substitution list from naming the very family it stands in for.
        targets.removeAll(standIn.family);
        QFont::insertSubstitutions(standIn.family, targets);
    }
}

} // namespace ResourceFonts
