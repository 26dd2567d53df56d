// DeviceMemory.cpp: byte sizes, tracked buffers and the state cache's counted
// texture and surface creation.
#include "Engine/Graphics/DeviceMemory.h"

#include "Engine/Graphics/StateManager.h"

#include <d3dx9.h>

// Bytes per pixel for the listed uncompressed colour and depth formats. Any other format gives 0,
// so surfaces of such formats count as 0 bytes in every size computed below.
uint32_t GetBytesPerPixel(D3DFORMAT format)
{
  switch (format)
  {
  case D3DFMT_A8R8G8B8:
  case D3DFMT_X8R8G8B8:
  case D3DFMT_D24S8:
  case D3DFMT_D24X8:
  case D3DFMT_G16R16F:
    return 4;
  case D3DFMT_R5G6B5:
  case D3DFMT_A1R5G5B5:
  case D3DFMT_A4R4G4B4:
  case D3DFMT_R16F:
    return 2;
  default:
    return 0;
  }
}

// Bytes of one surface level, worked out from its description. Block-compressed DXT formats are
// sized per 4x4 block rather than per pixel.
uint32_t GetSurfaceDescByteSize(const D3DSURFACE_DESC &desc)
{
  switch (desc.Format)
  {
  // DXT2 to DXT5 store 16 bytes per 4x4 block, which is one byte per pixel, so width times height
  // is the size: a 256x128 level gives 32768.
  case D3DFMT_DXT2:
  case D3DFMT_DXT3:
  case D3DFMT_DXT4:
  case D3DFMT_DXT5:
    return desc.Width * desc.Height;
  // DXT1 stores 8 bytes per 16-pixel block. A 256x256 level has 65536 / 16 = 4096 blocks, times 8
  // gives 32768 bytes; the division is done before the multiply.
  case D3DFMT_DXT1:
    return (desc.Width * desc.Height / 16) * 8;
  default:
    // Uncompressed formats multiply bytes per pixel by the pixel count: a 640x480 A8R8G8B8 surface
    // gives 4 * 640 * 480 = 1228800.
    return GetBytesPerPixel(desc.Format) * desc.Width * desc.Height;
  }
}

// Sums every mip level of a 2D texture. Null gives 0, and a level whose description cannot be read
// adds nothing.
uint32_t GetTextureByteSize(IDirect3DTexture9 *texture)
{
  if (!texture)
    return 0;
  uint32_t bytes = 0;
  const DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level)
  {
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(texture->GetLevelDesc(level, &desc)))
      bytes += GetSurfaceDescByteSize(desc);
  }
  return bytes;
}

// Walks the levels the same way as the 2D version, then multiplies by 6 because each level exists
// once per face. One 256-edge X8R8G8B8 level is 262144 bytes, so 1572864 in all.
uint32_t GetCubeTextureByteSize(IDirect3DCubeTexture9 *texture)
{
  if (!texture)
    return 0;
  uint32_t bytes = 0;
  const DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level)
  {
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(texture->GetLevelDesc(level, &desc)))
      bytes += GetSurfaceDescByteSize(desc);
  }
  return bytes * 6;
}

// A single surface has no levels. Null or a failed GetDesc gives 0.
uint32_t GetSurfaceByteSize(IDirect3DSurface9 *surface)
{
  if (!surface)
    return 0;
  D3DSURFACE_DESC desc;
  if (FAILED(surface->GetDesc(&desc)))
    return 0;
  return GetSurfaceDescByteSize(desc);
}

// ---------------------------------------------------------------------------

HRESULT CreateTrackedVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                  IDirect3DVertexBuffer9 **buffer)
{
  // Creates the buffer through the device held by the state manager. Only on success does it
  // record the buffer and add the requested length to the vertex buffer and total counters. A
  // missing device returns D3DERR_INVALIDCALL without touching the counters.
  CStateManager *manager = GetStateManager();
  IDirect3DDevice9 *device = manager->GetDevice();
  if (!device)
    return D3DERR_INVALIDCALL;
  const HRESULT hr = device->CreateVertexBuffer(length, usage, fvf, pool, buffer, NULL);
  if (SUCCEEDED(hr))
  {
    // *buffer is read only after success, when the device has written the new buffer into it.
    manager->RecordVertexBuffer(*buffer);
    // The counted size is the requested length, not a size queried back from the buffer.
    manager->AddVertexBufferBytes(length);
  }
  return hr;
}

// Follows the same steps as the vertex buffer version, feeding the index buffer record and
// counters instead.
HRESULT CreateTrackedIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DIndexBuffer9 **buffer)
{
  CStateManager *manager = GetStateManager();
  IDirect3DDevice9 *device = manager->GetDevice();
  if (!device)
    return D3DERR_INVALIDCALL;
  const HRESULT hr = device->CreateIndexBuffer(length, usage, format, pool, buffer, NULL);
  if (SUCCEEDED(hr))
  {
    manager->RecordIndexBuffer(*buffer);
    manager->AddIndexBufferBytes(length);
  }
  return hr;
}

// Only lowers the vertex buffer and total counters; it does not undo the record made at creation.
// Pass the same length given to CreateTrackedVertexBuffer so the counters return to where they
// were.
void UntrackVertexBufferMemory(UINT length)
{
  GetStateManager()->SubtractVertexBufferBytes(length);
}

// Counterpart for index buffers, with the same rule on the length.
void UntrackIndexBufferMemory(UINT length)
{
  GetStateManager()->SubtractIndexBufferBytes(length);
}

// ---------------------------------------------------------------------------

void CStateManager::AddLoadedTextureBytes(uint32_t bytes)
{
  // Each adder and subtracter here changes total by the same amount as its one category, so total
  // moves in step with the category counters.
  m_Memory.total += bytes;
  m_Memory.loadedTextures += bytes;
}

void CStateManager::AddCreatedTextureBytes(uint32_t bytes)
{
  m_Memory.total += bytes;
  m_Memory.createdTextures += bytes;
}

void CStateManager::AddVertexBufferBytes(uint32_t bytes)
{
  m_Memory.total += bytes;
  m_Memory.vertexBuffers += bytes;
}

void CStateManager::AddIndexBufferBytes(uint32_t bytes)
{
  m_Memory.total += bytes;
  m_Memory.indexBuffers += bytes;
}

void CStateManager::SubtractVertexBufferBytes(uint32_t bytes)
{
  m_Memory.total -= bytes;
  m_Memory.vertexBuffers -= bytes;
}

void CStateManager::SubtractIndexBufferBytes(uint32_t bytes)
{
  m_Memory.total -= bytes;
  m_Memory.indexBuffers -= bytes;
}

// ---------------------------------------------------------------------------
// Loaded textures.

namespace
{
  // These overloads let CreatedBytes pick the matching sizer from the pointer type of the object
  // that was created.
  uint32_t ByteSize(IDirect3DTexture9 *texture) { return GetTextureByteSize(texture); }
  uint32_t ByteSize(IDirect3DCubeTexture9 *texture) { return GetCubeTextureByteSize(texture); }
  uint32_t ByteSize(IDirect3DSurface9 *surface) { return GetSurfaceByteSize(surface); }

  // The bytes a creation call made: those of the new object when it
  // succeeded and gave one, else 0.
  template <class T> uint32_t CreatedBytes(HRESULT hr, T **object)
  {
    return SUCCEEDED(hr) && *object ? ByteSize(*object) : 0;
  }
}

// Loads a file into a managed texture at its own size with one mip level, then counts its bytes
// under loaded textures. A failure counts 0, and a missing device returns D3DERR_INVALIDCALL
// before any load.
HRESULT CStateManager::CreateTextureFromFile(const char *fileName, D3DXIMAGE_INFO *info,
                                             IDirect3DTexture9 **texture)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  const HRESULT hr = D3DXCreateTextureFromFileExA(m_pDevice, fileName, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, info, NULL, texture);
  AddLoadedTextureBytes(CreatedBytes(hr, texture));
  return hr;
}

HRESULT CStateManager::CreateTextureFromResource(const char *resourceName, D3DXIMAGE_INFO *info,
                                                 IDirect3DTexture9 **texture)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  // The resource is looked up in the module of the running executable, which is what
  // GetModuleHandleA(NULL) returns.
  const HRESULT hr = D3DXCreateTextureFromResourceExA(m_pDevice, GetModuleHandleA(NULL), resourceName,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, info,
                                                      NULL, texture);
  AddLoadedTextureBytes(CreatedBytes(hr, texture));
  return hr;
}

// The caller chooses size, mip count, format and filters. Every level that gets built is summed
// into the count.
HRESULT CStateManager::CreateTextureFromFileInMemoryEx(const void *data, UINT size, UINT width, UINT height,
                                                       UINT mipLevels, D3DFORMAT format, DWORD filter,
                                                       DWORD mipFilter, D3DXIMAGE_INFO *info,
                                                       IDirect3DTexture9 **texture)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(m_pDevice, data, size, width, height, mipLevels, 0,
                                                         format, D3DPOOL_MANAGED, filter, mipFilter, 0, info,
                                                         NULL, texture);
  AddLoadedTextureBytes(CreatedBytes(hr, texture));
  return hr;
}

HRESULT CStateManager::CreateTextureFromFileInMemory(const void *data, UINT size, IDirect3DTexture9 **texture)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  // Plain D3DX call, using the library defaults for size, mip levels and pool. All levels it
  // builds are counted.
  const HRESULT hr = D3DXCreateTextureFromFileInMemory(m_pDevice, data, size, texture);
  AddLoadedTextureBytes(CreatedBytes(hr, texture));
  return hr;
}

HRESULT CStateManager::CreateCubeTextureFromFileInMemory(const void *data, UINT size,
                                                         IDirect3DCubeTexture9 **texture)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  // In the cube variant, the counted bytes cover six faces per level.
  const HRESULT hr = D3DXCreateCubeTextureFromFileInMemory(m_pDevice, data, size, texture);
  AddLoadedTextureBytes(CreatedBytes(hr, texture));
  return hr;
}

HRESULT CStateManager::CreateTextureFromFilePlain(const char *fileName, IDirect3DTexture9 **texture)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  const HRESULT hr = D3DXCreateTextureFromFileA(m_pDevice, fileName, texture);
  AddLoadedTextureBytes(CreatedBytes(hr, texture));
  return hr;
}

HRESULT CStateManager::CreateTextureFromResourcePlain(const char *resourceName, IDirect3DTexture9 **texture)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  const HRESULT hr = D3DXCreateTextureFromResourceA(m_pDevice, GetModuleHandleA(NULL), resourceName, texture);
  AddLoadedTextureBytes(CreatedBytes(hr, texture));
  return hr;
}

// ---------------------------------------------------------------------------
// Created textures and surfaces.

HRESULT CStateManager::CreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9 **texture)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  // A single-level render target in the default pool. It is counted under created textures, not
  // loaded ones.
  const HRESULT hr = m_pDevice->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                              texture, NULL);
  AddCreatedTextureBytes(CreatedBytes(hr, texture));
  return hr;
}

HRESULT CStateManager::CreateTextureD3DX(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9 **texture)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  // Makes the same texture through D3DX, which may adjust width, height or format to what the
  // device supports. The bytes are read from the result, so the count follows any such change.
  const HRESULT hr = D3DXCreateTexture(m_pDevice, width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                       D3DPOOL_DEFAULT, texture);
  AddCreatedTextureBytes(CreatedBytes(hr, texture));
  return hr;
}

HRESULT CStateManager::CreateCubeTexture()
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  IDirect3DCubeTexture9 *texture = NULL;
  // A fixed 256-edge, one-level X8R8G8B8 cube in the managed pool, so each success counts 1572864
  // bytes.
  const HRESULT hr = m_pDevice->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, NULL);
  if (SUCCEEDED(hr) && texture)
  {
    // The new texture replaces the shared one only after a success, so a failed creation leaves
    // the old texture in place. The old texture's reference is released before the pointer is
    // overwritten.
    if (m_pSharedCubeTexture)
      m_pSharedCubeTexture->Release();
    m_pSharedCubeTexture = texture;
    AddCreatedTextureBytes(GetCubeTextureByteSize(texture));
  }
  return hr;
}

HRESULT CStateManager::CreateCubeTextureD3DX(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9 **texture)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  const HRESULT hr = D3DXCreateCubeTexture(m_pDevice, edge, 1, 0, format, D3DPOOL_MANAGED, texture);
  AddCreatedTextureBytes(CreatedBytes(hr, texture));
  return hr;
}

HRESULT CStateManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                 IDirect3DSurface9 **surface)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  // A depth-stencil surface with no multisampling and discard enabled. Its bytes go to created
  // textures: 1024x768 D24S8 counts 3145728.
  const HRESULT hr = m_pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                          surface, NULL);
  AddCreatedTextureBytes(CreatedBytes(hr, surface));
  return hr;
}
