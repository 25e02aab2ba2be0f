#pragma once
// What the program does when a JACK server goes away under it, apart from the MIDI seam itself: a look at
// the server's socket without libjack, and the reading of /proc that tells when the threads libjack left
// behind may be cancelled (RtMidiBackend's cleanup, in JackServerLoss.cpp, uses both). Also the reading of
// this process's memory map that tells whether a freshly made client kept the wake-up file of a client
// that has gone.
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

// JACK 2 wakes each client through a small file in /dev/shm ("jack_sem.<user>_<server>_<client>"); every
// client of a process maps the files of the server's other clients, and unmaps one when told its client
// has gone. libjack drops that notice when it arrives while the process's own client is still being made,
// so a client that goes just then stays mapped here, deleted, in the slot of its number: a client that
// later gets the number is woken through the dead file, never runs, and stops the server's whole graph.
// The wake-up files of the server `server` of the user `uid` ("jack_sem.<uid>_<server>_<client>"; uid -1
// for a server that every user shares, JACK_PROMISCUOUS_SERVER, whose names carry no user) still mapped
// here whose file has been deleted, from /proc/self/maps text. Once the editor's client is
// activated, every notice sent before has been handled, so such a file is a leftover, or a client that
// went a moment before, whose file libjack is unmapping just then: a leftover is one still there a little
// later. Other servers' files are not looked at (a client of this process on another server has its own).
// JACK's names cannot tell server "a" with client "b_c" from server "a_b" with client "c".
QStringList deletedJackWakeFiles(const QByteArray& maps, const QString& server, int uid);
// The leftovers of the server that a client of this process opens (jackServerName(), of this user unless
// JACK_PROMISCUOUS_SERVER is set): the
// deleted wake-up files mapped now that are still mapped `recheckMs` later (no wait when none is mapped).
QStringList leftoverJackWakeFiles(int recheckMs);
// This process's /proc/self/maps (empty where it cannot be read).
QByteArray ownMemoryMaps();
