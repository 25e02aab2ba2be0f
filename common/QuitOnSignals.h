#pragma once
// Ends the application's event loop as QCoreApplication::quit() does when the process gets SIGTERM,
// SIGINT or SIGHUP, so that a stop from outside (the session ending, kill, Ctrl-C, the terminal that
// started the program closing) takes the same way out as a quit: the windows close, their objects are
// destroyed and the MIDI clients are closed in order. The handler only writes a byte into a pipe; a
// QSocketNotifier on the GUI thread reads it and quits.
//
// One event often sends several signals at once (a closing terminal sends its foreground job two SIGHUPs
// a millisecond apart; a session that ends may send SIGTERM and then SIGHUP). Every signal within
// kSameQuitMs of the quit's first one is taken as part of that quit and changes nothing. While the event
// loop runs, a signal after that is a user who insists (Ctrl-C again on a quit that hangs): it ends the
// program at once, by that signal's default action.
//
// Once the event loop has ended, a later signal changes nothing: the teardown (ports, the MIDI system's
// client) is never cut short by a signal while it goes on, yet a teardown that hangs (a JACK server that
// does not answer keeps libjack's calls waiting for ever) still ends after one signal. The quit's first
// signal (or, when no signal came before the loop's end, the first one after it) arms a bound of
// kTeardownBoundSeconds, counted from that signal, or from the loop's end when the signal asked for the
// quit: a teardown still running then is ended by the default action of that first signal.
//
// The bound is an alarm (SIGALRM), and it holds whatever signal mask and SIGALRM disposition the
// program was started with (a mask is inherited through exec; a supervisor may block SIGALRM): the
// install sets SIGALRM's handler and unblocks it on the GUI thread, so that the alarm, which goes to
// any thread that does not block it, always finds that thread. A SIGALRM while no bound is armed does
// what it did without the install (nothing when it was blocked or ignored at start).
//
// A signal that the process was started with ignored (a background job of a shell script ignores
// SIGINT, nohup ignores SIGHUP) stays ignored.

class QObject;

// Signals this close to the first one (in milliseconds) belong to the same quit.
constexpr int kSameQuitMs = 1000;
// How long a teardown may run after the quit's first signal before that signal ends the program.
constexpr unsigned kTeardownBoundSeconds = 4;

// Installs the handlers and the notifier (a child of `parent`, normally the application) and unblocks
// SIGALRM on the calling thread. Call once, on the GUI thread, once the application object is made;
// false (and a log line) when the pipe or a handler could not be set up, and then the signals keep
// their default action.
bool quitOnTerminationSignals(QObject* parent);

// Called once the event loop has ended: nothing reads a quit request any more. A quit that a signal
// asked for has its bound armed now; otherwise the first signal from now on arms it. Later signals
// change nothing.
void terminationSignalsAfterEventLoop();
