#!/usr/bin/env python3
"""Writes the factory data files of the editor into resources/presets/.

  Tavrel.json         the 21 factory presets, "Preset_000" to "Preset_020"
  Blank.tavrelpreset  the blank preset used by "Clear Preset" (an older key set: 145 keys)
  setlist.json        the factory setlist: the 21 presets in slots 0 to 20, "[EMPTY]" after them
  settings.json       the factory global settings

Every file is written as Qt's indented JSON writer writes it (four blanks per level, keys in ascending
order, LF line ends, a line end after the closing brace), so the program rewrites them byte for byte.
The generated files are committed; run this script again after changing it:

  python3 scripts/gen_factory_presets.py [OUTPUT_DIR]
"""
import copy
import json
import os
import sys

MODLINE_FIELDS = ("destination", "cc_number", "gain", "max", "min", "offset", "smooth", "source_a",
                  "source_b", "table")
DEFAULT_CC = {1: -1, 2: -1, 3: 20, 4: 21, 5: 0, 6: 0}
DISPLAY_TEXTS = set(["", "-", "_"] + [str(d) for d in range(10)] + list("ABCDEFGHIJLNOPQRSTUYZ"))


def default_preset():
    """The 149 keys with the editor's defaults."""
    p = {
        "presetVersion": 1,
        "preset_name": "DefaultPreset",
        "preset_displayname_1": "D", "preset_displayname_2": "F",
        "preset_displayname_3": "L", "preset_displayname_4": "T",
        "settings_key_safety_mode": "Mono",
        "settings_note_mode": "Normal",
        "settings_cv1_local": "Default (Gate)", "settings_cv1_usb": "Gate", "settings_cv1_usb_ch": "Ch 1",
        "settings_cv2_local": "Default (Pitch)", "settings_cv2_usb": "Pitch", "settings_cv2_usb_ch": "Ch 1",
    }
    for v, ch in (("a", 1), ("b", 2)):
        p["voice_%s_bank" % v] = -1
        p["voice_%s_bank_msb" % v] = -1
        p["voice_%s_channel" % v] = ch
        p["voice_%s_programchange" % v] = -1
        p["voice_%s_transpose" % v] = 0
    for n in range(1, 7):
        row = {
            "destination": "Note" if n == 1 else "Off",
            "cc_number": DEFAULT_CC[n],
            "gain": 1, "max": 127, "min": 0, "offset": 0, "smooth": 0,
            "source_a": "Velocity" if n == 1 else "Off",
            "source_b": "Off",
            "table": "Linear",
        }
        for f in MODLINE_FIELDS:
            p["modline%d_%s" % (n, f)] = row[f]
    for k in range(1, 14):
        for m in range(1, 6):
            p["key%02d_note%d" % (k, m)] = (60 + k - 1 if k < 13 else 60) if m == 1 else -1
    assert len(p) == 149
    return p


def set_keys(p, base, intervals):
    """Key k (1..13, C to the next C) plays base + k - 1 + each interval; slots after them stay empty."""
    for k in range(1, 14):
        root = base + k - 1
        notes = [root + i for i in intervals]
        assert len(notes) <= 5 and all(0 <= n <= 127 for n in notes), notes
        for m in range(1, 6):
            p["key%02d_note%d" % (k, m)] = notes[m - 1] if m <= len(notes) else -1


def set_key_notes(p, per_key):
    for k, notes in enumerate(per_key, start=1):
        for m in range(1, 6):
            p["key%02d_note%d" % (k, m)] = notes[m - 1] if m <= len(notes) else -1


def modline(p, n, destination, source_a, cc=None, table="Linear", gain=1, offset=0, lo=0, hi=127):
    p["modline%d_destination" % n] = destination
    p["modline%d_source_a" % n] = source_a
    p["modline%d_table" % n] = table
    p["modline%d_gain" % n] = gain
    p["modline%d_offset" % n] = offset
    p["modline%d_min" % n] = lo
    p["modline%d_max" % n] = hi
    if cc is not None:
        p["modline%d_cc_number" % n] = cc


def factory_preset(name, display):
    p = default_preset()
    p["preset_name"] = name
    assert len(display) == 4 and all(c in DISPLAY_TEXTS for c in display), display
    for i, c in enumerate(display, start=1):
        p["preset_displayname_%d" % i] = c
    # Factory presets play voice A only: voice B off, and with it every voice-B source.
    p["voice_b_channel"] = 0
    # A chromatic octave from middle C; the thirteenth key is the C above.
    set_keys(p, 60, [0])
    return p


# Diatonic third above each key of C major (black keys: the major third), for two-part harmony.
THIRDS_ABOVE = [4, 3, 3, 3, 3, 4, 3, 4, 3, 3, 3, 3, 4]


def factory_presets():
    presets = []

    p = factory_preset("Chromatic", ["C", "H", "R", "O"])
    presets.append(p)

    p = factory_preset("Legato", ["L", "E", "G", "A"])
    p["settings_note_mode"] = "Legato"
    presets.append(p)

    p = factory_preset("Toggle", ["T", "O", "G", "L"])
    p["settings_note_mode"] = "Toggle"
    p["settings_key_safety_mode"] = "Poly"
    presets.append(p)

    p = factory_preset("Hold", ["H", "O", "L", "D"])
    p["settings_note_mode"] = "Hold"
    presets.append(p)

    p = factory_preset("Tilt Bend", ["T", "I", "L", "T"])
    modline(p, 2, "Bend", "Tilt")
    presets.append(p)

    p = factory_preset("Pressure CC", ["P", "R", "C", "C"])
    modline(p, 2, "CC", "Pressure", cc=1, table="Exponential")       # modulation wheel
    modline(p, 3, "CC", "Pedal", cc=11)                              # expression from the pedal input
    presets.append(p)

    p = factory_preset("Poly AT", ["P", "O", "L", "Y"])
    p["settings_key_safety_mode"] = "Poly"
    modline(p, 2, "Poly Aftertouch", "Pressure")
    presets.append(p)

    p = factory_preset("Channel Pressure", ["C", "H", "P", "R"])
    modline(p, 2, "Channel Pressure", "Pressure", table="Logarithmic")
    presets.append(p)

    p = factory_preset("Bass", ["B", "A", "S", "S"])
    set_keys(p, 36, [0])
    p["settings_note_mode"] = "Legato"
    modline(p, 2, "CC", "Tilt", cc=74)                               # filter cutoff
    presets.append(p)

    p = factory_preset("Fifths", ["5", "T", "H", "S"])
    set_keys(p, 48, [0, 7])
    presets.append(p)

    p = factory_preset("Octaves", ["O", "C", "T", "A"])
    set_keys(p, 48, [0, 12])
    presets.append(p)

    p = factory_preset("Power Chords", ["P", "C", "H", "D"])
    set_keys(p, 40, [0, 7, 12])
    p["settings_key_safety_mode"] = "Poly"
    presets.append(p)

    p = factory_preset("Minor 10ths", ["I", "N", "1", "0"])
    set_keys(p, 48, [0, 15])
    presets.append(p)

    p = factory_preset("Major 10ths", ["A", "J", "1", "0"])
    set_keys(p, 48, [0, 16])
    presets.append(p)

    p = factory_preset("5 Octaves", ["5", "O", "C", "T"])
    set_keys(p, 60, [-24, -12, 0, 12, 24])
    presets.append(p)

    p = factory_preset("Sus 9 Chords", ["S", "U", "S", "9"])
    set_keys(p, 48, [0, 5, 7, 10, 14])
    p["settings_key_safety_mode"] = "Poly"
    presets.append(p)

    p = factory_preset("2 Voices", ["D", "U", "O", ""])
    set_key_notes(p, [[60 + k, 60 + k + THIRDS_ABOVE[k]] for k in range(13)])
    p["settings_key_safety_mode"] = "Poly"
    presets.append(p)

    # The CV outputs follow MIDI from the computer; the keys leave them alone.
    p = factory_preset("MIDI CV Out", ["U", "S", "B", ""])
    p["modline1_destination"] = "Off"
    p["settings_cv1_local"] = "Disabled"
    p["settings_cv2_local"] = "Disabled"
    p["settings_cv1_usb"] = "Gate"
    p["settings_cv2_usb"] = "Pitch"
    presets.append(p)

    # The keys' pressure on CV 1, the expression pedal on CV 2.
    p = factory_preset("Pressure Pedal CV Out", ["P", "R", "P", "D"])
    p["modline1_destination"] = "Off"
    p["settings_cv1_local"] = "Pressure"
    p["settings_cv2_local"] = "Expression Pedal"
    presets.append(p)

    # Clip and scene launching in a DAW: notes from C1 on channel 16, fixed velocity.
    p = factory_preset("Live Clip Launching", ["C", "L", "I", "P"])
    p["modline1_destination"] = "Off"
    p["voice_a_channel"] = 16
    p["settings_key_safety_mode"] = "Poly"
    set_keys(p, 36, [0])
    presets.append(p)

    p = factory_preset("init", ["I", "N", "I", "T"])
    presets.append(p)

    # Three early presets still carry the older CV keys beside the current ones.
    for name in ("Bass", "Fifths", "Octaves"):
        q = next(x for x in presets if x["preset_name"] == name)
        q["settings_cv1"] = "Gate"
        q["settings_cv2"] = "Pitch"
    return presets


def blank_preset():
    """The blank preset: no notes, modline 1 on velocity, the rest off; the older CV keys and key mode text."""
    p = default_preset()
    p["preset_name"] = "Blank"
    for i in range(1, 5):
        p["preset_displayname_%d" % i] = "-"
    p["settings_key_safety_mode"] = "Single Key"
    p["voice_b_channel"] = 0
    for k in range(1, 14):
        for m in range(1, 6):
            p["key%02d_note%d" % (k, m)] = -1
    for key in ("settings_cv1_local", "settings_cv1_usb", "settings_cv1_usb_ch",
                "settings_cv2_local", "settings_cv2_usb", "settings_cv2_usb_ch"):
        del p[key]
    p["settings_cv1"] = "Gate"
    p["settings_cv2"] = "Pitch"
    assert len(p) == 145
    return p


def qt_json(obj):
    return json.dumps(obj, indent=4, sort_keys=True, ensure_ascii=False, separators=(",", ": ")) + "\n"


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[0] if argv else os.path.join(here, "..", "resources", "presets")
    os.makedirs(out, exist_ok=True)

    presets = factory_presets()
    assert len(presets) == 21
    library = {"Preset_%03d" % i: p for i, p in enumerate(presets)}
    setlist = {str(i): (presets[i]["preset_name"] if i < len(presets) else "[EMPTY]") for i in range(64)}
    settings = {"Global": {"backlightBrightness": 15, "globalSensitivity": 3.86, "midiVolume": 0,
                           "progchgRXchannel": 9, "selectSensitivity": 10, "velocityOverride": 0}}

    files = {
        "Tavrel.json": qt_json(library),
        "Blank.tavrelpreset": qt_json(blank_preset()),
        "setlist.json": qt_json(setlist),
        "settings.json": qt_json(settings),
    }
    assert len(files["setlist.json"].encode()) == 1393
    for name, text in files.items():
        with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
