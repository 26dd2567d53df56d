// ResourceManager.h
//
// CResourceManager: a running total of the bytes of the textures handed to it
// (render targets, loaded textures, texture maps).
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>
#include <map>
#include <string>

class CResourceManager
{
public:
  CResourceManager();

  // The process-wide instance, created on first use.
  static CResourceManager *Instance();
  // The instance or null; never creates one.
  static CResourceManager *Peek();
  // Replaces the instance, destroying the previous one.
  static void SetInstance(CResourceManager *instance);

  // Adds the byte size of a texture or cube texture; other resource types
  // are logged and ignored. The name is not kept.
  void AddTexture(const char *name, IDirect3DBaseTexture9 *texture);
  uint32_t GetTextureBytes() const { return m_nTextureBytes; }

private:
  uint32_t m_nTextureBytes;
  uint32_t m_nReserved[2];
  std::map<uint32_t, std::string> m_Names;
};
