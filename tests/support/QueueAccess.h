#pragma once
// Tests only: puts raw bytes into a connection's output queue, or empties it, without the send
// operations' rules (which add F0 and F7, need a connection, and so on).
#include "device/MidiDeviceManager.h"

#include <QByteArray>

struct MidiDeviceManagerTestAccess {
    static void setQueue(MidiDeviceManager* m, const QByteArray& bytes)
    {
        m->txBuffer.assign(bytes.cbegin(), bytes.cend());
        m->lastPieceBytes = 0;
    }
    static void clearQueue(MidiDeviceManager* m) { setQueue(m, QByteArray()); }
};
