// EffectFileText.cpp: text helpers of the effect-file reader.
#include "Effects/EffectFileText.h"

#include <tinyxml.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

namespace EffectFileText
{
  // Lengths are compared first. The unsigned char casts keep toupper defined for bytes above 127.
  bool EqualNoCase(const std::string &a, const char *b)
  {
    size_t n = strlen(b);
    if (a.size() != n)
      return false;
    for (size_t i = 0; i < n; ++i)
      if (toupper((unsigned char)a[i]) != toupper((unsigned char)b[i]))
        return false;
    return true;
  }

  // Only ASCII a–z are changed, whatever the locale, which is why table keys must be ASCII upper
  // case.
  std::string Upper(const std::string &text)
  {
    std::string result = text;
    for (char &c : result)
      if (c >= 'a' && c <= 'z')
        c = (char)(c - 'a' + 'A');
    return result;
  }

  bool IsNamed(const TiXmlElement *element, const char *name)
  {
    return element && EqualNoCase(element->ValueStr(), name);
  }

  const char *Attribute(const TiXmlElement *element, const char *name)
  {
    return element ? element->Attribute(name) : NULL;
  }

  std::string AttributeText(const TiXmlElement *element, const char *name)
  {
    const char *value = Attribute(element, name);
    return value ? value : "";
  }

  // 9 is the length of "Variable:". The rest, which may be empty, becomes the name:
  // "variable:Tint" gives "Tint".
  bool IsReference(const char *value, std::string *name)
  {
    static const char kPrefix[] = "Variable:";
    if (!value || strlen(value) < 9)
      return false;
    for (int i = 0; i < 9; ++i)
      if (toupper((unsigned char)value[i]) != toupper((unsigned char)kPrefix[i]))
        return false;
    if (name)
      *name = value + 9;
    return true;
  }

  // strtoll with base 0: "0x1F" is read as hex and "017" as octal. Leading spaces are skipped and
  // trailing text is ignored ("12px" gives 12). Empty text fails.
  bool ReadInteger(const std::string &text, long long *value)
  {
    const char *start = text.c_str();
    char *end = NULL;
    long long v = strtoll(start, &end, 0);
    if (end == start)
      return false;
    *value = v;
    return true;
  }

  // Base 10 only; strtoull also accepts a leading minus sign and wraps the result.
  bool ReadUnsigned(const std::string &text, unsigned long long *value)
  {
    const char *start = text.c_str();
    char *end = NULL;
    unsigned long long v = strtoull(start, &end, 10);
    if (end == start)
      return false;
    *value = v;
    return true;
  }

  bool ReadFloat(const std::string &text, float *value)
  {
    const char *start = text.c_str();
    char *end = NULL;
    // The decimal point follows the current C locale.
    float v = strtof(start, &end);
    if (end == start)
      return false;
    *value = v;
    return true;
  }
}
