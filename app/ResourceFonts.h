#pragma once
// The fonts the program carries as resources, and the mapping of the families its forms and style sheets
// name onto them. Several named families are commercial; the build embeds free stand-ins at the same
// resource paths (cmake/Fonts.cmake), and each named family is substituted by whatever family the font
// file at its resource path provides, then by installed system families.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace ResourceFonts {

// The font resources, in the order they are registered.
QStringList fontResourcePaths();

struct FamilyStandIn {
    QString family;            // as the forms and style sheets name it
    QString resource;          // the font resource whose families stand in for it; empty: none
    QStringList systemFamilies; // installed families tried after those
};

// Every family the program names, with its stand-ins.
QList<FamilyStandIn> familyStandIns();

// Registers every font resource once per process with the application font database and returns the
// database id of each path (-1 for a file that could not be registered: "Could not load font: " logged).
QMap<QString, int> registerResourceFonts();

// For each named family that the font database does not itself hold, installs the font substitution to
// the families of its resource font (those registered under `ids`) followed by its system families.
void installFamilySubstitutions(const QMap<QString, int>& ids);

} // namespace ResourceFonts
