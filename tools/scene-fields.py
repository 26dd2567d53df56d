#!/usr/bin/env python3
# scene-fields.py: how open the state of the scene classes is.
#
# For Scene, GeomObject, Camera and Object it prints the public data members
# the class declares, and the places in the sources outside the class's own
# files that reach one of them through an object ("x->m_a", "x.m_a"), with
# how many of those write it (assignment, ++/--, a changing container call,
# or its address taken).
#
# The match is by name: a file counts only when it names the class, and a
# member of another class with the same name there counts too. Once the
# members are private the compiler has the last word.
#
# Usage: tools/scene-fields.py [--list] (from anywhere in the repository)

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Class, header, the sources that are the class's own.
CLASSES = [
    ("Scene", "include/Engine/Scene/Scene.h", r"src/Scene/Scene[A-Za-z]*\.cpp$"),
    ("GeomObject", "include/Engine/Scene/GeomObject.h", r"src/Scene/GeomObject[A-Za-z]*\.cpp$"),
    ("Camera", "include/Engine/Scene/Camera.h", r"src/Scene/Camera\.cpp$"),
    ("Object", "include/Engine/Scene/Object.h", r"src/Scene/Object\.cpp$"),
]

SOURCE_FOLDERS = ["src", "include", "clock", "settings", "tests", "fuzz", "bench", "content"]

MEMBER = re.compile(r"^\s*[A-Za-z_][^()]*?\b(m_\w+)(\s*\[[^\]]*\])*(\s*=[^;]*)?;")
WRITE_AFTER = re.compile(
    r"^(\s*\[[^\]]*\])*(\s*(\.|->)\s*\w+)*\s*(=(?!=)|\+=|-=|\*=|/=|\|=|&=|\^=|<<=|>>=|\+\+|--)"
    r"|^(\s*\[[^\]]*\])*\s*(\.|->)\s*(push_back|emplace_back|emplace|insert|erase|clear|swap|resize|"
    r"reset|assign|pop_back)\s*\(")


def public_members(header, name):
    """The data members in the public sections of class 'name'."""
    members = []
    text = open(os.path.join(ROOT, header)).read().split("\n")
    inside = False
    depth = 0
    access = "private"
    for line in text:
        if not inside:
            if re.match(r"^class\b.*\b%s\b\s*(:|$|\{)" % name, line) and not line.rstrip().endswith(";"):
                inside = True
                depth = 0
                access = "private"
            else:
                continue
        code = line.split("//")[0]
        if depth == 1:
            found = re.match(r"^\s*(public|private|protected)\s*:", code)
            if found:
                access = found.group(1)
            elif access == "public":
                member = MEMBER.match(code)
                if member and "(" not in code and not re.match(r"^\s*(struct|class|enum|using|typedef|friend)\b", code):
                    members.append(member.group(1))
        depth += code.count("{") - code.count("}")
        if depth == 0 and "}" in code:
            break
    return members


def sources():
    for folder in SOURCE_FOLDERS:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for f in files:
                if f.endswith((".cpp", ".h")):
                    path = os.path.join(base, f)
                    yield os.path.relpath(path, ROOT)


def main():
    listing = "--list" in sys.argv[1:]
    files = {path: open(os.path.join(ROOT, path), errors="replace").read() for path in sources()}
    total_members = total_uses = total_writes = 0
    for name, header, own in CLASSES:
        members = public_members(header, name)
        if members:
            use = re.compile(r"(->|\.)\s*(%s)\b" % "|".join(members))
        uses = writes = 0
        for path, text in sorted(files.items()):
            if not members or path == header or re.search(own, path) or not (re.search(r"\b%s\b" % name, text) or "\"Engine/Scene/" in text):
                continue
            for number, line in enumerate(text.split("\n"), 1):
                code = line.split("//")[0]
                for found in use.finditer(code):
                    before = code[: found.start()]
                    written = bool(WRITE_AFTER.match(code[found.end():])) or re.search(r"((?<!&)&(?!&)|\+\+|--)\s*[\w.\->\[\]]*$", before) is not None
                    uses += 1
                    writes += written
                    if listing:
                        print("  %s:%d: %s%s" % (path, number, found.group(2), " (write)" if written else ""))
        print("%-10s public data members %3d; uses outside its files %4d, of them writes %4d" % (name, len(members), uses, writes))
        total_members += len(members)
        total_uses += uses
        total_writes += writes
    print("%-10s public data members %3d; uses outside its files %4d, of them writes %4d" % ("all", total_members, total_uses, total_writes))


if __name__ == "__main__":
    main()
