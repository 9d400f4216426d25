#!/usr/bin/python3
"""Writes the program's own copy of an interface face.

The copy keeps what the program's texts draw with and nothing else:

- the characters of the scripts its texts and its users' names use (Latin,
  Greek, Cyrillic, punctuation and the common symbols); any other character
  falls back to another face, as it would anyway;
- the OpenType features that text shaping applies by default (kerning, marks,
  contextual forms, ligatures). The stylistic sets, character variants and
  figure styles nobody asks for are dropped.
- letters as typed: Inter's contextual alternates write an "x" between digits
  as a multiplication sign ("1x2" as "1×2"), which turns a code ("error code
  0x1") into something nobody typed. The copy's contextual rules never
  replace a letter; its other contextual forms (arrows, capital-height
  punctuation) stay.

Every face is shaped once per size at start-up, and its layout tables are
read, checked and indexed each time: a copy of a third of the size draws the
covered text exactly as the whole face does, in less time and memory.

The copy gets its own family name, so the system's copy of the face (which
may be another version, or lack a weight) never stands in for it.

With --tabular the default digits become the face's tabular figures: values
are drawn in columns that must line up and must not jump while a value is
dragged, and Qt 6.4 cannot switch on the OpenType feature "tnum" per font.
The characters that "tnum" replaces (the digits and the separators around
them) are mapped straight to their tabular glyphs.

The build runs it with Debian's python3-fonttools:

    make-ui-font.py [--tabular] <input.otf> <output.otf> "<Family name>"
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# Unicode blocks kept: Basic Latin; Latin-1 Supplement, Latin Extended-A and
# -B; combining marks; Greek; Cyrillic; Latin Extended Additional; General
# Punctuation; super- and subscripts; currency; letterlike symbols; number
# forms; arrows; mathematical operators; box drawing and geometric shapes;
# dingbats; the replacement character.
KEPT_CHARACTERS = [
    (0x0020, 0x007E), (0x00A0, 0x024F), (0x0300, 0x036F), (0x0370, 0x03FF),
    (0x0400, 0x04FF), (0x1E00, 0x1EFF), (0x2000, 0x206F), (0x2070, 0x209F),
    (0x20A0, 0x20CF), (0x2100, 0x214F), (0x2150, 0x218F), (0x2190, 0x21FF),
    (0x2200, 0x22FF), (0x2500, 0x25FF), (0x2700, 0x27BF), (0xFFFD, 0xFFFD),
]

# The features HarfBuzz applies to horizontal text of those scripts unless
# told otherwise; Qt asks for no others.
DEFAULT_SHAPING_FEATURES = [
    "ccmp", "locl", "mark", "mkmk", "calt", "clig", "liga", "rlig", "rclt",
    "kern", "curs", "dist", "abvm", "blwm",
]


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


def make_digits_tabular(font, source):
    """Maps the characters "tnum" replaces to their tabular glyphs; False when
    the face has no tabular figure for some digit."""
    mapping = tabular_mapping(font)
    digits = [font.getBestCmap().get(ord(c)) for c in "0123456789"]
    if not all(glyph in mapping for glyph in digits):
        sys.stderr.write("%s: no tabular figures for every digit\n" % source)
        return False
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for code, glyph in list(table.cmap.items()):
            if glyph in mapping:
                table.cmap[code] = mapping[glyph]
    return True


# The features whose rules look at the neighbours before they substitute.
CONTEXTUAL_FEATURES = ["calt", "clig", "rclt"]

EXTENSION = 7


def real_subtables(lookup):
    """The lookup's subtables, an extension's wrapped table unwrapped."""
    for table in lookup.SubTable:
        yield table.ExtSubTable if lookup.LookupType == EXTENSION else table


def nested_lookups(table):
    """The lookups a contextual subtable applies to the glyphs it matched."""
    records = list(getattr(table, "SubstLookupRecord", None) or [])
    for set_name, rule_name in (("ChainSubRuleSet", "ChainSubRule"),
                                ("ChainSubClassSet", "ChainSubClassRule"),
                                ("SubRuleSet", "SubRule"), ("SubClassSet", "SubClassRule")):
        for rule_set in getattr(table, set_name, None) or []:
            for rule in (getattr(rule_set, rule_name, None) or []) if rule_set else []:
                records.extend(rule.SubstLookupRecord)
    return {record.LookupListIndex for record in records}


def keep_letters_as_typed(font):
    """Takes every letter out of the single substitutions that the contextual
    features apply, so no neighbour changes how a letter is drawn."""
    if "GSUB" not in font:
        return
    gsub = font["GSUB"].table
    cmap = font.getBestCmap()
    letters = {cmap[code] for code in range(0x20, 0x7F) if chr(code).isalpha() and code in cmap}
    contextual = set()
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag in CONTEXTUAL_FEATURES:
            contextual.update(record.Feature.LookupListIndex)
    applied = set()
    for index in contextual:
        for table in real_subtables(gsub.LookupList.Lookup[index]):
            applied.update(nested_lookups(table))
    for index in applied:
        for table in real_subtables(gsub.LookupList.Lookup[index]):
            mapping = getattr(table, "mapping", None)
            if not mapping:
                continue
            for glyph in letters & set(mapping):
                del mapping[glyph]


def keep_only_what_is_drawn(font):
    options = subset.Options()
    options.layout_features = DEFAULT_SHAPING_FEATURES
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.name_legacy = True
    options.notdef_glyph = True
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    unicodes = [code for first, last in KEPT_CHARACTERS for code in range(first, last + 1)]
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)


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
    tabular = "--tabular" in argv[1:]
    arguments = [a for a in argv[1:] if a != "--tabular"]
    if len(arguments) != 3:
        sys.stderr.write(__doc__)
        return 2
    source, target, family = arguments
    font = TTFont(source, recalcTimestamp=False)
    if tabular and not make_digits_tabular(font, source):
        return 1
    keep_letters_as_typed(font)
    keep_only_what_is_drawn(font)
    rename(font, family)
    temporary = target + ".tmp"
    font.save(temporary)
    os.replace(temporary, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
