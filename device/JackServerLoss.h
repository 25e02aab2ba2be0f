#pragma once
// What the program does when a JACK server goes away under it, apart from the MIDI seam itself: a look at
// the server's socket without libjack, and the reading of /proc that tells when the threads libjack left
// behind may be cancelled (RtMidiBackend's cleanup, in JackServerLoss.cpp, uses both). The check of a
// freshly made client for a gone client's wake-up file is in JackEditorClient.
//
// Limits of the thread reading: libjack starts its threads from the thread that opens a client, and they
// keep that thread's name; RtMidiBackend takes every thread that appears with that name around an open for
// one of libjack's. A thread that another part of the program starts from the same thread during an open,
// and that sleeps in a futex afterwards, would be taken for one of them too (and waited for, or cancelled
// with the dead clients); the program starts none there. A kernel that shows no wait channel makes every
// sleeping thread count as parked.
#include <QByteArray>
#include <QString>
#include <QStringList>

// What a look at a JACK server's socket found, without libjack.
enum class JackServerProbe {
    Listening,  // a server accepts connections on it
    Stale,      // the socket file is left from a server that was killed
    Absent,     // no socket file
};
JackServerProbe probeJackServerSocket(const QString& socketPath);
// The name of the JACK server that a client of this process would open: JACK_DEFAULT_SERVER, else
// "default".
QString jackServerName();
// That server's socket (of this user).
QString jackServerSocketPath();

// One thread of the process as /proc shows it: its state letter and what it waits in.
struct ThreadState {
    char state = '?';  // 'R' running, 'S' sleeping, ...
    QString wchan;     // the kernel function it sleeps in ("0" or empty when not shown)
};
// Whether a dead JACK client's thread that still exists may be cancelled: it sleeps in a futex wait, where
// its process thread parks for ever once the server has gone (the notification thread ends by itself
// after printing its errors). Where the kernel does not show the wait, sleeping is taken as parked.
bool jackThreadParked(const ThreadState& thread);
