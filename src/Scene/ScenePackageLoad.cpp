// ScenePackageLoad.cpp: a scene package from a path or from memory, lent to
// the main storage for one Scene::Load.
#include "Scene/ScenePackageLoad.h"

#include <string.h>

#include <algorithm>

#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Storage/Storage.h"

namespace
{
  // Bytes held elsewhere, read in place.
  class CBorrowedFile : public Storage::IStorageFile
  {
  public:
    // Size and position are in bytes; the position starts at the first byte, and Read and Seek
    // keep it within 0 to size.
    CBorrowedFile(const char *data, int size) : m_data(data), m_size(size), m_position(0) {}
    int GetSize() override { return m_size; }
    void Read(void *buffer, int count) override
    {
      // Clamps the request to the bytes left. With size 100 at position 90, a read of 20 copies
      // 10, and a negative count copies none.
      count = std::max(0, std::min(count, m_size - m_position));
      if (count > 0)
        memcpy(buffer, m_data + m_position, count);
      // Advances only by what was copied, so a caller comparing Tell before and after a read can
      // spot a short read.
      m_position += count;
    }
    int Tell() override { return m_position; }
    // A target out of range is pinned to the nearer end rather than refused: -5 becomes 0, and
    // size + 5 becomes size.
    void Seek(int position) override { m_position = std::max(0, std::min(position, m_size)); }
    // Only the bytes up to the end are valid; callers ask for no more.
    const void *GetData(int) override { return m_data + m_position; }
    void ReleaseData() override {}

  private:
    const char *m_data;
    int m_size;
    int m_position;
  };

  // One package under one name: a disk file at that path, or borrowed bytes.
  class CLentPackage : public Storage::IStorage
  {
  public:
    CLentPackage(const std::string &name, const char *data, int size) : m_name(name), m_data(data), m_size(size) {}

    // Answers only the exact name it was lent under, leaving every other name to the other
    // storages. Borrowed bytes get a fresh in-place reader per open; otherwise the path is opened
    // read-only, while others may still read and write it.
    Storage::IStorageFile *OpenFile(const char *name) override
    {
      if (!name || m_name != name)
        return nullptr;
      if (m_data)
        return new CBorrowedFile(m_data, m_size);
      HANDLE file = CreateFileA(m_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE)
        return nullptr;
      return new Storage::CDiskFile(file);
    }
    // Every file OpenFile returns was made with new here, so closing deletes it.
    void CloseFile(Storage::IStorageFile *file) override { delete file; }
    // Reports no files for any search, so listings through the main storage never include this
    // package.
    bool FindFiles(const char *, std::vector<std::string> *) override { return false; }

  private:
    std::string m_name;
    const char *m_data;
    int m_size;
  };

  bool LoadLent(Scene &scene, CLentPackage &package, const std::string &name,
                Scene::CLoadingProgressHandler *handler)
  {
    Storage::CMetaStorage *storage = Storage::GetMainStorage();
    // Added at the front, so a file of the same name in another storage cannot hide the package.
    storage->AddStorage(&package, true);
    // Both the parse and the load find the package through the main storage by name, so they must
    // run while it is added.
    scene.ParseSceneFile(name);
    bool loaded = scene.Load(name, handler);
    // Removed whatever Load returned: the package lives in the caller's frame and must not stay in
    // the main storage after the call.
    storage->RemoveStorage(&package);
    return loaded;
  }
}

bool LoadScenePackageFile(Scene &scene, const std::string &path, Scene::CLoadingProgressHandler *handler)
{
  // With no data pointer, OpenFile opens the path on disk.
  CLentPackage package(path, nullptr, 0);
  return LoadLent(scene, package, path, handler);
}

bool LoadScenePackageMemory(Scene &scene, const void *data, size_t size, const std::string &name,
                            Scene::CLoadingProgressHandler *handler)
{
  // Null data and packages over the loader's limit are refused before anything is lent, with the
  // same log line as a damaged package.
  if (!data || size > (size_t)kScenePackageSizeLimit)
  {
    LogPrintf(MainLog, "FAILED to load scene file: %s\n", EscapeAnsiText(name).c_str());
    return false;
  }
  CLentPackage package(name, (const char *)data, (int)size);
  return LoadLent(scene, package, name, handler);
}
