// MainStorage.h
//
// The process-wide storage (Storage::GetMainStorage): a meta storage whose
// first entry is the program's own resources, which it owns and keeps.
#pragma once

#include "Storage/ResourceStorage.h"
#include "Engine/Storage/Storage.h"

namespace Storage
{
  class CMainStorage : public CMetaStorage
  {
  public:
    CMainStorage();

  private:
    CResourceStorage m_resources;
  };
}
