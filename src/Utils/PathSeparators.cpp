// PathSeparators.cpp: path separators found by letters of the code page, not by bytes.
#include "Engine/Utils/PathSeparators.h"

#include <string.h>

namespace
{
  UINT ActualCodePage(UINT codePage)
  {
    if (codePage == CP_ACP)
      return GetACP();
    if (codePage == CP_OEMCP)
      return GetOEMCP();
    return codePage;
  }

  // The single walk the searches share: the first separator from from, or
  // (last) the last one of the whole text; cut tells whether the text ends
  // with a lead byte alone.
  size_t WalkLetters(const std::string &path, size_t from, UINT codePage, const char *separators, bool last,
                     bool *cut = nullptr)
  {
    const UINT page = ActualCodePage(codePage);
    size_t found = std::string::npos;
    size_t at = from;
    bool alone = false;
    while (at < path.size())
    {
      const char c = path[at];
      if (c != '\0' && strchr(separators, c))
      {
        if (!last)
          return at;
        found = at;
      }
      const bool lead = IsDBCSLeadByteEx(page, (BYTE)c) != FALSE;
      alone = lead && at + 1 == path.size();
      at += (lead && !alone) ? 2 : 1;
    }
    if (cut)
      *cut = alone;
    return found;
  }
}

size_t FindPathSeparator(const std::string &path, size_t from, UINT codePage, const char *separators)
{
  return WalkLetters(path, from, codePage, separators, false);
}

size_t FindLastPathSeparator(const std::string &path, UINT codePage, const char *separators)
{
  return WalkLetters(path, 0, codePage, separators, true);
}

bool EndsWithCutLetter(const std::string &path, UINT codePage)
{
  bool cut = false;
  WalkLetters(path, 0, codePage, "", true, &cut);
  return cut;
}

bool EndsWithPathSeparator(const std::string &path, UINT codePage)
{
  return !path.empty() && FindLastPathSeparator(path, codePage) == path.size() - 1;
}

void AppendPathSeparator(std::string &path, UINT codePage)
{
  if (!EndsWithPathSeparator(path, codePage))
    path += '\\';
}
