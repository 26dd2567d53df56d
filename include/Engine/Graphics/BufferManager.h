// BufferManager.h
//
// Pooled vertex and index buffers. A user asks one of the two managers for a
// buffer of a size and kind and gets a CManagedBuffer: a system-memory copy of
// the data, which the user writes through Lock, plus, once validated before
// drawing, the Direct3D buffer and the byte offset of the data in it. Buffers
// of one kind (format, usage, pool) share one device buffer, a pool
// (TBufferInfo), so many meshes and text lines draw from few device buffers.
// Pools are created, grown and refilled lazily from the system-memory
// copies, which is also what lets the data survive device loss: the managers
// are device objects that drop every device buffer when the device is lost.
//
// Use:
//   ManagedVertexBufferPtr vb = CVertexBufferManager::Instance()->CreateBuffer(desc);
//   memcpy(vb->Lock(true), vertices, size);
//   device->SetStreamSource(0, vb->GetBuffer(), vb->GetOffset(), vb->GetStride());
//   device->SetIndices(ib->GetBuffer()); ... start index ib->GetStartIndex()
//
// Main (render) thread only.
#pragma once

#include "Engine/Utils/ByteArray.h"
#include "Engine/Graphics/DeviceObject.h"

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>
#include <memory>
#include <string>
#include <vector>

// What a user asks a manager for.
struct BufferDesc
{
  uint32_t size;       // bytes of the buffer
  uint32_t format;     // FVF code (vertex buffers) or D3DFMT_INDEX16/32 (index buffers)
  uint32_t usage;      // D3DUSAGE bits of the device buffer; D3DUSAGE_DYNAMIC pools upload whole
  uint32_t pool;       // D3DPOOL of the device buffer
  bool separate;       // a pool (and device buffer) of its own, at offset 0
  const char *name;    // debug name
};

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granule>
struct TBufferPool;

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granule>
class CManagedBuffer
{
public:
  typedef TBufferPool<TBuffer, TFormat, MaxElements, Granule> TBufferInfo;

  // 'data' of desc.size bytes becomes the system-memory copy, shared with
  // whoever else holds it; without it the copy starts as desc.size zero bytes.
  CManagedBuffer(const BufferDesc &desc, uint32_t stride,
                 const std::shared_ptr<ByteArray> &data = nullptr);

  // The system-memory copy (GetSize bytes). Writing marks the buffer for
  // upload at its next validation; the device is not touched. A copy shared
  // with another holder is made the buffer's own before a write, so the
  // other holder keeps its bytes (the data then moves: a pointer from an
  // earlier Lock or GetData is stale). Read-only locks must not be written
  // through.
  BYTE *Lock(bool write);
  // Uploads the pool's changed data when this buffer is not valid.
  void Validate();

  // Validating getters.
  TBuffer GetBuffer();
  uint32_t GetOffset();
  // The element index of the first element in the device buffer.
  uint32_t GetStartIndex();

  uint32_t GetSize() const { return (uint32_t)m_data->size(); }
  uint32_t GetCount() const { return m_count; }
  uint32_t GetStride() const { return m_stride; }
  TFormat GetFormat() const { return m_format; }
  uint32_t GetUsage() const { return m_usage; }
  uint32_t GetPool() const { return m_pool; }
  bool IsSeparate() const { return m_separate; }
  bool IsValid() const { return m_valid; }
  const std::string &GetName() const { return m_name; }
  std::shared_ptr<TBufferInfo> GetBufferInfo() const { return m_bufferInfo.lock(); }

  // Used by the pool.
  TBuffer GetBufferNoValidate() const { return m_buffer; }
  const BYTE *GetData() const { return m_data->data(); }
  void SetBuffer(TBuffer buffer) { m_buffer = buffer; }
  void SetOffset(uint32_t offset) { m_offset = offset; }
  void SetValid() { m_valid = true; }
  void Invalidate() { m_valid = false; }
  void SetPool(const std::shared_ptr<TBufferInfo> &pool) { m_bufferInfo = pool; }

private:
  std::shared_ptr<ByteArray> m_data;
  std::weak_ptr<TBufferInfo> m_bufferInfo;
  TBuffer m_buffer;
  uint32_t m_offset;
  bool m_valid;
  bool m_separate;
  TFormat m_format;
  uint32_t m_usage;
  uint32_t m_pool;
  uint32_t m_stride;
  uint32_t m_count;
  std::string m_name;
};

// One pool: one device buffer holding the data of its buffers in list order.
template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granule>
struct TBufferPool
{
  typedef CManagedBuffer<TBuffer, TFormat, MaxElements, Granule> Buffer;

  TBufferPool();
  ~TBufferPool();

  // (Re)creates the device buffer when needed and uploads the changed
  // system-memory copies. Called by CManagedBuffer::Validate.
  void UpdateManagedBuffers();
  // Drops the device buffer (device loss); the entries stay.
  void ReleaseDeviceBuffer(bool untrack);

  // The stretch of the device buffer an upload writes: the entries from
  // `first` on, bytes `start` to `end`.
  struct TUploadRange
  {
    size_t first;
    uint32_t start;
    uint32_t end;
  };
  // The steps of UpdateManagedBuffers. GrowDeviceBuffer says whether it made
  // a new device buffer, FindChangedRange whether anything changed, and
  // CopyRange whether it dropped the entries of released buffers.
  bool GrowDeviceBuffer();
  bool FindChangedRange(TUploadRange &range) const;
  bool CopyRange(const TUploadRange &range, DWORD lockFlags);
  void RecountRemaining();

  uint32_t m_requiredSize;
  uint32_t m_createdSize;
  uint32_t m_usage;
  uint32_t m_pool;
  TFormat m_format;
  bool m_separate;
  TBuffer m_buffer;
  uint32_t m_stride;
  uint32_t m_count;
  std::vector<std::weak_ptr<Buffer>> m_managedBuffers;
};

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granule>
class CBufferManager : public CDeviceObject
{
public:
  typedef CManagedBuffer<TBuffer, TFormat, MaxElements, Granule> Buffer;
  typedef std::shared_ptr<Buffer> BufferPtr;
  typedef TBufferPool<TBuffer, TFormat, MaxElements, Granule> TBufferInfo;

  // The process-wide manager of this kind, created on first use.
  static CBufferManager *Instance();
  // The manager or null; never creates one.
  static CBufferManager *Peek();
  // Replaces the manager, destroying the previous one (null: just destroy).
  static void SetInstance(CBufferManager *manager);

  CBufferManager();
  ~CBufferManager() override;

  // Never empty. The buffer is entered in a pool at once; it gets a device
  // buffer at its first validation. A vertex format without a size is
  // refused with a log line: the buffer then belongs to no pool and never
  // gets a device buffer. 'data' (desc.size bytes) is shared as the
  // buffer's system-memory copy instead of a new zeroed one.
  BufferPtr CreateBuffer(BufferDesc desc, const std::shared_ptr<ByteArray> &data = nullptr);
  void AddToPool(const BufferPtr &buffer);
  void OnDeviceLost() override;

  const std::vector<std::shared_ptr<TBufferInfo>> &GetPools() const { return m_pools; }

private:
  static CBufferManager *s_pInstance;
  std::vector<std::shared_ptr<TBufferInfo>> m_pools;
};

typedef CBufferManager<IDirect3DVertexBuffer9 *, DWORD, 0xFFFFFFFFu, 5000> CVertexBufferManager;
typedef CBufferManager<IDirect3DIndexBuffer9 *, D3DFORMAT, 1000000, 40000> CIndexBufferManager;
typedef CVertexBufferManager::Buffer CManagedVertexBuffer;
typedef CIndexBufferManager::Buffer CManagedIndexBuffer;
typedef CVertexBufferManager::BufferPtr ManagedVertexBufferPtr;
typedef CIndexBufferManager::BufferPtr ManagedIndexBufferPtr;

extern template class CManagedBuffer<IDirect3DVertexBuffer9 *, DWORD, 0xFFFFFFFFu, 5000>;
extern template class CManagedBuffer<IDirect3DIndexBuffer9 *, D3DFORMAT, 1000000, 40000>;
extern template struct TBufferPool<IDirect3DVertexBuffer9 *, DWORD, 0xFFFFFFFFu, 5000>;
extern template struct TBufferPool<IDirect3DIndexBuffer9 *, D3DFORMAT, 1000000, 40000>;
extern template class CBufferManager<IDirect3DVertexBuffer9 *, DWORD, 0xFFFFFFFFu, 5000>;
extern template class CBufferManager<IDirect3DIndexBuffer9 *, D3DFORMAT, 1000000, 40000>;
