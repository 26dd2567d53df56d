// XmlNesting.h
//
// How deep the XML library's recursive parser would nest on a text, found
// without recursion and without building anything. The effect reader and
// the language table parse with TinyXML, which descends one level of the
// C stack per open element: a hostile file of some ten thousand nested
// elements would exhaust the stack. Such texts are refused before they are
// parsed.
//
// The walk follows the library's own reading rules (names, quoted and
// unquoted attribute values, character references, comments, CDATA,
// declarations, unknown markup, UTF-8 lead bytes), so that it never sees a
// shallower tree than the library would build. The library reads past a
// UTF-8 lead byte at the very end of a text: texts handed to it carry
// kXmlTextPadding zero bytes after their end.
#pragma once

#include <stddef.h>
#include <string>

// Deeper documents are refused.
const int kMaxXmlNesting = 256;
const size_t kXmlTextPadding = 4;

// The deepest nesting of elements in the zero-terminated text, or limit + 1
// as soon as it goes deeper than limit. utf8: the text is parsed with the
// encoding given as UTF-8 (otherwise the library finds it out).
int XmlNestingDepth(const char *text, int limit, bool utf8 = false);

// The text as the library is to read it: cut at its first zero byte (as
// the library would) and followed by the padding.
std::string PaddedXmlText(const char *text, size_t length);

// True when the text stays within kMaxXmlNesting; otherwise logs
// "Error: %s: elements nested deeper than %i levels, not read\n" with the
// name and returns false.
bool CheckXmlNesting(const char *text, const char *name, bool utf8 = false);
