#!/usr/bin/env python3
"""Writes the two stand-in device images that the editor carries as resources.

The real firmware and bootloader-installer images belong to the device maker and are not part of this
source tree. These stand-ins have exactly the framing and size that the editor expects, so the update
path (loading, pacing, sending) can be built and tested, but their payload says plainly what they are:
every block carries the text "STAND-IN FIRMWARE, NOT FOR A DEVICE" (or "STAND-IN BOOTLOADER INSTALLER,
NOT FOR A DEVICE"). Never send them to a real device.

Framing of both images (one SysEx message each):
  firmware  "Tavrel_Firmware_v<version>.syx", 83,339 bytes:
            F0, 00 3C 11, 7A, 14, zero padding, 01 at index 33, packed stream, F7 as the last byte
  installer "Tavrel99-TrojanBootloader.syx", 79,193 bytes:
            F0, 00 3C 0B, 7A, 14, zero padding, 01 at index 57, packed stream, F7 as the last byte

Packed stream: the 7-bit packing of the device packets (seven low-bit bytes, then one byte of their top
bits). Logical stream: category, type, big-endian length word (first block + 4), header CRC, then the
blocks, each followed by the next length word (next block + 4, or 0 after the last) and a CRC over the
block and that word. CRC-16 polynomial 0x1021, start 0xFFFF, each byte sign-extended before it meets the
register. The firmware's stream fills whole groups. The installer's size leaves six bytes after its last
whole group: they are 00 bytes of an open group (no top-bits byte), after the last block CRC.

Usage: gen_firmware_standins.py OUTPUT_DIR [--firmware-version 1.0.7]
"""
import argparse
import os
import sys

FIRMWARE_SIZE = 83339
FIRMWARE_START = 33
INSTALLER_SIZE = 79193
INSTALLER_START = 57
BLOCK = 256

FIRMWARE_MARKER = b"STAND-IN FIRMWARE, NOT FOR A DEVICE"
INSTALLER_MARKER = b"STAND-IN BOOTLOADER INSTALLER, NOT FOR A DEVICE"

# Category and type of the stand-in streams: a category that no packet of the editor uses.
STREAM_CATEGORY = 0x7E
FIRMWARE_TYPE = 0x01
INSTALLER_TYPE = 0x02


def crc_step(crc, b):
    x = ((crc >> 8) ^ (b | 0xFF00 if b & 0x80 else b)) & 0xFFFF
    x ^= x >> 4
    return ((crc << 8) ^ x ^ (x << 5) ^ (x << 12)) & 0xFFFF


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc = crc_step(crc, b)
    return crc


def be16(v):
    return bytes(((v >> 8) & 0xFF, v & 0xFF))


def logical_stream(category, type_, blocks):
    out = bytearray()
    head = bytes((category, type_)) + be16(len(blocks[0]) + 4)
    out += head + be16(crc16(head))
    for i, block in enumerate(blocks):
        nxt = be16(len(blocks[i + 1]) + 4) if i + 1 < len(blocks) else be16(0)
        out += block + nxt + be16(crc16(block + nxt))
    return bytes(out)


def pack7(data):
    """Packs whole groups of seven; the caller makes the length a multiple of seven."""
    assert len(data) % 7 == 0
    out = bytearray()
    for g in range(0, len(data), 7):
        group = data[g:g + 7]
        top = 0
        for i, b in enumerate(group):
            out.append(b & 0x7F)
            top |= ((b >> 7) & 1) << i
        out.append(top)
    return bytes(out)


def block_sizes(content_len):
    """Block sizes whose stream (6 header bytes, each block + 4) is exactly content_len bytes long."""
    rest = content_len - 6
    full, last = divmod(rest, BLOCK + 4)
    sizes = [BLOCK] * full
    if last:
        assert last > 4 + 32, "last block too small for its marker"
        sizes.append(last - 4)
    return sizes


def make_blocks(sizes, marker, title, version):
    filler = marker + b". "
    blocks = []
    for index, size in enumerate(sizes):
        if index == 0:
            head = marker + b"\x00" + title + b"\x00" + bytes(version) + b"\x00"
        else:
            head = marker + b"\x00" + be16(index)
        body = bytearray(head)
        while len(body) < size:
            body += filler
        blocks.append(bytes(body[:size]))
    return blocks


def build_image(manufacturer, start, size, category, type_, marker, title, version):
    # F0, manufacturer (3 bytes), 7A, 14, zero padding up to the start marker, stream, F7.
    prefix = bytes((0xF0,)) + manufacturer + bytes((0x7A, 0x14)) + bytes(start - 6) + b"\x01"
    stream_raw = size - len(prefix) - 1
    groups, open_tail = divmod(stream_raw, 8)
    content_len = groups * 7
    stream = logical_stream(category, type_, make_blocks(block_sizes(content_len), marker, title, version))
    assert len(stream) == content_len, (len(stream), content_len)
    image = prefix + pack7(stream) + bytes(open_tail) + b"\xF7"
    assert len(image) == size and image[start] == 0x01 and image[-1] == 0xF7
    return image


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output_dir")
    parser.add_argument("--firmware-version", default="1.0.7")
    args = parser.parse_args(argv)
    version = [int(p) for p in args.firmware_version.split(".")]
    if len(version) != 3 or not all(0 <= v <= 127 for v in version):
        parser.error("firmware version must be three numbers 0..127")

    firmware = build_image(bytes((0x00, 0x3C, 0x11)), FIRMWARE_START, FIRMWARE_SIZE, STREAM_CATEGORY,
                           FIRMWARE_TYPE, FIRMWARE_MARKER, b"Tavrel firmware " + args.firmware_version.encode(),
                           version)
    installer = build_image(bytes((0x00, 0x3C, 0x0B)), INSTALLER_START, INSTALLER_SIZE, STREAM_CATEGORY,
                            INSTALLER_TYPE, INSTALLER_MARKER, b"Tavrel bootloader installer", version)

    os.makedirs(args.output_dir, exist_ok=True)
    outputs = {
        "Tavrel_Firmware_v%s.syx" % args.firmware_version: firmware,
        "Tavrel99-TrojanBootloader.syx": installer,
    }
    for name, data in outputs.items():
        path = os.path.join(args.output_dir, name)
        # Rewrite only when the content differs, so builds stay incremental.
        if os.path.exists(path):
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
