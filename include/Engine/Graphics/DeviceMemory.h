// DeviceMemory.h
//
// Byte sizes of textures and surfaces, and the tracked creation of vertex and
// index buffers: each adds what it creates to the state cache's
// DeviceMemoryCounters (see StateManager.h for the texture creations).
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>

// 4 for A8R8G8B8, X8R8G8B8, D24S8, D24X8, G16R16F; 2 for R5G6B5, A1R5G5B5,
// A4R4G4B4, R16F; 0 for every other format.
uint32_t GetBytesPerPixel(D3DFORMAT format);
// One level or surface: DXT2 to DXT5 W x H, DXT1 (W x H / 16) x 8, else
// bytes per pixel x W x H.
uint32_t GetSurfaceDescByteSize(const D3DSURFACE_DESC &desc);
// Sum over all levels; 0 for null.
uint32_t GetTextureByteSize(IDirect3DTexture9 *texture);
// One face over all levels, times 6; 0 for null.
uint32_t GetCubeTextureByteSize(IDirect3DCubeTexture9 *texture);
uint32_t GetSurfaceByteSize(IDirect3DSurface9 *surface);

// Create on the state cache's device; on success the buffer is recorded and
// its length added to total and to the buffer counter.
HRESULT CreateTrackedVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                  IDirect3DVertexBuffer9 **buffer);
HRESULT CreateTrackedIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DIndexBuffer9 **buffer);
// Subtract a released buffer's length again (no device call).
void UntrackVertexBufferMemory(UINT length);
void UntrackIndexBufferMemory(UINT length);
