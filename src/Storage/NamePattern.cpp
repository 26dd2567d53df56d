// NamePattern.cpp: whole-name, case-insensitive matching of storage names.
#include "Storage/NamePattern.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"

namespace Storage
{
  CNamePattern::CNamePattern(const char *pattern)
  {
    // A null pattern is compiled as an empty one.
    const char *text = pattern ? pattern : "";
    // A pattern that does not compile is only logged here; the object stays invalid, and IsValid
    // is how callers tell.
    if (!m_pattern.Assign(text, true))
      LogPrintf(MainLog, "Error: Invalid file name pattern \"%s\": %s\n", EscapeControlCharacters(text).c_str(), m_pattern.GetError().c_str());
  }

  bool CNamePattern::Matches(const std::string &name) const
  {
    return m_pattern.Matches(name);
  }
}
