// FakeDevice.h
//
// A recording stand-in for IDirect3DDevice9, for render tests that must see
// exactly which calls reach the device. It records every call (name and up
// to three numeric arguments), answers the Get* calls from what was set
// (render, texture-stage and sampler states, transforms, lights, clip planes,
// viewport, render target, depth surface, textures, shaders, streams), makes
// small fake textures (cube textures when asked), surfaces and buffers whose
// locks are recorded, and can act as a lost device, a device whose Reset
// fails, a device that needs power-of-two textures or one without stream
// offsets.
//
// Its GetDirect3D answers a real IDirect3D9 (created on first use), so that
// D3DX helpers that check formats work on it; that needs the X display the
// test runner provides. Creation is tried once: when it fails, every later
// GetDirect3D fails at once (each failed Direct3DCreate9 leaves an adapter
// open in Wine, and a fuzz run would pile them up input after input).
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <map>
#include <string>
#include <vector>

namespace TestSupport
{
  // Forward declaration so the resource classes below can keep a FakeDevice pointer before
  // FakeDevice itself is declared; each of them stores one in its device field.
  class FakeDevice;

  // One recorded call.
  struct FakeCall
  {
    // The name the call was recorded under; Count and Calls take a name of the same form and pick
    // out calls by it.
    std::string name;
    // Up to three numeric arguments of the call. Record gives a, b and c the default 0, so a call
    // recorded with fewer arguments reads 0 in the rest and looks the same as one whose trailing
    // arguments really were zero.
    DWORD a, b, c;
  };

  // One lock of a fake vertex or index buffer.
  struct FakeLock
  {
    // The three fields match the offset, size and flags parameters of FakeBuffer::Lock; the data
    // pointer has no field. In D3D9 an offset of 0 with a size of 0 asks for the whole buffer, so
    // a test can tell a whole-buffer lock from a partial one.
    UINT offset;
    UINT size;
    DWORD flags;
  };

  // The surface type behind texture levels (FakeTexture::levels) and behind the device's
  // backBuffer and autoDepthStencil; its description and pixel bytes are public, so tests can
  // inspect them directly.
  class FakeSurface : public IDirect3DSurface9
  {
  public:
    // Takes format before usage, while FakeTexture and FakeBuffer take usage first; keep the order
    // in mind when creating one by hand.
    FakeSurface(FakeDevice *device, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool);
    virtual ~FakeSurface();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9 **device) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void *data, DWORD size, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void *data, DWORD *size) override;
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override;
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override;
    DWORD STDMETHODCALLTYPE GetPriority() override;
    void STDMETHODCALLTYPE PreLoad() override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override;
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void **container) override;
    // D3DSURFACE_DESC also has Type and multisample members, for which the constructor takes no
    // argument.
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC *desc) override;
    // D3D9 callers may pass rect null to lock the whole surface, and must pair each successful
    // LockRect with UnlockRect.
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;
    HRESULT STDMETHODCALLTYPE GetDC(HDC *dc) override;
    HRESULT STDMETHODCALLTYPE ReleaseDC(HDC dc) override;

    // COM reference count changed by AddRef and Release.
    ULONG refs;
    // Can carry the width, height, format, usage and pool given to the constructor; tests read it
    // to check what the code under test asked for.
    D3DSURFACE_DESC desc;
    // Public byte store for the surface; tests can read or fill it directly.
    std::vector<BYTE> pixels;
    // A plain pointer, so holding it does not by itself keep the device alive.
    FakeDevice *device;
  };

  // Holds its mip chain as one FakeSurface per level, with index 0 the largest. For width 256,
  // height 64 and levels 0, the chain halves each side and never goes below 1: 256x64, 128x32,
  // 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1, which is nine levels.
  class FakeTexture : public IDirect3DTexture9
  {
  public:
    // levels 0: a full chain down to 1 x 1.
    FakeTexture(FakeDevice *device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                D3DPOOL pool);
    virtual ~FakeTexture();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9 **device) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void *data, DWORD size, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void *data, DWORD *size) override;
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override;
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override;
    DWORD STDMETHODCALLTYPE GetPriority() override;
    void STDMETHODCALLTYPE PreLoad() override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override;
    DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override;
    DWORD STDMETHODCALLTYPE GetLOD() override;
    DWORD STDMETHODCALLTYPE GetLevelCount() override;
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override;
    void STDMETHODCALLTYPE GenerateMipSubLevels() override;
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) override;
    // Level indexes run from 0 to the level count minus one; for the nine-level example above the
    // last valid level is 8.
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9 **surface) override;
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT *rect) override;

    // COM reference count of the texture itself, separate from the counts of its level surfaces.
    ULONG refs;
    // What GetType answers (a texture may pose as another resource type).
    D3DRESOURCETYPE type;
    // One surface per mip level, largest first, so the vector's size is the level count; levels 0
    // in the constructor stands for a full chain, not for an empty vector.
    std::vector<FakeSurface *> levels;
    FakeDevice *device;
  };

  // A cube texture: six fake textures of one edge, one a face.
  class FakeCubeTexture : public IDirect3DCubeTexture9
  {
  public:
    // levels 0: a full chain down to 1 x 1.
    FakeCubeTexture(FakeDevice *device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    virtual ~FakeCubeTexture();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9 **device) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void *data, DWORD size, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void *data, DWORD *size) override;
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override;
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override;
    DWORD STDMETHODCALLTYPE GetPriority() override;
    void STDMETHODCALLTYPE PreLoad() override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override;
    DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override;
    DWORD STDMETHODCALLTYPE GetLOD() override;
    DWORD STDMETHODCALLTYPE GetLevelCount() override;
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override;
    void STDMETHODCALLTYPE GenerateMipSubLevels() override;
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) override;
    HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9 **surface) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT *locked, const RECT *rect,
                                       DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES face, const RECT *rect) override;

    // The cube's own count; the six face textures are FakeTexture objects with counts of their
    // own.
    ULONG refs;
    // Indexed by D3DCUBEMAP_FACES, whose six values run from 0 (POSITIVE_X) to 5 (NEGATIVE_Z).
    // Each face is a square texture of the given edge, so with edge 16 and levels 0 each face has
    // five levels: 16, 8, 4, 2 and 1.
    FakeTexture *faces[6];
    FakeDevice *device;
  };

  // Vertex and index buffers share their behaviour.
  template <class TInterface, class TDesc>
  class FakeBuffer : public TInterface
  {
  public:
    // format is a DWORD because it carries either of two things: the FVF code for a vertex buffer
    // (CreateVertexBuffer's FVF) or the D3DFORMAT for an index buffer, matching the FVF and Format
    // members of the two description types.
    FakeBuffer(FakeDevice *device, UINT length, DWORD usage, DWORD format, D3DPOOL pool);
    virtual ~FakeBuffer();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9 **device) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void *data, DWORD size, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void *data, DWORD *size) override;
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override;
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override;
    DWORD STDMETHODCALLTYPE GetPriority() override;
    void STDMETHODCALLTYPE PreLoad() override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override;
    // offset and size are byte counts inside the buffer; D3D9 reads an offset of 0 with a size of
    // 0 as a lock of the whole buffer.
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void **data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    // TDesc is D3DVERTEXBUFFER_DESC or D3DINDEXBUFFER_DESC, as chosen by the typedefs below, so
    // one body has to fill either layout.
    HRESULT STDMETHODCALLTYPE GetDesc(TDesc *desc) override;

    ULONG refs;
    // Byte length asked for at creation.
    UINT length;
    DWORD usage;
    DWORD format;
    D3DPOOL pool;
    // Public, so a test can read the bytes held for the buffer.
    std::vector<BYTE> data;
    // One entry per lock, so a test can check, for example, that a dynamic buffer was locked first
    // with D3DLOCK_DISCARD and then with D3DLOCK_NOOVERWRITE.
    std::vector<FakeLock> locks;
    // A per-buffer switch a test sets on one buffer, unlike the device-wide createBufferResult,
    // which affects creation.
    bool failLock;
    FakeDevice *device;
  };
  // The two instantiations the device makes; vertexBuffers and indexBuffers list buffers by these
  // types.
  typedef FakeBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC> FakeVertexBuffer;
  typedef FakeBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC> FakeIndexBuffer;

  // Keeps every piece of state as public fields, so a test can set a starting state directly and
  // also read what the code under test left behind, besides the call log in calls.
  class FakeDevice : public IDirect3DDevice9
  {
  public:
    FakeDevice();
    virtual ~FakeDevice();

    // --- Options ------------------------------------------------------------
    // Sets D3DPTEXTURECAPS_POW2 in the capabilities.
    bool pow2Only;
    // Clears D3DDEVCAPS2_STREAMOFFSET in the capabilities.
    bool noStreamOffset;
    // What TestCooperativeLevel answers (D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET).
    HRESULT cooperativeLevel;
    // What Reset answers; a successful Reset also puts every state back to
    // the device defaults and answers D3D_OK from TestCooperativeLevel.
    HRESULT resetResult;
    // Results of the next calls of these, when not D3D_OK.
    HRESULT setViewportResult;
    HRESULT createBufferResult;
    HRESULT createTextureResult;
    // Sizes the next created textures get instead of the asked ones (first first).
    std::vector<std::pair<UINT, UINT>> forcedTextureSizes;
    // A device without a depth-stencil surface answers D3DERR_NOTFOUND.
    bool hasDepthStencil;
    // A render state whose sets the device ignores (as if it refused the values).
    DWORD stuckRenderState;
    // Cube textures in the capabilities, and CreateCubeTexture makes them;
    // without it CreateCubeTexture answers D3DERR_NOTAVAILABLE.
    bool makesCubeTextures;

    // --- Recording ----------------------------------------------------------
    std::vector<FakeCall> calls;
    // Empties only the call log; states, lock lists, vertexBuffers and indexBuffers keep what they
    // hold. A test can therefore set up, clear, and then count only the calls of the step it
    // checks.
    void ClearCalls() { calls.clear(); }
    // Counts the entries of calls whose name equals the argument; after ClearCalls it answers 0
    // for any name.
    int Count(const char *name) const;
    // Returns the matching calls by value, so the list a test holds does not change when more
    // calls are recorded later.
    std::vector<FakeCall> Calls(const char *name) const;
    // Live fake objects made by this device (textures, surfaces, buffers).
    int liveObjects;
    std::vector<FakeVertexBuffer *> vertexBuffers;   // every one created, in order (not owned)
    // Index-buffer counterpart of vertexBuffers: it lists every index buffer created, in order,
    // without owning them.
    std::vector<FakeIndexBuffer *> indexBuffers;

    // --- State --------------------------------------------------------------
    void ResetStates();
    // Indexed by D3DRENDERSTATETYPE value; the largest D3D9 render state, D3DRS_BLENDOPALPHA, is
    // 209, so 256 slots cover all of them.
    DWORD renderStates[256];
    // 16 texture stages by 33 slots: D3DTEXTURESTAGESTATETYPE values run up to D3DTSS_CONSTANT at
    // 32, so index 32 is the last one used.
    DWORD stageStates[16][33];
    // 16 pixel samplers plus 5 more rows, and 14 slots because D3DSAMPLERSTATETYPE runs from 1 up
    // to D3DSAMP_DMAPOFFSET at 13. The five extra D3D9 samplers, D3DDMAPSAMPLER and
    // D3DVERTEXTEXTURESAMPLER0 to 3, are numbered 256 to 260, outside rows 0 to 20, so they cannot
    // index a row directly.
    DWORD samplerStates[16 + 5][14];
    // A map rather than an array because transform numbers are sparse: D3DTS_VIEW is 2,
    // D3DTS_PROJECTION is 3, D3DTS_TEXTURE0 is 16, and world matrices start at 256
    // (D3DTS_WORLDMATRIX(0)).
    std::map<DWORD, D3DMATRIX> transforms;
    // Keyed by light index, which D3D9 does not bound to a small range, so only the indexes
    // actually used take space.
    std::map<DWORD, D3DLIGHT9> lights;
    // Kept apart from lights because LightEnable and SetLight are separate calls, and either can
    // come first for a given index.
    std::map<DWORD, BOOL> lightEnabled;
    // Six planes of four coefficients each (a, b, c and d of ax + by + cz + dw); the six rows line
    // up with D3DCLIPPLANE0 to D3DCLIPPLANE5 of D3DRS_CLIPPLANEENABLE.
    float clipPlanes[6][4];
    D3DVIEWPORT9 viewport;
    // Three channels of 256 WORD entries each, as D3DGAMMARAMP lays them out.
    D3DGAMMARAMP gammaRamp;
    D3DMATERIAL9 material;
    // Held as the interface type, so any surface can be bound, fake or not; SetHeld's slot
    // parameter is a reference to a field of exactly this type.
    IDirect3DSurface9 *renderTarget;
    IDirect3DSurface9 *depthStencil;
    // One per texture stage 0 to 15, of the base type, so plain and cube textures share a slot.
    IDirect3DBaseTexture9 *textures[16];
    IDirect3DVertexShader9 *vertexShader;
    IDirect3DPixelShader9 *pixelShader;
    // Only one set of buffer, offset and stride fields exists, so the state held is a single
    // stream's binding.
    IDirect3DVertexBuffer9 *streamBuffer;
    // Byte offset of the first vertex inside streamBuffer.
    UINT streamOffset;
    UINT streamStride;
    IDirect3DIndexBuffer9 *indices;
    DWORD fvf;
    // Typed as FakeSurface, unlike renderTarget, so tests can read desc and pixels without a cast.
    FakeSurface *backBuffer;
    FakeSurface *autoDepthStencil;
    // The vertices of the last DrawPrimitiveUP of triangles.
    std::vector<BYTE> lastPrimitiveUP;

    // --- IDirect3DDevice9 ---------------------------------------------------
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS *pParameters) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override;
    void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override;
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override;
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** pSwapChain) override;
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT *src_rect, const RECT *dst_rect, HWND dst_window_override, const RGNDATA *dirty_region) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL bEnableDialogs) override;
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapchain_idx, DWORD flags, const D3DGAMMARAMP *ramp) override;
    void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
    // With forcedTextureSizes holding two sizes, the next two CreateTexture calls take them in
    // turn and a third gets the size it asked for, since the queue is read from the front.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9 *src_surface, const RECT *src_rect, IDirect3DSurface9 *dst_surface, const POINT *dst_point) override;
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) override;
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9 *src_surface, const RECT *src_rect, IDirect3DSurface9 *dst_surface, const RECT *dst_rect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color) override;
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    // D3D9 accepts render-target indexes up to its simultaneous-target cap, but only one
    // renderTarget field exists here.
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD rect_count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9 *viewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9 *material) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9 *light) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* arg1) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override;
    // plane points at four floats, and index picks a row of clipPlanes, which has six.
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float *plane) override;
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    // Answers from renderStates, so after a set of stuckRenderState has been ignored, the earlier
    // value comes back; that is how a test sees a set that did not take.
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9 *clip_status) override;
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    // Stage picks a row of stageStates and Type picks a column from 0 to 32.
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override;
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT palette_idx, const PALETTEENTRY *entries) override;
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override;
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT *PaletteNumber) override;
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT *rect) override;
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override;
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL bSoftware) override;
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override;
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override;
    float STDMETHODCALLTYPE GetNPatchMode() override;
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE arg0, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices, UINT startIndex, UINT primCount) override;
    // primitive_count counts primitives, not vertices: a triangle list needs 3n vertices and a
    // strip or fan needs n + 2. So 2 triangles in a list at stride 24 span 6 vertices, or 144
    // bytes, the kind of block lastPrimitiveUP keeps.
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void *data, UINT stride) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx, UINT vertex_count, UINT primitive_count, const void *index_data, D3DFORMAT index_format, const void *data, UINT stride) override;
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer9* pDestBuffer, IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **declaration) override;
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD *byte_code, IDirect3DVertexShader9 **shader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT reg_idx, const float *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT reg_idx, const int *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT reg_idx, const BOOL *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    // In D3D9 a nonzero OffsetInBytes needs D3DDEVCAPS2_STREAMOFFSET; with noStreamOffset set, the
    // capabilities say that cap is missing.
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT Stride) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* OffsetInBytes, UINT* pStride) override;
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT StreamNumber, UINT Divider) override;
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT StreamNumber, UINT* Divider) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD *byte_code, IDirect3DPixelShader9 **shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT reg_idx, const float *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT reg_idx, const int *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT reg_idx, const BOOL *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float *segment_count, const D3DRECTPATCH_INFO *patch_info) override;
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float *segment_count, const D3DTRIPATCH_INFO *patch_info) override;
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;
  private:
    // Adds one FakeCall to calls; arguments left out default to 0.
    void Record(const char *name, DWORD a = 0, DWORD b = 0, DWORD c = 0);
    // Static, so its DWORD answer depends on the sampler number alone and not on any device state.
    static DWORD SamplerSlot(DWORD sampler);
    // Takes the slot by reference, so it writes renderTarget, depthStencil or another
    // surface-pointer field in place rather than a copy.
    void SetHeld(IDirect3DSurface9 *&slot, IDirect3DSurface9 *value);

    // The device's own COM count, separate from the counts of the objects it made.
    ULONG m_refs;
    // Null until a Direct3DCreate9 attempt succeeds; holds the real IDirect3D9 that GetDirect3D
    // hands out.
    IDirect3D9 *m_pD3D;
    // Marks that creation was attempted, which tells "not tried yet" apart from "tried and
    // failed", since both leave m_pD3D null.
    bool m_bD3DTried;
    // Private, so tests change the capabilities only through the option fields.
    D3DCAPS9 m_Caps;
    D3DMATRIX m_Identity;
  };

  // An IDirect3DVertexShader9 that only counts references (for "a vertex
  // shader is bound" tests).
  IDirect3DVertexShader9 *CreateFakeVertexShader();
  // Reads the count of a shader made by CreateFakeVertexShader, so a test can compare it before
  // and after the code under test binds and unbinds that shader.
  ULONG FakeVertexShaderRefs(IDirect3DVertexShader9 *shader);
}
