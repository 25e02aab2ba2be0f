#pragma once
// Watches the computer's MIDI ports: every poll lists every input and output port, normalises each name,
// and announces each difference to the last poll as a port event (connect, disconnect, changed index).
#include "device/MidiBackend.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class MainWindow;
class QTimer;

class Vesk_Ports : public QWidget {
    Q_OBJECT
public:
    // The window is a back pointer, not the Qt parent. Without a back end the process default is used.
    explicit Vesk_Ports(MainWindow* window, MidiBackend* backend = nullptr);
    ~Vesk_Ports() override;

    // One comparison of the ports with the maps; returns the number of events emitted.
    int updatePortMaps();
    // Emits the port report (counts and entries of both maps) and logs it.
    void listPortMaps();
    // Normalised name of the port at the index; "None" for an index outside the list, empty without a
    // listing client or for a port of this program.
    QString getInPortName(int index);
    QString getOutPortName(int index);
    // Lowest index whose normalised name equals the name exactly; -1 when none does.
    int findInPortIndex(const QString& name);
    int findOutPortIndex(const QString& name);
    // The name rule of the back end in use.
    QString cleanPortName(const QString& libraryName) const;

    MainWindow* ownerWindow = nullptr;
    MidiBackend* backend = nullptr;
    std::unique_ptr<MidiInClient> listingIn;
    std::unique_ptr<MidiOutClient> listingOut;
    int inPortCount = 1;
    int outPortCount = 1;
    QMap<QString, int> inPortMap;
    QMap<QString, int> outPortMap;
    QTimer* portPollTimer = nullptr;
    QStringList directionNames;
    QStringList eventNames;

signals:
    void signalPortUpdated(QString name, uchar direction, uchar event, int index);
    void signalInputCount(int count);
    void signalInputPort(QString portName, int port);
    void signalOutputCount(int count);
    void signalOutputPort(QString portName, int port);
    void signalClearPortMaps();

public slots:
    void slotPollDevices();
    void slotRefreshPortMaps();

private:
    void renewListingClients();
    // What the last comparison saw and left, for the next poll to see at once that nothing has changed.
    QStringList lastInNames, lastOutNames;
    QMap<QString, int> lastInMap, lastOutMap;
    // The normalised names of one snapshot, name to index (the higher index wins for equal names).
    QMap<QString, int> freshMap(const QStringList& libraryNames) const;
};
