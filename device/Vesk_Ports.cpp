#include "device/Vesk_Ports.h"

#include "common/Timing.h"
#include "device/PortNames.h"

#include <QDebug>
#include <QTimer>

namespace {
const char* kDirectionIn = "IN";
const char* kDirectionOut = "OUT";
} // namespace

Vesk_Ports::Vesk_Ports(MainWindow* window, MidiBackend* midiSystem)
    : QWidget(nullptr)
    , ownerWindow(window)
    , backend(midiSystem ? midiSystem : midiBackend())
{
    qDebug() << "Vesk_Ports instance created";
    inPortCount = 1;
    outPortCount = 1;
    listingIn = backend->createInput(ownClientName(QStringLiteral("Ports In")), 100);
    listingOut = backend->createOutput(ownClientName(QStringLiteral("Ports Out")));
    portPollTimer = new QTimer(this);
    portPollTimer->setInterval(timing().portPollMs);
    connect(portPollTimer, &QTimer::timeout, this, &Vesk_Ports::slotPollDevices);
    directionNames << kDirectionIn << kDirectionOut;
    eventNames << "CONNECT" << "DISCONNECT" << "CHANGED";
}

Vesk_Ports::~Vesk_Ports() = default;

QString Vesk_Ports::cleanPortName(const QString& libraryName) const
{
    return ::cleanPortName(libraryName, backend->nameStyle());
}

void Vesk_Ports::renewListingClients()
{
    // The Linux MIDI systems list the ports as they are at each call, so a working listing client is kept;
    // one that could not reach the MIDI system is made again, which picks up a MIDI system started later.
    if (!listingIn || !listingIn->isValid())
        listingIn = backend->createInput(ownClientName(QStringLiteral("Ports In")), 100);
    if (!listingOut || !listingOut->isValid())
        listingOut = backend->createOutput(ownClientName(QStringLiteral("Ports Out")));
}

void Vesk_Ports::slotPollDevices()
{
    // The MIDI system is looked for again (or tidied up after a loss) here, at a poll of its own, never
    // from inside an open or a close.
    backend->pollSystem();
    renewListingClients();
    const int n = updatePortMaps();
    if (n != 0)
        listPortMaps();
}

QMap<QString, int> Vesk_Ports::freshMap(const QStringList& libraryNames) const
{
    QMap<QString, int> map;
    for (int i = 0; i < libraryNames.size(); ++i) {
        const QString name = cleanPortName(libraryNames.at(i));
        if (name.isEmpty() || name == QLatin1String("None"))
            continue;
        map.insert(name, i);
    }
    return map;
}

int Vesk_Ports::updatePortMaps()
{
    if (!listingIn || !listingOut)
        return 0;
    // One snapshot per direction: names and indices always belong to the same list, however the ports
    // come and go meanwhile.
    const QStringList inNames = listingIn->portNames();
    const QStringList outNames = listingOut->portNames();
    inPortCount = int(inNames.size());
    outPortCount = int(outNames.size());
    // The same lists as at the last poll, and the maps as that poll left them: nothing to announce. (A list
    // handed out again unchanged, and a map not touched since, compare at once.) The Windows rule remembers
    // digits between calls, so its names can change over the same list: it is always worked through.
    if (backend->nameStyle() == PortNameStyle::Linux && inNames == lastInNames && outNames == lastOutNames
        && inPortMap == lastInMap && outPortMap == lastOutMap)
        return 0;
    const QMap<QString, int> freshIn = freshMap(inNames);
    const QMap<QString, int> freshOut = freshMap(outNames);

    int events = 0;
    auto disconnects = [&](QMap<QString, int>& map, const QMap<QString, int>& fresh, uchar direction) {
        // Walk a copy: a receiver may empty the maps (slotRefreshPortMaps) while a change is announced.
        const QMap<QString, int> before = map;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!fresh.contains(it.key()) && map.remove(it.key()) > 0) {
                ++events;
                emit signalPortUpdated(it.key(), direction, 1, it.value());
            }
        }
    };
    auto connects = [&](QMap<QString, int>& map, const QMap<QString, int>& fresh, uchar direction) {
        for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
            if (!map.contains(it.key())) {
                map.insert(it.key(), it.value());
                ++events;
                emit signalPortUpdated(it.key(), direction, 0, it.value());
            }
        }
    };
    auto changes = [&](QMap<QString, int>& map, const QMap<QString, int>& fresh, uchar direction) {
        const QMap<QString, int> before = map;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const auto found = fresh.constFind(it.key());
            auto current = map.find(it.key());
            if (found != fresh.cend() && current != map.end() && found.value() != current.value()) {
                current.value() = found.value();
                ++events;
                emit signalPortUpdated(it.key(), direction, 2, found.value());
            }
        }
    };
    disconnects(inPortMap, freshIn, 0);
    disconnects(outPortMap, freshOut, 1);
    connects(inPortMap, freshIn, 0);
    connects(outPortMap, freshOut, 1);
    changes(inPortMap, freshIn, 0);
    changes(outPortMap, freshOut, 1);
    // What the maps must hold for a later poll over the same lists to have nothing to announce: the fresh
    // maps (a receiver may have emptied the maps meanwhile; then the next poll announces every port again).
    // Maps that hold just that share the fresh maps' data, so that the next comparison is immediate.
    lastInNames = inNames;
    lastOutNames = outNames;
    lastInMap = freshIn;
    lastOutMap = freshOut;
    if (inPortMap == freshIn)
        inPortMap = freshIn;
    if (outPortMap == freshOut)
        outPortMap = freshOut;
    return events;
}

void Vesk_Ports::listPortMaps()
{
    qDebug() << "#################################";
    qDebug() << "listMap inputs - count:" << inPortMap.size();
    emit signalInputCount(int(inPortMap.size()));
    for (auto it = inPortMap.cbegin(); it != inPortMap.cend(); ++it) {
        qDebug() << "Name:" << it.key() << " Port:" << it.value();
        emit signalInputPort(it.key(), it.value());
    }
    qDebug() << "\nlistMap outputs - count:" << outPortMap.size();
    emit signalOutputCount(int(outPortMap.size()));
    for (auto it = outPortMap.cbegin(); it != outPortMap.cend(); ++it) {
        qDebug() << "Name:" << it.key() << " Port:" << it.value();
        emit signalOutputPort(it.key(), it.value());
    }
    qDebug() << "#################################\n\n";
}

void Vesk_Ports::slotRefreshPortMaps()
{
    emit signalClearPortMaps();
    inPortCount = 0;
    outPortCount = 0;
    inPortMap.clear();
    outPortMap.clear();
    qDebug() << "************ all ports disconnected, listing ports **************";
    listPortMaps();
}

QString Vesk_Ports::getInPortName(int index)
{
    if (!listingIn)
        return QString();
    const QStringList names = listingIn->portNames();
    if (index >= 0 && index < names.size())
        return cleanPortName(names.at(index));
    qDebug() << "Couldn't find port:" << index;
    return QStringLiteral("None");
}

QString Vesk_Ports::getOutPortName(int index)
{
    if (!listingOut)
        return QString();
    const QStringList names = listingOut->portNames();
    if (index >= 0 && index < names.size())
        return cleanPortName(names.at(index));
    qDebug() << "Couldn't find port:" << index;
    return QStringLiteral("None");
}

int Vesk_Ports::findInPortIndex(const QString& name)
{
    if (!listingIn || name.isEmpty())
        return -1;
    const QStringList names = listingIn->portNames();
    inPortCount = int(names.size());
    for (int i = 0; i < names.size(); ++i)
        if (cleanPortName(names.at(i)) == name)
            return i;
    return -1;
}

int Vesk_Ports::findOutPortIndex(const QString& name)
{
    if (!listingOut || name.isEmpty())
        return -1;
    const QStringList names = listingOut->portNames();
    outPortCount = int(names.size());
    for (int i = 0; i < names.size(); ++i)
        if (cleanPortName(names.at(i)) == name)
            return i;
    return -1;
}
