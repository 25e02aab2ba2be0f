#include "device/PortNames.h"

#include <QRegularExpression>

int rememberedInDigit = 0;
int rememberedOutDigit = 0;

void resetRememberedDigits()
{
    rememberedInDigit = 0;
    rememberedOutDigit = 0;
}

namespace {

// The digit at position pos of the name, 0 when there is none.
int digitAt(const QString& name, int pos)
{
    if (pos < 0 || pos >= name.size() || !name.at(pos).isDigit())
        return 0;
    return name.at(pos).digitValue();
}

// The extra ports of other products, named "MIDIIN<d> (...)" / "MIDIOUT<d> (...)" by the system.
QString extraPortName(const QString& name, int digitPos, int& remembered)
{
    const int digit = digitAt(name, digitPos);
    if (name.contains(QLatin1String("Korrin"))) {
        const QString result = (remembered != 0 && remembered < digit) ? QStringLiteral("Korrin CV")
                                                                       : QStringLiteral("Korrin Expander");
        remembered = digit;
        return result;
    }
    if (name.contains(QLatin1String("PLCOM")) || name.contains(QLatin1String("Plinth")))
        return QStringLiteral("Plinth Expander");
    return name;
}

} // namespace

QString cleanPortNameWindows(const QString& libraryName)
{
    const int firstBlank = libraryName.indexOf(QLatin1Char(' '));

    // Remove the blank and the one- or two-digit index that the library appends.
    bool isNumber = false;
    int index = libraryName.right(2).trimmed().toInt(&isNumber);
    if (!isNumber)
        index = 0;
    const int cutLength = libraryName.size() - (index > 9 ? 3 : 2);
    // A negative length keeps the whole name (a one-character name stays whole).
    const QString name = cutLength < 0 ? libraryName : libraryName.left(cutLength);
    const QString tail = name.mid(firstBlank + 1);

    static const QStringList calderNames = {QStringLiteral("Audio Control"), QStringLiteral("Control Surface"),
                                            QStringLiteral("Expander")};
    if (calderNames.contains(name) || calderNames.contains(tail))
        return QStringLiteral("Calder %1").arg(tail);
    if (name.startsWith(QLatin1String("MIDIIN")))
        return extraPortName(name, 6, rememberedInDigit);
    if (name.startsWith(QLatin1String("MIDIOUT")))
        return extraPortName(name, 7, rememberedOutDigit);
    if (name.startsWith(QLatin1String("Korrin")))
        return QStringLiteral("Korrin Control Surface");
    if (name.startsWith(QLatin1String("OSTREL")))
        return QStringLiteral("Ostrel");
    if (name.startsWith(QLatin1String("PLCOM")))
        return QStringLiteral("PLCOM");
    if (name == QLatin1String("Plinth"))
        return QStringLiteral("Plinth Control Surface");
    return name;
}

QString ownClientPrefix()
{
    return QStringLiteral("Tavrel Editor");
}

QString ownClientName(const QString& role)
{
    return ownClientPrefix() + QLatin1Char(' ') + role;
}

QString cleanPortNameLinux(const QString& libraryName)
{
    static const QRegularExpression alsaAddress(QStringLiteral("\\s+\\d+:\\d+$"));
    static const QRegularExpression jackRename(QStringLiteral("-\\d\\d$"));
    // a2jmidid shows ALSA ports in JACK as "a2j:<client> [<id>] (capture|playback): <port>".
    static const QRegularExpression a2jPort(QStringLiteral("^(.*) \\[\\d+\\] \\((?:capture|playback)\\): (.*)$"));

    QString name = libraryName.trimmed();
    name.remove(alsaAddress);
    if (name.isEmpty())
        return QString();

    const int colon = name.indexOf(QLatin1Char(':'));
    QString client = colon < 0 ? name : name.left(colon);
    QString port = colon < 0 ? QString() : name.mid(colon + 1).trimmed();
    if (client == QLatin1String("a2j") || client.startsWith(QLatin1String("a2j-"))) {
        const QRegularExpressionMatch m = a2jPort.match(port);
        if (m.hasMatch()) {
            client = m.captured(1).trimmed();
            port = m.captured(2).trimmed();
        }
    }
    client = client.trimmed();
    // JACK names a second client of the same name "<name>-01".
    QString base = client;
    base.remove(jackRename);
    if (base.isEmpty())
        base = client;

    if (base.startsWith(ownClientPrefix()))
        return QString();
    if (port.isEmpty() || port == base || port == client)
        return base;
    // A class-compliant USB device names its first port "<device> MIDI 1".
    if (port == base + QLatin1String(" MIDI 1"))
        return base;
    // Further ports of a device already carry its name ("MIDI4x4 MIDI 2", "Midi Through Port-0").
    if (port.startsWith(base + QLatin1Char(' ')))
        return port;
    return base + QLatin1Char(':') + port;
}

QString cleanPortName(const QString& libraryName, PortNameStyle style)
{
    return style == PortNameStyle::Windows ? cleanPortNameWindows(libraryName) : cleanPortNameLinux(libraryName);
}
