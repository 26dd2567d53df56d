#!/usr/bin/env python3
# class-face.py: the public face of the two application classes.
#
# For CD3DApplication and CScreensaverApp it counts the member functions the
# class declares public (constructors, operators and virtual hooks included;
# a function declared on several lines counts once) and the public type
# names it re-exports (typedef/using), and with --list names them.
#
# Usage: tools/class-face.py [--list] [HEADER ...] (from anywhere in the
# repository; by default the two classes' headers wherever they live)

import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLASSES = ["CD3DApplication", "CScreensaverApp"]


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def class_body(text, name):
    m = re.search(r"\bclass\s+" + name + r"\b[^;{]*\{", text)
    if not m:
        return None
    depth, i = 1, m.end()
    while depth and i < len(text):
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        i += 1
    return text[m.end():i - 1]


def public_face(body):
    """Public member function names and public type names of a class body."""
    functions, types = [], []
    access, depth, statement = "private", 0, ""
    i = 0
    while i < len(body):
        c = body[i]
        if depth == 0:
            m = re.match(r"\s*(public|protected|private)\s*:(?!:)", body[i:])
            if m and not statement.strip():
                access = m.group(1)
                i += m.end()
                continue
        if c == "{":
            if depth == 0 and access == "public":
                record(statement, functions, types)
                statement = "#body"
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0 and statement == "#body":
                statement = ""
        elif c == ";" and depth == 0:
            if access == "public" and statement != "#body":
                record(statement, functions, types)
            statement = ""
        elif depth == 0 and statement != "#body":
            statement += c
        i += 1
    return functions, types


def record(statement, functions, types):
    s = " ".join(statement.split())
    if not s:
        return
    if re.match(r"(typedef|using)\b", s):
        types.append(s.split()[-1])
    elif re.match(r"(class|struct|enum|union)\b", s):
        types.append(s.split()[1] if len(s.split()) > 1 else s)
    elif "(" in s and not re.search(r"\(\s*\*", s):
        m = re.search(r"(~?\w+|operator\s*\S+)\s*\(", s)
        functions.append(m.group(1) if m else s)


def main():
    listing = "--list" in sys.argv
    headers = [a for a in sys.argv[1:] if a != "--list"]
    if not headers:
        headers = glob.glob(os.path.join(ROOT, "include", "**", "*.h"), recursive=True)
    total = 0
    for name in CLASSES:
        for header in headers:
            body = class_body(strip_comments(open(header, encoding="utf-8").read()), name)
            if body is None:
                continue
            functions, types = public_face(body)
            total += len(functions)
            print("%-16s public member functions %3d, public type names %2d  (%s)"
                  % (name, len(functions), len(types), os.path.relpath(header, ROOT)))
            if listing:
                print("  functions: " + ", ".join(functions))
                print("  types: " + ", ".join(types))
            break
    print("both classes: public member functions %d" % total)


if __name__ == "__main__":
    main()
