/*
 * Runs decodePacket over one SysEx message into the member payload area and reports the outcome.
 * The header fields are logged whenever all six were read, an Ok packet is emitted with a pointer
 * into m_payload, and every failure status except Ignored and Incomplete gets its own log line.
 */
#include "device/Vesk_Decode.h"

#include <QDebug>

Vesk_Decode::Vesk_Decode(QObject* parent) : QObject(parent) {}

void Vesk_Decode::slotDecodePacket(QByteArray sysExBA)
{
    using VeskCodec::DecodeStatus;
    VeskCodec::DecodedPacket packet;
    const DecodeStatus status = VeskCodec::decodePacket(reinterpret_cast<const uint8_t*>(sysExBA.constData()),
                                                        size_t(sysExBA.size()), packet, m_payload, sizeof m_payload);
    // This is also logged when a later check fails, such as a header CRC, size or payload CRC
    // failure.
    if (packet.headerRead) {
        qDebug().nospace() << "msgCategory:" << int(packet.category) << " msgType:" << int(packet.type)
                           << " payload.lngth:" << int(packet.length)
                           << " dataLength_with_preamble:" << int(packet.length) + 6
                           << " preambleCRC:" << int(packet.headerCrc);
    }
    switch (status) {
    case DecodeStatus::Ok:
        // m_payload is overwritten by the next message, so the pointer holds only during this
        // emission.
        emit signalRxVeskPacket(packet.product, packet.category, packet.type, m_payload, packet.length);
        break;
    case DecodeStatus::NoStartMarker:
        qDebug() << "ERROR: decodeIndex > length while waiting for decode start, returning\n";
        break;
    case DecodeStatus::UnexpectedEnd:
        qDebug() << "ERROR: unexpected end of sysex, returning\n";
        break;
    case DecodeStatus::HeaderCrcFail:
        qDebug() << "ERROR: preambleCRC fail!\n";
        break;
    case DecodeStatus::PayloadTooLarge:
        qDebug() << "ERROR: payload length" << int(packet.length) << "exceeds the payload area of"
                 << PayloadAreaSize << "bytes, returning\n";
        break;
    case DecodeStatus::PayloadCrcFail:
        qDebug() << "ERROR: Payload CRC Fail!\n";
        break;
    // Short, foreign or truncated messages pass without a log line.
    case DecodeStatus::Ignored:
    case DecodeStatus::Incomplete:
        break;
    }
}
