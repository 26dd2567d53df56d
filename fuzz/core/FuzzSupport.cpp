// FuzzSupport.cpp: in-memory files and the fake device for fuzz targets.
#include "core/FuzzSupport.h"

#include "Engine/Graphics/StateManager.h"
#include "support/FakeDevice.h"
#include "support/MemoryFile.h"

CFuzzMemoryStorage::CFuzzMemoryStorage()
{
  Storage::GetMainStorage()->AddStorage(this, true);
}

CFuzzMemoryStorage::~CFuzzMemoryStorage()
{
  Storage::GetMainStorage()->RemoveStorage(this);
}

Storage::IStorageFile *CFuzzMemoryStorage::OpenFile(const char *name)
{
  auto found = name ? m_files.find(name) : m_files.end();
  if (found == m_files.end())
    return NULL;
  return new TestSupport::CMemoryFile(found->second);
}

void CFuzzMemoryStorage::CloseFile(Storage::IStorageFile *file)
{
  delete file;
}

bool CFuzzMemoryStorage::FindFiles(const char *, std::vector<std::string> *)
{
  return false;
}

std::string FuzzBitmap(int side)
{
  std::string bmp(54 + (size_t)side * side * 4, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bmp[at + i] = (char)(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, (uint32_t)bmp.size());
  put32(10, 54);
  put32(14, 40);
  put32(18, side);
  put32(22, side);
  bmp[26] = 1;
  bmp[28] = 32;
  for (size_t i = 54; i < bmp.size(); ++i)
    bmp[i] = (char)(i * 37);
  return bmp;
}

namespace
{
  TestSupport::FakeDevice *g_device = NULL;
}

IDirect3DDevice9 *GetFuzzDevice()
{
  if (!g_device)
  {
    g_device = new TestSupport::FakeDevice();
    // Environment maps and the normalization cube are made and filled
    // rather than refused at creation.
    g_device->makesCubeTextures = true;
    GetStateManager()->SetDevice(g_device);
    // The device's Direct3D object is made when a loader first asks for
    // it, and making it starts Wine's OpenGL adapter (seconds, more than
    // ten under the sanitizer): here, in the targets' set-up, and not in
    // the first input's time.
    IDirect3D9 *d3d = NULL;
    if (SUCCEEDED(g_device->GetDirect3D(&d3d)) && d3d)
      d3d->Release();
    g_device->ClearCalls();
  }
  return g_device;
}

void ForgetFuzzDeviceCalls()
{
  if (g_device)
    g_device->ClearCalls();
}
