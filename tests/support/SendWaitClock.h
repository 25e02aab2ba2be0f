#pragma once
// A clock for timing().clockMs that stands still while a connection's stream is leaving (its output open
// and bytes queued) and runs with the steady clock otherwise. A setlist send's wait counted on it begins
// once the stream has left or the output has closed, however late a loaded machine's drain ticks come:
// the wait still decides on what happened during it (the drain, a loss), never on how fast the drain was.
//
//   SendWaitClock::install(window->device);   // before the sends
//   ...
//   SendWaitClock::uninstall();
#include "common/Timing.h"
#include "device/MidiDeviceManager.h"

#include <QPointer>

#include <chrono>
#include <cstdint>

class SendWaitClock {
public:
    // A stream still leaving after this long lets the clock run again: a drain that never ends gives a
    // send that is judged undelivered instead of a test that waits for ever.
    static constexpr int64_t StuckDrainMs = 60000;

    static void install(MidiDeviceManager* link)
    {
        State& s = state();
        s = State();
        s.link = link;
        s.reading = s.lastRealMs = steadyMs();
        timing().clockMs = &SendWaitClock::now;
    }
    static void uninstall()
    {
        timing().clockMs = nullptr;
        state() = State();
    }
    // Reads of the clock that found the stream gone since a read last found it leaving. The send's wait
    // reads the clock in every tick after it has looked at the queue, so a count above zero after a stream
    // means that the wait has seen the stream gone.
    static int readsSinceStreamLeft() { return state().readsSinceLeft; }

    static int64_t now()
    {
        State& s = state();
        const int64_t real = steadyMs();
        const bool leaving = s.link && s.link->outPortOpen && !s.link->outputQueueEmpty();
        if (leaving && !s.wasLeaving)
            s.leavingSinceMs = real;
        const bool runs = !leaving || real - s.leavingSinceMs > StuckDrainMs;
        // Only the time between two reads that both found the clock running counts: the time of a drain
        // that ended between two reads is not added to the wait.
        if (runs && s.ranAtLastRead)
            s.reading += real - s.lastRealMs;
        s.readsSinceLeft = leaving ? 0 : s.readsSinceLeft + 1;
        s.wasLeaving = leaving;
        s.ranAtLastRead = runs;
        s.lastRealMs = real;
        return s.reading;
    }

private:
    struct State {
        QPointer<MidiDeviceManager> link;
        int64_t reading = 0;
        int64_t lastRealMs = 0;
        int64_t leavingSinceMs = 0;
        bool wasLeaving = false;
        bool ranAtLastRead = true;
        int readsSinceLeft = 0;
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static int64_t steadyMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};
