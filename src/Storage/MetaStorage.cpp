// MetaStorage.cpp: a storage made of an ordered list of other storages.
#include "Engine/Storage/Storage.h"

#include <algorithm>

#include "Storage/NamePattern.h"

namespace Storage
{
  // Asks the storages in list order and returns the first file one of them opens, so a storage
  // earlier in the list hides a later one's file of the same name. The owner is recorded so that
  // CloseFile and RemoveStorage can hand the file back to the storage that made it.
  IStorageFile *CMetaStorage::OpenFile(const char *name)
  {
    for (IStorage *storage : m_storages)
    {
      IStorageFile *file = storage->OpenFile(name);
      if (file)
      {
        m_openFiles[file] = storage;
        return file;
      }
    }
    return nullptr;
  }

  void CMetaStorage::CloseFile(IStorageFile *file)
  {
    // A file not opened through this storage, or already closed, is ignored rather than passed on.
    auto it = m_openFiles.find(file);
    if (it == m_openFiles.end())
      return;
    IStorage *owner = it->second;
    // Erased before the owner closes the file, so the map never keeps a pointer to a closed file.
    m_openFiles.erase(it);
    owner->CloseFile(file);
  }

  bool CMetaStorage::FindFiles(const char *pattern, std::vector<std::string> *names)
  {
    // A bad pattern is reported once here rather than by every storage.
    if (!CNamePattern(pattern).IsValid())
      return false;
    bool any = false;
    for (IStorage *storage : m_storages)
      any = storage->FindFiles(pattern, names) || any;
    return any;
  }

  int64_t CMetaStorage::GetFileTime(const char *name)
  {
    for (IStorage *storage : m_storages)
    {
      int64_t time = storage->GetFileTime(name);
      // A time of 0 means the file is not found here, so the search goes on to the next storage.
      if (time != 0)
        return time;
    }
    return 0;
  }

  void CMetaStorage::AddStorage(IStorage *storage, bool atFront)
  {
    if (atFront)
      m_storages.insert(m_storages.begin(), storage);
    else
      m_storages.push_back(storage);
  }

  void CMetaStorage::RemoveStorage(IStorage *storage)
  {
    // The files are gathered first, because erasing map entries inside the loop over the map would
    // break that loop.
    std::vector<IStorageFile *> files;
    for (const auto &entry : m_openFiles)
      if (entry.second == storage)
        files.push_back(entry.first);
    for (IStorageFile *file : files)
    {
      m_openFiles.erase(file);
      storage->CloseFile(file);
    }
    auto it = std::find(m_storages.begin(), m_storages.end(), storage);
    if (it != m_storages.end())
      m_storages.erase(it);
  }
}
