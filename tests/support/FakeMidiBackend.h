#pragma once
// An in-memory MIDI system for tests: a test adds and removes ports, makes opens and sends fail, sees
// every message the program sent, and injects messages into the program's inputs.
//
//   FakeMidiBackend fake;               // Linux-style names unless told otherwise
//   setMidiBackend(&fake);              // before creating Vesk_Ports / MidiDeviceManager
//   fake.addDevicePorts("Tavrel2");     // an input and an output named "Tavrel2"
//   ... fake.sentBytes("Tavrel2") ... fake.inject("Tavrel2", bytes) ...
//   setMidiBackend(nullptr);
#include "device/MidiBackend.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

class FakeMidiBackend : public MidiBackend {
public:
    FakeMidiBackend();
    ~FakeMidiBackend() override;

    QString apiName() const override { return QStringLiteral("fake"); }
    PortNameStyle nameStyle() const override;
    void setNameStyle(PortNameStyle style);
    std::unique_ptr<MidiInClient> createInput(const QString& clientName, unsigned queueLimit) override;
    std::unique_ptr<MidiOutClient> createOutput(const QString& clientName) override;

    // Ports, by library name, in index order. Inputs are the ports the program listens to (the device's
    // output side), outputs the ports it sends to.
    void addInputPort(const QString& libraryName);
    void addOutputPort(const QString& libraryName);
    void addDevicePorts(const QString& libraryName);  // one input and one output of that name
    void insertInputPort(int index, const QString& libraryName);
    void insertOutputPort(int index, const QString& libraryName);
    bool removeInputPort(const QString& libraryName);
    bool removeOutputPort(const QString& libraryName);
    void removeDevicePorts(const QString& libraryName);
    void setInputPorts(const QStringList& libraryNames);
    void setOutputPorts(const QStringList& libraryNames);
    QStringList inputPorts() const;
    QStringList outputPorts() const;

    // Faults.
    void setAvailable(bool available);                          // false: clients made from now on are invalid
    void setOpenFailure(const QString& libraryName, bool fail);  // opening that port fails
    void setSendFailure(bool fail);                              // every send fails with an error
    void setBusySends(int count);                                // the next `count` sends report Busy
    void setCloseFailure(bool fail);                             // closing a port reports an error
    void setSendFailsWhenPortGone(bool fail);                    // default true
    // Every input client that exists now stops receiving, as one whose MIDI system thread has stopped;
    // clients made later receive as usual.
    void deafenInputClients();

    // What the program sent: one entry per send through the seam, in order.
    struct SentMessage {
        QString port;
        QByteArray bytes;
        qint64 nsecs = 0;  // monotonic time of the send
    };
    QList<SentMessage> sent() const;
    // Called with each message as it reaches its port, on the sending thread, outside the back end's lock:
    // a test acts at an exact point of a stream (after a given piece) instead of racing a timer for it.
    // An empty function removes the hook.
    void setSendHook(std::function<void(const SentMessage&)> hook);
    QList<QByteArray> sentMessages(const QString& port = QString()) const;  // empty port: every port
    QByteArray sentBytes(const QString& port = QString()) const;
    void clearSent();

    // A message from the port into the program: runs the callback of every open input client on that port
    // on the calling thread (tests may call it from a thread of their own). Returns how many received it.
    int inject(const QString& inputPort, const QByteArray& bytes);

    int openInputCount(const QString& port) const;
    int openOutputCount(const QString& port) const;
    int clientsCreated() const;
    int portsOpened() const;  // successful openPort() calls of every client, in both directions
    int listCalls() const;

private:
    template <class Interface>
    class FakeClient;
    class FakeMidiInClient;
    class FakeMidiOutClient;

    mutable std::recursive_mutex mutex;
    PortNameStyle style = PortNameStyle::Linux;
    bool available = true;
    bool sendFailure = false;
    int busySends = 0;
    bool closeFailure = false;
    bool sendFailsWhenPortGone = true;
    QStringList inputs;
    QStringList outputs;
    QSet<QString> openFailures;
    QList<SentMessage> sentLog;
    std::function<void(const SentMessage&)> sendHook;
    QList<FakeMidiInClient*> inClients;
    QList<FakeMidiOutClient*> outClients;
    int created = 0;
    int opened = 0;
    mutable int listed = 0;
};
