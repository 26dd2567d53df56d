// NamePattern.h
//
// The file-name patterns of the storages: ECMAScript regular expressions,
// case-insensitive, matched against whole names. A pattern that does not
// compile is logged and matches nothing.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace Storage
{
  class CNamePattern
  {
  public:
    explicit CNamePattern(const char *pattern);

    bool IsValid() const { return m_valid; }
    bool Matches(const std::string &name) const;

    // Tests names in order: with a list appends every match and answers
    // whether any matched; with null stops at the first match.
    bool Collect(const std::vector<std::string> &names, std::vector<std::string> *found) const;

  private:
    std::regex m_regex;
    bool m_valid;
  };
}
