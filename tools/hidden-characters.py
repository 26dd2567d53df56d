#!/usr/bin/env python3
# hidden-characters.py: the characters a log line must not hold as they are,
# from the Unicode Character Database.
#
# A character is hidden when it is a control (general category Cc), a line
# or paragraph separator (Zl, Zp), a format character (Cf) or a
# Default_Ignorable_Code_Point: what ends a line, reorders it, joins or
# hides text, or shows nothing at all (fillers, variation selectors, the
# reserved code points kept for such characters).
#
# It writes two forms of the same data:
#   src/Utils/HiddenCharacters.inc       the merged ranges (0x80 and up; the
#                                        escaping treats ASCII by itself) that
#                                        IsHiddenControl searches
#   fuzz/text/HiddenCharacterData.inc    the data file lines it used, as the
#                                        data writes them, for the log-escape
#                                        fuzz target, which parses them itself
#                                        so that its verdict owes nothing to
#                                        the product's table
#
# Usage: tools/hidden-characters.py [UCD_FOLDER] (default /usr/share/unicode,
# from Debian's unicode-data package). Run it again when the data changes and
# commit both outputs; the build does not need the data.

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CATEGORIES = ("Cc", "Cf", "Zl", "Zp")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f]


def category_lines(ucd):
    """UnicodeData.txt lines of the hidden categories, cut to code, name and category."""
    kept = []
    for line in read_lines(os.path.join(ucd, "UnicodeData.txt")):
        fields = line.split(";")
        if len(fields) > 2 and fields[2] in CATEGORIES:
            if fields[1].endswith(", First>") or fields[1].endswith(", Last>"):
                sys.exit("hidden-characters: a range of a hidden category; the oracle's form cannot hold it")
            kept.append(";".join(fields[:3]))
    return kept


def ignorable_lines(ucd):
    """DerivedCoreProperties.txt lines of Default_Ignorable_Code_Point, without their comments."""
    kept = []
    for line in read_lines(os.path.join(ucd, "DerivedCoreProperties.txt")):
        data = line.split("#", 1)[0].strip()
        parts = [p.strip() for p in data.split(";")]
        if len(parts) == 2 and parts[1] == "Default_Ignorable_Code_Point":
            kept.append(parts[0] + " ; " + parts[1])
    return kept


def code_points(categories, ignorables):
    points = set()
    for line in categories:
        points.add(int(line.split(";")[0], 16))
    for line in ignorables:
        span = line.split(";")[0].strip()
        first, _, last = span.partition("..")
        points.update(range(int(first, 16), int(last or first, 16) + 1))
    return points


def merged_ranges(points):
    ranges = []
    for p in sorted(points):
        if ranges and ranges[-1][1] + 1 == p:
            ranges[-1][1] = p
        else:
            ranges.append([p, p])
    return ranges


def version(ucd):
    for line in read_lines(os.path.join(ucd, "DerivedCoreProperties.txt"))[:1]:
        return line.lstrip("# ").strip()
    return "unknown"


def write(path, text):
    with open(os.path.join(ROOT, path), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    categories = category_lines(ucd)
    ignorables = ignorable_lines(ucd)
    ranges = merged_ranges(p for p in code_points(categories, ignorables) if p >= 0x80)
    source = version(ucd)

    out = ["// HiddenCharacters.inc: made by tools/hidden-characters.py from " + source + "; do not edit.",
           "// The characters from U+0080 up that IsHiddenControl names, as sorted ranges",
           "// {first, last}: categories Cc, Cf, Zl, Zp and Default_Ignorable_Code_Point."]
    out += ["{0x%04X, 0x%04X}," % (first, last) for first, last in ranges]
    write("src/Utils/HiddenCharacters.inc", "\n".join(out) + "\n")

    out = ["// HiddenCharacterData.inc: made by tools/hidden-characters.py from " + source + "; do not edit.",
           "// The lines of UnicodeData.txt (code;name;category) of categories " + ", ".join(CATEGORIES) + ",",
           "// then those of DerivedCoreProperties.txt for Default_Ignorable_Code_Point,",
           "// as one string for the log-escape target to parse.",
           'R"UCD(']
    out += categories + ignorables
    out.append(')UCD"')
    write("fuzz/text/HiddenCharacterData.inc", "\n".join(out) + "\n")
    print("hidden-characters: %d ranges, %d data lines" % (len(ranges), len(categories) + len(ignorables)))


if __name__ == "__main__":
    main()
