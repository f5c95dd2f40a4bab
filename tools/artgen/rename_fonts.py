#!/usr/bin/python3
"""Give the two bundled fonts the family names the launcher looks up.

Usage: rename_fonts.py OUTPUT_DIR

Reads the fonts from Debian's fonts-dosis and fonts-league-spartan packages
and writes ImpressBT.ttf and GROBOLD.ttf into OUTPUT_DIR. Only the naming changes;
the outlines and metrics stay as published. Both fonts are under the SIL Open Font
License 1.1, which requires a modified font to drop the original's reserved name.
Run with Debian's interpreter (/usr/bin/python3), which has python3-fonttools.
"""

import os
import sys

from fontTools.ttLib import TTFont

FONTS = [
    {
        "source": "/usr/share/fonts/opentype/dosis/Dosis-Bold.otf",
        "target": "ImpressBT.ttf",
        "family": "Impress BT",
        "style": "Bold",
        "postscript": "ImpressBT-Bold",
    },
    {
        "source": "/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Black.otf",
        "target": "GROBOLD.ttf",
        "family": "GROBOLD",
        "style": "Regular",
        "postscript": "GROBOLD",
    },
]

# Name IDs: 1 family, 3 unique id, 4 full name, 6 PostScript name,
# 16/17 typographic family/subfamily, 21/22 WWS family/subfamily.
FAMILY, UNIQUE_ID, FULL_NAME, POSTSCRIPT, TYPO_FAMILY, TYPO_SUBFAMILY = 1, 3, 4, 6, 16, 17
WWS_IDS = (21, 22)


def rename(entry, out_dir):
    font = TTFont(entry["source"], recalcTimestamp=False)
    name = font["name"]
    version = font["head"].fontRevision
    full = entry["family"] if entry["style"] == "Regular" else f'{entry["family"]} {entry["style"]}'
    values = {
        FAMILY: entry["family"],
        UNIQUE_ID: f'{version:.3f};{entry["postscript"]}',
        FULL_NAME: full,
        POSTSCRIPT: entry["postscript"],
        TYPO_FAMILY: entry["family"],
        TYPO_SUBFAMILY: entry["style"],
    }
    platforms = {(rec.platformID, rec.platEncID, rec.langID) for rec in name.names}
    for name_id, value in values.items():
        for platform_id, encoding_id, lang_id in platforms:
            name.setName(value, name_id, platform_id, encoding_id, lang_id)
    name.names = [rec for rec in name.names if rec.nameID not in WWS_IDS]

    if "CFF " in font:
        cff = font["CFF "].cff
        top = cff.topDictIndex[0]
        cff.fontNames = [entry["postscript"]]
        top.FamilyName = entry["family"]
        top.FullName = full
    # A signature no longer matches once the name table changed.
    if "DSIG" in font:
        del font["DSIG"]

    target = os.path.join(out_dir, entry["target"])
    font.save(target)
    return target


def main(argv):
    if len(argv) != 2:
        print(f"usage: {argv[0]} OUTPUT_DIR", file=sys.stderr)
        return 2
    for entry in FONTS:
        if not os.path.exists(entry["source"]):
            print(f'missing {entry["source"]}: install its Debian package', file=sys.stderr)
            return 1
        print(rename(entry, argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
