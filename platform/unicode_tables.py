#!/usr/bin/env python3
"""Writes platform/unicode_tables.inc, the display width and lowercase tables
of platform/unicode.cpp, from the Unicode Character Database.

Run from the top of the source tree, with the data files of Debian's
unicode-data package (apt-get install unicode-data):

    python3 platform/unicode_tables.py /usr/share/unicode > platform/unicode_tables.inc

The build does not run this script; the file it writes is kept in git.
"""

import os
import re
import sys

# General categories that take no column of their own: combining marks that
# sit on the character before them, and invisible format characters (the
# zero width space U+200B among them).
ZERO_CATEGORIES = {"Mn", "Me", "Cf"}
# Shown with a column all the same: the soft hyphen, which terminals draw.
ONE_COLUMN = {0x00AD}
# Unassigned code points that the East Asian width data gives "W" without
# listing them (its header names these blocks and planes).
DEFAULT_WIDE = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF),
                (0x20000, 0x2FFFD), (0x30000, 0x3FFFD)]
# Blocks of 256 code points below U+40000 (the planes of nearly all text)
# whose code points share one width need no search: ideographs, Hangul.
BLOCK = 256
BLOCKS_END = 0x40000
MIXED = 3


def unicode_data(directory):
    """Yields (code point, general category, simple lowercase) for every
    assigned code point; the First/Last pairs stand for whole ranges."""
    first = None
    with open(os.path.join(directory, "UnicodeData.txt"), encoding="utf-8") as data:
        for line in data:
            fields = line.rstrip("\n").split(";")
            code_point = int(fields[0], 16)
            name, category, lower = fields[1], fields[2], fields[13]
            if name.endswith(", First>"):
                first = code_point
                continue
            start = first if name.endswith(", Last>") else code_point
            first = None
            for c in range(start, code_point + 1):
                yield c, category, int(lower, 16) if lower else None


def version(directory):
    with open(os.path.join(directory, "ReadMe.txt"), encoding="utf-8") as readme:
        match = re.search(r"Version (\d+\.\d+\.\d+)", readme.read())
    return match.group(1) if match else "unknown"


def code_points_with(directory, file_name, values):
    """The code points a property file gives one of `values`."""
    found = set()
    with open(os.path.join(directory, file_name), encoding="utf-8") as data:
        for line in data:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            points, value = (part.strip() for part in line.split(";"))
            if value in values:
                first, _, last = points.partition("..")
                found.update(range(int(first, 16), int(last or first, 16) + 1))
    return found


def wide_code_points(directory):
    wide = code_points_with(directory, "EastAsianWidth.txt", ("W", "F"))
    for first, last in DEFAULT_WIDE:
        wide.update(range(first, last + 1))
    return wide


def width_ranges(categories, wide, hangul_joining):
    """Sorted ranges (first, last, width) of the code points not 1 column wide."""
    zero = {c for c, category in categories.items() if category in ZERO_CATEGORIES}
    zero |= hangul_joining
    zero -= ONE_COLUMN
    widths = {c: 2 for c in wide}
    widths.update((c, 0) for c in zero)  # a wide combining mark takes no column
    ranges = []
    for c in sorted(widths):
        if ranges and ranges[-1][1] == c - 1 and ranges[-1][2] == widths[c]:
            ranges[-1][1] = c
        else:
            ranges.append([c, c, widths[c]])
    return ranges


def block_widths(ranges):
    """The width of every code point of each block of BLOCK code points
    below BLOCKS_END, or MIXED when the block's widths differ."""
    widths = [1] * BLOCKS_END
    for first, last, width in ranges:
        for c in range(first, min(last, BLOCKS_END - 1) + 1):
            widths[c] = width
    blocks = []
    for start in range(0, BLOCKS_END, BLOCK):
        kinds = set(widths[start:start + BLOCK])
        blocks.append(kinds.pop() if len(kinds) == 1 else MIXED)
    return blocks


def lower_ranges(lowers):
    """Sorted ranges (first, last, delta, step): first, first + step, ... up
    to last map to themselves plus delta. Alphabets that alternate capital
    and small letters give ranges of step 2."""
    ranges = []
    for c in sorted(lowers):
        delta = lowers[c] - c
        if ranges:
            first, last, last_delta, step = ranges[-1]
            if last_delta == delta and (c - last == step or (first == last and c - last == 2)):
                ranges[-1] = [first, c, delta, c - last]
                continue
        ranges.append([c, c, delta, 1])
    return ranges


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    categories, lowers = {}, {}
    for c, category, lower in unicode_data(directory):
        categories[c] = category
        if lower is not None and lower != c:
            lowers[c] = lower
    # Hangul medial vowels and final consonants join the syllable before them.
    hangul_joining = code_points_with(directory, "HangulSyllableType.txt", ("V", "T"))
    widths = width_ranges(categories, wide_code_points(directory), hangul_joining)
    cases = lower_ranges(lowers)

    out = sys.stdout
    out.write(f"// Generated by platform/unicode_tables.py from the Unicode {version(directory)} data\n"
              "// files; do not edit. To regenerate, from the top of the source tree with\n"
              "// Debian's unicode-data package installed:\n"
              "//   python3 platform/unicode_tables.py /usr/share/unicode > platform/unicode_tables.inc\n\n")
    out.write("// The code points that are not one column wide: combining marks, format\n"
              "// characters and Hangul medial vowels and final consonants 0, East Asian\n"
              "// wide and fullwidth characters 2.\n"
              "constexpr WidthRange kWidthRanges[] = {\n")
    for first, last, width in widths:
        out.write(f"    {{0x{first:04X}, 0x{last:04X}, {width}}},\n")
    out.write("};\n\n")
    out.write(f"// The width of every code point of each block of {BLOCK} below U+{BLOCKS_END:X},\n"
              f"// or {MIXED} when the block mixes widths (kWidthRanges then tells).\n"
              f"constexpr std::uint8_t kBlockWidths[{BLOCKS_END // BLOCK}] = {{\n")
    blocks = block_widths(widths)
    for start in range(0, len(blocks), 32):
        out.write("    " + ", ".join(str(w) for w in blocks[start:start + 32]) + ",\n")
    out.write("};\n")
    out.write(f"constexpr char32_t kBlockSize = {BLOCK};\n"
              f"constexpr std::uint8_t kMixedBlock = {MIXED};\n\n")
    out.write("// Simple lowercase mappings: first, first + step, ... up to last map to\n"
              "// themselves plus delta.\n"
              "constexpr LowerRange kLowerRanges[] = {\n")
    for first, last, delta, step in cases:
        out.write(f"    {{0x{first:04X}, 0x{last:04X}, {delta}, {step}}},\n")
    out.write("};\n")


if __name__ == "__main__":
    main()
