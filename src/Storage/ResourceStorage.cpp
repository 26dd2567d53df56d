// ResourceStorage.cpp: RCDATA resources of the program's own module.
#include "Storage/ResourceStorage.h"

#include <stdio.h>

#include "Storage/MemoryRange.h"
#include "Storage/NamePattern.h"

namespace Storage
{
  CResourceFile::CResourceFile(HGLOBAL resourceHandle, const void *data, int size)
    : m_data(static_cast<const char *>(data)), m_position(0), m_size(size),
      m_resourceHandle(resourceHandle)
  {
  }

  CResourceFile::~CResourceFile()
  {
    if (m_resourceHandle)
      FreeResource(m_resourceHandle);
  }

  int CResourceFile::GetSize() { return m_size; }

  void CResourceFile::Read(void *buffer, int count)
  {
    m_position += CopyMemoryRange(m_data, m_size, m_position, buffer, count);
  }

  int CResourceFile::Tell() { return m_position; }

  void CResourceFile::Seek(int position) { m_position = position; }

  const void *CResourceFile::GetData(int)
  {
    return PointInsideRange(m_data, m_size, m_position);
  }

  void CResourceFile::ReleaseData() {}

  CResourceStorage::CResourceStorage() : m_module(nullptr) {}

  IStorageFile *CResourceStorage::OpenFile(const char *name)
  {
    if (!name)
      return nullptr;
    HRSRC resource = FindResourceA(m_module, name, (LPCSTR)RT_RCDATA);
    if (!resource)
      return nullptr;
    DWORD size = SizeofResource(m_module, resource);
    HGLOBAL handle = LoadResource(m_module, resource);
    const void *data = handle ? LockResource(handle) : nullptr;
    if (!data && size > 0)
    {
      if (handle)
        FreeResource(handle);
      return nullptr;
    }
    return new CResourceFile(handle, data, (int)size);
  }

  void CResourceStorage::CloseFile(IStorageFile *file)
  {
    delete file;
  }

  static BOOL CALLBACK AppendResourceName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
  {
    std::vector<std::string> *names = reinterpret_cast<std::vector<std::string> *>(param);
    if (IS_INTRESOURCE(name))
    {
      char text[16];
      snprintf(text, sizeof(text), "%u", (unsigned)(ULONG_PTR)name);
      names->push_back(text);
    }
    else
      names->push_back(name);
    return TRUE;
  }

  static BOOL CALLBACK ListResourceType(HMODULE module, LPSTR type, LONG_PTR param)
  {
    EnumResourceNamesA(module, type, AppendResourceName, param);
    return TRUE;
  }

  void CResourceStorage::ListNames()
  {
    HMODULE module = m_module ? m_module : GetModuleHandleA(nullptr);
    EnumResourceTypesA(module, ListResourceType, reinterpret_cast<LONG_PTR>(&m_names));
  }

  bool CResourceStorage::FindFiles(const char *pattern, std::vector<std::string> *names)
  {
    if (m_names.empty())
      ListNames();
    CNamePattern matcher(pattern);
    return matcher.Collect(m_names, names);
  }
}
