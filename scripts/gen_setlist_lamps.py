#!/usr/bin/env python3
"""Writes the 192 numbered setlist lamp images (off, on and pressed for 1 to 64) as SVG files under
resources/ui/ui_images/setlistlabels/ and the resource file resources/setlist.qrc that lists them.

Run from anywhere: python3 scripts/gen_setlist_lamps.py
"""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDER = "ui/ui_images/setlistlabels"
OUT_DIR = os.path.join(ROOT, "resources", FOLDER)
QRC = os.path.join(ROOT, "resources", "setlist.qrc")

DARK = "#3c3c3c"   # rgb(60,60,60)
GREY = "#808080"   # rgb(128,128,128)
WHITE = "#ffffff"
BLACK = "#000000"

TEMPLATE = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" width="100" height="100" viewBox="0 0 100 100">
  <circle cx="50" cy="50" r="44" fill="{disc}"{ring}/>
  <text x="50" y="65" text-anchor="middle" font-family="Arial, Helvetica, sans-serif" font-size="45" font-weight="{weight}" fill="{digits}">{number}</text>
</svg>
"""
RING = ' stroke="{0}" stroke-width="8"'.format(WHITE)


def lamp(number, state):
    if state == "off":
        return TEMPLATE.format(disc=DARK, ring=RING, weight="bold", digits=WHITE, number=number)
    if state == "on":
        return TEMPLATE.format(disc=WHITE, ring="", weight="bold", digits=BLACK, number=number)
    disc = GREY if number == 64 else DARK
    return TEMPLATE.format(disc=disc, ring=RING, weight="normal", digits=WHITE, number=number)


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    files = []
    for number in range(1, 65):
        for state in ("off", "on", "pressed"):
            name = "{0}_setlist_{1}.svg".format(number, state)
            with open(os.path.join(OUT_DIR, name), "w", encoding="utf-8", newline="\n") as f:
                f.write(lamp(number, state))
            files.append(FOLDER + "/" + name)
    with open(QRC, "w", encoding="utf-8", newline="\n") as f:
        f.write("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/\">\n")
        for path in files:
            f.write("    <file>{0}</file>\n".format(path))
        f.write("  </qresource>\n</RCC>\n")
    print("wrote {0} images and {1}".format(len(files), os.path.relpath(QRC, ROOT)))


if __name__ == "__main__":
    main()
