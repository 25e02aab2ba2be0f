#pragma once
// Pure MIDI message logic of a connection: parsing received short messages (running status, RPN and
// NRPN reassembly), building outgoing short messages, splitting the output queue into messages, and
// cutting paced pieces. No Qt objects, no I/O: the connection manager and the tests call these.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

// Receive state of one input: the last status and the RPN/NRPN registers by channel.
struct ShortMessageState {
    uint8_t runningType = 0;     // type nibble (80h to F0h) of the last status byte received
    uint8_t runningChannel = 0;  // channel (0 to 15) of the last status byte received
    uint8_t runningStatus = 0;   // the channel status that data-only messages continue; 0 for none
    int rpnMode = 0;             // 0 none, 1 RPN, 2 NRPN: which kind the last parameter-number controller chose
    uint8_t rpnParamMsb[16] = {};
    uint8_t rpnParamLsb[16] = {};
    uint8_t nrpnParamMsb[16] = {};
    uint8_t nrpnParamLsb[16] = {};
    uint8_t rpnDataMsb[16] = {};
    uint8_t rpnDataLsb[16] = {};
    uint8_t nrpnDataMsb[16] = {};
    uint8_t nrpnDataLsb[16] = {};
};

// Parameter numbers to FFh and data to 0 in every channel; the mode is kept.
void resetParameterState(ShortMessageState& state);

struct ParsedShortMessage {
    bool valid = false;          // false: nothing to announce (empty, or data without any status)
    bool runningStatus = false;  // the message had no status byte of its own
    uint8_t type = 0;            // type nibble, F0h for system messages
    uint8_t status = 0;          // the whole status byte (type + channel)
    uint8_t channel = 0;         // low nibble of the status byte
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    enum Parameter { NoParameter, Rpn, Nrpn };
    Parameter parameter = NoParameter;  // a completed RPN or NRPN data entry
    int parameterNumber = 0;
    int parameterValue = 0;
};

// Parses one received message (not SysEx). Reads only bytes inside [bytes, bytes + size). A missing data
// byte, or one with its top bit set (a status byte ends the message), reads as 0. Data bytes without a
// status continue the last channel status; real-time bytes (F8h and above) leave it in place and system
// common messages end it.
ParsedShortMessage parseShortMessage(const uint8_t* bytes, std::size_t size, ShortMessageState& state);

// The bytes of one outgoing short message under the send rules (status type, first and second data
// byte, channel 255 for none); empty when the rules drop it.
QByteArray shortMessageBytes(uint8_t status, uint8_t data1, uint8_t data2, uint8_t chan);

// One message of the output queue as message mode sends it.
struct QueuedMessage {
    QByteArray bytes;
    bool sysex = false;
    bool clearsPacket = false;  // a status byte ended a message collected before it ("Clear Packet1")
};
// Splits the queue (at most a few dozen bytes) into the messages that message mode sends.
std::vector<QueuedMessage> splitQueuedMessages(const uint8_t* bytes, std::size_t size);

// The paced piece cut from the front of the queue: `take` bytes; a piece shorter than 6 bytes that ends
// in F7 gets ten 00 bytes before that F7.
QByteArray pacedPiece(const uint8_t* bytes, std::size_t take);

// The length in bytes of the short message a status byte (80h and above, not F0h or F7h) begins: 3 or 2
// for channel messages and F1h to F3h, 1 for the others (F6h, the undefined ones, real-time messages).
int shortMessageLength(uint8_t status);

// One input message as the MIDI system handed it over, taken apart where it joined messages. RtMidi reads
// a SysEx that does not end in F7 as going on and adds every later event to it until one ends in F7, so a
// foreign SysEx left unterminated swallows the messages that follow it. Only a message that begins with
// F0 is taken apart: a new F0 begins a new SysEx, a status byte (80h to F6h) ends a SysEx and begins a
// short message, a real-time byte (F8h and above) is a message of its own wherever it stands. A SysEx
// that another message cut short is `dropped`; the last SysEx is passed on as it came, with or without
// its F7. Data bytes after a complete short message form a message of their own (running status).
struct ReceivedParts {
    std::vector<QByteArray> messages;  // in the order of their first byte
    std::vector<QByteArray> dropped;   // unterminated SysEx cut short by a later message, and stray F7 bytes
};
ReceivedParts splitReceivedMessage(const uint8_t* bytes, std::size_t size);
