#!/usr/bin/env python3
"""Writes the emoji shortcode table's entries as C++ initialisers.

  generate-emoji-shortcodes.py UnicodeData.txt unicode-names.txt other.txt output.inc

The keys of unicode-names.txt are Unicode character names (lower case, blank -> "_",
hyphen -> "__"); each takes the character of that name. The lines of other.txt give a key and
its code points. Any key that does not resolve, or that appears twice, fails the build.
"""
import sys


def entries(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                yield line.split()


def cpp_bytes(text):
    return "".join("\\x%02X" % b for b in text.encode("utf-8"))


def main():
    unicode_data, named, other, output = sys.argv[1:5]
    by_key = {}
    with open(unicode_data, encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            if len(fields) < 2 or fields[1].startswith("<"):
                continue
            key = ":" + fields[1].lower().replace("-", "__").replace(" ", "_") + ":"
            by_key.setdefault(key, []).append(chr(int(fields[0], 16)))

    table = {}
    errors = []
    for (key,) in entries(named):
        found = by_key.get(key, [])
        if len(found) != 1:
            errors.append("%s: %d characters of that name" % (key, len(found)))
            continue
        if key in table:
            errors.append("%s: listed twice" % key)
        table[key] = found[0]
    for key, *points in entries(other):
        if key in table:
            errors.append("%s: listed twice" % key)
        table[key] = "".join(chr(int(p[2:], 16)) for p in points)
    if errors:
        sys.exit("generate-emoji-shortcodes: " + "; ".join(errors))

    with open(output, "w", encoding="ascii") as f:
        f.write("// Generated from UnicodeData.txt and the shortcode lists; do not edit.\n")
        for key in sorted(table):
            f.write('{"%s", "%s"},\n' % (key, cpp_bytes(table[key])))


if __name__ == "__main__":
    main()
