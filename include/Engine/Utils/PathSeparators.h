// PathSeparators.h
//
// The separators of a path held in an ANSI code page, found letter by letter.
// In a double-byte code page (932, 936, 949, 950) a letter is a lead byte and
// the byte after it, and that second byte may be 0x5C, the byte of a
// backslash: code page 932 writes "表" as 0x95 0x5C and "ソ" as 0x83 0x5C. A
// search of the bytes finds a separator inside such a letter, cutting a user's
// name or a folder's in two. Every search for a separator in a path or a name
// of the code page goes through these.
//
// Steps: the text is read from its start (or from the start of a letter),
// a lead byte (IsDBCSLeadByteEx of the code page) and the byte after it as
// one letter, as Windows' own ANSI path calls read it; a lead byte at the
// very end stands alone. Only a letter of one byte is a separator. The code
// page is the system's ANSI one unless named.
//
// Thread rule: none; any thread may search.
#pragma once

#include <windows.h>

#include <string>

// The position of the first letter at or after from (the start of a letter)
// that is one of separators; npos when none. A NUL in path is no separator.
size_t FindPathSeparator(const std::string &path, size_t from = 0, UINT codePage = CP_ACP,
                         const char *separators = "\\");

// The position of the last letter of path that is one of separators; npos
// when none.
size_t FindLastPathSeparator(const std::string &path, UINT codePage = CP_ACP, const char *separators = "\\");

// Whether path ends with a lead byte that has no byte after it: the file
// calls drop such a cut letter ("..\x95" is ".." to them on code page 932).
bool EndsWithCutLetter(const std::string &path, UINT codePage = CP_ACP);

// Whether the last letter of path is a backslash.
bool EndsWithPathSeparator(const std::string &path, UINT codePage = CP_ACP);

// Appends a backslash to path unless its last letter is one (an empty path
// gets one too).
void AppendPathSeparator(std::string &path, UINT codePage = CP_ACP);
