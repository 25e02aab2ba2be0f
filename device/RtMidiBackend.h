#pragma once
// The seam on RtMidi's Linux back ends: the ALSA sequencer by default, JACK when the ALSA sequencer
// cannot be opened and a JACK server runs, no MIDI system otherwise (then every client is invalid and
// the choice is tried again every few seconds). RtMidi never chooses on its own. Every RtMidi call is
// guarded: an error or exception becomes a failed call and a log line.
#include "device/JackSendModel.h"
#include "device/MidiBackend.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

typedef struct _jack_client jack_client_t;

// What one report of RtMidi's error callback means for the call that caused it.
enum class RtMidiReport {
    Ignored,  // not a fault ("incomplete message": the rest of the message follows in the next piece)
    Failure,  // the call failed
    Note,     // a warning outside a send: logged by the caller only
};
// `warning`: RtMidi's WARNING or DEBUG_WARNING type; `sending`: the report came during a send.
RtMidiReport classifyRtMidiReport(bool warning, const QString& text, bool sending);

// The RtMidi release whose JACK output JackSendModel copies (its ring, length words and drain). The build
// refuses another release unless told otherwise (TAVREL_ALLOW_OTHER_RTMIDI); the program logs it at start.
inline constexpr const char* kRtMidiVersionModelled = "5.0.0";

class RtMidiBackend : public MidiBackend {
public:
    enum class Api { None, Alsa, Jack };

    // The environment variable TAVREL_MIDI_BACKEND ("alsa", "jack" or "none") forces a choice.
    RtMidiBackend();
    ~RtMidiBackend() override;

    QString apiName() const override;
    PortNameStyle nameStyle() const override { return PortNameStyle::Linux; }
    std::unique_ptr<MidiInClient> createInput(const QString& clientName, unsigned queueLimit) override;
    std::unique_ptr<MidiOutClient> createOutput(const QString& clientName) override;

    Api api() const { return current; }
    // JACK only: one snapshot of the MIDI ports, sources (inputs) or destinations (outputs), in the order
    // that RtMidi's JACK back end indexes them. Taken in one call, so it never reads past the list.
    QStringList jackPortNames(bool sources);
    bool jackAlive() const;
    // Counts the JACK servers met: a client made under an earlier count belongs to a server that has gone.
    int jackGeneration() const { return jackServerGeneration; }
    // JACK only: the frame time at which the current cycle began, and the frames per cycle. The frame
    // time stops moving while the server runs no cycles. False without a server.
    using JackCycle = JackSendModel::Cycle;
    bool jackCycle(JackCycle* cycle) const;

private:
    void choose();
    void chooseAgainIfNone();
    static void jackShutdown(void* arg);
    void markJackPortsChanged();

    // JACK's notification thread marks the listings stale whenever a port comes, goes or is renamed; a
    // listing is taken again only then, so an unchanged port list costs the poll almost nothing.
    // Index 1: sources, 0: destinations.
    std::atomic<bool> jackListStale[2] = {true, true};
    QStringList jackListCache[2];
    bool jackListWatched = false;

    Api current = Api::None;
    QString forced;
    jack_client_t* jackClient = nullptr;
    std::atomic<bool> jackGone{false};
    int jackServerGeneration = 0;
    QElapsedTimer lastChoice;
};
