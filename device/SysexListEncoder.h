#pragma once
// The SysEx list stream: one device packet of category 0, type 9, whose payload is a chain of blocks:
// a 6-byte command block, then the records (191-byte preset records or the 15-byte settings record),
// each block followed by the next block's length + 4 (0 after the last) and a CRC over block and word.
//
//   F0 00 3C 11 00 14, eleven 00 bytes, 01 (raw start marker at index 17), the 7-bit packed logical
//   stream, F7.
//
// Two ways in:
// - pure functions that return the whole message (encodePresetList, encodeSettingsList);
// - the module-level encoder (sx_* functions) that builds the message in place in one static buffer,
//   which DeviceManager uses to send without allocating.
// Both run the same writer code; the CRC and the packer are VeskCodec's.

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace SysexList {

constexpr uint8_t ProductByte = 0x14;           // product byte of the list stream (20)
constexpr int HeaderSize = 17;                  // F0 .. index 16; the start marker stands at index 17
constexpr int CommandBlockSize = 6;
constexpr uint8_t CommandPresets = 0;
constexpr uint8_t CommandSettings = 2;
constexpr int BufferSize = 50000;
constexpr int MaxLength = 49999;                // the message never grows beyond this

// Whole message bytes (F0 to F7) for `records` records of recordSize bytes each.
int messageSize(int records, int recordSize);

// The preset-record message for `count` consecutive 191-byte records at `records`. Empty when the
// count is negative or above 64, or records is null with a count above 0.
QByteArray encodePresetList(const uint8_t* records, int count);
// The settings message for the n-byte settings record at `record` (n is 15). Empty when record is null
// or n is negative or does not fit.
QByteArray encodeSettingsList(const uint8_t* record, int n);

}  // namespace SysexList

// ---- the module-level list encoder (one set of state for the whole program; GUI thread only) ----
void sx_init_header();
void sx_start_block(uint16_t type, int n);
void sx_put_byte(uint8_t b);
void sx_put_word(uint16_t w);
void sx_put_data(const uint8_t* p, int n);
void sx_put_next_length(int n);
void sx_flush();
void sx_put_eox();
void sx_send_list();
// Build the preset-record message / the settings message in the static buffer. Return false (and log)
// when the arguments are refused or the message did not fit; the buffer then holds no valid message.
bool send_sa_image(const uint8_t* presetImage, int count);
bool send_settings_image(const uint8_t* settingsImage, int n);
uint8_t* sx_buffer();
int sx_length();
