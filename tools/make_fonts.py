#!/usr/bin/env python3
"""Makes the editor's two static TrueType faces from the variable Inter font.

The weight axis is pinned at 400 (Regular) and 700 (Bold), the names are set to the family "Inter"
with the matching style, and the two small triangles that the editor draws on its drawer button and
menus ("\u25be" U+25BE and "\u25b4" U+25B4) are added, since Inter has no glyph for them.

    make_fonts.py <InterVariable.ttf> <output folder>

Writes Inter-Regular.ttf and Inter-Bold.ttf.
"""

import os
import sys

from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

FAMILY = "Inter"
STYLES = [("Regular", 400, "Inter-Regular.ttf"), ("Bold", 700, "Inter-Bold.ttf")]


def triangle_glyph(upem, pointing_down):
    """A filled triangle about as wide as a lower-case letter, sitting on the x-height's middle."""
    pen = TTGlyphPen(None)
    left, right = round(0.10 * upem), round(0.50 * upem)
    bottom, top = round(0.14 * upem), round(0.44 * upem)
    middle = (left + right) // 2
    # TrueType fills contours drawn clockwise (y up).
    if pointing_down:
        pen.moveTo((left, top))
        pen.lineTo((right, top))
        pen.lineTo((middle, bottom))
    else:
        pen.moveTo((left, bottom))
        pen.lineTo((middle, top))
        pen.lineTo((right, bottom))
    pen.closePath()
    return pen.glyph(), round(0.60 * upem), left


def add_glyph(font, name, codepoint, glyph, advance, lsb):
    order = list(font.getGlyphOrder())
    if name in order:
        return
    font.setGlyphOrder(order + [name])
    glyf = font["glyf"]
    glyf.glyphOrder = font.getGlyphOrder()
    glyf.glyphs[name] = glyph
    glyph.recalcBounds(glyf)
    font["hmtx"].metrics[name] = (advance, lsb)
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap[codepoint] = name
    if "post" in font and hasattr(font["post"], "extraNames") and font["post"].formatType == 2.0:
        font["post"].extraNames.append(name)


def set_names(font, style, weight):
    name = font["name"]
    full = f"{FAMILY} {style}"
    postscript = f"{FAMILY}-{style}"
    # Keep the licence, copyright, vendor and designer records; replace the naming records.
    for record_id in (1, 2, 3, 4, 6, 16, 17, 21, 22, 25):
        name.removeNames(nameID=record_id)
    for record_id, text in ((1, FAMILY), (2, style), (3, f"{postscript};generated"), (4, full), (6, postscript)):
        name.setName(text, record_id, 3, 1, 0x409)
        name.setName(text, record_id, 1, 0, 0)
    os2 = font["OS/2"]
    os2.usWeightClass = weight
    bold = weight >= 700
    # fsSelection: bit 0 italic, bit 5 bold, bit 6 regular.
    os2.fsSelection = (os2.fsSelection & ~((1 << 0) | (1 << 5) | (1 << 6))) | ((1 << 5) if bold else (1 << 6))
    font["head"].macStyle = 1 if bold else 0


def make(source, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for style, weight, file_name in STYLES:
        variable = TTFont(source)
        # Weight at the style's value; any other axis (such as optical size) at its default.
        location = {a.axisTag: (weight if a.axisTag == "wght" else a.defaultValue) for a in variable["fvar"].axes}
        static = instancer.instantiateVariableFont(variable, location)
        upem = static["head"].unitsPerEm
        for cp, name, down in ((0x25BE, "uni25BE", True), (0x25B4, "uni25B4", False)):
            glyph, advance, lsb = triangle_glyph(upem, down)
            add_glyph(static, name, cp, glyph, advance, lsb)
        set_names(static, style, weight)
        target = os.path.join(out_dir, file_name)
        tmp = target + ".tmp"
        static.recalcTimestamp = False  # the same bytes on every run
        static.save(tmp)
        os.replace(tmp, target)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: make_fonts.py <InterVariable.ttf> <output folder>\n")
        return 2
    make(argv[1], argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
