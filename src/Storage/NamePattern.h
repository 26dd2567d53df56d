// NamePattern.h
//
// The file-name patterns of the storages: the engine's name patterns
// (TextPattern.h), case-insensitive, matched against whole names. A pattern
// that does not compile is logged and matches nothing. The names come from
// package indexes (up to 65,535 characters each): the match is linear in the
// name and does not recurse.
#pragma once

#include <string>
#include <vector>

#include "Engine/Utils/TextPattern.h"

namespace Storage
{
  class CNamePattern
  {
  public:
    explicit CNamePattern(const char *pattern);

    bool IsValid() const { return m_pattern.IsValid(); }
    bool Matches(const std::string &name) const;

    // Tests names in order: with a list appends every match and answers
    // whether any matched; with null stops at the first match.
    bool Collect(const std::vector<std::string> &names, std::vector<std::string> *found) const
    {
      return Collect(names, [](const std::string &name) -> const std::string & { return name; }, found);
    }
    // The same over any items, each named by nameOf(item).
    template <class TItems, class TNameOf>
    bool Collect(const TItems &items, TNameOf nameOf, std::vector<std::string> *found) const
    {
      bool any = false;
      for (const auto &item : items)
      {
        const std::string &name = nameOf(item);
        if (!Matches(name))
          continue;
        any = true;
        if (!found)
          return true;
        found->push_back(name);
      }
      return any;
    }

  private:
    CTextPattern m_pattern;
  };
}
