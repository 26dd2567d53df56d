// MainStorage.cpp: the process-wide storage and its owner.
#include "Storage/MainStorage.h"

namespace Storage
{
  CMainStorage::CMainStorage()
  {
    m_storages.push_back(&m_resources);
  }

  // Made on first use and kept until the process ends, never destroyed with
  // the static objects: a storage that is itself a static object (a test's
  // or a fuzz target's) takes itself out of the list in its destructor, and
  // the order in which static objects of different files go is not known.
  // A plain pointer has no destructor of its own to run before theirs.
  static CMetaStorage *s_mainStorage = nullptr;

  CMetaStorage *GetMainStorage()
  {
    if (!s_mainStorage)
      s_mainStorage = new CMainStorage();
    return s_mainStorage;
  }

  void SetMainStorage(CMetaStorage *storage)
  {
    if (storage != s_mainStorage)
    {
      delete s_mainStorage;
      s_mainStorage = storage;
    }
  }
}
