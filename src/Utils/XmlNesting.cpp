// XmlNesting.cpp: the nesting depth the XML library would reach, walked the
// way its parser walks: every step below advances exactly as far as the
// library's routine of the same purpose, and stops where the library gives
// up on the document.
#include "Engine/Utils/XmlNesting.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"

#include <ctype.h>
#include <string.h>

#include <utility>
#include <vector>

namespace
{
  // Bytes of a UTF-8 sequence by its lead byte, as the library counts them.
  int Utf8Length(unsigned char lead)
  {
    if (lead >= 0xc2 && lead <= 0xdf)
      return 2;
    if (lead >= 0xe0 && lead <= 0xef)
      return 3;
    if (lead >= 0xf0 && lead <= 0xf4)
      return 4;
    return 1;
  }

  bool IsWhite(char c)
  {
    return isspace((unsigned char)c) || c == '\n' || c == '\r';
  }

  bool IsNameStart(unsigned char c)
  {
    return (c < 127 ? isalpha(c) != 0 : true) || c == '_';
  }

  bool IsNameChar(unsigned char c)
  {
    return (c < 127 ? isalnum(c) != 0 : true) || c == '_' || c == '-' || c == '.' || c == ':';
  }

  class NestingWalk
  {
  public:
    // utf8AfterDeclaration: how a declaration read before any element sets
    // the encoding (the library decides by its "encoding" value; the walk
    // is run both ways).
    NestingWalk(int limit, bool utf8AfterDeclaration, bool utf8Given)
      : m_utf8(utf8Given), m_utf8AfterDeclaration(utf8AfterDeclaration), m_encodingKnown(utf8Given),
        m_limit(limit), m_deepest(0)
    {
    }

    int Run(const char *p);

  private:
    enum Kind
    {
      NONE,
      DECLARATION,
      COMMENT,
      CDATA,
      UNKNOWN,
      ELEMENT
    };

    const char *SkipWhite(const char *p) const;
    bool StartsWith(const char *p, const char *tag, bool ignoreCase) const;
    const char *ReadName(const char *p) const;
    const char *Entity(const char *p) const;
    const char *Char(const char *p) const;
    const char *ReadText(const char *p, const char *end) const;
    Kind Identify(const char *p) const;
    const char *Attribute(const char *p) const;
    const char *Other(Kind kind, const char *p) const;
    const char *Element(const char *p);

    bool m_utf8;
    bool m_utf8AfterDeclaration;
    bool m_encodingKnown;
    int m_limit;
    int m_deepest;
  };

  const char *NestingWalk::SkipWhite(const char *p) const
  {
    if (!p || !*p)
      return NULL;
    const unsigned char *u = (const unsigned char *)p;
    while (*p)
    {
      u = (const unsigned char *)p;
      if (m_utf8 && u[0] == 0xef &&
          ((u[1] == 0xbb && u[2] == 0xbf) || (u[1] == 0xbf && (u[2] == 0xbe || u[2] == 0xbf))))
      {
        p += 3;
        continue;
      }
      if (!IsWhite(*p))
        break;
      ++p;
    }
    return p;
  }

  bool NestingWalk::StartsWith(const char *p, const char *tag, bool ignoreCase) const
  {
    if (!p || !*p)
      return false;
    for (; *tag; ++p, ++tag)
    {
      if (!*p)
        return false;
      int a = (unsigned char)*p, b = (unsigned char)*tag;
      if (ignoreCase && a < 128)
        a = tolower(a);
      if (ignoreCase)
        b = tolower(b);
      if (a != b)
        return false;
    }
    return true;
  }

  const char *NestingWalk::ReadName(const char *p) const
  {
    if (!p || !*p || !IsNameStart((unsigned char)*p))
      return NULL;
    while (*p && IsNameChar((unsigned char)*p))
      ++p;
    return p;
  }

  // A character reference may run to the next ';' however far it is.
  const char *NestingWalk::Entity(const char *p) const
  {
    if (p[1] == '#' && p[2])
    {
      bool hex = p[2] == 'x';
      if (hex && !p[3])
        return NULL;
      const char *semicolon = strchr(hex ? p + 3 : p + 2, ';');
      if (!semicolon)
        return NULL;
      for (const char *q = semicolon - 1; *q != (hex ? 'x' : '#'); --q)
        if (!(hex ? isxdigit((unsigned char)*q) : isdigit((unsigned char)*q)))
          return NULL;
      return semicolon + 1;
    }
    static const char *const names[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (const char *name : names)
      if (strncmp(name, p, strlen(name)) == 0)
        return p + strlen(name);
    return p + 1;
  }

  const char *NestingWalk::Char(const char *p) const
  {
    int length = m_utf8 ? Utf8Length((unsigned char)*p) : 1;
    if (length == 1)
      return *p == '&' ? Entity(p) : p + 1;
    // The library steps over the whole sequence even past the end of the
    // text; the padding holds it.
    return p + length;
  }

  const char *NestingWalk::ReadText(const char *p, const char *end) const
  {
    while (p && *p && !StartsWith(p, end, false))
      p = Char(p);
    if (p && *p)
      p += strlen(end);
    return (p && *p) ? p : NULL;
  }

  NestingWalk::Kind NestingWalk::Identify(const char *p) const
  {
    p = SkipWhite(p);
    if (!p || *p != '<')
      return NONE;
    if (StartsWith(p, "<?xml", true))
      return DECLARATION;
    if (StartsWith(p, "<!--", false))
      return COMMENT;
    if (StartsWith(p, "<![CDATA[", false))
      return CDATA;
    if (StartsWith(p, "<!", false))
      return UNKNOWN;
    if (IsNameStart((unsigned char)p[1]))
      return ELEMENT;
    return UNKNOWN;
  }

  const char *NestingWalk::Attribute(const char *p) const
  {
    p = SkipWhite(p);
    if (!p || !*p)
      return NULL;
    p = ReadName(p);
    if (!p || !*p)
      return NULL;
    p = SkipWhite(p);
    if (!p || *p != '=')
      return NULL;
    p = SkipWhite(p + 1);
    if (!p || !*p)
      return NULL;
    if (*p == '\'')
      return ReadText(p + 1, "'");
    if (*p == '"')
      return ReadText(p + 1, "\"");
    while (*p && !IsWhite(*p) && *p != '/' && *p != '>')
    {
      if (*p == '\'' || *p == '"')
        return NULL;
      ++p;
    }
    return p;
  }

  // Everything but elements; NULL where the library stops reading.
  const char *NestingWalk::Other(Kind kind, const char *p) const
  {
    switch (kind)
    {
    case DECLARATION:
      p = SkipWhite(p) + 5;
      while (p && *p)
      {
        if (*p == '>')
          return p + 1;
        p = SkipWhite(p);
        if (!p)
          break;
        if (StartsWith(p, "version", true) || StartsWith(p, "encoding", true) || StartsWith(p, "standalone", true))
          p = Attribute(p);
        else
          while (*p && *p != '>' && !IsWhite(*p))
            ++p;
      }
      return NULL;
    case COMMENT:
      p = SkipWhite(p) + 4;
      while (*p && !StartsWith(p, "-->", false))
        ++p;
      return *p ? p + 3 : p;
    case CDATA:
      p += 9;
      while (*p && !StartsWith(p, "]]>", false))
        ++p;
      return ReadText(p, "]]>");
    case UNKNOWN:
      p = SkipWhite(p) + 1;
      while (*p && *p != '>')
        ++p;
      return *p ? p + 1 : p;
    default:
      return NULL;
    }
  }

  // One element and everything inside it, with a stack of open names in
  // place of the library's recursion. NULL where the library gives up.
  const char *NestingWalk::Element(const char *p)
  {
    std::vector<std::pair<const char *, size_t>> open;
    for (;;)
    {
      // A start tag at p.
      p = SkipWhite(p);
      if (!p || *p != '<')
        return NULL;
      p = SkipWhite(p + 1);
      const char *name = p;
      p = ReadName(p);
      if (!p || !*p)
        return NULL;
      size_t nameLength = p - name;
      bool hasContent = false;
      for (;;)
      {
        p = SkipWhite(p);
        if (!p)
          return NULL;
        if (*p == '/')
        {
          if (p[1] != '>')
            return NULL;
          p += 2;
          break;
        }
        if (*p == '>')
        {
          ++p;
          hasContent = true;
          break;
        }
        p = Attribute(p);
        if (!p || !*p)
          return NULL;
      }
      if (hasContent)
      {
        open.push_back(std::make_pair(name, nameLength));
        if ((int)open.size() > m_deepest)
          m_deepest = (int)open.size();
        if (m_deepest > m_limit)
          return NULL;
      }

      // The content of the innermost open element, up to a child element
      // (which starts the outer loop again) or the end tags that close it.
      bool child = false;
      while (!open.empty() && !child)
      {
        p = SkipWhite(p);
        while (p && *p)
        {
          if (*p != '<')
          {
            p = ReadText(p, "<");
            if (!p)
              return NULL;
            --p;
          }
          else if (StartsWith(p, "</", false))
            break;
          else
          {
            Kind kind = Identify(p);
            if (kind == NONE)
              return NULL;
            if (kind == ELEMENT)
            {
              child = true;
              break;
            }
            p = Other(kind, p);
          }
          p = SkipWhite(p);
        }
        if (child)
          break;
        if (!p || !*p)
          return NULL;
        // The end tag of the innermost element.
        const std::pair<const char *, size_t> &top = open.back();
        if (strncmp(p + 2, top.first, top.second) != 0)
          return NULL;
        p = SkipWhite(p + 2 + top.second);
        if (!p || *p != '>')
          return NULL;
        ++p;
        open.pop_back();
      }
      if (!child)
        return p;
    }
  }

  int NestingWalk::Run(const char *p)
  {
    if (!p || !*p)
      return 0;
    const unsigned char *u = (const unsigned char *)p;
    if (u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf)
    {
      m_utf8 = true;
      m_encodingKnown = true;
    }
    p = SkipWhite(p);
    while (p && *p && m_deepest <= m_limit)
    {
      Kind kind = Identify(p);
      if (kind == NONE)
        break;
      p = kind == ELEMENT ? Element(p) : Other(kind, p);
      if (kind == DECLARATION && !m_encodingKnown)
      {
        m_utf8 = m_utf8AfterDeclaration;
        m_encodingKnown = true;
      }
      p = SkipWhite(p);
    }
    return m_deepest > m_limit ? m_limit + 1 : m_deepest;
  }
}

int XmlNestingDepth(const char *text, int limit, bool utf8)
{
  std::string padded = PaddedXmlText(text, text ? strlen(text) : 0);
  if (utf8)
    return NestingWalk(limit, true, true).Run(padded.c_str());
  int asLegacy = NestingWalk(limit, false, false).Run(padded.c_str());
  int asUtf8 = NestingWalk(limit, true, false).Run(padded.c_str());
  return asLegacy > asUtf8 ? asLegacy : asUtf8;
}

std::string PaddedXmlText(const char *text, size_t length)
{
  std::string result;
  if (text && length > 0)
    result.assign(text, strnlen(text, length));
  result.append(kXmlTextPadding, '\0');
  return result;
}

bool CheckXmlNesting(const char *text, const char *name, bool utf8)
{
  if (XmlNestingDepth(text, kMaxXmlNesting, utf8) <= kMaxXmlNesting)
    return true;
  LogPrintf(MainLog, "Error: %s: elements nested deeper than %i levels, not read\n", EscapeControlCharacters(name).c_str(),
            kMaxXmlNesting);
  return false;
}
