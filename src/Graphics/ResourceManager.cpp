// ResourceManager.cpp: the running total of texture bytes.
#include "Engine/Graphics/ResourceManager.h"

#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Utils/Log.h"

#include <memory>

namespace
{
  // Holds the one CResourceManager; Instance creates it on first use, Peek never creates it, and
  // SetInstance replaces it.
  std::unique_ptr<CResourceManager> s_pResourceManager;
}

CResourceManager::CResourceManager() : m_nTextureBytes(0)
{
  m_nReserved[0] = m_nReserved[1] = 0;
}

CResourceManager *CResourceManager::Instance()
{
  if (!s_pResourceManager)
    s_pResourceManager.reset(new CResourceManager());
  return s_pResourceManager.get();
}

CResourceManager *CResourceManager::Peek()
{
  return s_pResourceManager.get();
}

void CResourceManager::SetInstance(CResourceManager *instance)
{
  // The check keeps the held object from being deleted when it is passed back in; any other
  // pointer, NULL included, deletes the current one, and the new one is then owned here.
  if (s_pResourceManager.get() != instance)
    s_pResourceManager.reset(instance);
}

void CResourceManager::AddTexture(const char *name, IDirect3DBaseTexture9 *texture)
{
  (void)name;
  if (!texture)
    return;
  // Only plain and cube textures add to m_nTextureBytes; other types are logged and not counted,
  // and a null texture is ignored.
  const D3DRESOURCETYPE type = texture->GetType();
  if (type == D3DRTYPE_TEXTURE)
    m_nTextureBytes += GetTextureByteSize(static_cast<IDirect3DTexture9 *>(texture));
  else if (type == D3DRTYPE_CUBETEXTURE)
    m_nTextureBytes += GetCubeTextureByteSize(static_cast<IDirect3DCubeTexture9 *>(texture));
  else
    LogPrintf(MainLog, "CResourceManager: unknown texture type: %u\n", (unsigned)type);
}
