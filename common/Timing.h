#pragma once
// Every timing value of the program in one place. Tests shrink them through timing() instead of sleeping.

struct TimingConfig {
    int portPollMs = 100;            // port watcher poll
    int outputDrainMs = 1;           // output queue drain of a connection
    int versionPollMs = 1000;        // identity / firmware version poll
    int secondStageRetryMs = 1000;   // second start-up stage while no window is active
    int closeWhileSendingMs = 4000;  // close request during a setlist send
    int sendEventLoopMs = 3000;      // event loop kept turning while a setlist is sent
    int settingsSendRetryMs = 500;   // settings send while a setlist send runs
    int settingsSaveTickMs = 1;      // Settings tab's save timer tick
    int scrollDelayMs = 20;          // diagnostics window: scroll the advice pane to its top
    int troubleStartScrollMs = 100;  // diagnostics window: first scroll of the advice pane after construction
};

// The one instance; production code reads it, tests may change it before creating objects.
TimingConfig& timing();
