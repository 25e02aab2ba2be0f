#pragma once
// No class of this name: the life of the editor's JACK client, which RtMidiBackend holds, apart from a
// server's loss (JackServerLoss). RtMidiBackend makes and activates it (JackEditorClient.cpp), checks
// right after that it kept no gone client's wake-up file and else makes it again, lists the server's MIDI
// ports from it, wakes the GUI thread for its inputs and watches that the server runs its cycles. Its
// ports are JackMidiPorts; the seam's handles on them are JackPortHandles. Here: the reading of this
// process's memory map behind the leftover check.
#include <QByteArray>
#include <QString>
#include <QStringList>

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
