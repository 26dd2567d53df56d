// StorageTests.h: a storage over named byte strings held in memory, which
// counts the files it hands out and takes back.
#pragma once

#include <string.h>

#include <map>
#include <set>
#include <string>

#include "Engine/Storage/Storage.h"
#include "support/MemoryFile.h"

namespace StorageTests
{
  // Each OpenFile makes a new CMemoryFile over the stored string and records it in m_open.
  // CloseFile deletes only recorded files, and the destructor deletes any still open, so OpenCount
  // tells how many files were never given back.
  class CFakeStorage : public Storage::IStorage
  {
  public:
    explicit CFakeStorage(std::map<std::string, std::string> files = {}, int64_t time = 0)
      : m_files(std::move(files)), m_time(time) {}
    ~CFakeStorage() override
    {
      for (Storage::IStorageFile *file : m_open)
        delete file;
    }

    Storage::IStorageFile *OpenFile(const char *name) override
    {
      auto it = m_files.find(name);
      if (it == m_files.end())
        return nullptr;
      Storage::IStorageFile *file = new TestSupport::CMemoryFile(it->second);
      m_open.insert(file);
      return file;
    }
    void CloseFile(Storage::IStorageFile *file) override
    {
      if (!file)
        return;
      // Every non-null close is counted, even one for a file this storage never handed out or
      // already took back.
      ++m_closeCalls;
      if (m_open.erase(file))
        delete file;
    }
    bool FindFiles(const char *pattern, std::vector<std::string> *names) override
    {
      bool any = false;
      // Matches names that begin with the pattern, taken as plain text. When names is null, the
      // search returns at the first match.
      for (const auto &f : m_files)
        if (f.first.find(pattern) == 0)
        {
          any = true;
          if (!names)
            return true;
          names->push_back(f.first);
        }
      return any;
    }
    int64_t GetFileTime(const char *name) override
    {
      // Gives m_time for a name that exists and 0 for any other.
      return m_files.count(name) ? m_time : 0;
    }

    bool IsOpen(Storage::IStorageFile *file) const { return m_open.count(file) != 0; }
    size_t OpenCount() const { return m_open.size(); }
    int m_closeCalls = 0;
    std::map<std::string, std::string> m_files;

  private:
    int64_t m_time;
    std::set<Storage::IStorageFile *> m_open;
  };

  // The whole content of a storage file, read from position 0.
  inline std::string ReadAll(Storage::IStorageFile *file)
  {
    // The string is sized from GetSize and read from position 0, so the file's earlier position
    // does not matter.
    std::string data(file->GetSize(), '\0');
    file->Seek(0);
    file->Read(&data[0], (int)data.size());
    return data;
  }
}
