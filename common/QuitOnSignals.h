#pragma once
// Ends the application's event loop as QCoreApplication::quit() does when the process gets SIGTERM,
// SIGINT or SIGHUP, so that a stop from outside (the session ending, kill, Ctrl-C, the terminal that
// started the program closing) takes the same way out as a quit: the windows close, their objects are
// destroyed and the MIDI clients are closed in order. The handler only writes a byte into a pipe; a
// QSocketNotifier on the GUI thread reads it and quits. The first signal gives all three back their
// default action, so a second one ends a quit that hangs; so does the end of the event loop
// (restoreTerminationSignals()). A signal that the process was started with ignored (a background job of
// a shell script ignores SIGINT, nohup ignores SIGHUP) stays ignored.

class QObject;

// Installs the handlers and the notifier (a child of `parent`, normally the application). Call once, on
// the GUI thread, once the application object is made; false (and a log line) when the pipe or a
// handler could not be set up, and then the signals keep their default action.
bool quitOnTerminationSignals(QObject* parent);

// Gives the signals that quitOnTerminationSignals() took over their default action back. Called once the
// event loop has ended: nothing would read a quit request any more, and one signal must end a teardown
// that hangs (a MIDI system that does not answer).
void restoreTerminationSignals();
