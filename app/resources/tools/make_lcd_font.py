#!/usr/bin/python3
"""Draws the seven-segment font "KDA_LCD" of the timecode read-out into
app/resources/fonts/KDA_LCD.ttf. The font is committed; run this only to
change it (Debian: python3-fonttools):  /usr/bin/python3 make_lcd_font.py
"""
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1000
ADVANCE = 620
NARROW = 260  # colon and period
LEFT, RIGHT = 80, 540  # the digit cell
BOTTOM, TOP = 0, 720
THICK = 110  # thick enough to read as filled at the small display's 22 px
GAP = 12
MID = (BOTTOM + TOP) // 2

# Segments a to g, as hexagons between two end points.
HORIZONTAL = {
    "a": TOP - THICK // 2,
    "g": MID,
    "d": BOTTOM + THICK // 2,
}
VERTICAL = {
    "f": (LEFT + THICK // 2, MID, TOP),
    "b": (RIGHT - THICK // 2, MID, TOP),
    "e": (LEFT + THICK // 2, BOTTOM, MID),
    "c": (RIGHT - THICK // 2, BOTTOM, MID),
}
DIGITS = {
    "zero": "abcdef", "one": "bc", "two": "abged", "three": "abgcd", "four": "fgbc",
    "five": "afgcd", "six": "afgedc", "seven": "abc", "eight": "abcdefg", "nine": "abcdfg",
}
CODES = {
    "zero": 0x30, "one": 0x31, "two": 0x32, "three": 0x33, "four": 0x34, "five": 0x35,
    "six": 0x36, "seven": 0x37, "eight": 0x38, "nine": 0x39,
    "colon": 0x3A, "hyphen": 0x2D, "period": 0x2E, "space": 0x20,
}


def horizontal(pen, y):
    h = THICK // 2
    x0, x1 = LEFT + GAP + h, RIGHT - GAP - h
    pen.moveTo((x0 - h, y))
    pen.lineTo((x0, y - h))
    pen.lineTo((x1, y - h))
    pen.lineTo((x1 + h, y))
    pen.lineTo((x1, y + h))
    pen.lineTo((x0, y + h))
    pen.closePath()


def vertical(pen, x, y0, y1):
    h = THICK // 2
    y0, y1 = y0 + GAP + h, y1 - GAP - h
    pen.moveTo((x, y0 - h))
    pen.lineTo((x + h, y0))
    pen.lineTo((x + h, y1))
    pen.lineTo((x, y1 + h))
    pen.lineTo((x - h, y1))
    pen.lineTo((x - h, y0))
    pen.closePath()


def square(pen, cx, cy, size):
    s = size // 2
    # Clockwise, as TrueType outlines are.
    pen.moveTo((cx - s, cy - s))
    pen.lineTo((cx - s, cy + s))
    pen.lineTo((cx + s, cy + s))
    pen.lineTo((cx + s, cy - s))
    pen.closePath()


def glyph(segments):
    pen = TTGlyphPen(None)
    for seg in segments:
        if seg in HORIZONTAL:
            horizontal(pen, HORIZONTAL[seg])
        else:
            vertical(pen, *VERTICAL[seg])
    return pen.glyph()


def build(path):
    order = [".notdef"] + list(CODES)
    glyphs = {".notdef": glyph("")}
    for name, segments in DIGITS.items():
        glyphs[name] = glyph(segments)
    pen = TTGlyphPen(None)
    square(pen, NARROW // 2, 220, 90)
    square(pen, NARROW // 2, 500, 90)
    glyphs["colon"] = pen.glyph()
    glyphs["hyphen"] = glyph("g")
    pen = TTGlyphPen(None)
    square(pen, NARROW // 2, BOTTOM + THICK // 2, 90)
    glyphs["period"] = pen.glyph()
    glyphs["space"] = glyph("")

    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({code: name for name, code in CODES.items()})
    fb.setupGlyf(glyphs)
    # The left side bearing is where the outline starts: a renderer places
    # the outline by it, so a bearing of 0 would pull every glyph to the
    # left edge of its cell ("1" most of all).
    # Every outline is centred in its cell, so that "1" stands in the middle
    # of its cell like the other digits.
    glyf = fb.font["glyf"]
    metrics = {}
    for name in order:
        outline = glyf[name]
        advance = NARROW if name in ("colon", "period") else ADVANCE
        if outline.numberOfContours:
            outline.recalcBounds(glyf)
            shift = (advance - (outline.xMax - outline.xMin)) // 2 - outline.xMin
            outline.coordinates.translate((shift, 0))
            outline.recalcBounds(glyf)
        metrics[name] = (advance, outline.xMin if outline.numberOfContours else 0)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({
        "familyName": "KDA_LCD",
        "styleName": "Regular",
        "uniqueFontIdentifier": "KDA_LCD Regular 1.0",
        "fullName": "KDA_LCD",
        "version": "Version 1.0",
        "psName": "KDA_LCD-Regular",
        "copyright": "Drawn for KDAssistant",
    })
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.save(path)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    build(os.path.join(here, os.pardir, "fonts", "KDA_LCD.ttf"))
