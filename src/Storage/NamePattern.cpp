// NamePattern.cpp: whole-name, case-insensitive matching of storage names.
#include "Storage/NamePattern.h"

#include "Engine/Log.h"

namespace Storage
{
  CNamePattern::CNamePattern(const char *pattern) : m_valid(false)
  {
    const char *text = pattern ? pattern : "";
    try
    {
      m_regex.assign(text, std::regex::ECMAScript | std::regex::icase);
      m_valid = true;
    }
    catch (const std::regex_error &error)
    {
      LogPrintf(MainLog, "Error: Invalid file name pattern \"%s\": %s\n", text, error.what());
    }
  }

  bool CNamePattern::Matches(const std::string &name) const
  {
    if (!m_valid)
      return false;
    try
    {
      return std::regex_match(name, m_regex);
    }
    catch (const std::regex_error &)
    {
      // A pathological pattern can exhaust the matcher; such a name does not match.
      return false;
    }
  }
}
