/*
 * Frames one packet into the member frame buffer with encodePacket and emits it without the
 * closing F7. A missing payload or one longer than MaxPayload is refused with a log line before
 * framing.
 */
#include "device/Vesk_Encode.h"

#include <QDebug>

// Worked numbers: 872 bytes give 882 logical bytes, 126 groups, 1008 raw bytes and 1021 framed;
// 873 bytes give 127 groups, 1016 raw bytes and 1029 framed, which is over 1024.
static_assert(VeskCodec::encodedPacketSize(Vesk_Encode::MaxPayload) <= Vesk_Encode::FrameBufferSize,
              "the largest payload must fit the frame buffer");
static_assert(VeskCodec::encodedPacketSize(Vesk_Encode::MaxPayload + 1) > Vesk_Encode::FrameBufferSize,
              "MaxPayload is the largest payload that fits");

Vesk_Encode::Vesk_Encode(uint8_t product, QObject* parent) : QObject(parent), m_product(product) {}

void Vesk_Encode::slotEncodePacket(uint8_t category, uint8_t type, uint8_t* ptr, uint16_t length)
{
    qDebug().nospace() << "slotEncodePacket called - category:" << int(category) << " type:" << int(type)
                       << " length:" << int(length);
    if (length > 0 && !ptr) {
        qDebug() << "slotEncodePacket: no payload data for a length of" << int(length) << "- nothing sent";
        return;
    }
    // This is refused before framing, so the log names the limit; encodePacket would only return
    // 0.
    if (length > MaxPayload) {
        qDebug() << "slotEncodePacket: payload of" << int(length) << "bytes exceeds the largest of"
                 << int(MaxPayload) << "that fits the frame buffer - nothing sent";
        return;
    }
    const size_t size = VeskCodec::encodePacket(m_product, category, type, ptr, length, m_frame, sizeof m_frame);
    if (size == 0) {
        qDebug() << "slotEncodePacket: packet could not be framed - nothing sent";
        return;
    }
    // The count excludes the closing F7, which stays in the buffer right after the counted bytes.
    emit signalSendSysEx(m_frame, int(size - 1));
}
