// FakeDevice.cpp: the recording stand-in for IDirect3DDevice9.
#include "FakeDevice.h"

#include <string.h>
#include <type_traits>

namespace TestSupport
{
  namespace
  {
    // Bit patterns of IEEE floats kept as DWORDs, because float-valued render states hold their
    // value's raw bits; ResetStates uses them for the float defaults.
    const DWORD kOne = 0x3F800000;        // 1.0f
    const DWORD kSixtyFour = 0x42800000;  // 64.0f

    // How a format lays out its pixels: blocks of blockWidth x blockHeight
    // pixels, blockBytes each (1 x 1 for plain pixel formats). A format not
    // listed here cannot be sized, so the device refuses it rather than
    // guess a size D3DX would then write past.
    struct TFormatLayout
    {
      // Pixel columns covered by one block: 1 for plain formats, 2 for the packed two-pixel
      // formats, 4 for the DXT formats.
      UINT blockWidth;
      // Pixel rows covered by one block; only the DXT formats use more than one.
      UINT blockHeight;
      // Bytes per block, not per pixel; left at 0 when the format is unknown.
      UINT blockBytes;
    };

    // Fills layout for format and reports whether the format is known. Width and height are set to
    // 1 before the switch, so only the packed and compressed cases have to touch them. An unknown
    // format leaves blockBytes at 0 and returns false. Every caller here turns that false into
    // D3DERR_INVALIDCALL.
    bool FormatLayout(D3DFORMAT format, TFormatLayout &layout)
    {
      layout.blockWidth = 1;
      layout.blockHeight = 1;
      switch (format)
      {
      case D3DFMT_A32B32G32R32F:
        layout.blockBytes = 16;
        return true;
      case D3DFMT_A16B16G16R16:
      case D3DFMT_A16B16G16R16F:
      case D3DFMT_Q16W16V16U16:
      case D3DFMT_G32R32F:
        layout.blockBytes = 8;
        return true;
      // This group also holds depth and 32-bit index formats, so depth surfaces and index data are
      // sized by the same rule as colour pixels.
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
      case D3DFMT_A8B8G8R8:
      case D3DFMT_X8B8G8R8:
      case D3DFMT_A2B10G10R10:
      case D3DFMT_A2R10G10B10:
      case D3DFMT_G16R16:
      case D3DFMT_G16R16F:
      case D3DFMT_R32F:
      case D3DFMT_X8L8V8U8:
      case D3DFMT_Q8W8V8U8:
      case D3DFMT_V16U16:
      case D3DFMT_A2W10V10U10:
      case D3DFMT_D32:
      case D3DFMT_D24S8:
      case D3DFMT_D24X8:
      case D3DFMT_D24X4S4:
      case D3DFMT_D24FS8:
      case D3DFMT_D32F_LOCKABLE:
      case D3DFMT_INDEX32:
        layout.blockBytes = 4;
        return true;
      // The only three-byte format, so its pitch need not be a multiple of four: a width of 5
      // gives 15 bytes.
      case D3DFMT_R8G8B8:
        layout.blockBytes = 3;
        return true;
      case D3DFMT_R5G6B5:
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5:
      case D3DFMT_A4R4G4B4:
      case D3DFMT_X4R4G4B4:
      case D3DFMT_A8R3G3B2:
      case D3DFMT_A8P8:
      case D3DFMT_A8L8:
      case D3DFMT_V8U8:
      case D3DFMT_L6V5U5:
      case D3DFMT_CxV8U8:
      case D3DFMT_L16:
      case D3DFMT_R16F:
      case D3DFMT_D16:
      case D3DFMT_D16_LOCKABLE:
      case D3DFMT_D15S1:
      case D3DFMT_INDEX16:
        layout.blockBytes = 2;
        return true;
      case D3DFMT_R3G3B2:
      case D3DFMT_A8:
      case D3DFMT_P8:
      case D3DFMT_L8:
      case D3DFMT_A4L4:
        layout.blockBytes = 1;
        return true;
      case D3DFMT_UYVY:
      case D3DFMT_YUY2:
      case D3DFMT_R8G8_B8G8:
      case D3DFMT_G8R8_G8B8:
        // Two pixels share four bytes.
        layout.blockWidth = 2;
        layout.blockBytes = 4;
        return true;
      // DXT1 packs a 4 x 4 block into 8 bytes. In LockRect a 10 x 6 surface is rounded up to 3 x 2
      // blocks: a pitch of 24 and 48 bytes in all.
      case D3DFMT_DXT1:
        layout.blockWidth = layout.blockHeight = 4;
        layout.blockBytes = 8;
        return true;
      // The other DXT formats take 16 bytes per 4 x 4 block, twice DXT1.
      case D3DFMT_DXT2:
      case D3DFMT_DXT3:
      case D3DFMT_DXT4:
      case D3DFMT_DXT5:
        layout.blockWidth = layout.blockHeight = 4;
        layout.blockBytes = 16;
        return true;
      // Any format not named above lands here, and creation or locking with it then fails.
      default:
        layout.blockBytes = 0;
        return false;
      }
    }

    // A vertex shader that only counts references.
    class FakeVertexShader : public IDirect3DVertexShader9
    {
    public:
      // The count starts at 1, the reference held by the caller of CreateFakeVertexShader.
      FakeVertexShader() : refs(1) {}
      // Refuses every interface, IUnknown included, and nulls the out pointer.
      HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override
      {
        *object = NULL;
        return E_NOINTERFACE;
      }
      // Returns the new count, as COM does.
      ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
      ULONG STDMETHODCALLTYPE Release() override
      {
        // Never deleted: tests read the count after the last release.
        return --refs;
      }
      // Reports no device: callers asking the shader for its device get D3DERR_INVALIDCALL and a
      // null pointer.
      HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9 **device) override
      {
        *device = NULL;
        return D3DERR_INVALIDCALL;
      }
      // Reports empty bytecode. The size is set to 0 and the data pointer is never written.
      HRESULT STDMETHODCALLTYPE GetFunction(void *, UINT *size) override
      {
        if (size)
          *size = 0;
        return D3D_OK;
      }
      // Public so that FakeVertexShaderRefs can read it; only AddRef and Release change it.
      ULONG refs;
    };
  }

  // Returns a shader with one reference owned by the caller. It belongs to no device, so it never
  // counts in liveObjects and never blocks Reset.
  IDirect3DVertexShader9 *CreateFakeVertexShader()
  {
    return new FakeVertexShader();
  }

  // The static_cast requires that the shader came from CreateFakeVertexShader. Any other
  // IDirect3DVertexShader9 would be read as the wrong type.
  ULONG FakeVertexShaderRefs(IDirect3DVertexShader9 *shader)
  {
    return static_cast<FakeVertexShader *>(shader)->refs;
  }

  // -------------------------------------------------------------------------
  // Resources

#define FAKE_RESOURCE_COMMON(Class)                                                                   \
  ULONG STDMETHODCALLTYPE Class::AddRef() { return ++refs; }                                          \
  HRESULT STDMETHODCALLTYPE Class::GetDevice(IDirect3DDevice9 **out)                                  \
  {                                                                                                   \
    *out = device;                                                                                    \
    device->AddRef();                                                                                 \
    return D3D_OK;                                                                                    \
  }                                                                                                   \
  HRESULT STDMETHODCALLTYPE Class::SetPrivateData(REFGUID, const void *, DWORD, DWORD) { return D3D_OK; } \
  HRESULT STDMETHODCALLTYPE Class::GetPrivateData(REFGUID, void *, DWORD *) { return D3DERR_NOTFOUND; } \
  HRESULT STDMETHODCALLTYPE Class::FreePrivateData(REFGUID) { return D3D_OK; }                        \
  DWORD STDMETHODCALLTYPE Class::SetPriority(DWORD) { return 0; }                                     \
  DWORD STDMETHODCALLTYPE Class::GetPriority() { return 0; }                                          \
  void STDMETHODCALLTYPE Class::PreLoad() {}

  // Zeroes the description, so fields not set here, such as multisampling, read as 0. It then
  // counts itself in the owner's liveObjects. The owner must outlive the surface, because the
  // destructor reaches back through device.
  FakeSurface::FakeSurface(FakeDevice *owner, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : refs(1), device(owner)
  {
    memset(&desc, 0, sizeof(desc));
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    // Each surface counts once, texture levels included; Reset's limit of two live objects is
    // measured against this count.
    ++device->liveObjects;
  }

  // Undoes the constructor's count. It runs only from Release, when the last reference goes.
  FakeSurface::~FakeSurface()
  {
    --device->liveObjects;
  }

  // Every IID is refused, even the surface's own interface, and the out pointer is nulled.
  HRESULT STDMETHODCALLTYPE FakeSurface::QueryInterface(REFIID, void **object)
  {
    *object = NULL;
    return E_NOINTERFACE;
  }

  // Deletes the surface when the count reaches zero. The value returned is the count after the
  // decrement, so a caller that sees 0 must not touch the pointer again.
  ULONG STDMETHODCALLTYPE FakeSurface::Release()
  {
    const ULONG left = --refs;
    if (left == 0)
      delete this;
    return left;
  }

  // Expands to AddRef, GetDevice and the private-data and priority members. GetDevice adds a
  // reference to the owning device, which the caller must release. SetPrivateData reports success
  // but stores nothing, so GetPrivateData always answers D3DERR_NOTFOUND.
  FAKE_RESOURCE_COMMON(FakeSurface)

  D3DRESOURCETYPE STDMETHODCALLTYPE FakeSurface::GetType() { return D3DRTYPE_SURFACE; }
  HRESULT STDMETHODCALLTYPE FakeSurface::GetContainer(REFIID, void **container)
  {
    *container = NULL;
    return E_NOINTERFACE;
  }
  // Copies the live description. A change to desc, such as Reset resizing the back buffer, shows
  // on the next call.
  HRESULT STDMETHODCALLTYPE FakeSurface::GetDesc(D3DSURFACE_DESC *out)
  {
    *out = desc;
    return D3D_OK;
  }
  // The rectangle and flags are ignored: each lock hands back the whole surface from its top-left
  // pixel. The pitch is whole blocks per row times bytes per block. A UYVY surface 5 pixels wide
  // needs 3 two-pixel blocks, so its pitch is 12 bytes.
  HRESULT STDMETHODCALLTYPE FakeSurface::LockRect(D3DLOCKED_RECT *locked, const RECT *, DWORD)
  {
    TFormatLayout layout;
    // An unknown format sets a zero pitch and a null pointer as well as returning the error, so
    // the outputs never keep whatever the caller had in them.
    if (!FormatLayout(desc.Format, layout))
    {
      locked->Pitch = 0;
      locked->pBits = NULL;
      return D3DERR_INVALIDCALL;
    }
    const size_t pitch = (size_t)((desc.Width + layout.blockWidth - 1) / layout.blockWidth) * layout.blockBytes;
    const size_t rows = (desc.Height + layout.blockHeight - 1) / layout.blockHeight;
    // The memory is allocated on the first lock only and then kept, so later locks see what
    // earlier ones wrote.
    if (pixels.empty())
      pixels.resize(pitch * rows);
    locked->Pitch = (INT)pitch;
    locked->pBits = pixels.data();
    return D3D_OK;
  }
  // Unlocking does nothing; the memory stays valid until the surface is deleted.
  HRESULT STDMETHODCALLTYPE FakeSurface::UnlockRect() { return D3D_OK; }
  // No GDI access: GetDC and ReleaseDC both answer D3DERR_INVALIDCALL.
  HRESULT STDMETHODCALLTYPE FakeSurface::GetDC(HDC *) { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE FakeSurface::ReleaseDC(HDC) { return D3DERR_INVALIDCALL; }

  // Builds one FakeSurface per level with the texture's format, usage and pool. A level count of 0
  // asks for the full chain down to 1 x 1, found by halving each side until both are 1. For 8 x 2
  // that is 8x2, 4x1, 2x1 and 1x1: four levels.
  FakeTexture::FakeTexture(FakeDevice *owner, UINT width, UINT height, UINT levelCount, DWORD usage,
                           D3DFORMAT format, D3DPOOL pool)
    : refs(1), type(D3DRTYPE_TEXTURE), device(owner)
  {
    if (levelCount == 0)
    {
      UINT w = width, h = height;
      levelCount = 1;
      while (w > 1 || h > 1)
      {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++levelCount;
      }
    }
    // Level i is the base size shifted right i times, with a zero side raised to 1. Level 2 of an
    // 8 x 2 texture is therefore 2 x 1, not 2 x 0.
    for (UINT i = 0; i < levelCount; ++i)
    {
      UINT w = width >> i, h = height >> i;
      levels.push_back(new FakeSurface(owner, w ? w : 1, h ? h : 1, format, usage, pool));
    }
    // The texture counts once for itself on top of one count per level. A 3-level texture adds
    // four to liveObjects.
    ++device->liveObjects;
  }

  // Drops the texture's own reference to each level. A level handed out by GetSurfaceLevel and not
  // yet released outlives the texture.
  FakeTexture::~FakeTexture()
  {
    for (FakeSurface *level : levels)
      level->Release();
    --device->liveObjects;
  }

  HRESULT STDMETHODCALLTYPE FakeTexture::QueryInterface(REFIID, void **object)
  {
    *object = NULL;
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE FakeTexture::Release()
  {
    const ULONG left = --refs;
    if (left == 0)
      delete this;
    return left;
  }

  // Same common members as the surface; GetDevice again adds a reference to the owner.
  FAKE_RESOURCE_COMMON(FakeTexture)

  D3DRESOURCETYPE STDMETHODCALLTYPE FakeTexture::GetType() { return type; }
  // LOD is not stored: SetLOD returns 0 and GetLOD always reports 0.
  DWORD STDMETHODCALLTYPE FakeTexture::SetLOD(DWORD) { return 0; }
  DWORD STDMETHODCALLTYPE FakeTexture::GetLOD() { return 0; }
  // The number of surfaces actually built, which for a request of 0 is the full chain.
  DWORD STDMETHODCALLTYPE FakeTexture::GetLevelCount() { return (DWORD)levels.size(); }
  HRESULT STDMETHODCALLTYPE FakeTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) { return D3D_OK; }
  D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE FakeTexture::GetAutoGenFilterType() { return D3DTEXF_LINEAR; }
  void STDMETHODCALLTYPE FakeTexture::GenerateMipSubLevels() {}
  // An out-of-range level fails instead of indexing past the vector. A valid level answers from
  // its own surface's description.
  HRESULT STDMETHODCALLTYPE FakeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC *desc)
  {
    if (level >= levels.size())
      return D3DERR_INVALIDCALL;
    return levels[level]->GetDesc(desc);
  }
  // Adds a reference before handing the level out, so the caller owns one reference and must
  // release it.
  HRESULT STDMETHODCALLTYPE FakeTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9 **surface)
  {
    if (level >= levels.size())
      return D3DERR_INVALIDCALL;
    levels[level]->AddRef();
    *surface = levels[level];
    return D3D_OK;
  }
  // Forwards to the level's surface, so each level keeps its own memory. The rectangle and flags
  // are passed on, but the surface ignores them.
  HRESULT STDMETHODCALLTYPE FakeTexture::LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags)
  {
    if (level >= levels.size())
      return D3DERR_INVALIDCALL;
    return levels[level]->LockRect(locked, rect, flags);
  }
  // Unlocking any level is a no-op, so a lock need not be paired.
  HRESULT STDMETHODCALLTYPE FakeTexture::UnlockRect(UINT) { return D3D_OK; }
  // Dirty rectangles are accepted and not kept.
  HRESULT STDMETHODCALLTYPE FakeTexture::AddDirtyRect(const RECT *) { return D3D_OK; }

  // Builds six independent faces, each a square FakeTexture of the given edge and level count.
  // GetCubeMapSurface and LockRect index the array by D3DCUBEMAP_FACES value.
  FakeCubeTexture::FakeCubeTexture(FakeDevice *owner, UINT edge, UINT levelCount, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool)
    : refs(1), device(owner)
  {
    for (FakeTexture *&face : faces)
      face = new FakeTexture(owner, edge, edge, levelCount, usage, format, pool);
    // The cube counts once; each face adds one plus one per level. A cube with 2 levels adds 1 + 6
    // x 3 = 19 to liveObjects.
    ++device->liveObjects;
  }

  // Releases each face, and each face in turn releases its levels.
  FakeCubeTexture::~FakeCubeTexture()
  {
    for (FakeTexture *face : faces)
      face->Release();
    --device->liveObjects;
  }

  HRESULT STDMETHODCALLTYPE FakeCubeTexture::QueryInterface(REFIID, void **object)
  {
    *object = NULL;
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE FakeCubeTexture::Release()
  {
    const ULONG left = --refs;
    if (left == 0)
      delete this;
    return left;
  }

  FAKE_RESOURCE_COMMON(FakeCubeTexture)

  D3DRESOURCETYPE STDMETHODCALLTYPE FakeCubeTexture::GetType() { return D3DRTYPE_CUBETEXTURE; }
  DWORD STDMETHODCALLTYPE FakeCubeTexture::SetLOD(DWORD) { return 0; }
  DWORD STDMETHODCALLTYPE FakeCubeTexture::GetLOD() { return 0; }
  // All six faces are built with the same size and level count, so face 0 answers for the whole
  // cube here and in GetLevelDesc.
  DWORD STDMETHODCALLTYPE FakeCubeTexture::GetLevelCount() { return faces[0]->GetLevelCount(); }
  HRESULT STDMETHODCALLTYPE FakeCubeTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) { return D3D_OK; }
  D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE FakeCubeTexture::GetAutoGenFilterType() { return D3DTEXF_LINEAR; }
  void STDMETHODCALLTYPE FakeCubeTexture::GenerateMipSubLevels() {}
  HRESULT STDMETHODCALLTYPE FakeCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC *desc)
  {
    return faces[0]->GetLevelDesc(level, desc);
  }
  // Face values above 5 are rejected before indexing the array. The surface returned carries a
  // reference the caller must release.
  HRESULT STDMETHODCALLTYPE FakeCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                                               IDirect3DSurface9 **surface)
  {
    if ((UINT)face >= 6)
      return D3DERR_INVALIDCALL;
    return faces[face]->GetSurfaceLevel(level, surface);
  }
  // Locks go to the chosen face's level, whose memory is separate from every other face's.
  HRESULT STDMETHODCALLTYPE FakeCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT *locked,
                                                      const RECT *rect, DWORD flags)
  {
    if ((UINT)face >= 6)
      return D3DERR_INVALIDCALL;
    return faces[face]->LockRect(level, locked, rect, flags);
  }
  HRESULT STDMETHODCALLTYPE FakeCubeTexture::UnlockRect(D3DCUBEMAP_FACES, UINT) { return D3D_OK; }
  HRESULT STDMETHODCALLTYPE FakeCubeTexture::AddDirtyRect(D3DCUBEMAP_FACES, const RECT *) { return D3D_OK; }

  // The data is filled with 0xCD, so a test can tell bytes the code wrote from bytes it left
  // alone. failLock starts false, so locks succeed until a test sets it.
  template <class TInterface, class TDesc>
  FakeBuffer<TInterface, TDesc>::FakeBuffer(FakeDevice *owner, UINT bytes, DWORD usageBits, DWORD formatCode,
                                            D3DPOOL poolType)
    : refs(1), length(bytes), usage(usageBits), format(formatCode), pool(poolType), data(bytes, 0xCD),
      failLock(false), device(owner)
  {
    ++device->liveObjects;
  }

  template <class TInterface, class TDesc>
  FakeBuffer<TInterface, TDesc>::~FakeBuffer()
  {
    --device->liveObjects;
  }

  template <class TInterface, class TDesc>
  HRESULT STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::QueryInterface(REFIID, void **object)
  {
    *object = NULL;
    return E_NOINTERFACE;
  }

  // Returns the new count; Release undoes it.
  template <class TInterface, class TDesc>
  ULONG STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::AddRef() { return ++refs; }

  // When the last reference goes, the buffer sets its entry in the device's list to null instead
  // of removing it. Indexes into vertexBuffers and indexBuffers therefore stay stable, and a test
  // can see that a buffer was freed. Both lists are scanned because the template does not know
  // which list holds it. The void* comparison lets one body compare against either element type.
  template <class TInterface, class TDesc>
  ULONG STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::Release()
  {
    const ULONG left = --refs;
    if (left == 0)
    {
      // The device's list keeps the pointer for inspection; mark it gone.
      for (FakeVertexBuffer *&entry : device->vertexBuffers)
        if ((void *)entry == (void *)this)
          entry = NULL;
      for (FakeIndexBuffer *&entry : device->indexBuffers)
        if ((void *)entry == (void *)this)
          entry = NULL;
      // Comes after the scans, which reach the lists through this object's device pointer.
      delete this;
    }
    return left;
  }

  // The owning device gets a reference, which the caller must release.
  template <class TInterface, class TDesc>
  HRESULT STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::GetDevice(IDirect3DDevice9 **out)
  {
    *out = device;
    device->AddRef();
    return D3D_OK;
  }
  // Private data is accepted but not stored, so GetPrivateData always answers D3DERR_NOTFOUND.
  template <class TInterface, class TDesc>
  HRESULT STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::SetPrivateData(REFGUID, const void *, DWORD, DWORD)
  {
    return D3D_OK;
  }
  template <class TInterface, class TDesc>
  HRESULT STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::GetPrivateData(REFGUID, void *, DWORD *)
  {
    return D3DERR_NOTFOUND;
  }
  template <class TInterface, class TDesc>
  HRESULT STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::FreePrivateData(REFGUID) { return D3D_OK; }
  template <class TInterface, class TDesc>
  DWORD STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::SetPriority(DWORD) { return 0; }
  template <class TInterface, class TDesc>
  DWORD STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::GetPriority() { return 0; }
  template <class TInterface, class TDesc>
  void STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::PreLoad() {}
  // Chosen at compile time from the interface parameter: the vertex-buffer instance reports
  // D3DRTYPE_VERTEXBUFFER, the other D3DRTYPE_INDEXBUFFER.
  template <class TInterface, class TDesc>
  D3DRESOURCETYPE STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::GetType()
  {
    return std::is_same<TInterface, IDirect3DVertexBuffer9>::value ? D3DRTYPE_VERTEXBUFFER : D3DRTYPE_INDEXBUFFER;
  }
  // Every attempt is appended to locks before it is checked, so failed locks are recorded too. A
  // size of 0 only needs the offset to lie within the buffer; otherwise offset plus size must fit.
  // With 64 bytes, Lock(60, 8) fails, while Lock(64, 0) succeeds with a pointer just past the
  // data.
  template <class TInterface, class TDesc>
  HRESULT STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::Lock(UINT offset, UINT size, void **out, DWORD flags)
  {
    FakeLock lock = { offset, size, flags };
    locks.push_back(lock);
    // failLock makes a lock fail even when the range is within bounds.
    if (failLock || offset > length || (size && offset + size > length))
    {
      *out = NULL;
      return D3DERR_INVALIDCALL;
    }
    *out = data.data() + offset;
    return D3D_OK;
  }
  // Unlock checks and records nothing.
  template <class TInterface, class TDesc>
  HRESULT STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::Unlock() { return D3D_OK; }
  // Fills only Size, Usage and Pool; the rest of the description, the format included, stays zero.
  template <class TInterface, class TDesc>
  HRESULT STDMETHODCALLTYPE FakeBuffer<TInterface, TDesc>::GetDesc(TDesc *desc)
  {
    memset(desc, 0, sizeof(TDesc));
    desc->Size = length;
    desc->Usage = usage;
    desc->Pool = pool;
    return D3D_OK;
  }

  // Explicit instantiations of both buffer kinds. The member templates are defined in this file,
  // so other translation units link against these.
  template class FakeBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
  template class FakeBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

  // -------------------------------------------------------------------------
  // The device

  FakeDevice::FakeDevice()
    : pow2Only(false),
      noStreamOffset(false),
      cooperativeLevel(D3D_OK),
      resetResult(D3D_OK),
      setViewportResult(D3D_OK),
      createBufferResult(D3D_OK),
      createTextureResult(D3D_OK),
      hasDepthStencil(true),
      stuckRenderState(0xFFFFFFFF),
      makesCubeTextures(false),
      liveObjects(0),
      renderTarget(NULL),
      depthStencil(NULL),
      vertexShader(NULL),
      pixelShader(NULL),
      streamBuffer(NULL),
      streamOffset(0),
      streamStride(0),
      indices(NULL),
      fvf(0),
      m_refs(1),
      m_pD3D(NULL),
      m_bD3DTried(false)
  {
    // The identity matrix that GetTransform returns for any state never set.
    memset(&m_Identity, 0, sizeof(m_Identity));
    m_Identity._11 = m_Identity._22 = m_Identity._33 = m_Identity._44 = 1.0f;
    memset(textures, 0, sizeof(textures));
    // Both surfaces exist before ResetStates, which sizes the viewport from the back buffer and
    // binds both. Together they make liveObjects 2, the most Reset allows.
    backBuffer = new FakeSurface(this, 640, 480, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    autoDepthStencil = new FakeSurface(this, 640, 480, D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
    ResetStates();
  }

  // Clears the held target and depth slots first, so their extra references go. It then drops the
  // device's own references, which deletes both surfaces. The Direct3D object is released only if
  // GetDirect3D made one.
  FakeDevice::~FakeDevice()
  {
    SetHeld(renderTarget, NULL);
    SetHeld(depthStencil, NULL);
    backBuffer->Release();
    autoDepthStencil->Release();
    if (m_pD3D)
      m_pD3D->Release();
  }

  // Puts the device in its starting state. It sets render, stage and sampler states to the
  // defaults below and empties transforms, lights and clip planes. The viewport covers the back
  // buffer, and the back buffer and depth surface are bound again. Reset calls it after resizing
  // the back buffer, so the viewport follows the new size.
  void FakeDevice::ResetStates()
  {
    memset(renderStates, 0, sizeof(renderStates));
    // Render states missing from this table stay 0 from the memset above; the table lists only
    // defaults that are not zero. Float-valued states store raw float bits, hence kOne and
    // kSixtyFour.
    const struct { DWORD state, value; } defaults[] = {
      { D3DRS_ZENABLE, 1 }, { D3DRS_FILLMODE, 3 }, { D3DRS_SHADEMODE, 2 }, { D3DRS_ZWRITEENABLE, 1 },
      { D3DRS_LASTPIXEL, 1 }, { D3DRS_SRCBLEND, 2 }, { D3DRS_DESTBLEND, 1 }, { D3DRS_CULLMODE, 3 },
      { D3DRS_ZFUNC, 4 }, { D3DRS_ALPHAFUNC, 8 }, { D3DRS_FOGEND, kOne }, { D3DRS_FOGDENSITY, kOne },
      { D3DRS_STENCILFAIL, 1 }, { D3DRS_STENCILZFAIL, 1 }, { D3DRS_STENCILPASS, 1 }, { D3DRS_STENCILFUNC, 8 },
      { D3DRS_STENCILMASK, 0xFFFFFFFF }, { D3DRS_STENCILWRITEMASK, 0xFFFFFFFF },
      { D3DRS_TEXTUREFACTOR, 0xFFFFFFFF }, { D3DRS_CLIPPING, 1 }, { D3DRS_LIGHTING, 1 },
      { D3DRS_COLORVERTEX, 1 }, { D3DRS_LOCALVIEWER, 1 }, { D3DRS_DIFFUSEMATERIALSOURCE, 1 },
      { D3DRS_SPECULARMATERIALSOURCE, 2 }, { D3DRS_POINTSIZE, kOne }, { D3DRS_POINTSIZE_MIN, kOne },
      { D3DRS_POINTSCALE_A, kOne }, { D3DRS_MULTISAMPLEANTIALIAS, 1 }, { D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF },
      { D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE }, { D3DRS_POINTSIZE_MAX, kSixtyFour },
      { D3DRS_COLORWRITEENABLE, 0x0F }, { D3DRS_BLENDOP, 1 }, { D3DRS_POSITIONDEGREE, 3 },
      { D3DRS_NORMALDEGREE, 1 }, { D3DRS_MINTESSELLATIONLEVEL, kOne }, { D3DRS_MAXTESSELLATIONLEVEL, kOne },
      { D3DRS_ADAPTIVETESS_Z, kOne }, { D3DRS_CCW_STENCILFAIL, 1 }, { D3DRS_CCW_STENCILZFAIL, 1 },
      { D3DRS_CCW_STENCILPASS, 1 }, { D3DRS_CCW_STENCILFUNC, 8 }, { D3DRS_COLORWRITEENABLE1, 0x0F },
      { D3DRS_COLORWRITEENABLE2, 0x0F }, { D3DRS_COLORWRITEENABLE3, 0x0F }, { D3DRS_BLENDFACTOR, 0xFFFFFFFF },
      { D3DRS_SRCBLENDALPHA, 2 }, { D3DRS_DESTBLENDALPHA, 1 }, { D3DRS_BLENDOPALPHA, 1 },
    };
    // The index is the D3DRENDERSTATETYPE value. All listed states are below 256, the bound
    // SetRenderState and GetRenderState enforce.
    for (const auto &entry : defaults)
      renderStates[entry.state] = entry.value;

    memset(stageStates, 0, sizeof(stageStates));
    // Stage 0 modulates colour and selects the texture's alpha; every later stage is disabled.
    // Each stage uses the texture coordinate set numbered like itself.
    for (DWORD s = 0; s < 16; ++s)
    {
      stageStates[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
      stageStates[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
      stageStates[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
      stageStates[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
      stageStates[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
      stageStates[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
      stageStates[s][D3DTSS_TEXCOORDINDEX] = s;
      stageStates[s][D3DTSS_COLORARG0] = D3DTA_CURRENT;
      stageStates[s][D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
      stageStates[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    memset(samplerStates, 0, sizeof(samplerStates));
    // 21 rows: the 16 pixel samplers, then the five from D3DDMAPSAMPLER to
    // D3DVERTEXTEXTURESAMPLER3, in the order SamplerSlot maps them.
    for (DWORD s = 0; s < 21; ++s)
    {
      samplerStates[s][D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
      samplerStates[s][D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
      samplerStates[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
      samplerStates[s][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
      samplerStates[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
      samplerStates[s][D3DSAMP_MAXANISOTROPY] = 1;
    }
    // An empty map means unset. GetTransform then answers identity, GetLight fails, and
    // GetLightEnable reports FALSE.
    transforms.clear();
    lights.clear();
    lightEnabled.clear();
    memset(clipPlanes, 0, sizeof(clipPlanes));
    // Taken from the back buffer's description, so after a Reset to 800 x 600 the viewport is 800
    // x 600.
    viewport.X = viewport.Y = 0;
    viewport.Width = backBuffer->desc.Width;
    viewport.Height = backBuffer->desc.Height;
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    memset(&gammaRamp, 0, sizeof(gammaRamp));
    memset(&material, 0, sizeof(material));
    // SetHeld keeps references, so the binding holds its own reference on the back buffer,
    // separate from the device's.
    SetHeld(renderTarget, backBuffer);
    // With hasDepthStencil false the depth slot is cleared, and GetDepthStencilSurface then
    // answers D3DERR_NOTFOUND.
    SetHeld(depthStencil, hasDepthStencil ? autoDepthStencil : NULL);
    // Texture, shader, stream and index bindings hold no references, so clearing them only drops
    // the pointers.
    for (IDirect3DBaseTexture9 *&texture : textures)
      texture = NULL;
    vertexShader = NULL;
    pixelShader = NULL;
    streamBuffer = NULL;
    indices = NULL;
    fvf = 0;
  }

  // Appends one call with up to three argument values, read back through Count and Calls. Nothing
  // here clears the list, so it grows for the device's whole life.
  void FakeDevice::Record(const char *name, DWORD a, DWORD b, DWORD c)
  {
    FakeCall call = { name, a, b, c };
    calls.push_back(call);
  }

  // Counts the recorded calls with a matching name, over everything recorded so far.
  int FakeDevice::Count(const char *name) const
  {
    int count = 0;
    for (const FakeCall &call : calls)
      if (call.name == name)
        ++count;
    return count;
  }

  // Returns copies of the matching calls in the order they were made.
  std::vector<FakeCall> FakeDevice::Calls(const char *name) const
  {
    std::vector<FakeCall> result;
    for (const FakeCall &call : calls)
      if (call.name == name)
        result.push_back(call);
    return result;
  }

  // Maps a sampler number to a row of samplerStates. Samplers 0 to 15 map to themselves;
  // D3DDMAPSAMPLER through D3DVERTEXTEXTURESAMPLER3 map to 16 to 20, so D3DVERTEXTEXTURESAMPLER2
  // lands in 19. Any other number gives 0xFFFFFFFF, which both callers treat as invalid.
  DWORD FakeDevice::SamplerSlot(DWORD sampler)
  {
    if (sampler < 16)
      return sampler;
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3)
      return 16 + (sampler - D3DDMAPSAMPLER);
    return 0xFFFFFFFF;
  }

  // Replaces a held surface and keeps counts right. The new value gets its reference before the
  // old one loses its own, so re-setting the surface already held never drops its count to zero in
  // between.
  void FakeDevice::SetHeld(IDirect3DSurface9 *&slot, IDirect3DSurface9 *value)
  {
    if (value)
      value->AddRef();
    if (slot)
      slot->Release();
    slot = value;
  }

  // --- IUnknown and the device itself ------------------------------------------

  HRESULT STDMETHODCALLTYPE FakeDevice::QueryInterface(REFIID, void **object)
  {
    *object = NULL;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE FakeDevice::AddRef() { return ++m_refs; }
  // The count stops at 1, so surplus releases from the code under test cannot go below it.
  ULONG STDMETHODCALLTYPE FakeDevice::Release()
  {
    // Owned by the test: never deleted through COM.
    return m_refs > 1 ? --m_refs : 1;
  }

  // Returns whatever cooperativeLevel holds, so a test can report a lost device. A successful
  // Reset sets it back to D3D_OK.
  HRESULT STDMETHODCALLTYPE FakeDevice::TestCooperativeLevel()
  {
    Record("TestCooperativeLevel");
    return cooperativeLevel;
  }

  // Creates a real Direct3D object on first use and keeps it. m_bD3DTried stops a failed creation
  // from being retried, so later calls fail at once with D3DERR_NOTAVAILABLE. Each success adds a
  // reference that the caller must release.
  HRESULT STDMETHODCALLTYPE FakeDevice::GetDirect3D(IDirect3D9 **d3d)
  {
    Record("GetDirect3D");
    if (!m_pD3D && !m_bD3DTried)
    {
      m_bD3DTried = true;
      m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    }
    if (!m_pD3D)
    {
      *d3d = NULL;
      return D3DERR_NOTAVAILABLE;
    }
    m_pD3D->AddRef();
    *d3d = m_pD3D;
    return D3D_OK;
  }

  // A fixed HAL profile with a 4096 maximum texture size and one render target. pow2Only,
  // noStreamOffset and makesCubeTextures turn the matching capability bits on or off.
  HRESULT STDMETHODCALLTYPE FakeDevice::GetDeviceCaps(D3DCAPS9 *caps)
  {
    Record("GetDeviceCaps");
    memset(caps, 0, sizeof(*caps));
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = 0;
    caps->DevCaps2 = noStreamOffset ? 0 : D3DDEVCAPS2_STREAMOFFSET;
    caps->TextureCaps = D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_ALPHA | (pow2Only ? D3DPTEXTURECAPS_POW2 : 0);
    if (makesCubeTextures)
      caps->TextureCaps |= D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    caps->MaxTextureWidth = 4096;
    caps->MaxTextureHeight = 4096;
    caps->MaxTextureAspectRatio = 4096;
    caps->MaxActiveLights = 8;
    caps->MaxUserClipPlanes = 6;
    caps->MaxStreams = 16;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxSimultaneousTextures = 8;
    caps->MaxTextureBlendStages = 8;
    caps->NumSimultaneousRTs = 1;
    return D3D_OK;
  }

  // The same 1024 x 768 X8R8G8B8 mode, whatever adapter is asked for.
  HRESULT STDMETHODCALLTYPE FakeDevice::GetDisplayMode(UINT, D3DDISPLAYMODE *mode)
  {
    Record("GetDisplayMode");
    mode->Width = 1024;
    mode->Height = 768;
    mode->RefreshRate = 60;
    mode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS *parameters)
  {
    Record("GetCreationParameters");
    memset(parameters, 0, sizeof(*parameters));
    parameters->AdapterOrdinal = 0;
    parameters->DeviceType = D3DDEVTYPE_HAL;
    parameters->BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    return D3D_OK;
  }

  // A failing resetResult is returned on every call until a test changes it, and no state is
  // touched.
  HRESULT STDMETHODCALLTYPE FakeDevice::Reset(D3DPRESENT_PARAMETERS *parameters)
  {
    Record("Reset");
    if (FAILED(resetResult))
      return resetResult;
    // Like a real device: every resource but the back buffer and the
    // automatic depth surface must be gone.
    if (liveObjects > 2)
      return D3DERR_INVALIDCALL;
    // A zero width or height keeps the current size. The resize comes before ResetStates, so the
    // new viewport matches it.
    if (parameters && parameters->BackBufferWidth && parameters->BackBufferHeight)
    {
      backBuffer->desc.Width = parameters->BackBufferWidth;
      backBuffer->desc.Height = parameters->BackBufferHeight;
    }
    ResetStates();
    cooperativeLevel = D3D_OK;
    return D3D_OK;
  }

  // Stores the ramp as given; before any set, GetGammaRamp returns a zeroed ramp.
  void STDMETHODCALLTYPE FakeDevice::SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP *ramp)
  {
    Record("SetGammaRamp", swapChain, flags);
    gammaRamp = *ramp;
  }

  void STDMETHODCALLTYPE FakeDevice::GetGammaRamp(UINT swapChain, D3DGAMMARAMP *ramp)
  {
    Record("GetGammaRamp", swapChain);
    *ramp = gammaRamp;
  }

  // --- Resources ---------------------------------------------------------------

  HRESULT STDMETHODCALLTYPE FakeDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                                      D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9 **texture,
                                                      HANDLE *)
  {
    // Records the requested size and format, before any override. A failing createTextureResult is
    // returned once and then cleared, so only the next creation fails.
    Record("CreateTexture", width, height, format);
    *texture = NULL;
    if (FAILED(createTextureResult))
    {
      const HRESULT hr = createTextureResult;
      createTextureResult = D3D_OK;
      return hr;
    }
    // Each queued size replaces the requested one for one creation, oldest first. A test can thus
    // get a texture of a size other than the one asked for.
    if (!forcedTextureSizes.empty())
    {
      width = forcedTextureSizes.front().first;
      height = forcedTextureSizes.front().second;
      forcedTextureSizes.erase(forcedTextureSizes.begin());
    }
    // As a real device: no more levels than the full chain down to 1 x 1.
    UINT chain = 1;
    // Counts the chain by halving both sides until neither exceeds 1: 8 x 2 allows 4 levels and 3
    // x 3 allows 2. A request for 0 levels always passes, and FakeTexture then builds the full
    // chain.
    for (UINT w = width, h = height; w > 1 || h > 1; w /= 2, h /= 2)
      ++chain;
    if (levels > chain)
      return D3DERR_INVALIDCALL;
    TFormatLayout layout;
    if (!FormatLayout(format, layout))
      return D3DERR_INVALIDCALL;
    *texture = new FakeTexture(this, width, height, levels, usage, format, pool);
    return D3D_OK;
  }

  // Answers D3DERR_NOTAVAILABLE unless makesCubeTextures is set. The chain comes from the edge
  // alone, so an edge of 16 allows 5 levels. An edge of 0 or an unknown format is refused.
  HRESULT STDMETHODCALLTYPE FakeDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                                          D3DPOOL pool, IDirect3DCubeTexture9 **texture, HANDLE *)
  {
    Record("CreateCubeTexture", edge, levels, format);
    *texture = NULL;
    if (!makesCubeTextures)
      return D3DERR_NOTAVAILABLE;
    UINT chain = 1;
    for (UINT side = edge; side > 1; side /= 2)
      ++chain;
    TFormatLayout layout;
    if (edge == 0 || levels > chain || !FormatLayout(format, layout))
      return D3DERR_INVALIDCALL;
    *texture = new FakeCubeTexture(this, edge, levels, usage, format, pool);
    return D3D_OK;
  }

  // Unlike createTextureResult, a failing createBufferResult stays in force for every later buffer
  // until a test clears it. Each buffer made is appended to vertexBuffers, where its own Release
  // later nulls the entry.
  HRESULT STDMETHODCALLTYPE FakeDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD format, D3DPOOL pool,
                                                           IDirect3DVertexBuffer9 **buffer, HANDLE *)
  {
    Record("CreateVertexBuffer", length, usage, format);
    *buffer = NULL;
    if (FAILED(createBufferResult))
      return createBufferResult;
    FakeVertexBuffer *made = new FakeVertexBuffer(this, length, usage, format, pool);
    vertexBuffers.push_back(made);
    *buffer = made;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DIndexBuffer9 **buffer, HANDLE *)
  {
    Record("CreateIndexBuffer", length, usage, format);
    *buffer = NULL;
    if (FAILED(createBufferResult))
      return createBufferResult;
    FakeIndexBuffer *made = new FakeIndexBuffer(this, length, usage, format, pool);
    indexBuffers.push_back(made);
    *buffer = made;
    return D3D_OK;
  }

  // Any known format is accepted, depth or not; the multisample, quality and discard arguments are
  // ignored. The surface counts in liveObjects like any other.
  HRESULT STDMETHODCALLTYPE FakeDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                                  D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                                                  IDirect3DSurface9 **surface, HANDLE *)
  {
    Record("CreateDepthStencilSurface", width, height, format);
    TFormatLayout layout;
    if (!FormatLayout(format, layout))
    {
      *surface = NULL;
      return D3DERR_INVALIDCALL;
    }
    *surface = new FakeSurface(this, width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
    return D3D_OK;
  }

  // Always the same back buffer, whatever swap chain, index or type is asked for, with a reference
  // added for the caller.
  HRESULT STDMETHODCALLTYPE FakeDevice::GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9 **surface)
  {
    Record("GetBackBuffer");
    backBuffer->AddRef();
    *surface = backBuffer;
    return D3D_OK;
  }

  // Only index 0 with a non-null surface is accepted. The new surface gains a reference and the
  // previous target loses the one held for it.
  HRESULT STDMETHODCALLTYPE FakeDevice::SetRenderTarget(DWORD index, IDirect3DSurface9 *surface)
  {
    Record("SetRenderTarget", index);
    if (index != 0 || !surface)
      return D3DERR_INVALIDCALL;
    SetHeld(renderTarget, surface);
    return D3D_OK;
  }

  // Hands out the held target with an added reference; D3DERR_NOTFOUND if nothing is bound or the
  // index is not 0.
  HRESULT STDMETHODCALLTYPE FakeDevice::GetRenderTarget(DWORD index, IDirect3DSurface9 **surface)
  {
    Record("GetRenderTarget", index);
    *surface = NULL;
    if (index != 0 || !renderTarget)
      return D3DERR_NOTFOUND;
    renderTarget->AddRef();
    *surface = renderTarget;
    return D3D_OK;
  }

  // A null surface is accepted and unbinds depth, after which GetDepthStencilSurface answers
  // D3DERR_NOTFOUND.
  HRESULT STDMETHODCALLTYPE FakeDevice::SetDepthStencilSurface(IDirect3DSurface9 *surface)
  {
    Record("SetDepthStencilSurface");
    SetHeld(depthStencil, surface);
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetDepthStencilSurface(IDirect3DSurface9 **surface)
  {
    Record("GetDepthStencilSurface");
    *surface = NULL;
    if (!depthStencil)
      return D3DERR_NOTFOUND;
    depthStencil->AddRef();
    *surface = depthStencil;
    return D3D_OK;
  }

  // Scenes are not tracked: BeginScene and EndScene succeed in any order or count.
  HRESULT STDMETHODCALLTYPE FakeDevice::BeginScene()
  {
    Record("BeginScene");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::EndScene()
  {
    Record("EndScene");
    return D3D_OK;
  }

  // Only the flags and colour are recorded; no surface memory is written, so locked pixels keep
  // what they held.
  HRESULT STDMETHODCALLTYPE FakeDevice::Clear(DWORD, const D3DRECT *, DWORD flags, D3DCOLOR color, float, DWORD)
  {
    Record("Clear", flags, color);
    return D3D_OK;
  }

  // --- Transforms, viewport, material, lights, clip planes ----------------------

  HRESULT STDMETHODCALLTYPE FakeDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix)
  {
    // The matrix is copied into the map, so the caller's matrix may change afterwards without
    // effect.
    Record("SetTransform", state);
    transforms[state] = *matrix;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix)
  {
    Record("GetTransform", state);
    std::map<DWORD, D3DMATRIX>::const_iterator found = transforms.find(state);
    *matrix = found != transforms.end() ? found->second : m_Identity;
    return D3D_OK;
  }

  // A failing setViewportResult is returned once, after recording, and then cleared; the stored
  // viewport stays as it was.
  HRESULT STDMETHODCALLTYPE FakeDevice::SetViewport(const D3DVIEWPORT9 *value)
  {
    Record("SetViewport", value->Width, value->Height);
    if (FAILED(setViewportResult))
    {
      const HRESULT hr = setViewportResult;
      setViewportResult = D3D_OK;
      return hr;
    }
    viewport = *value;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetViewport(D3DVIEWPORT9 *value)
  {
    Record("GetViewport");
    *value = viewport;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetMaterial(const D3DMATERIAL9 *value)
  {
    Record("SetMaterial");
    material = *value;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetMaterial(D3DMATERIAL9 *value)
  {
    Record("GetMaterial");
    *value = material;
    return D3D_OK;
  }

  // Only point, spot and directional lights are stored. Any other type fails and keeps the light
  // already at that index.
  HRESULT STDMETHODCALLTYPE FakeDevice::SetLight(DWORD index, const D3DLIGHT9 *light)
  {
    Record("SetLight", index);
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
      return D3DERR_INVALIDCALL;
    lights[index] = *light;
    return D3D_OK;
  }

  // An index never set fails instead of returning a default light.
  HRESULT STDMETHODCALLTYPE FakeDevice::GetLight(DWORD index, D3DLIGHT9 *light)
  {
    Record("GetLight", index);
    std::map<DWORD, D3DLIGHT9>::const_iterator found = lights.find(index);
    if (found == lights.end())
      return D3DERR_INVALIDCALL;
    *light = found->second;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::LightEnable(DWORD index, BOOL enable)
  {
    Record("LightEnable", index, enable);
    lightEnabled[index] = enable;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetLightEnable(DWORD index, BOOL *enable)
  {
    Record("GetLightEnable", index);
    std::map<DWORD, BOOL>::const_iterator found = lightEnabled.find(index);
    *enable = found != lightEnabled.end() ? found->second : FALSE;
    return D3D_OK;
  }

  // Six planes, matching MaxUserClipPlanes in the caps; higher indexes fail for both set and get.
  HRESULT STDMETHODCALLTYPE FakeDevice::SetClipPlane(DWORD index, const float *plane)
  {
    Record("SetClipPlane", index);
    if (index >= 6)
      return D3DERR_INVALIDCALL;
    memcpy(clipPlanes[index], plane, sizeof(clipPlanes[index]));
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetClipPlane(DWORD index, float *plane)
  {
    Record("GetClipPlane", index);
    if (index >= 6)
      return D3DERR_INVALIDCALL;
    memcpy(plane, clipPlanes[index], sizeof(clipPlanes[index]));
    return D3D_OK;
  }

  // --- States --------------------------------------------------------------------

  HRESULT STDMETHODCALLTYPE FakeDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
  {
    // States of 256 and above fail. A write to stuckRenderState is recorded and reported as
    // success but not stored, so that state keeps its value. The default of 0xFFFFFFFF matches no
    // accepted state, so nothing sticks until a test sets it.
    Record("SetRenderState", state, value);
    if ((DWORD)state >= 256)
      return D3DERR_INVALIDCALL;
    if ((DWORD)state != stuckRenderState)
      renderStates[state] = value;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD *value)
  {
    Record("GetRenderState", state);
    if ((DWORD)state >= 256)
      return D3DERR_INVALIDCALL;
    *value = renderStates[state];
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value)
  {
    // The stage must be below 16 and the type below 33, the length of each row of stageStates.
    Record("GetTextureStageState", stage, type);
    if (stage >= 16 || (DWORD)type >= 33)
      return D3DERR_INVALIDCALL;
    *value = stageStates[stage][type];
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
  {
    Record("SetTextureStageState", stage, type, value);
    if (stage >= 16 || (DWORD)type >= 33)
      return D3DERR_INVALIDCALL;
    stageStates[stage][type] = value;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value)
  {
    // Samplers go through SamplerSlot; types of 14 or more fall outside each row.
    Record("GetSamplerState", sampler, type);
    const DWORD slot = SamplerSlot(sampler);
    if (slot == 0xFFFFFFFF || (DWORD)type >= 14)
      return D3DERR_INVALIDCALL;
    *value = samplerStates[slot][type];
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
  {
    Record("SetSamplerState", sampler, type, value);
    const DWORD slot = SamplerSlot(sampler);
    if (slot == 0xFFFFFFFF || (DWORD)type >= 14)
      return D3DERR_INVALIDCALL;
    samplerStates[slot][type] = value;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9 **texture)
  {
    // Stages 16 and above read as empty. A bound texture gains a reference for the caller; the
    // binding itself holds none.
    Record("GetTexture", stage);
    *texture = stage < 16 ? textures[stage] : NULL;
    if (*texture)
      (*texture)->AddRef();
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture)
  {
    // Stages 16 and above are recorded and otherwise ignored.
    Record("SetTexture", stage);
    if (stage < 16)
      textures[stage] = texture;
    return D3D_OK;
  }

  // --- Drawing and bindings ----------------------------------------------------------

  HRESULT STDMETHODCALLTYPE FakeDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count)
  {
    // Only the type, start and count are recorded; nothing is drawn.
    Record("DrawPrimitive", type, start, count);
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT vertices,
                                                             UINT startIndex, UINT count)
  {
    // Records the vertex count, start index and primitive count; the type and base vertex are not
    // kept.
    Record("DrawIndexedPrimitive", vertices, startIndex, count);
    (void)type;
    (void)baseVertex;
    return D3D_OK;
  }

  // Copies three vertices per primitive from data into lastPrimitiveUP, so a test can read back
  // the last vertices drawn. Each call replaces what the previous one left.
  HRESULT STDMETHODCALLTYPE FakeDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void *data,
                                                        UINT stride)
  {
    Record("DrawPrimitiveUP", type, count, stride);
    lastPrimitiveUP.assign((const BYTE *)data, (const BYTE *)data + (size_t)stride * count * 3);
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetFVF(DWORD value)
  {
    // Kept for GetFVF; SetVertexShader does not clear it.
    Record("SetFVF", value);
    fvf = value;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetFVF(DWORD *value)
  {
    Record("GetFVF");
    *value = fvf;
    return D3D_OK;
  }

  // Stored without a reference. GetVertexShader adds one for its caller, which a test can watch
  // through FakeVertexShaderRefs.
  HRESULT STDMETHODCALLTYPE FakeDevice::SetVertexShader(IDirect3DVertexShader9 *shader)
  {
    Record("SetVertexShader");
    vertexShader = shader;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetVertexShader(IDirect3DVertexShader9 **shader)
  {
    Record("GetVertexShader");
    *shader = vertexShader;
    if (vertexShader)
      vertexShader->AddRef();
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetPixelShader(IDirect3DPixelShader9 *shader)
  {
    Record("SetPixelShader");
    pixelShader = shader;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetPixelShader(IDirect3DPixelShader9 **shader)
  {
    Record("GetPixelShader");
    *shader = pixelShader;
    if (pixelShader)
      pixelShader->AddRef();
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset,
                                                        UINT stride)
  {
    // Only stream 0 is stored; calls for other streams are recorded and have no further effect.
    Record("SetStreamSource", stream, offset, stride);
    if (stream == 0)
    {
      streamBuffer = buffer;
      streamOffset = offset;
      streamStride = stride;
    }
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **buffer, UINT *offset,
                                                        UINT *stride)
  {
    Record("GetStreamSource", stream);
    *buffer = stream == 0 ? streamBuffer : NULL;
    if (*buffer)
      (*buffer)->AddRef();
    *offset = streamOffset;
    *stride = streamStride;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetIndices(IDirect3DIndexBuffer9 *buffer)
  {
    // Stored without a reference; GetIndices adds one for its caller.
    Record("SetIndices");
    indices = buffer;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetIndices(IDirect3DIndexBuffer9 **buffer)
  {
    Record("GetIndices");
    *buffer = indices;
    if (indices)
      indices->AddRef();
    return D3D_OK;
  }

  // --- Everything else: recorded, answered with success ----------------------------

  UINT STDMETHODCALLTYPE FakeDevice::GetAvailableTextureMem()
  {
    // Recorded only; reports no available texture memory.
    Record("GetAvailableTextureMem");
    return 0;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::EvictManagedResources()
  {
    Record("EvictManagedResources");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetCursorProperties(UINT /*XHotSpot*/, UINT /*YHotSpot*/, IDirect3DSurface9* /*pCursorBitmap*/)
  {
    Record("SetCursorProperties");
    return D3D_OK;
  }

  void STDMETHODCALLTYPE FakeDevice::SetCursorPosition(int /*X*/, int /*Y*/, DWORD /*Flags*/)
  {
    Record("SetCursorPosition");
  }

  BOOL STDMETHODCALLTYPE FakeDevice::ShowCursor(BOOL /*bShow*/)
  {
    // Recorded only; reports the cursor as previously hidden.
    Record("ShowCursor");
    return 0;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* /*pPresentationParameters*/, IDirect3DSwapChain9** /*pSwapChain*/)
  {
    Record("CreateAdditionalSwapChain");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetSwapChain(UINT /*iSwapChain*/, IDirect3DSwapChain9** /*pSwapChain*/)
  {
    Record("GetSwapChain");
    return D3D_OK;
  }

  UINT STDMETHODCALLTYPE FakeDevice::GetNumberOfSwapChains()
  {
    Record("GetNumberOfSwapChains");
    return 0;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::Present(const RECT */*src_rect*/, const RECT */*dst_rect*/, HWND /*dst_window_override*/, const RGNDATA */*dirty_region*/)
  {
    // Recorded without rectangles or window, so a test can count presented frames but not see what
    // was shown.
    Record("Present");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetRasterStatus(UINT /*iSwapChain*/, D3DRASTER_STATUS* /*pRasterStatus*/)
  {
    Record("GetRasterStatus");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetDialogBoxMode(BOOL /*bEnableDialogs*/)
  {
    Record("SetDialogBoxMode");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::CreateVolumeTexture(UINT /*Width*/, UINT /*Height*/, UINT /*Depth*/, UINT /*Levels*/, DWORD /*Usage*/, D3DFORMAT /*Format*/, D3DPOOL /*Pool*/, IDirect3DVolumeTexture9** /*ppVolumeTexture*/, HANDLE* /*pSharedHandle*/)
  {
    // Recorded only: nothing is created and liveObjects does not change.
    Record("CreateVolumeTexture");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::CreateRenderTarget(UINT /*Width*/, UINT /*Height*/, D3DFORMAT /*Format*/, D3DMULTISAMPLE_TYPE /*MultiSample*/, DWORD /*MultisampleQuality*/, BOOL /*Lockable*/, IDirect3DSurface9** /*ppSurface*/, HANDLE* /*pSharedHandle*/)
  {
    Record("CreateRenderTarget");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::UpdateSurface(IDirect3DSurface9 */*src_surface*/, const RECT */*src_rect*/, IDirect3DSurface9 */*dst_surface*/, const POINT */*dst_point*/)
  {
    Record("UpdateSurface");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::UpdateTexture(IDirect3DBaseTexture9* /*pSourceTexture*/, IDirect3DBaseTexture9* /*pDestinationTexture*/)
  {
    Record("UpdateTexture");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetRenderTargetData(IDirect3DSurface9* /*pRenderTarget*/, IDirect3DSurface9* /*pDestSurface*/)
  {
    Record("GetRenderTargetData");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetFrontBufferData(UINT /*iSwapChain*/, IDirect3DSurface9* /*pDestSurface*/)
  {
    Record("GetFrontBufferData");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::StretchRect(IDirect3DSurface9 */*src_surface*/, const RECT */*src_rect*/, IDirect3DSurface9 */*dst_surface*/, const RECT */*dst_rect*/, D3DTEXTUREFILTERTYPE /*filter*/)
  {
    // Recorded only: no pixels move between surfaces.
    Record("StretchRect");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::ColorFill(IDirect3DSurface9 */*surface*/, const RECT */*rect*/, D3DCOLOR /*color*/)
  {
    Record("ColorFill");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::CreateOffscreenPlainSurface(UINT /*Width*/, UINT /*Height*/, D3DFORMAT /*Format*/, D3DPOOL /*Pool*/, IDirect3DSurface9** /*ppSurface*/, HANDLE* /*pSharedHandle*/)
  {
    Record("CreateOffscreenPlainSurface");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE /*state*/, const D3DMATRIX */*matrix*/)
  {
    Record("MultiplyTransform");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::CreateStateBlock(D3DSTATEBLOCKTYPE /*Type*/, IDirect3DStateBlock9** /*ppSB*/)
  {
    // State blocks are recorded only; no states are captured or applied.
    Record("CreateStateBlock");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::BeginStateBlock()
  {
    Record("BeginStateBlock");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::EndStateBlock(IDirect3DStateBlock9** /*ppSB*/)
  {
    Record("EndStateBlock");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetClipStatus(const D3DCLIPSTATUS9 */*clip_status*/)
  {
    Record("SetClipStatus");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetClipStatus(D3DCLIPSTATUS9* /*pClipStatus*/)
  {
    Record("GetClipStatus");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::ValidateDevice(DWORD* /*pNumPasses*/)
  {
    Record("ValidateDevice");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetPaletteEntries(UINT /*palette_idx*/, const PALETTEENTRY */*entries*/)
  {
    Record("SetPaletteEntries");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetPaletteEntries(UINT /*PaletteNumber*/, PALETTEENTRY* /*pEntries*/)
  {
    Record("GetPaletteEntries");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetCurrentTexturePalette(UINT /*PaletteNumber*/)
  {
    Record("SetCurrentTexturePalette");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetCurrentTexturePalette(UINT */*PaletteNumber*/)
  {
    Record("GetCurrentTexturePalette");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetScissorRect(const RECT */*rect*/)
  {
    Record("SetScissorRect");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetScissorRect(RECT* /*pRect*/)
  {
    Record("GetScissorRect");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetSoftwareVertexProcessing(BOOL /*bSoftware*/)
  {
    Record("SetSoftwareVertexProcessing");
    return D3D_OK;
  }

  BOOL STDMETHODCALLTYPE FakeDevice::GetSoftwareVertexProcessing()
  {
    Record("GetSoftwareVertexProcessing");
    return 0;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetNPatchMode(float /*nSegments*/)
  {
    Record("SetNPatchMode");
    return D3D_OK;
  }

  float STDMETHODCALLTYPE FakeDevice::GetNPatchMode()
  {
    Record("GetNPatchMode");
    return 0;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE /*primitive_type*/, UINT /*min_vertex_idx*/, UINT /*vertex_count*/, UINT /*primitive_count*/, const void */*index_data*/, D3DFORMAT /*index_format*/, const void */*data*/, UINT /*stride*/)
  {
    Record("DrawIndexedPrimitiveUP");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::ProcessVertices(UINT /*SrcStartIndex*/, UINT /*DestIndex*/, UINT /*VertexCount*/, IDirect3DVertexBuffer9* /*pDestBuffer*/, IDirect3DVertexDeclaration9* /*pVertexDecl*/, DWORD /*Flags*/)
  {
    Record("ProcessVertices");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9 */*elements*/, IDirect3DVertexDeclaration9 **/*declaration*/)
  {
    Record("CreateVertexDeclaration");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* /*pDecl*/)
  {
    Record("SetVertexDeclaration");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** /*ppDecl*/)
  {
    Record("GetVertexDeclaration");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::CreateVertexShader(const DWORD */*byte_code*/, IDirect3DVertexShader9 **/*shader*/)
  {
    // Recorded only; CreateFakeVertexShader is the way this file makes a vertex shader.
    Record("CreateVertexShader");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetVertexShaderConstantF(UINT /*reg_idx*/, const float */*data*/, UINT /*count*/)
  {
    // Shader constants are recorded but not stored, and the getters leave their outputs unwritten.
    Record("SetVertexShaderConstantF");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetVertexShaderConstantF(UINT /*StartRegister*/, float* /*pConstantData*/, UINT /*Vector4fCount*/)
  {
    Record("GetVertexShaderConstantF");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetVertexShaderConstantI(UINT /*reg_idx*/, const int */*data*/, UINT /*count*/)
  {
    Record("SetVertexShaderConstantI");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetVertexShaderConstantI(UINT /*StartRegister*/, int* /*pConstantData*/, UINT /*Vector4iCount*/)
  {
    Record("GetVertexShaderConstantI");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetVertexShaderConstantB(UINT /*reg_idx*/, const BOOL */*data*/, UINT /*count*/)
  {
    Record("SetVertexShaderConstantB");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetVertexShaderConstantB(UINT /*StartRegister*/, BOOL* /*pConstantData*/, UINT /*BoolCount*/)
  {
    Record("GetVertexShaderConstantB");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetStreamSourceFreq(UINT /*StreamNumber*/, UINT /*Divider*/)
  {
    Record("SetStreamSourceFreq");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetStreamSourceFreq(UINT /*StreamNumber*/, UINT* /*Divider*/)
  {
    Record("GetStreamSourceFreq");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::CreatePixelShader(const DWORD */*byte_code*/, IDirect3DPixelShader9 **/*shader*/)
  {
    Record("CreatePixelShader");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetPixelShaderConstantF(UINT /*reg_idx*/, const float */*data*/, UINT /*count*/)
  {
    Record("SetPixelShaderConstantF");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetPixelShaderConstantF(UINT /*StartRegister*/, float* /*pConstantData*/, UINT /*Vector4fCount*/)
  {
    Record("GetPixelShaderConstantF");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetPixelShaderConstantI(UINT /*reg_idx*/, const int */*data*/, UINT /*count*/)
  {
    Record("SetPixelShaderConstantI");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetPixelShaderConstantI(UINT /*StartRegister*/, int* /*pConstantData*/, UINT /*Vector4iCount*/)
  {
    Record("GetPixelShaderConstantI");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::SetPixelShaderConstantB(UINT /*reg_idx*/, const BOOL */*data*/, UINT /*count*/)
  {
    Record("SetPixelShaderConstantB");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::GetPixelShaderConstantB(UINT /*StartRegister*/, BOOL* /*pConstantData*/, UINT /*BoolCount*/)
  {
    Record("GetPixelShaderConstantB");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::DrawRectPatch(UINT /*handle*/, const float */*segment_count*/, const D3DRECTPATCH_INFO */*patch_info*/)
  {
    Record("DrawRectPatch");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::DrawTriPatch(UINT /*handle*/, const float */*segment_count*/, const D3DTRIPATCH_INFO */*patch_info*/)
  {
    Record("DrawTriPatch");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::DeletePatch(UINT /*Handle*/)
  {
    Record("DeletePatch");
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE FakeDevice::CreateQuery(D3DQUERYTYPE /*Type*/, IDirect3DQuery9** /*ppQuery*/)
  {
    // Recorded only; no query object is made.
    Record("CreateQuery");
    return D3D_OK;
  }
}
