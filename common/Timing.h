#pragma once
// Every timing value of the program in one place. Tests shrink them through timing() instead of sleeping.
#include <chrono>
#include <cstdint>

struct TimingConfig {
    int portPollMs = 100;            // port watcher poll
    int outputDrainMs = 1;           // output queue drain of a connection
    int versionPollMs = 1000;        // identity / firmware version poll
    int secondStageRetryMs = 1000;   // second start-up stage while no window is active
    int closeWhileSendingMs = 4000;  // close request during a setlist send
    int closeFlushMs = 500;          // what is queued for a connection's output leaves before the port closes
    int sendEventLoopMs = 3000;      // event loop kept turning while a setlist is sent
    int settingsSendRetryMs = 500;   // settings send while a setlist send runs
    int settingsSaveTickMs = 1;      // Settings tab's save timer tick
    int scrollDelayMs = 20;          // diagnostics window: scroll the advice pane to its top
    int troubleStartScrollMs = 100;  // diagnostics window: first scroll of the advice pane after construction
    int fwUpdateTimeoutMs = 35000;        // firmware update: no answer this long after the last byte left
    int fwCountdownFromMs = 25000;        // firmware update: the console counts down from here on
    int versionRequestGapMs = 5000;       // version requests at most this often while no reply comes
    int bootloaderInstallPauseMs = 1000;  // pause before the bootloader installer image is queued
    // Monotonic milliseconds for the clocks that count long waits (ElapsedClock); null: the steady clock.
    // Tests install their own to move time on without waiting.
    int64_t (*clockMs)() = nullptr;
    int thruRecallMs = 500;          // re-select the remembered MIDI thru port after it appears
    int updateCheckTimeoutMs = 15000;  // an update check that has not finished by then is given up
    // A gone JACK client's wake-up file still mapped right after the editor's client is made is looked at
    // again this much later: libjack lets go of the file of a client that went a moment before within
    // 10 ms as a rule, 44 ms at worst seen (under jack_lsp churn, the CPUs overcommitted).
    int jackLeftoverRecheckMs = 100;
};

// The one instance; production code reads it, tests may change it before creating objects.
TimingConfig& timing();

// A stopwatch on timing().clockMs, with the calls of QElapsedTimer that its users need.
class ElapsedClock {
public:
    static int64_t now()
    {
        if (timing().clockMs)
            return timing().clockMs();
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void start() { startMs = now(); }
    int64_t restart()
    {
        const int64_t t = now();
        const int64_t was = t - startMs;
        startMs = t;
        return was;
    }
    int64_t elapsed() const { return now() - startMs; }

private:
    int64_t startMs = now();
};
