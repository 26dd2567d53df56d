// BufferManager.cpp: the pooled vertex and index buffers.
#include "Engine/Graphics/BufferManager.h"

#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Graphics/StateManager.h"

#include <d3dx9.h>
#include <string.h>

namespace
{
  // What differs between the two kinds of device buffer.
  template <class TBuffer> struct BufferTraits;

  // The vertex specialisation uses an FVF code as its format and takes the vertex size from D3DX.
  template <> struct BufferTraits<IDirect3DVertexBuffer9 *>
  {
    static uint32_t Stride(DWORD fvf) { return D3DXGetFVFVertexSize(fvf); }
    // Creation and release go through the tracked helpers, so that memory counters follow every
    // device buffer.
    static HRESULT Create(UINT length, DWORD usage, DWORD fvf, DWORD pool, IDirect3DVertexBuffer9 **buffer)
    {
      return CreateTrackedVertexBuffer(length, usage, fvf, (D3DPOOL)pool, buffer);
    }
    static void Untrack(UINT length) { UntrackVertexBufferMemory(length); }
    // This string is used only to name the pool in the creation-failure log.
    static const char *UpdateName()
    {
      return "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
             "UpdateManagedBuffers";
    }
    static const char *Kind() { return "vertex"; }
  };

  template <> struct BufferTraits<IDirect3DIndexBuffer9 *>
  {
    // Any format other than D3DFMT_INDEX16 is treated as 32-bit indices.
    static uint32_t Stride(D3DFORMAT format) { return format == D3DFMT_INDEX16 ? 2 : 4; }
    static HRESULT Create(UINT length, DWORD usage, D3DFORMAT format, DWORD pool, IDirect3DIndexBuffer9 **buffer)
    {
      return CreateTrackedIndexBuffer(length, usage, format, (D3DPOOL)pool, buffer);
    }
    static void Untrack(UINT length) { UntrackIndexBufferMemory(length); }
    static const char *UpdateName()
    {
      return "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
             "UpdateManagedBuffers";
    }
    static const char *Kind() { return "index"; }
  };
}

// These macros shorten the out-of-class definitions shared by all three templates.
#define BUFFER_TEMPLATE template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granule>
#define BUFFER_ARGS TBuffer, TFormat, MaxElements, Granule

// ---------------------------------------------------------------------------
// CManagedBuffer

BUFFER_TEMPLATE
CManagedBuffer<BUFFER_ARGS>::CManagedBuffer(const BufferDesc &desc, uint32_t stride,
                                            const std::shared_ptr<ByteArray> &data)
  : m_data(data && data->size() == desc.size ? data : std::make_shared<ByteArray>(desc.size)),
    m_buffer(NULL),
    m_offset(0),
    m_valid(false),
    m_separate(desc.separate),
    m_format((TFormat)desc.format),
    m_usage(desc.usage),
    m_pool(desc.pool),
    m_stride(stride),
    m_count(stride ? desc.size / stride : 0),
    m_name(desc.name ? desc.name : "")
{
}

// Returns CPU-side bytes; nothing is locked on the device. A write lock marks the buffer stale, so
// the next Validate re-uploads it. If another holder shares the array, the array is copied first
// so that the write does not reach that holder.
BUFFER_TEMPLATE
BYTE *CManagedBuffer<BUFFER_ARGS>::Lock(bool write)
{
  if (write)
  {
    m_valid = false;
    if (m_data.use_count() > 1)
      m_data = std::make_shared<ByteArray>(*m_data);
  }
  return m_data->data();
}

BUFFER_TEMPLATE
void CManagedBuffer<BUFFER_ARGS>::Validate()
{
  // Each upload pass covers the whole pool, so validating one buffer can also refresh its
  // neighbours.
  if (m_valid)
    return;
  // A buffer that outlived its manager (or was refused) has no pool: it
  // stays without device buffer.
  if (std::shared_ptr<TBufferInfo> pool = m_bufferInfo.lock())
    pool->UpdateManagedBuffers();
}

BUFFER_TEMPLATE
TBuffer CManagedBuffer<BUFFER_ARGS>::GetBuffer()
{
  // Validation runs first, so the pointer and offset reflect the latest upload. Both stay unset
  // when there is no pool or creation failed.
  Validate();
  return m_buffer;
}

BUFFER_TEMPLATE
uint32_t CManagedBuffer<BUFFER_ARGS>::GetOffset()
{
  Validate();
  return m_offset;
}

BUFFER_TEMPLATE
uint32_t CManagedBuffer<BUFFER_ARGS>::GetStartIndex()
{
  Validate();
  // This turns the byte offset into an element index; with offset 480 and stride 24 the start
  // index is 20.
  return m_stride ? m_offset / m_stride : 0;
}

// ---------------------------------------------------------------------------
// TBufferPool

BUFFER_TEMPLATE
TBufferPool<BUFFER_ARGS>::TBufferPool()
  : m_requiredSize(0),
    m_createdSize(0),
    m_usage(0),
    m_pool(0),
    m_format((TFormat)0),
    m_separate(false),
    m_buffer(NULL),
    m_stride(0),
    m_count(0)
{
}

BUFFER_TEMPLATE
TBufferPool<BUFFER_ARGS>::~TBufferPool()
{
  // Buffers that outlive their pool must not keep pointing at the released
  // device buffer.
  for (const std::weak_ptr<Buffer> &entry : m_managedBuffers)
  {
    if (std::shared_ptr<Buffer> buffer = entry.lock())
    {
      buffer->Invalidate();
      buffer->SetBuffer(NULL);
    }
  }
  // The untrack flag takes this pool's bytes off the memory counters.
  ReleaseDeviceBuffer(true);
}

BUFFER_TEMPLATE
void TBufferPool<BUFFER_ARGS>::ReleaseDeviceBuffer(bool untrack)
{
  // The counter is only reduced by bytes that were actually created.
  if (untrack && m_createdSize)
    BufferTraits<TBuffer>::Untrack(m_createdSize);
  m_createdSize = 0;
  if (m_buffer)
    m_buffer->Release();
  m_buffer = NULL;
}

BUFFER_TEMPLATE
void TBufferPool<BUFFER_ARGS>::UpdateManagedBuffers()
{
  // Once every buffer has gone, the device buffer is freed rather than kept around.
  if (m_managedBuffers.empty())
  {
    ReleaseDeviceBuffer(true);
    m_requiredSize = 0;
    m_count = 0;
    return;
  }

  const bool recreated = GrowDeviceBuffer();
  // If creation failed, every buffer stays invalid, and the next Validate tries again.
  if (!m_buffer)
    return;

  // A new device buffer, and a dynamic one (locked with discard), take the
  // whole list; otherwise only the stretch that changed.
  const bool dynamic = (m_usage & D3DUSAGE_DYNAMIC) != 0;
  TUploadRange range = {0, 0, m_requiredSize};
  // With nothing changed, no lock is taken at all.
  if (!recreated && !dynamic && !FindChangedRange(range))
    return;

  // The counts are redone only when dead entries were erased during the copy.
  if (CopyRange(range, dynamic ? D3DLOCK_DISCARD : 0))
    RecountRemaining();
}

BUFFER_TEMPLATE
bool TBufferPool<BUFFER_ARGS>::GrowDeviceBuffer()
{
  if (m_requiredSize <= m_createdSize)
    return false;

  // Growth: always one granule beyond the need.
  ReleaseDeviceBuffer(true);
  // Strides are never zero here, because CreateBuffer refuses stride-0 buffers before pooling
  // them. For example, with stride 24 and granule 5000 a granule is 120000 bytes, and a need of
  // 130000 bytes gives (1 + 1) × 120000 = 240000.
  const uint64_t granuleBytes = (uint64_t)m_stride * Granule;
  const uint64_t length = ((uint64_t)m_requiredSize / granuleBytes + 1) * granuleBytes;
  TBuffer created = NULL;
  // A length above 32 bits is reported as out of memory instead of being truncated.
  const HRESULT hr = length <= 0xFFFFFFFFu
                       ? BufferTraits<TBuffer>::Create((UINT)length, m_usage, m_format, m_pool, &created)
                       : E_OUTOFMEMORY;
  if (SUCCEEDED(hr) && created)
  {
    m_buffer = created;
    // A new device buffer holds no data, so returning true makes the caller upload the whole list.
    m_createdSize = (uint32_t)length;
    return true;
  }
  LogPrintf(MainLog, "FAILED to create buffer: %s (%s)\n", BufferTraits<TBuffer>::UpdateName(),
            GetDXErrorName(FAILED(hr) ? hr : E_FAIL));
  return false;
}

BUFFER_TEMPLATE
bool TBufferPool<BUFFER_ARGS>::FindChangedRange(TUploadRange &range) const
{
  bool found = false;
  uint32_t offset = 0;
  // Buffers sit back to back in list order, so each buffer's offset is the sum of the sizes before
  // it. For example, with sizes 100, 200 and 50 and only the second one stale, the range is first
  // = 1, start = 100, end = 300.
  for (size_t i = 0; i < m_managedBuffers.size(); ++i)
  {
    std::shared_ptr<Buffer> buffer = m_managedBuffers[i].lock();
    if (!buffer)
    {
      // A released buffer: the ones behind it move, the whole list again.
      range.first = 0;
      range.start = 0;
      range.end = m_requiredSize;
      return true;
    }
    // This buffer points at another device buffer or none: it was added since the last upload, or
    // it was dropped by a device loss.
    if (buffer->GetBufferNoValidate() != m_buffer)
    {
      // New since the last upload, or dropped by a device loss: from here on.
      if (!found)
      {
        range.first = i;
        range.start = offset;
      }
      range.end = m_requiredSize;
      return true;
    }
    if (!buffer->IsValid())
    {
      if (!found)
      {
        range.first = i;
        range.start = offset;
        found = true;
      }
      range.end = offset + buffer->GetSize();
    }
    offset += buffer->GetSize();
  }
  return found;
}

BUFFER_TEMPLATE
bool TBufferPool<BUFFER_ARGS>::CopyRange(const TUploadRange &range, DWORD lockFlags)
{
  // An inverted range is treated as empty, and the device buffer is then not locked.
  const uint32_t length = range.end > range.start ? range.end - range.start : 0;
  BYTE *locked = NULL;
  if (length > 0)
  {
    void *memory = NULL;
    if (FAILED(m_buffer->Lock(range.start, length, &memory, lockFlags)) || !memory)
      return false;
    locked = (BYTE *)memory;
  }

  uint32_t p = 0;
  bool removed = false;
  size_t i = range.first;
  // The walk starts at range.first and stops once the locked stretch is filled.
  while (i < m_managedBuffers.size() && (p < length || length == 0))
  {
    std::shared_ptr<Buffer> buffer = m_managedBuffers[i].lock();
    if (!buffer)
    {
      // A dead entry is erased without advancing i, so the next entry moves into slot i.
      m_managedBuffers.erase(m_managedBuffers.begin() + i);
      removed = true;
      continue;
    }
    const uint32_t size = buffer->GetSize();
    if (p + size > length)
      break;  // never outside the locked stretch
    // Each buffer learns its place in the device buffer and becomes valid, so GetOffset and
    // GetBuffer can return at once afterwards.
    buffer->SetOffset(range.start + p);
    buffer->SetBuffer(m_buffer);
    if (size)
      memcpy(locked + p, buffer->GetData(), size);
    buffer->SetValid();
    p += size;
    ++i;
  }

  if (locked)
    m_buffer->Unlock();
  return removed;
}

BUFFER_TEMPLATE
void TBufferPool<BUFFER_ARGS>::RecountRemaining()
{
  // Pools never shrink: only the counts follow the remaining buffers.
  uint32_t required = 0;
  uint32_t count = 0;
  for (const std::weak_ptr<Buffer> &entry : m_managedBuffers)
  {
    if (std::shared_ptr<Buffer> buffer = entry.lock())
    {
      // Summing only the live buffers drops the sizes of erased ones, so the next growth check
      // sees the true need.
      required += buffer->GetSize();
      count += buffer->GetCount();
    }
  }
  m_requiredSize = required;
  m_count = count;
}

// ---------------------------------------------------------------------------
// CBufferManager

BUFFER_TEMPLATE
CBufferManager<BUFFER_ARGS> *CBufferManager<BUFFER_ARGS>::s_pInstance = NULL;

BUFFER_TEMPLATE
CBufferManager<BUFFER_ARGS> *CBufferManager<BUFFER_ARGS>::Instance()
{
  // The manager is created on first use. Peek never creates one.
  if (!s_pInstance)
    s_pInstance = new CBufferManager();
  return s_pInstance;
}

BUFFER_TEMPLATE
CBufferManager<BUFFER_ARGS> *CBufferManager<BUFFER_ARGS>::Peek()
{
  return s_pInstance;
}

BUFFER_TEMPLATE
void CBufferManager<BUFFER_ARGS>::SetInstance(CBufferManager *manager)
{
  if (s_pInstance == manager)
    return;
  // s_pInstance is reassigned before the old manager is deleted, so the old destructor sees that
  // it is no longer the instance and leaves the pointer alone.
  CBufferManager *previous = s_pInstance;
  s_pInstance = manager;
  delete previous;
}

BUFFER_TEMPLATE
CBufferManager<BUFFER_ARGS>::CBufferManager()
{
}

BUFFER_TEMPLATE
CBufferManager<BUFFER_ARGS>::~CBufferManager()
{
  // Each pool releases its device buffer and takes its bytes off the
  // counters, so that they follow the buffers alive to the end.
  m_pools.clear();
  // A manager deleted directly clears the global pointer, so Instance does not return a dangling
  // pointer.
  if (s_pInstance == this)
    s_pInstance = NULL;
}

BUFFER_TEMPLATE
typename CBufferManager<BUFFER_ARGS>::BufferPtr CBufferManager<BUFFER_ARGS>::CreateBuffer(BufferDesc desc,
                                          const std::shared_ptr<ByteArray> &data)
{
  const D3DCAPS9 *caps = GetStateManager()->GetDeviceCaps();
  // Pooled buffers are drawn at nonzero stream offsets. Devices without stream-offset support
  // therefore get one device buffer per managed buffer.
  if (!(caps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
    desc.separate = true;

  const uint32_t stride = BufferTraits<TBuffer>::Stride((TFormat)desc.format);
  BufferPtr buffer = std::make_shared<Buffer>(desc, stride, data);
  // A refused buffer is still returned with its CPU data, but it has no pool, so Validate leaves
  // it without a device buffer.
  if (stride == 0)
  {
    LogPrintf(MainLog, "ERROR: %s buffer \"%s\" refused: format 0x%x has no element size\n",
              BufferTraits<TBuffer>::Kind(), EscapeControlCharacters(desc.name ? desc.name : "").c_str(), (unsigned)desc.format);
    return buffer;
  }
  AddToPool(buffer);
  return buffer;
}

BUFFER_TEMPLATE
void CBufferManager<BUFFER_ARGS>::AddToPool(const BufferPtr &buffer)
{
  if (!buffer->IsSeparate())
  {
    for (const std::shared_ptr<TBufferInfo> &pool : m_pools)
    {
      // Only buffers with the same format, usage and memory pool can share one device buffer.
      if (pool->m_format != buffer->GetFormat() || pool->m_usage != buffer->GetUsage() ||
          pool->m_pool != buffer->GetPool())
        continue;
      // The element cap is checked in 64 bits. For the index pools, a pool holding 990000 indices
      // will not take 20000 more, so the search moves on.
      if ((uint64_t)pool->m_count + buffer->GetCount() > (uint64_t)MaxElements)
        continue;
      // Only the requirement is raised here; the device buffer grows at the next upload.
      pool->m_requiredSize += buffer->GetSize();
      pool->m_count += buffer->GetCount();
      pool->m_managedBuffers.push_back(buffer);
      buffer->SetPool(pool);
      return;
    }
  }

  // No pool matched, or the buffer is separate: a new pool starts with this buffer as its only
  // entry.
  std::shared_ptr<TBufferInfo> pool = std::make_shared<TBufferInfo>();
  pool->m_format = buffer->GetFormat();
  pool->m_usage = buffer->GetUsage();
  pool->m_pool = buffer->GetPool();
  pool->m_stride = buffer->GetStride();
  pool->m_separate = buffer->IsSeparate();
  pool->m_requiredSize = buffer->GetSize();
  pool->m_count = buffer->GetCount();
  pool->m_managedBuffers.push_back(buffer);
  m_pools.push_back(pool);
  buffer->SetPool(pool);
}

BUFFER_TEMPLATE
void CBufferManager<BUFFER_ARGS>::OnDeviceLost()
{
  for (const std::shared_ptr<TBufferInfo> &pool : m_pools)
  {
    // The released buffers' memory is untracked. Their created size drops to 0, so the next
    // Validate recreates the device buffer and uploads the whole list.
    pool->ReleaseDeviceBuffer(true);
    for (const std::weak_ptr<Buffer> &entry : pool->m_managedBuffers)
    {
      if (std::shared_ptr<Buffer> buffer = entry.lock())
      {
        buffer->Invalidate();
        buffer->SetBuffer(NULL);
      }
    }
  }
}

// Vertex buffers have no element cap and grow in steps of 5000 vertices. Index buffers cap each
// pool at 1000000 indices and grow in steps of 40000.
template class CManagedBuffer<IDirect3DVertexBuffer9 *, DWORD, 0xFFFFFFFFu, 5000>;
template class CManagedBuffer<IDirect3DIndexBuffer9 *, D3DFORMAT, 1000000, 40000>;
template struct TBufferPool<IDirect3DVertexBuffer9 *, DWORD, 0xFFFFFFFFu, 5000>;
template struct TBufferPool<IDirect3DIndexBuffer9 *, D3DFORMAT, 1000000, 40000>;
template class CBufferManager<IDirect3DVertexBuffer9 *, DWORD, 0xFFFFFFFFu, 5000>;
template class CBufferManager<IDirect3DIndexBuffer9 *, D3DFORMAT, 1000000, 40000>;
