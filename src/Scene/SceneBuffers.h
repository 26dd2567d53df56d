// SceneBuffers.h
//
// The pooled vertex and index buffers the scene graph draws from, and the
// two calls that make them. Meshes write only into a buffer's system-memory
// copy (Lock with write) and validate it before drawing.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <memory>

#include "Engine/Graphics/BufferManager.h"

typedef CManagedVertexBuffer SceneVertexBuffer;
typedef CManagedIndexBuffer SceneIndexBuffer;

inline std::shared_ptr<SceneVertexBuffer> CreateSceneVertexBuffer(
    UINT size, DWORD fvf, DWORD usage, const char *name,
    const std::shared_ptr<ByteArray> &data = nullptr)
{
  BufferDesc desc;
  desc.size = size;
  desc.format = fvf;
  desc.usage = usage;
  desc.pool = D3DPOOL_DEFAULT;
  desc.separate = false;
  desc.name = name;
  return CVertexBufferManager::Instance()->CreateBuffer(desc, data);
}

inline std::shared_ptr<SceneIndexBuffer> CreateSceneIndexBuffer(
    UINT size, D3DFORMAT format, DWORD usage, const char *name,
    const std::shared_ptr<ByteArray> &data = nullptr)
{
  BufferDesc desc;
  desc.size = size;
  desc.format = format;
  desc.usage = usage;
  desc.pool = D3DPOOL_DEFAULT;
  desc.separate = false;
  desc.name = name;
  return CIndexBufferManager::Instance()->CreateBuffer(desc, data);
}
