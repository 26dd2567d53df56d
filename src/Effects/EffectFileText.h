// EffectFileText.h: small text helpers shared by the effect-file reader.
#pragma once

#include <string>

class TiXmlElement;

namespace EffectFileText
{
  // ASCII case-insensitive equality.
  bool EqualNoCase(const std::string &a, const char *b);
  std::string Upper(const std::string &text);
  // The element's name compared without regard to case.
  bool IsNamed(const TiXmlElement *element, const char *name);
  // The attribute's value; null when absent.
  const char *Attribute(const TiXmlElement *element, const char *name);
  // The attribute's value, or the empty text when absent.
  std::string AttributeText(const TiXmlElement *element, const char *name);
  // "Variable:" (any case) followed by the name.
  bool IsReference(const char *value, std::string *name);
  // scanf-like reads of the whole text's start.
  bool ReadInteger(const std::string &text, long long *value);
  bool ReadUnsigned(const std::string &text, unsigned long long *value);
  bool ReadFloat(const std::string &text, float *value);
}
