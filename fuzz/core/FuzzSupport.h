// FuzzSupport.h
//
// What several fuzz targets need: a storage of in-memory files placed in
// front of the main storage (the loaders open their files by name there),
// and the recording fake device as the state manager's device.
#pragma once

#include <map>
#include <string>

#include "Engine/Storage/Storage.h"

struct IDirect3DDevice9;

class CFuzzMemoryStorage : public Storage::IStorage
{
public:
  // Added at the front of the main storage; removed again by the destructor.
  CFuzzMemoryStorage();
  ~CFuzzMemoryStorage() override;

  void SetFile(const std::string &name, const std::string &bytes) { m_files[name] = bytes; }
  void Clear() { m_files.clear(); }

  Storage::IStorageFile *OpenFile(const char *name) override;
  void CloseFile(Storage::IStorageFile *file) override;
  bool FindFiles(const char *pattern, std::vector<std::string> *names) override;

private:
  std::map<std::string, std::string> m_files;
};

// A side x side picture as a 32-bit BMP file (one the texture loader reads).
std::string FuzzBitmap(int side);

// The fake device, made once and given to the state manager, making cube
// textures as well as plain ones, with its Direct3D object ready (a target's Init calls it: the first making of
// Direct3D takes seconds); its recorded calls are dropped by
// ForgetFuzzDeviceCalls (after every input).
IDirect3DDevice9 *GetFuzzDevice();
void ForgetFuzzDeviceCalls();
