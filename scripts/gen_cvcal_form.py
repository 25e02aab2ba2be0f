#!/usr/bin/env python3
"""Writes forms/cvCal.ui, the Designer form of the CV calibration dialog: for each of the two CV outputs a
row of six octave boxes (Octaves page) and a grid of 61 note boxes (one tab of the Notes page), with their
captions, plus the mode selector and the buttons. The form is generated because its 134 value boxes and
their captions follow from a few positions: octave box i at x = 20 + 90 i; note box n in row n div 12 and
column n mod 12 at (65 + 58 c, 43 + 40 r).

Run from anywhere: python3 scripts/gen_cvcal_form.py
"""
import os
import sys
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A path given on the command line is written instead (the test that the form and this script agree).
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "forms", "cvCal.ui")

OCTAVE_SUFFIX = ["008v", "1v", "2v", "3v", "4v", "5v"]
VOLT_TEXT = ["0.0833V", "1V", "2V", "3V", "4V", "5V"]
NOTE_TEXT = ["C#1", "C2", "C3", "C4", "C5", "C6"]
# Caption label numbers per output: voltage labels by column, note labels by column, heading.
VOLT_LABELS = {1: [None, 2, 3, 4, 5, 6], 2: [14, 15, 16, 17, 18, 19]}
NOTE_LABELS = {1: [8, 7, 12, 11, 10, 9], 2: [21, 20, 25, 24, 23, 22]}
HEADINGS = {1: 13, 2: 26}
PITCHES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
NOTES_PER_OUTPUT = 61

GREY = "QLabel{color: rgb(130,130,130);}"
HEADING = 'QLabel{font: 25pt "Futura PT"; color: rgb(242, 242, 242); background-color: transparent;}'

TIP_TAIL = ("<p>Use the up/down keys to increment/decrement the value. Holding shift and/or control (Windows) "
            "or command (MacOS) will inc/dec by 10 and 100.</p></body></html>")
TIP_OCTAVE = ("<html><head/><body><p>This 12 bit value (0-4095) should produce {v} when measured at the CV output"
              "</p>" + TIP_TAIL)
TIP_FIRST = ("<html><head/><body><p>This 12 bit value (0-4095) should produce 0.0833V (C#1) when measured at the "
             "CV output. Sending C1 produces only about 0.003V, the lowest voltage the DAC can produce, so "
             "calibration begins at C#1 to compensate.</p>" + TIP_TAIL)
NOTE_VOLTS = ["= x.00V", "/Db = x.083V", "= x.166V", "/Eb = x.249V", "= x.332V", "= x.415V", "/Gb = x.498V",
              "= x.581V", "/Ab = x.664V", "= x.747V", "/Bb = x.830V", "= x.913V"]


def note_tip():
    items = []
    for i, (bold, rest) in enumerate(zip(PITCHES, NOTE_VOLTS)):
        top = 12 if i == 0 else 0
        bottom = 12 if i == len(PITCHES) - 1 else 0
        items.append('<li style=" margin-top:%dpx; margin-bottom:%dpx; margin-left:0px; margin-right:0px; '
                     '-qt-block-indent:0; text-indent:0px;"><span style=" font-weight:700;">%s</span>%s</li>'
                     % (top, bottom, bold, rest))
    return ("<html><head/><body><p>Set this 12 bit value (0-4095) so that the cv outputs <br/>the desired "
            "voltage/pitch.<br/><br/>Use the up/down keys to increment/decrement <br/>the value. Holding "
            "shift and/or control (Windows) <br/>or command (MacOS) will inc/dec by 10 and 100.</p>"
            '<ul style="margin-top: 0px; margin-bottom: 0px; margin-left: 0px; margin-right: 0px; '
            '-qt-list-indent: 1;">' + "".join(items) + "</ul></body></html>")


TIP_MODE = ("<html><head/><body><p>Sets the method for calibrating the CV Outs.</p><p>Octaves (default): set a "
            "calibration value for <br/>each octave, scale each note in between.</p><p>Notes: set a calibration "
            "value for each note. <br/>Good for tuning precise voltages, taming a <br/>tempermental oscillator, "
            "or creating custom<br/>scales in non-western tunings.</p></body></html>")
TIP_CALC = ("<html><head/><body><p>This will calculate the values for each note based on the values set in "
            "Octaves mode.</p></body></html>")
INSTRUCTIONS = (
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /></head>"
    "<body style=\" font-family:'Open Sans'; font-size:9pt; font-weight:400; font-style:normal;\">"
    "<p>Each 12bit value (0-4095) is a scaling calibration value for the listed voltage.<br /><br />"
    "To calibrate a voltage value, measure the CV out with a precision voltmeter, or connect it to a trusted "
    "oscillator and measure the pitches with a tuner. When you adjust a value, the CV is immediately updated "
    "so that it can be measured in real time.<br /><br />"
    "You can directly control the CVs with 12 bit values by using NRPN 1 for CV1, and NRPN 2 for CV2.<br /><br />"
    "</p></body></html>")


class Ui:
    def __init__(self):
        self.lines = []
        self.depth = 0

    def out(self, text):
        self.lines.append(" " * self.depth + text)

    def open(self, text):
        self.out(text)
        self.depth += 1

    def close(self, text):
        self.depth -= 1
        self.out(text)

    def prop(self, name, inner):
        self.out('<property name="%s">%s</property>' % (name, inner))

    def rect(self, x, y, w, h):
        self.prop("geometry", "<rect><x>%d</x><y>%d</y><width>%d</width><height>%d</height></rect>" % (x, y, w, h))

    def string(self, name, text):
        self.prop(name, "<string>%s</string>" % escape(text))

    def notr(self, name, text):
        self.prop(name, '<string notr="true">%s</string>' % escape(text))

    def widget(self, cls, name, geometry=None):
        self.open('<widget class="%s" name="%s">' % (cls, name))
        if geometry:
            self.rect(*geometry)

    def end(self):
        self.close("</widget>")

    def label(self, name, geometry, text, style=None, align="Qt::AlignCenter"):
        self.widget("QLabel", name, geometry)
        if style:
            self.notr("styleSheet", style)
        self.string("text", text)
        if align:
            self.prop("alignment", "<set>%s</set>" % align)
        self.end()

    def box(self, name, geometry, tip):
        # No font of its own: the box takes its font from the window's style sheet.
        self.widget("veskSpinBoxUpDown", name, geometry)
        self.string("toolTip", tip)
        self.prop("maximum", "<number>4095</number>")
        self.prop("value", "<number>4095</number>")
        self.end()

    def button(self, name, geometry, text, tip=None):
        self.widget("QPushButton", name, geometry)
        if tip:
            self.string("toolTip", tip)
        self.string("text", text)
        self.end()

    def frame(self, name, geometry):
        self.widget("QFrame", name, geometry)
        self.prop("frameShape", "<enum>QFrame::StyledPanel</enum>")
        self.prop("frameShadow", "<enum>QFrame::Raised</enum>")


def octave_frame(ui, out, y):
    ui.frame("CVOut%d" % out, (10, y, 561, 131))
    for i in range(6):
        n = VOLT_LABELS[out][i]
        ui.label("label" if n is None else "label_%d" % n, (20 + 90 * i, 80, 70, 16), VOLT_TEXT[i])
        tip = TIP_FIRST if i == 0 else TIP_OCTAVE.format(v=VOLT_TEXT[i])
        ui.box("cv%d_%s" % (out, OCTAVE_SUFFIX[i]), (20 + 90 * i, 46, 70, 29), tip)
    for n in sorted(NOTE_LABELS[out]):
        i = NOTE_LABELS[out].index(n)
        ui.label("label_%d" % n, (20 + 90 * i, 100, 70, 16), NOTE_TEXT[i], GREY)
    ui.label("label_%d" % HEADINGS[out], (0, -1, 561, 50), "CV Out %d" % out, HEADING)
    ui.end()


def note_tab(ui, out, page, title):
    ui.widget("QWidget", page)
    ui.out('<attribute name="title"><string>%s</string></attribute>' % title)
    tip = note_tip()
    for n in range(NOTES_PER_OUTPUT):
        r, c = divmod(n, 12)
        ui.box("cv%d_N_%d" % (out, n), (65 + 58 * c, 43 + 40 * r, 55, 30), tip)
    prefix = "label_" if out == 1 else "label_t2_"
    for c, text in enumerate(PITCHES):
        name = prefix + "C" + ("" if c == 0 else "_%d" % (c + 1))
        ui.label(name, (65 + 58 * c, 21, 55, 16), text, GREY)
    for r in range(6):
        name = prefix + "V" + ("" if r == 0 else "_%d" % (r + 1))
        ui.label(name, (37, 43 + 40 * r, 25, 30), "%dV" % r)
    ui.end()


def main():
    ui = Ui()
    ui.out('<?xml version="1.0" encoding="UTF-8"?>')
    ui.open('<ui version="4.0">')
    ui.out("<class>cvCal</class>")
    ui.widget("QDialog", "cvCal", (0, 0, 800, 370))
    ui.string("windowTitle", "Dialog")
    ui.label("no_focus", (490, 190, 58, 16), "", align=None)
    ui.frame("widgetFrame", (0, 0, 800, 370))
    ui.button("button_save", (720, 332, 70, 24), "Save/Send")
    ui.button("button_cancel", (640, 332, 70, 24), "Close")
    ui.button("button_restore", (11, 332, 151, 24), "Restore Factory Defaults")
    ui.widget("QStackedWidget", "modeStack", (0, 0, 800, 320))
    ui.prop("currentIndex", "<number>0</number>")
    ui.widget("QWidget", "mode_octaves")
    octave_frame(ui, 1, 16)
    ui.widget("QTextBrowser", "text_instructions", (581, 16, 210, 291))
    ui.prop("verticalScrollBarPolicy", "<enum>Qt::ScrollBarAsNeeded</enum>")
    ui.string("html", INSTRUCTIONS)
    ui.end()
    octave_frame(ui, 2, 176)
    ui.end()
    ui.widget("QWidget", "mode_notes")
    ui.widget("QTabWidget", "tabWidget", (0, 0, 800, 320))
    ui.prop("currentIndex", "<number>0</number>")
    note_tab(ui, 1, "tab", "CV 1")
    note_tab(ui, 2, "tab_2", "CV 2")
    ui.end()
    ui.end()
    ui.end()
    ui.widget("DeferredComboBox", "cv_cal_mode", (350, 332, 70, 24))
    ui.string("toolTip", TIP_MODE)
    for text in ("Octaves", "Notes"):
        ui.open("<item>")
        ui.string("text", text)
        ui.close("</item>")
    ui.end()
    ui.label("label_t2_27", (176, 332, 171, 24), "Calibration Mode:",
             align="Qt::AlignRight|Qt::AlignTrailing|Qt::AlignVCenter")
    ui.button("button_calcNotes", (430, 332, 141, 24), "Calculate From Octaves", TIP_CALC)
    ui.end()
    ui.end()
    ui.open("<customwidgets>")
    ui.open("<customwidget>")
    ui.out("<class>veskSpinBoxUpDown</class>")
    ui.out("<extends>QSpinBox</extends>")
    ui.out("<header>tools/veskSpinBoxUpDown.h</header>")
    ui.close("</customwidget>")
    ui.open("<customwidget>")
    ui.out("<class>DeferredComboBox</class>")
    ui.out("<extends>QComboBox</extends>")
    ui.out("<header>common/DeferredComboBox.h</header>")
    ui.close("</customwidget>")
    ui.close("</customwidgets>")
    ui.out("<resources/>")
    ui.out("<connections/>")
    ui.close("</ui>")
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(ui.lines) + "\n")


if __name__ == "__main__":
    main()
