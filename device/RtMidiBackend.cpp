#include "device/RtMidiBackend.h"

#include "common/Timing.h"
#include "device/AlsaMidiClients.h"
#include "device/JackEditorClient.h"
#include "device/JackMidiPorts.h"
#include "device/JackPortHandles.h"
#include "device/PortNames.h"

#include <QDebug>

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// How often a missing MIDI system is looked for again; after a lost JACK server, counted from the loss.
constexpr int kChooseAgainMs = 3000;
// How often the editor's client is made at most when it keeps a gone client's wake-up file.
constexpr int kJackOpenAttempts = 3;

} // namespace

RtMidiBackend::RtMidiBackend()
{
    forced = qEnvironmentVariable("TAVREL_MIDI_BACKEND").trimmed().toLower();
    choose();
}

RtMidiBackend::~RtMidiBackend()
{
    // The client of a server that has gone is left to the process's end: closing it may wait for ever. Nor
    // is libjack called while such a client closes on its own thread. Its ports stay with it: a thread of
    // that client may still hold them.
    if (jackCleanupPending()) {
        static auto* kept = new std::vector<std::shared_ptr<JackMidiPorts>>;
        if (jackPorts)
            kept->push_back(std::move(jackPorts));
        qDebug() << "MIDI: the lost JACK server's client is left to the end of the process";
        return;
    }
    // Out of the server's graph first, then closed: the server never meets a dead client, and the other
    // clients lose no cycle. The ports' buffers go after the close, with the last handle made on them.
    if (jackClient) {
        if (jack_deactivate(jackClient) != 0)
            qDebug() << "MIDI: the editor's JACK client could not be deactivated; it is closed all the same";
        const int closed = jack_client_close(jackClient);
        jackClient = nullptr;
        qDebug() << "MIDI: the editor's JACK client is closed" << (closed == 0 ? "" : "(with an error)");
    }
}

QString RtMidiBackend::apiName() const
{
    switch (current) {
    case Api::Alsa: return QStringLiteral("ALSA");
    case Api::Jack: return QStringLiteral("JACK");
    case Api::None: break;
    }
    return QStringLiteral("none");
}

void RtMidiBackend::choose()
{
    lastChoice.start();
    const bool firstChoice = !choiceMade;
    choiceMade = true;
    current = Api::None;
    if (forced == QLatin1String("none")) {
        qDebug() << "MIDI: no MIDI system (TAVREL_MIDI_BACKEND=none)";
        return;
    }
    if (forced.isEmpty() || forced == QLatin1String("alsa")) {
        try {
            RtMidiIn probe(RtMidi::LINUX_ALSA, ownClientName(QStringLiteral("Probe")).toStdString());
            current = Api::Alsa;
            qDebug() << "MIDI: using the ALSA sequencer";
            return;
        } catch (const std::exception& e) {
            qDebug() << "MIDI: the ALSA sequencer cannot be opened:" << e.what();
        }
    }
    if (forced.isEmpty() || forced == QLatin1String("jack")) {
        // Looking again, the server's socket tells first whether one runs: no libjack call while none does
        // (a killed server leaves its socket behind; nothing answers on it).
        const JackServerProbe probe =
            firstChoice || jackClient ? JackServerProbe::Listening : probeJackServerSocket(jackServerSocketPath());
        if (!jackClient && probe == JackServerProbe::Listening) {
            // A client made while another one went may keep that client's wake-up file (see
            // leftoverJackWakeFiles): it is closed at once, before any port of it is connected, and made again.
            for (int attempt = 1; attempt <= kJackOpenAttempts && openJackClient(); ++attempt) {
                const QStringList leftovers = leftoverJackWakeFiles(timing().jackLeftoverRecheckMs);
                if (leftovers.isEmpty())
                    break;
                if (attempt == kJackOpenAttempts) {
                    qDebug().noquote() << "MIDI: the editor's JACK client still keeps the wake-up file of a client"
                                       << "that has gone (" + leftovers.join(QStringLiteral(", ")) + "); it is kept";
                    break;
                }
                qDebug().noquote() << "MIDI: a JACK client went while the editor's was being made, and libjack kept its"
                                   << "wake-up file (" + leftovers.join(QStringLiteral(", ")) + "); the editor's client is"
                                   << "closed and made again";
                unwatchJackInput();
                jack_client_close(jackClient);
                jackClient = nullptr;
                jackPorts.reset();
                jackThreadsParked();  // forgets the closed client's threads
            }
        }
        if (jackClient) {
            current = Api::Jack;
            qDebug() << "MIDI: using JACK";
            return;
        }
        qDebug() << "MIDI: no JACK server runs" << (probe == JackServerProbe::Stale ? "(only a stopped server's socket is left)" : "");
    }
    qDebug() << "MIDI: no MIDI system; the program runs without MIDI ports";
}

// Making a client never looks for a MIDI system: clients are made inside opens and closes (a closing
// link makes fresh clients for the next open), where a new choice must not run. pollSystem() does that.
std::unique_ptr<MidiInClient> RtMidiBackend::createInput(const QString& clientName, unsigned queueLimit)
{
    if (current == Api::Jack)
        return createJackInput(this, clientName);
    return createAlsaInput(current, clientName, queueLimit);
}

std::unique_ptr<MidiOutClient> RtMidiBackend::createOutput(const QString& clientName)
{
    if (current == Api::Jack)
        return createJackOutput(this, clientName);
    return createAlsaOutput(current, clientName);
}

void RtMidiBackend::pollSystem()
{
    if (current == Api::Jack && jackGone.load() && cleanup == Cleanup::Idle)
        beginJackCleanup();
    if (cleanup != Cleanup::Idle) {
        advanceJackCleanup();
        if (cleanup != Cleanup::Idle)
            return;
    }
    if (current == Api::None && forced != QLatin1String("none") && lastChoice.elapsed() >= kChooseAgainMs)
        choose();
    if (current == Api::Jack && jackAlive())
        watchJackCycles();
}

namespace {
MidiBackend*& installedBackend()
{
    static MidiBackend* backend = nullptr;
    return backend;
}
RtMidiBackend*& ownBackend()
{
    static RtMidiBackend* backend = nullptr;
    return backend;
}
} // namespace

MidiBackend* midiBackend()
{
    if (installedBackend())
        return installedBackend();
    // Made at the first call, kept until endMidiBackend().
    if (!ownBackend())
        ownBackend() = new RtMidiBackend;
    return ownBackend();
}

void endMidiBackend()
{
    delete ownBackend();
    ownBackend() = nullptr;
}

void setMidiBackend(MidiBackend* backend)
{
    installedBackend() = backend;
}

MidiBackend* installedMidiBackend()
{
    return installedBackend();
}
