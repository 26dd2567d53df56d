// MemoryStorage.h: a storage of files held in memory, for the tests that
// hand a storage to the engine (effect files, textures, Lua modules).
#pragma once

#include "Engine/Storage/Storage.h"

#include <map>
#include <string>
#include <vector>

namespace TestSupport
{
  // Files by name. FindFiles matches like the engine's storages (the whole
  // name, case-insensitive ECMAScript; a pattern that does not compile finds
  // nothing) and lists the names in map order. The counters show whether a
  // file was opened at all and whether every opened file was closed again.
  class CMemoryStorage : public Storage::IStorage
  {
  public:
    Storage::IStorageFile *OpenFile(const char *name) override;
    void CloseFile(Storage::IStorageFile *file) override;
    bool FindFiles(const char *pattern, std::vector<std::string> *names) override;

    void Add(const std::string &name, const std::string &bytes) { files[name] = bytes; }

    std::map<std::string, std::string> files;
    int openFiles = 0;  // open now
    int opens = 0;      // opened since made
  };
}
