// MemoryStorage.cpp
#include "support/MemoryStorage.h"
#include "support/MemoryFile.h"

#include <regex>

namespace TestSupport
{
  // An unknown name gives NULL and leaves both counters as they are. Each open hands out a new
  // file over its own copy of the bytes, so later changes to files do not reach an open file.
  Storage::IStorageFile *CMemoryStorage::OpenFile(const char *name)
  {
    std::map<std::string, std::string>::const_iterator found = files.find(name);
    if (found == files.end())
      return NULL;
    ++openFiles;
    ++opens;
    return new CMemoryFile(found->second);
  }

  void CMemoryStorage::CloseFile(Storage::IStorageFile *file)
  {
    --openFiles;
    delete file;
  }

  bool CMemoryStorage::FindFiles(const char *pattern, std::vector<std::string> *names)
  {
    bool any = false;
    try
    {
      // A pattern that fails to compile throws regex_error, which is caught below, so the call
      // returns false.
      std::regex expression(pattern, std::regex::ECMAScript | std::regex::icase);
      for (const std::map<std::string, std::string>::value_type &file : files)
        if (std::regex_match(file.first, expression))
        {
          any = true;
          if (names)
            names->push_back(file.first);
        }
    }
    catch (const std::regex_error &)
    {
    }
    return any;
  }
}
