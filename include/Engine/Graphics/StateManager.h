// StateManager.h
//
// CStateManager: the one Direct3D 9 state cache of the process. Every render,
// texture-stage and sampler state that drawing code sets goes through it, so
// that setting a value the device already holds costs no device call. Drawing
// code brackets its changes with PushStates/PopStates: a pop sets back every
// state changed since the matching push (levels nest at most 10 deep above
// level 0).
//
// The same object keeps the transforms, the eight fixed-function light slots
// and user clip plane 0, the registry of device objects with the device reset,
// and the video-memory counters with the tracked resource creation, and the
// budget of the textures made from pictures (TextureBudget.h).
//
// Main (render) thread only; no locks.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <stdint.h>
#include <list>
#include <vector>

#include "Engine/Graphics/TextureBudget.h"

class CDeviceObject;
class SceneLights;

// Bytes the engine has put into Direct3D resources. The two texture counters
// count every texture ever created; the buffer counters follow the buffers
// alive (every release is paired with an untrack).
struct DeviceMemoryCounters
{
  uint32_t total;
  uint32_t vertexBuffers;
  uint32_t indexBuffers;
  uint32_t loadedTextures;
  uint32_t createdTextures;
};

class CStateManager
{
public:
  // Cached ranges: render states 0..209, texture stages and samplers 0..7.
  static const DWORD kRenderStateCount = 210;
  static const DWORD kStageCount = 8;
  static const DWORD kStageTypeCount = 33;
  static const DWORD kSamplerTypeCount = 14;
  static const DWORD kTextureStageValues = kStageCount * kStageTypeCount;   // 264
  static const DWORD kSamplerValues = kStageCount * kSamplerTypeCount;       // 112
  // Level 0 plus at most 10 pushed levels.
  static const int kLevelCount = 11;
  static const DWORD kLightSlots = 8;
  static const int kTransformCount = 15;

  CStateManager();
  ~CStateManager();

  IDirect3DDevice9 *GetDevice() const { return m_pDevice; }
  // Fills one process-wide capabilities record from the device.
  const D3DCAPS9 *GetDeviceCaps();

  // Stores the device and resets the cache to the values a fresh (or just
  // reset) device holds. Makes no device call.
  void SetDevice(IDirect3DDevice9 *device);

  void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);

  // Cached values; no device call. Out-of-range arguments answer 0.
  DWORD GetRenderState(D3DRENDERSTATETYPE state) const;
  DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
  DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;

  void PushStates();
  void PopStates();
  // 0 outside drawing code.
  int GetStateLevel() const { return m_nLevel; }

  // Random changes through the cache, each compared with the device's value;
  // differences are logged. A debugging aid (slow: 5,000,000 changes).
  void VerifyStates(int passes = 1000, int changesPerPass = 5000);

  // --- Transforms, lights and clip plane -----------------------------------

  // The cached matrix of a transform type, writable (writing it changes the
  // cache only). Types without a slot of their own share a scratch matrix.
  D3DMATRIX *GetTransformCache(D3DTRANSFORMSTATETYPE type);
  // Caches the matrix and sets it on the device (always; no comparison).
  void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX *matrix);
  // Moves the projection's near plane away by the factor 1 + offset.
  void SetProjectionDepthOffset(float offset);
  float GetProjectionDepthOffset() const { return m_fProjectionDepthOffset; }

  HRESULT LightEnable(DWORD index, BOOL enable);
  HRESULT SetLight(DWORD index, const D3DLIGHT9 *light);
  // Copies the slot's light; S_OK when the slot is on, E_FAIL when off.
  HRESULT GetLight(DWORD index, D3DLIGHT9 *light) const;
  bool IsLightEnabled(DWORD index) const;
  int GetEnabledLightCount() const { return m_nEnabledLightCount; }
  void SetLightOwner(SceneLights *lights) { m_pLightOwner = lights; }
  SceneLights *GetLightOwner() const { return m_pLightOwner; }

  // Plane 0 is kept in world space; other indices go to the device only.
  HRESULT SetClipPlane(DWORD index, const float *plane);
  // Sends clip plane 0 to the device before a draw: in clip space while a
  // vertex shader is bound, in world space otherwise. True exactly when the
  // device has just been switched from the world-space to the clip-space plane.
  bool UpdateClipPlane();
  // Cameras that write the view or projection through GetTransformCache call this.
  void SetClipPlaneDirty() { m_bClipPlaneDirty = true; }

  // --- Device objects and reset ---------------------------------------------

  // Every registered object releases its default-pool resources, in order
  // of registration.
  void NotifyDeviceLost();
  // NotifyDeviceLost, IDirect3DDevice9::Reset, and on success SetDevice.
  // A failure is logged and followed by a 500 ms pause.
  bool ResetDevice(D3DPRESENT_PARAMETERS *presentParameters);
  void RegisterDeviceObject(CDeviceObject *object);
  void UnregisterDeviceObject(CDeviceObject *object);
  const std::list<CDeviceObject *> &GetDeviceObjects() const { return m_DeviceObjects; }

  // --- Video-memory accounting ------------------------------------------------

  DeviceMemoryCounters &GetMemoryCounters() { return m_Memory; }
  // What the textures made from pictures hold; valid as long as this object.
  CTextureBudget &GetTextureBudget() { return m_TextureBudget; }
  void AddLoadedTextureBytes(uint32_t bytes);
  void AddCreatedTextureBytes(uint32_t bytes);
  void AddVertexBufferBytes(uint32_t bytes);
  void AddIndexBufferBytes(uint32_t bytes);
  void SubtractVertexBufferBytes(uint32_t bytes);
  void SubtractIndexBufferBytes(uint32_t bytes);
  void RecordVertexBuffer(IDirect3DVertexBuffer9 *buffer) { m_TrackedVertexBuffers.push_back(buffer); }
  void RecordIndexBuffer(IDirect3DIndexBuffer9 *buffer) { m_TrackedIndexBuffers.push_back(buffer); }

  // Texture loads (one mip level, managed pool; counted as loaded textures).
  HRESULT CreateTextureFromFile(const char *fileName, D3DXIMAGE_INFO *info, IDirect3DTexture9 **texture);
  HRESULT CreateTextureFromResource(const char *resourceName, D3DXIMAGE_INFO *info, IDirect3DTexture9 **texture);
  HRESULT CreateTextureFromFileInMemoryEx(const void *data, UINT size, UINT width, UINT height,
                                          UINT mipLevels, D3DFORMAT format, DWORD filter,
                                          DWORD mipFilter, D3DXIMAGE_INFO *info,
                                          IDirect3DTexture9 **texture);
  HRESULT CreateTextureFromFileInMemory(const void *data, UINT size, IDirect3DTexture9 **texture);
  HRESULT CreateCubeTextureFromFileInMemory(const void *data, UINT size, IDirect3DCubeTexture9 **texture);
  // All D3DX defaults.
  HRESULT CreateTextureFromFilePlain(const char *fileName, IDirect3DTexture9 **texture);
  HRESULT CreateTextureFromResourcePlain(const char *resourceName, IDirect3DTexture9 **texture);

  // Created textures and surfaces (counted as created textures).
  // One level, D3DUSAGE_RENDERTARGET, default pool.
  HRESULT CreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9 **texture);
  HRESULT CreateTextureD3DX(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9 **texture);
  // The one shared 256 x 256 X8R8G8B8 cube texture that materials use.
  HRESULT CreateCubeTexture();
  IDirect3DCubeTexture9 *GetSharedCubeTexture() const { return m_pSharedCubeTexture; }
  // A shared cube texture that could not be made or filled is not asked for
  // again on this cache.
  void MarkSharedCubeTextureFailed() { m_bSharedCubeTextureFailed = true; }
  bool HasSharedCubeTextureFailed() const { return m_bSharedCubeTextureFailed; }
  HRESULT CreateCubeTextureD3DX(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9 **texture);
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9 **surface);

private:
  // The value a state had before its first change at a level (render
  // states with stage 0).
  struct TStageSave
  {
    uint32_t stage;
    uint32_t type;
    DWORD value;
  };
  // One family of cached states (render, texture-stage or sampler) with its
  // records of the current level; the cache index of (stage, type) is
  // stage * typeCount + type.
  struct TStateFamily
  {
    DWORD stageCount; // 1 for the render states
    DWORD typeCount;
    DWORD *values;
    BYTE *known;
    BYTE *changed;
    TStageSave *saves;
    uint32_t *saveCount;
  };
  struct TLightSlot
  {
    int32_t enabled;
    D3DLIGHT9 light;
  };

  // The rule of the three Set*State setters; true when the device is to be
  // called with the value.
  bool ChangeState(const TStateFamily &family, DWORD stage, DWORD type, DWORD value);

  static int TransformSlot(D3DTRANSFORMSTATETYPE type);
  void DeriveClipSpacePlane();

  IDirect3DDevice9 *m_pDevice;

  // Cached values, and per value whether the cache is sure of it: a state
  // the reset values do not cover is always sent on its first set after a
  // (re)attach, whatever the cache holds.
  DWORD m_TextureStageValues[kTextureStageValues];
  BYTE m_TextureStageKnown[kTextureStageValues];
  BYTE m_TextureStageChanged[kLevelCount][kTextureStageValues];
  TStageSave m_TextureStageSaves[kLevelCount][kTextureStageValues + 1];
  uint32_t m_TextureStageSaveCount[kLevelCount];

  DWORD m_SamplerValues[kSamplerValues];
  BYTE m_SamplerKnown[kSamplerValues];
  BYTE m_SamplerChanged[kLevelCount][kSamplerValues];
  TStageSave m_SamplerSaves[kLevelCount][kSamplerValues + 1];
  uint32_t m_SamplerSaveCount[kLevelCount];

  DWORD m_RenderValues[kRenderStateCount];
  BYTE m_RenderKnown[kRenderStateCount];
  BYTE m_RenderChanged[kLevelCount][kRenderStateCount];
  TStageSave m_RenderSaves[kLevelCount][kRenderStateCount + 1];
  uint32_t m_RenderSaveCount[kLevelCount];

  // Current level, and pushes refused beyond the deepest level (their pops
  // are refused too, so pairs stay matched).
  int m_nLevel;
  int m_nRefusedPushes;

  D3DMATRIX m_Transforms[kTransformCount];
  float m_fProjectionDepthOffset;

  std::vector<IDirect3DVertexBuffer9 *> m_TrackedVertexBuffers;
  std::vector<IDirect3DIndexBuffer9 *> m_TrackedIndexBuffers;
  DeviceMemoryCounters m_Memory;
  CTextureBudget m_TextureBudget;

  TLightSlot m_Lights[kLightSlots];
  int32_t m_nEnabledLightCount;

  std::list<CDeviceObject *> m_DeviceObjects;
  SceneLights *m_pLightOwner;

  D3DXPLANE m_ClipSpacePlane;
  D3DXPLANE m_WorldSpacePlane;
  bool m_bClipPlaneDirty;
  bool m_bWorldPlaneOnDevice;

  IDirect3DCubeTexture9 *m_pSharedCubeTexture;
  bool m_bSharedCubeTextureFailed;
};

// The process-wide instance, created on first use.
CStateManager *GetStateManager();
// The instance, or null; never creates one.
CStateManager *PeekStateManager();
// Replaces the instance, destroying the previous one (null allowed).
void SetStateManager(CStateManager *instance);
