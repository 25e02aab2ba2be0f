/*
 * Builds the device's list SysEx message (a header, then a chain of CRC-guarded blocks packed into
 * 7-bit bytes) either into a QByteArray or in place in one static buffer. Both paths run
 * writeList, which calls writeHeader, startBlock, putBlock and putNextLength in that order on a
 * VeskCodec::PacketWriter. The static path keeps its state in sxBuffer, sxWriter and sxFirstBlock,
 * shared by every caller. Each message rewinds the writer, so a new build overwrites the last one.
 */
#include "device/SysexListEncoder.h"

#include "device/DeviceRecords.h"
#include "device/VeskCodec.h"

#include <QDebug>
#include <cstdio>
#include <cstring>

using VeskCodec::PacketWriter;

namespace {

constexpr uint8_t ListType = 9;  // category 0, type 9

// Header: F0, manufacturer ID, 00, product byte 20, zero padding up to index 16.
void writeHeader(PacketWriter& w)
{
    // Rewinding first makes every message start at byte 0 of the writer's buffer, which lets the
    // static encoder reuse one buffer.
    w.rewind();
    w.putRaw(VeskCodec::SysExStart);
    for (uint8_t b : VeskCodec::ManufacturerId)
        w.putRaw(b);
    w.putRaw(0x00);
    w.putRaw(SysexList::ProductByte);
    while (w.size() < static_cast<size_t>(SysexList::HeaderSize))
        w.putRaw(0x00);
}

// Raw start marker, then category/type and the first block's length + 4, then the header CRC.
void startBlock(PacketWriter& w, uint16_t type, int n)
{
    w.putRaw(VeskCodec::StartMarker);
    // The CRC and the packer restart after the raw start marker, so the first CRC covers only the
    // type and the first length word.
    w.resetCrc();
    w.resetPacker();
    w.putWord(type);
    w.putWord(static_cast<uint16_t>(n + 4));
    w.putCrc();
}

// A block's bytes under a fresh CRC; the CRC goes on over the next length word.
void putBlock(PacketWriter& w, const uint8_t* p, int n)
{
    // The CRC is reset before the block and not after the length word, so the following
    // putNextLength word falls under this block's CRC.
    w.resetCrc();
    if (n > 0)
        w.putData(p, static_cast<size_t>(n));
}

// The next block's length + 4 (0 after the last block), then the CRC over the block and this word.
void putNextLength(PacketWriter& w, int n)
{
    w.putWord(n ? static_cast<uint16_t>(n + 4) : 0);
    w.putCrc();
}

// The whole message: header, command block, `count` records of recordSize bytes, end word, F7.
bool writeList(PacketWriter& w, const uint8_t* commandBlock, const uint8_t* records, int count, int recordSize)
{
    writeHeader(w);
    startBlock(w, ListType, SysexList::CommandBlockSize);
    putBlock(w, commandBlock, SysexList::CommandBlockSize);
    for (int i = 0; i < count; ++i) {
        putNextLength(w, recordSize);
        putBlock(w, records + static_cast<size_t>(i) * recordSize, recordSize);
    }
    // The zero length word closes the chain; with count 0 it follows the command block directly.
    putNextLength(w, 0);
    // The packer may still hold an unfinished group; it is flushed so that the raw F7 comes after
    // every packed byte.
    w.flush();
    w.putRaw(VeskCodec::SysExEnd);
    return !w.failed();
}

void presetCommand(uint8_t* block, int count)
{
    const uint8_t b[SysexList::CommandBlockSize] = {0x00, SysexList::CommandPresets, 0x01, 0x00, 0x00,
                                                    static_cast<uint8_t>(count & 0xFF)};
    std::memcpy(block, b, sizeof b);
}

void settingsCommand(uint8_t* block)
{
    const uint8_t b[SysexList::CommandBlockSize] = {0x00, SysexList::CommandSettings, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(block, b, sizeof b);
}

bool presetArgumentsValid(const uint8_t* records, int count)
{
    return count >= 0 && count <= DeviceRecords::MaxPresetRecords && (records || count == 0);
}

bool settingsArgumentsValid(const uint8_t* record, int n)
{
    // Because of short-circuit evaluation, n is bounded before messageSize runs, so a huge n never
    // reaches its int arithmetic.
    return record && n >= 0 && n <= SysexList::MaxLength && SysexList::messageSize(1, n) <= SysexList::MaxLength;
}

QByteArray encode(const uint8_t* commandBlock, const uint8_t* records, int count, int recordSize)
{
    QByteArray out(SysexList::messageSize(count, recordSize), '\0');
    PacketWriter w(reinterpret_cast<uint8_t*>(out.data()), static_cast<size_t>(out.size()));
    // The array is sized by messageSize, so a written length that differs means the two disagree;
    // an empty array is returned rather than a padded or cut message.
    if (!writeList(w, commandBlock, records, count, recordSize) || w.size() != static_cast<size_t>(out.size()))
        return QByteArray();
    return out;
}

// Module-wide state of the in-place encoder.
uint8_t sxBuffer[SysexList::BufferSize];
PacketWriter sxWriter(sxBuffer, SysexList::MaxLength);
uint8_t sxFirstBlock[SysexList::CommandBlockSize];

}  // namespace

namespace SysexList {

int messageSize(int records, int recordSize)
{
    // Logical stream: 6 header bytes, the command block, its length word and CRC, then per record the
    // record, its length word and CRC.
    const size_t logical = 6 + CommandBlockSize + 4 + static_cast<size_t>(records) * (recordSize + 4);
    // The 17 header bytes, the raw start marker and the raw F7 are not packed. For one 15-byte
    // settings record the logical stream is 6+6+4+1*(15+4)=35 bytes; for 64 presets of 191 bytes
    // it is 6+6+4+64*195=12496.
    return HeaderSize + 1 + static_cast<int>(VeskCodec::packedSize(logical)) + 1;
}

QByteArray encodePresetList(const uint8_t* records, int count)
{
    if (!presetArgumentsValid(records, count))
        return QByteArray();
    uint8_t command[CommandBlockSize];
    presetCommand(command, count);
    return encode(command, records, count, DeviceRecords::PresetRecordSize);
}

QByteArray encodeSettingsList(const uint8_t* record, int n)
{
    if (!settingsArgumentsValid(record, n))
        return QByteArray();
    uint8_t command[CommandBlockSize];
    settingsCommand(command);
    return encode(command, record, 1, n);
}

}  // namespace SysexList

void sx_init_header() { writeHeader(sxWriter); }
void sx_start_block(uint16_t type, int n) { startBlock(sxWriter, type, n); }
void sx_put_byte(uint8_t b) { sxWriter.putPacked(b); }
void sx_put_word(uint16_t w) { sxWriter.putWord(w); }
void sx_put_data(const uint8_t* p, int n) { putBlock(sxWriter, p, n); }
void sx_put_next_length(int n) { putNextLength(sxWriter, n); }
void sx_flush() { sxWriter.flush(); }
void sx_put_eox() { sxWriter.putRaw(VeskCodec::SysExEnd); }
uint8_t* sx_buffer() { return sxBuffer; }
int sx_length() { return static_cast<int>(sxWriter.size()); }

void sx_send_list()
{
    std::printf("sx_send_list called\n");
    std::fflush(stdout);
}

bool send_sa_image(const uint8_t* presetImage, int count)
{
    std::printf("send_sa_image: found %d presets", count);
    std::fflush(stdout);
    if (!presetArgumentsValid(presetImage, count)) {
        qDebug() << "ERROR: preset list refused, record count:" << count;
        // The writer is rewound so that an earlier message left in the static buffer is not taken
        // for this one.
        sxWriter.rewind();
        return false;
    }
    presetCommand(sxFirstBlock, count);
    const bool ok = writeList(sxWriter, sxFirstBlock, presetImage, count, DeviceRecords::PresetRecordSize);
    // This runs whether or not the message fitted; callers act on the returned result.
    sx_send_list();
    if (!ok)
        qDebug() << "ERROR: preset list does not fit the message buffer";
    return ok;
}

bool send_settings_image(const uint8_t* settingsImage, int n)
{
    if (!settingsArgumentsValid(settingsImage, n)) {
        qDebug() << "ERROR: settings record refused, size:" << n;
        sxWriter.rewind();
        return false;
    }
    settingsCommand(sxFirstBlock);
    // The settings record is written as a chain of a single n-byte record.
    const bool ok = writeList(sxWriter, sxFirstBlock, settingsImage, 1, n);
    sx_send_list();
    if (!ok)
        qDebug() << "ERROR: settings message does not fit the message buffer";
    return ok;
}
