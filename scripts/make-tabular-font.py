#!/usr/bin/python3
"""Writes a copy of a font whose default digits are its tabular figures.

The interface draws values (frequencies, gains, Q, delays) in columns that
must line up and must not jump while a value is dragged, so they need
fixed-width digits. Qt 6.4 cannot switch on the OpenType feature "tnum" per
font, so this copy maps the characters that "tnum" replaces (the digits and
the separators around them) straight to their tabular glyphs, and renames
the family so both faces can be registered side by side. The build runs it
(Debian's python3-fonttools):

    make-tabular-font.py <input.otf> <output.otf> "<Family name>"
"""
import os
import sys

from fontTools.ttLib import TTFont


def tabular_mapping(font):
    """The single substitutions of the font's "tnum" feature (glyph -> glyph)."""
    if "GSUB" not in font:
        return {}
    gsub = font["GSUB"].table
    lookups = set()
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag == "tnum":
            lookups.update(record.Feature.LookupListIndex)
    mapping = {}
    for index in sorted(lookups):
        lookup = gsub.LookupList.Lookup[index]
        for table in lookup.SubTable:
            if lookup.LookupType == 7:  # extension: the real subtable inside
                table = table.ExtSubTable
            if hasattr(table, "mapping"):
                mapping.update(table.mapping)
    return mapping


def rename(font, family):
    """Family, full and PostScript names of the copy (its style is kept)."""
    names = font["name"]
    style = names.getDebugName(17) or names.getDebugName(2) or "Regular"
    postscript = family.replace(" ", "") + "-" + style.replace(" ", "")
    full = family if style == "Regular" else "%s %s" % (family, style)
    for record in list(names.names):
        if record.nameID in (1, 16):
            record.string = family
        elif record.nameID == 4:
            record.string = full
        elif record.nameID == 6:
            record.string = postscript
        elif record.nameID == 3:
            record.string = postscript
    if "CFF " in font:
        cff = font["CFF "].cff
        top = cff.topDictIndex[0]
        cff.fontNames = [postscript]
        top.FamilyName = family
        top.FullName = full


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    source, target, family = argv[1], argv[2], argv[3]
    font = TTFont(source, recalcTimestamp=False)
    mapping = tabular_mapping(font)
    digits = [font.getBestCmap().get(ord(c)) for c in "0123456789"]
    if not all(glyph in mapping for glyph in digits):
        sys.stderr.write("%s: no tabular figures for every digit\n" % source)
        return 1
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for code, glyph in list(table.cmap.items()):
            if glyph in mapping:
                table.cmap[code] = mapping[glyph]
    rename(font, family)
    temporary = target + ".tmp"
    font.save(temporary)
    os.replace(temporary, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
