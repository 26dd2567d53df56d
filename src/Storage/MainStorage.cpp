// MainStorage.cpp: the process-wide storage and its owner.
#include "Storage/MainStorage.h"

#include <memory>

namespace Storage
{
  CMainStorage::CMainStorage()
  {
    m_storages.push_back(&m_resources);
  }

  static std::unique_ptr<CMetaStorage> s_mainStorage;

  CMetaStorage *GetMainStorage()
  {
    if (!s_mainStorage)
      s_mainStorage.reset(new CMainStorage());
    return s_mainStorage.get();
  }

  void SetMainStorage(CMetaStorage *storage)
  {
    if (storage != s_mainStorage.get())
      s_mainStorage.reset(storage);
  }
}
