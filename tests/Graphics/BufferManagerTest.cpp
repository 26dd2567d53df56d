// The pooled vertex and index buffers on the fake device: pool sizes, growth,
// first fit, lock ranges, device loss and the memory counters.
#include "FakeRenderFixture.h"

using TestSupport::FakeIndexBuffer;
using TestSupport::FakeLock;
using TestSupport::FakeVertexBuffer;

namespace
{
  // The default format is XYZRHW plus one texture coordinate: 16 + 8 = 24 bytes a vertex. The
  // fields are size, format, usage, pool, separate and name.
  BufferDesc VertexDesc(uint32_t size, uint32_t fvf = D3DFVF_XYZRHW | D3DFVF_TEX1, uint32_t usage = D3DUSAGE_WRITEONLY,
                        bool separate = false)
  {
    BufferDesc desc = { size, fvf, usage, D3DPOOL_DEFAULT, separate, "test" };
    return desc;
  }

  // D3DFMT_INDEX16 goes in the format slot, so each index takes 2 bytes.
  BufferDesc IndexDesc(uint32_t size)
  {
    BufferDesc desc = { size, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "test" };
    return desc;
  }

  // A write lock over the whole buffer, which marks it changed until the next validation.
  void Fill(const ManagedVertexBufferPtr &buffer, BYTE value)
  {
    memset(buffer->Lock(true), value, buffer->GetSize());
  }
}

class BufferManagerTest : public FakeRenderTest
{
protected:
  // After SetInstance(NULL), the next call yields a new, empty manager.
  CVertexBufferManager *vertices() { return CVertexBufferManager::Instance(); }
  CIndexBufferManager *indices() { return CIndexBufferManager::Instance(); }
};

// The created size is (need / granule + 1) granules, with integer division. A vertex granule is
// 5000 vertices: 96 bytes gives 1 × 120000. Two 80000-byte buffers need exactly one 160000 granule
// and get two, that is 320000.
TEST_F(BufferManagerTest, PoolsGrowOneGranuleBeyondTheNeed)
{
  struct TCase
  {
    const char *what;
    uint32_t bufferBytes;
    uint32_t fvf;
    int buffers;
    uint32_t deviceBytes;
  };
  const TCase cases[] = {
    { "one small 24-byte-vertex buffer", 96, D3DFVF_XYZRHW | D3DFVF_TEX1, 1, 24 * 5000 },
    { "exactly 160000 bytes of 32-byte vertices", 80000, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 2, 320000 },
  };
  for (const TCase &c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh manager for each case keeps the pool count at 1.
    CVertexBufferManager::SetInstance(NULL);
    std::vector<ManagedVertexBufferPtr> buffers;
    for (int i = 0; i < c.buffers; ++i)
      buffers.push_back(vertices()->CreateBuffer(VertexDesc(c.bufferBytes, c.fvf)));
    ASSERT_EQ(1u, vertices()->GetPools().size());
    ASSERT_NE((IDirect3DVertexBuffer9 *)NULL, buffers.back()->GetBuffer());
    EXPECT_EQ(c.deviceBytes, vertices()->GetPools()[0]->m_createdSize);
    EXPECT_EQ(c.deviceBytes, device.vertexBuffers.back()->length);
  }

  // 16-bit indices grow in steps of 80000 bytes.
  ManagedIndexBufferPtr twelve = indices()->CreateBuffer(IndexDesc(12));
  // Index granules are 80000 bytes. 12 bytes gives one granule, and 2000000 is exactly 25
  // granules, so it gets 26, that is 2080000.
  twelve->Validate();
  EXPECT_EQ(80000u, indices()->GetPools()[0]->m_createdSize);
  CIndexBufferManager::SetInstance(NULL);
  ManagedIndexBufferPtr million = indices()->CreateBuffer(IndexDesc(2000000));
  million->Validate();
  EXPECT_EQ(2080000u, indices()->GetPools()[0]->m_createdSize);
}

// One index pool holds at most 1000000 indices. 999994 + 6 fits exactly, while 999994 + 7 goes to
// a new pool.
TEST_F(BufferManagerTest, FirstFitJoinsMatchingPoolsWithinTheIndexLimit)
{
  ManagedIndexBufferPtr big = indices()->CreateBuffer(IndexDesc(999994 * 2));
  ManagedIndexBufferPtr six = indices()->CreateBuffer(IndexDesc(6 * 2));
  ManagedIndexBufferPtr seven = indices()->CreateBuffer(IndexDesc(7 * 2));
  EXPECT_EQ(big->GetBufferInfo(), six->GetBufferInfo());
  EXPECT_NE(big->GetBufferInfo(), seven->GetBufferInfo());

  // Vertex pools take any number; other usage, format or separate start new pools.
  ManagedVertexBufferPtr a = vertices()->CreateBuffer(VertexDesc(96));
  ManagedVertexBufferPtr b = vertices()->CreateBuffer(VertexDesc(96));
  // 0x208 is write-only plus dynamic, so it needs a pool of its own.
  ManagedVertexBufferPtr dynamic = vertices()->CreateBuffer(VertexDesc(96, D3DFVF_XYZRHW | D3DFVF_TEX1, 0x208));
  ManagedVertexBufferPtr other = vertices()->CreateBuffer(VertexDesc(96, D3DFVF_XYZ));
  // Usage 8 is write-only; the separate flag gives it a pool of its own with offset 0.
  ManagedVertexBufferPtr own = vertices()->CreateBuffer(VertexDesc(96, D3DFVF_XYZRHW | D3DFVF_TEX1, 8, true));
  EXPECT_EQ(a->GetBufferInfo(), b->GetBufferInfo());
  // The pools are {a, b}, dynamic, other and own.
  EXPECT_EQ(4u, vertices()->GetPools().size());
  EXPECT_EQ(0u, own->GetOffset());
  // b is placed right after a's 96 bytes.
  EXPECT_EQ(96u, b->GetOffset());
}

TEST_F(BufferManagerTest, WithoutStreamOffsetsEveryBufferHasItsOwnDeviceBuffer)
{
  // Without stream offsets every buffer, vertex or index, is separate and starts at 0.
  device.noStreamOffset = true;
  ManagedVertexBufferPtr a = vertices()->CreateBuffer(VertexDesc(96));
  ManagedVertexBufferPtr b = vertices()->CreateBuffer(VertexDesc(96));
  ManagedIndexBufferPtr i = indices()->CreateBuffer(IndexDesc(12));
  ManagedIndexBufferPtr j = indices()->CreateBuffer(IndexDesc(12));
  EXPECT_TRUE(a->IsSeparate() && b->IsSeparate() && i->IsSeparate() && j->IsSeparate());
  EXPECT_NE(a->GetBuffer(), b->GetBuffer());
  EXPECT_NE(i->GetBuffer(), j->GetBuffer());
  EXPECT_EQ(0u, b->GetOffset());
  EXPECT_EQ(0u, j->GetStartIndex());
}

TEST_F(BufferManagerTest, StaticPoolsUploadOnlyTheChangedStretch)
{
  ManagedVertexBufferPtr a = vertices()->CreateBuffer(VertexDesc(96));
  ManagedVertexBufferPtr b = vertices()->CreateBuffer(VertexDesc(48));
  Fill(a, 0xAA);
  Fill(b, 0xBB);
  ASSERT_EQ(0u, a->GetOffset());
  ASSERT_EQ(96u, b->GetOffset());
  // The start index is the offset over the stride: 96 / 24 = 4.
  EXPECT_EQ(4u, b->GetStartIndex());
  EXPECT_TRUE(a->IsValid());
  FakeVertexBuffer *deviceBuffer = device.vertexBuffers.back();
  // Byte 100 lies in b's stretch of 96 to 143.
  EXPECT_EQ(0xBB, deviceBuffer->data[100]);

  // A read lock uploads nothing.
  deviceBuffer->locks.clear();
  // A read lock does not mark the buffer changed.
  a->Lock(false);
  a->Validate();
  EXPECT_TRUE(deviceBuffer->locks.empty());

  // A changed B: only its bytes are locked; A stays valid and untouched.
  Fill(b, 0xCC);
  EXPECT_TRUE(a->IsValid());
  EXPECT_FALSE(b->IsValid());
  b->Validate();
  ASSERT_EQ(1u, deviceBuffer->locks.size());
  EXPECT_EQ(96u, deviceBuffer->locks[0].offset);
  EXPECT_EQ(48u, deviceBuffer->locks[0].size);
  // A static pool locks just the stretch with no flags, leaving a's bytes where they were.
  EXPECT_EQ(0u, deviceBuffer->locks[0].flags);
  EXPECT_EQ(0xCC, deviceBuffer->data[100]);
  EXPECT_EQ(0xAA, deviceBuffer->data[0]);

  // Several changed buffers become valid at one validation.
  Fill(a, 1);
  Fill(b, 2);
  // Validating a also uploads b, which shares the pool.
  a->Validate();
  EXPECT_TRUE(a->IsValid() && b->IsValid());

  // Released A: the next update packs B to the front, the device buffer keeps its length.
  const uint32_t created = vertices()->GetPools()[0]->m_createdSize;
  a.reset();
  Fill(b, 0xDD);
  b->Validate();
  EXPECT_EQ(0u, b->GetOffset());
  // Only b's 48 bytes are still required.
  EXPECT_EQ(48u, vertices()->GetPools()[0]->m_requiredSize);
  EXPECT_EQ(1u, vertices()->GetPools()[0]->m_managedBuffers.size());
  EXPECT_EQ(created, vertices()->GetPools()[0]->m_createdSize);
  EXPECT_EQ(0xDD, deviceBuffer->data[0]);
}

// A dynamic pool locks the whole required 96 + 48 = 144 bytes with discard at each validation,
// including the first, before any fill.
TEST_F(BufferManagerTest, DynamicPoolsUploadWholeWithDiscard)
{
  const uint32_t dynamicUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
  ManagedVertexBufferPtr a = vertices()->CreateBuffer(VertexDesc(96, D3DFVF_XYZRHW | D3DFVF_TEX1, dynamicUsage));
  ManagedVertexBufferPtr b = vertices()->CreateBuffer(VertexDesc(48, D3DFVF_XYZRHW | D3DFVF_TEX1, dynamicUsage));
  b->Validate();
  Fill(b, 3);
  b->Validate();
  const std::vector<FakeLock> &locks = device.vertexBuffers.back()->locks;
  ASSERT_EQ(2u, locks.size());
  for (const FakeLock &lock : locks)
  {
    EXPECT_EQ(0u, lock.offset);
    EXPECT_EQ(144u, lock.size);
    EXPECT_EQ((DWORD)D3DLOCK_DISCARD, lock.flags);
  }
}

TEST_F(BufferManagerTest, DeviceLossDropsDeviceBuffersAndTheNextValidationRebuilds)
{
  ManagedVertexBufferPtr a = vertices()->CreateBuffer(VertexDesc(96));
  ManagedVertexBufferPtr b = vertices()->CreateBuffer(VertexDesc(48));
  ManagedIndexBufferPtr i = indices()->CreateBuffer(IndexDesc(12));
  Fill(a, 0x11);
  Fill(b, 0x22);
  a->Validate();
  i->Validate();
  const DeviceMemoryCounters &memory = states->GetMemoryCounters();
  // One 120000-byte vertex granule covers the 144 bytes, and one 80000-byte index granule covers
  // 12.
  EXPECT_EQ(120000u, memory.vertexBuffers);
  EXPECT_EQ(80000u, memory.indexBuffers);

  ASSERT_TRUE(states->ResetDevice(NULL));  // the fake refuses a reset while buffers are alive
  EXPECT_EQ(0u, memory.vertexBuffers);
  EXPECT_EQ(0u, memory.indexBuffers);
  EXPECT_EQ(0u, memory.total);
  EXPECT_FALSE(a->IsValid() || b->IsValid());
  EXPECT_EQ(NULL, a->GetBufferNoValidate());

  // One validation rebuilds that pool only, everything at its old place.
  b->Validate();
  EXPECT_TRUE(a->IsValid());
  EXPECT_EQ(96u, b->GetOffset());
  EXPECT_EQ(120000u, memory.vertexBuffers);
  EXPECT_EQ(0u, memory.indexBuffers);
  // The bytes come back at their old offsets after the rebuild.
  EXPECT_EQ(0x22, device.vertexBuffers.back()->data[96]);
  EXPECT_EQ(0x11, device.vertexBuffers.back()->data[0]);

  // Deleting the managers gives every remaining byte back.
  CVertexBufferManager::SetInstance(NULL);
  CIndexBufferManager::SetInstance(NULL);
  EXPECT_EQ(0u, memory.total);
  EXPECT_EQ(2, device.liveObjects);  // back buffer and depth surface only
  // A buffer that outlived its manager stays without device buffer.
  EXPECT_EQ(NULL, a->GetBuffer());
}

// A failed creation is logged with the function and the error and counts no memory. The next
// GetBuffer tries again.
TEST_F(BufferManagerTest, FailuresAreLoggedAndRetried)
{
  ManagedVertexBufferPtr a = vertices()->CreateBuffer(VertexDesc(96));
  device.createBufferResult = D3DERR_OUTOFVIDEOMEMORY;
  EXPECT_EQ(NULL, a->GetBuffer());
  EXPECT_FALSE(a->IsValid());
  EXPECT_NE(std::string::npos,
            NewLog().find("FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,"
                          "4294967295,5000>::TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n"));
  EXPECT_EQ(0u, states->GetMemoryCounters().total);

  device.createBufferResult = D3D_OK;
  EXPECT_NE((IDirect3DVertexBuffer9 *)NULL, a->GetBuffer());

  // A failed lock uploads nothing and is tried again.
  Fill(a, 5);
  // Makes the next lock on the existing device buffer fail.
  device.vertexBuffers.back()->failLock = true;
  a->Validate();
  EXPECT_FALSE(a->IsValid());
  device.vertexBuffers.back()->failLock = false;
  a->Validate();
  EXPECT_TRUE(a->IsValid());
}

TEST_F(BufferManagerTest, AVertexFormatWithoutSizeIsRefused)
{
  // Format 0 gives no element size: a buffer object still comes back, with count 0, no pool, no
  // device buffer and a logged refusal.
  ManagedVertexBufferPtr bad = vertices()->CreateBuffer(VertexDesc(96, 0));
  ASSERT_TRUE(bad != NULL);
  EXPECT_EQ(0u, bad->GetCount());
  EXPECT_TRUE(vertices()->GetPools().empty());
  EXPECT_EQ(NULL, bad->GetBuffer());
  EXPECT_NE(std::string::npos, NewLog().find("ERROR: vertex buffer \"test\" refused: format 0x0 has no element size\n"));
}

TEST_F(BufferManagerTest, AHandedInBlockIsSharedUntilEitherSideWrites)
{
  // 96 bytes of 24-byte vertices, each byte its own number.
  std::shared_ptr<ByteArray> block = std::make_shared<ByteArray>(96);
  for (size_t i = 0; i < block->size(); ++i)
    (*block)[i] = (uint8_t)i;
  // A handed-in block of the matching size is used as it is, without a copy.
  ManagedVertexBufferPtr shared = vertices()->CreateBuffer(VertexDesc(96), block);
  EXPECT_EQ(block->data(), shared->GetData());
  EXPECT_EQ(block->data(), shared->Lock(false));
  // 96 bytes over 24 bytes a vertex gives 4 vertices.
  EXPECT_EQ(4u, shared->GetCount());

  // The upload reads the shared bytes.
  ASSERT_NE((IDirect3DVertexBuffer9 *)NULL, shared->GetBuffer());
  FakeVertexBuffer *device0 = device.vertexBuffers.back();
  ASSERT_NE((FakeVertexBuffer *)NULL, device0);
  EXPECT_EQ(0, memcmp(device0->data.data() + shared->GetOffset(), block->data(), 96));

  // A write gets a copy of its own: the block keeps its bytes.
  BYTE *written = shared->Lock(true);
  EXPECT_NE(block->data(), written);
  EXPECT_EQ(0, memcmp(written, block->data(), 96));
  memset(written, 0xEE, 96);
  EXPECT_EQ(5, (*block)[5]);
  EXPECT_EQ(written, shared->Lock(true)); // already its own: no second copy

  // A block of another size is not taken: the buffer starts zeroed.
  ManagedVertexBufferPtr other = vertices()->CreateBuffer(VertexDesc(48), block);
  EXPECT_NE(block->data(), other->GetData());
  EXPECT_EQ(48u, other->GetSize());
  EXPECT_EQ(0, other->GetData()[5]);
}
