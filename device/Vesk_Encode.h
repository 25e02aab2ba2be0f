#pragma once
// Frames one device packet (category, type, payload) into the device's SysEx format and hands it on.

#include "device/VeskCodec.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>

class Vesk_Encode : public QObject {
    Q_OBJECT
public:
    static constexpr int FrameBufferSize = 1024;
    // Largest payload whose packet fits the frame buffer (1,021 bytes framed).
    static constexpr uint16_t MaxPayload = 872;

    explicit Vesk_Encode(uint8_t product, QObject* parent = nullptr);

    uint8_t product() const { return m_product; }

signals:
    // The framed packet in the encoder's own buffer: len bytes from F0 up to, not including, the closing
    // F7, which follows them in the buffer. Valid only during the call; receivers copy what they keep.
    void signalSendSysEx(uchar* sysEx, int len);
    // Declared for receivers that take a copy; not emitted.
    void signalSendSysExBA(QByteArray sysEx);

public slots:
    // Frames `length` payload bytes at ptr (null when length is 0) and emits signalSendSysEx. A payload
    // that would not fit the frame buffer is refused with a log line and nothing is sent.
    void slotEncodePacket(uint8_t category, uint8_t type, uint8_t* ptr, uint16_t length);

private:
    const uint8_t m_product;
    uint8_t m_frame[FrameBufferSize] = {};
};
