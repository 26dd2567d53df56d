// ResourceStorage.h
//
// The program's own RCDATA resources as a storage. Names go to FindResourceA
// unchanged, so string names match without regard to case and "#104" names
// the integer id 104. FindFiles lists the names of every resource type once
// and keeps them.
#pragma once

#include <windows.h>

#include "Engine/Storage/Storage.h"

namespace Storage
{
  // One resource, read in place from the locked resource.
  class CResourceFile : public IStorageFile
  {
  public:
    CResourceFile(HGLOBAL resourceHandle, const void *data, int size);
    ~CResourceFile() override;

    int GetSize() override;
    // Copies at most what is left after the position.
    void Read(void *buffer, int count) override;
    int Tell() override;
    void Seek(int position) override;
    // Points at the bytes from the position; the count is not used.
    const void *GetData(int count) override;
    void ReleaseData() override;

  private:
    const char *m_data;
    int m_position;
    int m_size;
    HGLOBAL m_resourceHandle;
  };

  class CResourceStorage : public IStorage
  {
  public:
    CResourceStorage();

    IStorageFile *OpenFile(const char *name) override;
    void CloseFile(IStorageFile *file) override;
    bool FindFiles(const char *pattern, std::vector<std::string> *names) override;

  private:
    void ListNames();

    HMODULE m_module;
    std::vector<std::string> m_names;
  };
}
