#!/usr/bin/env python3
"""Writes forms/setlistForm.ui, the Designer form of the "Setlist" tab: 64 slot menus with their numbered
enable lamps in four columns of sixteen. The form is generated because its 128 widgets differ only by
their number and position.

Run from anywhere: python3 scripts/gen_setlist_form.py
"""
import os
import sys
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A path given on the command line is written instead (the test that the form and this script agree).
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "forms", "setlistForm.ui")

SLOTS = 64
ROWS = 16
LAMP_X = (9, 187, 367, 547)   # one per column; the menu sits 28 pixels to the right of its lamp
MENU_OFFSET = 28
ROW_TOP = 10
ROW_PITCH = 29
MENU_SIZE = (141, 24)
LAMP_SIZE = (25, 25)
ODD_LAMP = 19                  # this lamp is one pixel larger than the others
ODD_LAMP_SIZE = (26, 26)
MENU_ITEMS = ["PRESET_NAME"] + [str(n) for n in range(1, 10)]
MENU_TIP = "Select a preset to include in the Setlist."
LAMP_TIP = "Enable/disable the selected preset."

FORM_STYLE = """QWidget {
	background: rgb(40, 40, 40);
}

QLabel {
	font: 10pt "Corbel";
	color: rgb(245, 245, 245);
}

QComboBox {
	font: 14px "Corbel";
	border: 2px solid rgb(245, 245, 245);
	background: rgb(60, 60, 60);
	color: white;
	padding: 1px 3px 1px 4px;
	/* The arrow image is drawn inside the text area's right end: the text stops short of it, so a long
	   preset name is cut rather than drawn under the arrow. */
	padding-right: 12px;
	combobox-popup: 0;
}

QComboBox QListView {
	border: 1px solid rgb(255,255,255);
	color: white;
	font: 10px "Futura PT Book";
	padding-left: 3px;
	padding-right: 3px;
	min-width: 200px;
	height: 200px;
}

QComboBox QAbstractItemView {
	background-color: rgb(40, 40, 40);
	selection-color: white;
	selection-background-color: rgb(0,174,239);
	min-width: 200px;
}

QComboBox::item:alternate {
	background: rgb(90, 90, 90);
}

QComboBox::item:selected {
	border: 1px solid transparent;
	background: rgb(0,174,239);
}

QComboBox::indicator {
	background-color: transparent;
	selection-background-color: transparent;
	color: transparent;
	selection-color: white;
}

QComboBox::down-arrow {
	border: none;
	background: none;
	image: url(:/ui/ui_images/combobox_menu_arrows.svg);
	padding-right: 12px;
	width: 12px;
	height: 12px;
}

QComboBox::drop-down {
	width: 1px;
	height: 1px;
	subcontrol-origin: margin;
	subcontrol-position: right center;
	border-left-width: 0px;
	border-right-width: 0px;
	border-top-width: 0px;
	border-bottom-width: 0px;
	padding: 1px 1px 1px 4px;
}

/* drop-down list scroll bar */
QComboBox QAbstractItemView QScrollBar:vertical {
	background: black;
	margin: 0px 0px 0px 0px;
	border: none;
}

QComboBox QAbstractItemView QScrollBar::handle:vertical {
	background: rgb(255,255,255);
	border: none;
}

QComboBox QAbstractItemView QScrollBar::add-line:vertical {
	height: 0px;
	subcontrol-position: bottom;
	subcontrol-origin: margin;
	border: none;
}

QComboBox QAbstractItemView QScrollBar::sub-line:vertical {
	height: 0px;
	subcontrol-position: top;
	subcontrol-origin: margin;
	border: none;
}

QComboBox QAbstractItemView QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {
	background: none;
	border: none;
}

/* the numbered enable lamps: each lamp (a SetlistLamp) draws its own number image in the indicator */
QCheckBox {
	background-color: transparent;
	border: none;
}

QCheckBox::indicator {
	width: 25px;
	height: 25px;
}
"""


def geometry(x, y, w, h, indent):
    pad = " " * indent
    return (pad + '<property name="geometry">\n'
            + pad + ' <rect>\n'
            + pad + '  <x>{0}</x>\n'.format(x)
            + pad + '  <y>{0}</y>\n'.format(y)
            + pad + '  <width>{0}</width>\n'.format(w)
            + pad + '  <height>{0}</height>\n'.format(h)
            + pad + ' </rect>\n'
            + pad + '</property>\n')


def slot_xml(i):
    column, row = divmod(i, ROWS)
    lamp_x = LAMP_X[column]
    y = ROW_TOP + ROW_PITCH * row
    lamp_w, lamp_h = ODD_LAMP_SIZE if i == ODD_LAMP else LAMP_SIZE
    out = []
    out.append('  <widget class="SetlistMenu" name="setlistmenu{0}">\n'.format(i))
    out.append(geometry(lamp_x + MENU_OFFSET, y, MENU_SIZE[0], MENU_SIZE[1], 3))
    out.append('   <property name="toolTip">\n    <string>{0}</string>\n   </property>\n'.format(escape(MENU_TIP)))
    for text in MENU_ITEMS:
        out.append('   <item>\n    <property name="text">\n     <string>{0}</string>\n    </property>\n   </item>\n'
                   .format(escape(text)))
    out.append('  </widget>\n')
    out.append('  <widget class="SetlistLamp" name="enable{0}">\n'.format(i))
    out.append(geometry(lamp_x, y, lamp_w, lamp_h, 3))
    out.append('   <property name="toolTip">\n    <string>{0}</string>\n   </property>\n'.format(escape(LAMP_TIP)))
    out.append('   <property name="text">\n    <string/>\n   </property>\n')
    out.append('  </widget>\n')
    return "".join(out)


def main():
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<ui version="4.0">\n <class>setlistForm</class>\n',
             ' <widget class="QWidget" name="setlistForm">\n',
             geometry(0, 0, 745, 545, 2),
             '  <property name="windowTitle">\n   <string>Form</string>\n  </property>\n',
             '  <property name="styleSheet">\n   <string notr="true">{0}</string>\n  </property>\n'
             .format(escape(FORM_STYLE))]
    for i in range(SLOTS):
        parts.append(slot_xml(i))
    parts.append(' </widget>\n <customwidgets>\n')
    for cls, base, header in (("SetlistMenu", "QComboBox", "setlist/SetlistMenu.h"),
                              ("SetlistLamp", "QCheckBox", "setlist/SetlistLamp.h")):
        parts.append('  <customwidget>\n   <class>{0}</class>\n   <extends>{1}</extends>\n   <header>{2}</header>\n'
                     '  </customwidget>\n'.format(cls, base, header))
    parts.append(' </customwidgets>\n <tabstops>\n')
    for i in range(SLOTS):
        parts.append('  <tabstop>enable{0}</tabstop>\n  <tabstop>setlistmenu{0}</tabstop>\n'.format(i))
    parts.append(' </tabstops>\n <resources/>\n <connections/>\n</ui>\n')
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(parts))
    print("wrote " + os.path.relpath(OUT, ROOT))


if __name__ == "__main__":
    main()
