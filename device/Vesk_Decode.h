#pragma once
// Unframes one received device packet (a complete SysEx message), checks its CRCs and hands the payload on.

#include "device/VeskCodec.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>

class Vesk_Decode : public QObject {
    Q_OBJECT
public:
    static constexpr int PayloadAreaSize = 1024;

    explicit Vesk_Decode(QObject* parent = nullptr);

signals:
    // One decoded packet: the message's product byte, category, type and payload. ptr points into the
    // decoder's storage and is valid only while the signal is delivered; receivers copy what they keep.
    void signalRxVeskPacket(uint8_t PID, uint8_t category, uint8_t type, uint8_t* ptr, uint16_t length);

public slots:
    // One complete received SysEx message, F0 to F7. Messages of other makers, too short to be a packet
    // or whose length word points past their end are ignored; CRC failures are logged.
    void slotDecodePacket(QByteArray sysExBA);

private:
    uint8_t m_payload[PayloadAreaSize] = {};
};
