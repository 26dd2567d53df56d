// DXUtil.cpp: the timer, screen rectangles, gamma, world-to-screen and the
// small helpers.
#include "Engine/Graphics/DXUtil.h"

#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/StateManager.h"

#include <mmsystem.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <x86intrin.h>

namespace
{
  // --- timer ---------------------------------------------------------------

  LONGLONG ReadPerformanceCounter()
  {
    // Raw performance-counter ticks, paired by InitTimer with the counter's frequency.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
  }

  LONGLONG ReadMultimediaMilliseconds()
  {
    return (LONGLONG)timeGetTime();
  }

  // Shared state behind AppTimer: a reading in seconds is (read() - base) / ticksPerSecond, with
  // stop used in place of read() while paused.
  struct TTimerState
  {
    bool initialised;
    LONGLONG (*read)();
    LONGLONG ticksPerSecond;
    // Starts at 0, so the reported time is the reader's raw count in seconds less every paused
    // span that TIMER_START adds here.
    LONGLONG base;
    LONGLONG stop;   // 0: running
  };
  TTimerState s_Timer = { false, NULL, 0, 0, 0 };

  // Picks the tick source once, falling back to millisecond readings at 1000 per second when the
  // performance counter gives no frequency; later calls return at once until SetAppTimerSource
  // clears the flag.
  void InitTimer()
  {
    if (s_Timer.initialised)
      return;
    s_Timer.initialised = true;
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
    {
      s_Timer.read = ReadPerformanceCounter;
      s_Timer.ticksPerSecond = frequency.QuadPart;
    }
    else
    {
      s_Timer.read = ReadMultimediaMilliseconds;
      s_Timer.ticksPerSecond = 1000;
    }
  }

  // --- screen rectangles -----------------------------------------------------

  struct TQuadVertex
  {
    // Field order must match kQuadFVF: pre-transformed position with rhw, diffuse colour, then one
    // texture coordinate pair.
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  };
  const DWORD kQuadFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

  struct TRectVertex
  {
    float x, y, z, rhw;
    float u, v;
  };
  const DWORD kRectFVF = D3DFVF_XYZRHW | D3DFVF_TEX1;

  // Shared by every DrwaRect call: indices are written once at creation, vertices on each call.
  ManagedVertexBufferPtr s_RectVertices;
  ManagedIndexBufferPtr s_RectIndices;

  // --- gamma -------------------------------------------------------------------

  D3DGAMMARAMP s_SavedRamp;
  // Set by the first SetGammaRamp with a device and a mapping; from then on s_SavedRamp is the
  // base each mapping starts from, so calls do not compound.
  bool s_bRampSaved = false;
}

namespace DXUtil
{
  // Other commands return -1 without touching the timer. While stopped, readings freeze at the
  // stop tick; TIMER_START reads the live counter and moves base forward by the paused span.
  // Example at 1000 ticks per second, base 0: stop at 5000, start at 8000 gives base 3000, and a
  // query at 9000 returns 6.0. Repeated stops keep the first tick; a start while running changes
  // nothing.
  float AppTimer(int command)
  {
    if (command != TIMER_START && command != TIMER_STOP && command != TIMER_GETAPPTIME)
      return -1.0f;
    InitTimer();

    const LONGLONG now = (s_Timer.stop != 0 && command != TIMER_START) ? s_Timer.stop : s_Timer.read();
    switch (command)
    {
    case TIMER_GETAPPTIME:
      return (float)((double)(now - s_Timer.base) / (double)s_Timer.ticksPerSecond);
    case TIMER_START:
      if (s_Timer.stop != 0)
      {
        s_Timer.base += now - s_Timer.stop;
        s_Timer.stop = 0;
      }
      return 0.0f;
    case TIMER_STOP:
    default:
      if (s_Timer.stop == 0)
        s_Timer.stop = now;
      return 0.0f;
    }
  }

  // Resets base and stop and lets InitTimer choose the default source, which a non-NULL reader
  // with a positive rate then replaces.
  void SetAppTimerSource(LONGLONG (*readTicks)(), LONGLONG ticksPerSecond)
  {
    s_Timer.initialised = false;
    s_Timer.base = 0;
    s_Timer.stop = 0;
    InitTimer();
    if (readTicks && ticksPerSecond > 0)
    {
      s_Timer.read = readTicks;
      s_Timer.ticksPerSecond = ticksPerSecond;
    }
  }

  // -------------------------------------------------------------------------

  void SetFlatQuadStates(IDirect3DDevice9 *device, bool blended)
  {
    // Sets untextured drawing with colour, and alpha when blended, from the vertex diffuse; with
    // blended false the blend factors are left as they were. Nothing is pushed, so these states
    // outlast the call.
    for (DWORD stage = 0; stage <= 2; ++stage)
      device->SetTexture(stage, NULL);
    CStateManager *states = GetStateManager();
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, blended ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
      states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
      states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, blended ? TRUE : FALSE);
    if (blended)
    {
      states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetVertexShader(NULL);
    device->SetPixelShader(NULL);
  }

  // Draws rect with texture coordinates 0 to 1 and clamped addressing; states set through the
  // state manager are restored by PushStates and PopStates, while texture, vertex format and
  // shaders are set on the device directly. A NULL device or rect draws nothing. alpha is a 0..255
  // value shifted into the texture factor's top byte.
  void DrawTexturedQuad(IDirect3DDevice9 *device, const RECT *rect, IDirect3DBaseTexture9 *texture, DWORD alpha,
                        D3DBLEND srcBlend, D3DBLEND destBlend, bool alphaBlendEnable, D3DCOLOR colour)
  {
    if (!device || !rect)
      return;
    // The half-pixel shift lines Direct3D 9 texel centres up with pixel centres, so rect
    // (0,0,64,64) maps a 64x64 texture one texel per pixel.
    const float left = (float)rect->left - 0.5f;
    const float top = (float)rect->top - 0.5f;
    const float right = (float)rect->right - 0.5f;
    const float bottom = (float)rect->bottom - 0.5f;
    const TQuadVertex vertices[6] = {
      { left, top, 0.0f, 1.0f, colour, 0.0f, 0.0f },
      { right, top, 0.0f, 1.0f, colour, 1.0f, 0.0f },
      { right, bottom, 0.0f, 1.0f, colour, 1.0f, 1.0f },
      { left, top, 0.0f, 1.0f, colour, 0.0f, 0.0f },
      { right, bottom, 0.0f, 1.0f, colour, 1.0f, 1.0f },
      { left, bottom, 0.0f, 1.0f, colour, 0.0f, 1.0f },
    };

    CStateManager *states = GetStateManager();
    states->PushStates();
    states->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    states->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_DEPTHBIAS, 0);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlendEnable ? TRUE : FALSE);
    states->SetRenderState(D3DRS_SRCBLEND, srcBlend);
    states->SetRenderState(D3DRS_DESTBLEND, destBlend);
    states->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);

    if (srcBlend == D3DBLEND_DESTCOLOR && destBlend == D3DBLEND_SRCCOLOR)
    {
      // Toward grey 0x7F as the alpha falls: grey leaves the destination
      // unchanged under this blend.
      states->SetRenderState(D3DRS_TEXTUREFACTOR, (alpha << 24) + 0x7F7F7F);
      // Stage 0 multiplies texture by diffuse colour, with alpha the texture's times the factor's;
      // stage 1 mixes that colour with the factor's grey by this alpha, so alpha 128 on an opaque
      // texel lands about halfway to grey.
      states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
      states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
      states->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
      states->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
      states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
      states->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
      states->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    else
    {
      // Black with the given alpha: the drawn alpha is the texture's x alpha / 255.
      states->SetRenderState(D3DRS_TEXTUREFACTOR, alpha << 24);
      // Stage 0 selects the texture's colour and stage 1 is off; alpha 128 on an opaque texel then
      // draws at about 128 under the blend passed in.
      states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
      states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
      states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }

    device->SetTexture(0, texture);
    device->SetFVF(kQuadFVF);
    device->SetVertexShader(NULL);
    device->SetPixelShader(NULL);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TQuadVertex));
    states->PopStates();
  }

  // Shorthand for source alpha over inverse source alpha.
  void DrawTexturedQuadAlpha(IDirect3DDevice9 *device, const RECT *rect, IDirect3DBaseTexture9 *texture,
                             DWORD alpha, bool alphaBlendEnable, D3DCOLOR colour)
  {
    DrawTexturedQuad(device, rect, texture, alpha, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, alphaBlendEnable,
                     colour);
  }

  // Draws texture over (0,0) to (width,height), alpha-blended with its own alpha. Unlike
  // DrawTexturedQuad nothing is pushed, so the states set here stay in effect; a NULL device draws
  // nothing.
  void DrwaRect(IDirect3DDevice9 *device, int width, int height, IDirect3DTexture9 *texture)
  {
    if (!device)
      return;
    // Made on first use; made again when their managers were replaced.
    if (!s_RectVertices || !s_RectVertices->GetBufferInfo())
    {
      BufferDesc desc = { 4 * sizeof(TRectVertex), kRectFVF, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                          D3DPOOL_DEFAULT, true, "DXUtil::DrwaRect" };
      s_RectVertices = CVertexBufferManager::Instance()->CreateBuffer(desc);
    }
    if (!s_RectIndices || !s_RectIndices->GetBufferInfo())
    {
      BufferDesc desc = { 6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
                          "DXUtil::DrwaRect" };
      s_RectIndices = CIndexBufferManager::Instance()->CreateBuffer(desc);
      // Vertices run top-left, top-right, bottom-left, bottom-right, so these are two triangles
      // sharing the 1-2 diagonal.
      const WORD indices[6] = { 0, 1, 2, 1, 3, 2 };
      memcpy(s_RectIndices->Lock(true), indices, sizeof(indices));
    }

    const float right = (float)width - 0.5f;
    const float bottom = (float)height - 0.5f;
    const TRectVertex vertices[4] = {
      { -0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f },
      { right, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f },
      { -0.5f, bottom, 0.0f, 1.0f, 0.0f, 1.0f },
      { right, bottom, 0.0f, 1.0f, 1.0f, 1.0f },
    };
    memcpy(s_RectVertices->Lock(true), vertices, sizeof(vertices));

    device->SetStreamSource(0, s_RectVertices->GetBuffer(), s_RectVertices->GetOffset(), sizeof(TRectVertex));
    device->SetIndices(s_RectIndices->GetBuffer());
    device->SetFVF(kRectFVF);
    device->SetVertexShader(NULL);
    device->SetTexture(0, texture);
    device->SetTexture(1, NULL);
    device->SetTexture(2, NULL);

    CStateManager *states = GetStateManager();
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // The vertices carry no colour, so per-vertex colour is off and stage 0 takes both colour and
    // alpha from the texture.
    states->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    states->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);

    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
  }

  // -------------------------------------------------------------------------

  void SetGammaRamp(IDirect3DDevice9 *device, GammaMapping mapping, double parameter)
  {
    // A NULL device or mapping does nothing and saves nothing.
    if (!device || !mapping)
      return;
    if (!s_bRampSaved)
    {
      s_bRampSaved = true;
      // Zeroed first so a failing read leaves the zeros the check below catches.
      memset(&s_SavedRamp, 0, sizeof(s_SavedRamp));
      device->GetGammaRamp(0, &s_SavedRamp);
      // A device that cannot read its ramp answers zeros: mapping those
      // would black out the screen, so start from the neutral ramp then.
      bool empty = true;
      for (int i = 0; i < 256 && empty; ++i)
        empty = !s_SavedRamp.red[i] && !s_SavedRamp.green[i] && !s_SavedRamp.blue[i];
      if (empty)
      {
        // Neutral ramp: i * 257 spreads 0..255 across 16 bits, 255 giving 65535.
        for (int i = 0; i < 256; ++i)
          s_SavedRamp.red[i] = s_SavedRamp.green[i] = s_SavedRamp.blue[i] = (WORD)(i * 257);
      }
    }

    D3DGAMMARAMP ramp = s_SavedRamp;
    for (int i = 0; i < 256; ++i)
    {
      // Each entry is rebuilt from the saved ramp, not the device's current one, so two calls with
      // GammaScale 0.5 still halve only once; the WORD cast gives a mapping's result the range
      // 0..65535.
      ramp.red[i] = (WORD)mapping(s_SavedRamp.red[i], parameter);
      ramp.green[i] = (WORD)mapping(s_SavedRamp.green[i], parameter);
      ramp.blue[i] = (WORD)mapping(s_SavedRamp.blue[i], parameter);
    }
    device->SetGammaRamp(0, 0, &ramp);
  }

  // Linear: entry 32896 with x 0.5 gives 16448, any fraction truncated.
  int GammaScale(WORD entry, double x)
  {
    return (int)(entry * x);
  }

  // Exponent 1 / x on the entry as a fraction of 65535: x 2 takes 16384 (0.25) to 0.5, that is
  // 32767; x 1 changes nothing and x above 1 lifts the mid tones.
  int GammaPower(WORD entry, double x)
  {
    return (int)(65535.0 * pow(entry / 65535.0, 1.0 / x));
  }

  // -------------------------------------------------------------------------

  D3DXVECTOR3 *WorldToScreen(D3DXVECTOR3 *out, const D3DXVECTOR3 *point)
  {
    // Uses the view and projection cached by the state manager, with no world transform, and the
    // viewport's size but not its X and Y origin; with no device the viewport stays zero and x and
    // y come out 0.
    CStateManager *states = GetStateManager();
    D3DVIEWPORT9 viewport;
    memset(&viewport, 0, sizeof(viewport));
    if (IDirect3DDevice9 *device = states->GetDevice())
      device->GetViewport(&viewport);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, (const D3DXMATRIX *)states->GetTransformCache(D3DTS_VIEW),
                       (const D3DXMATRIX *)states->GetTransformCache(D3DTS_PROJECTION));
    D3DXVECTOR4 v;
    D3DXVec3Transform(&v, point, &viewProjection);
    // Device x in -1..1 maps to 0..Width and y is flipped since screen rows grow downward: width
    // 800 and x / w of 0.5 give (0.25 + 0.5) * 800 = 600. z stays clip-space z, not divided by w.
    out->x = (v.x / v.w * 0.5f + 0.5f) * (float)viewport.Width;
    out->y = (0.5f - v.y / v.w * 0.5f) * (float)viewport.Height;
    out->z = v.z;
    return out;
  }

  // True only when at least one of the eight corners is on the non-negative side of all six
  // planes; planes must hold six entries.
  bool IsCubeVisible(const D3DXPLANE *planes, const D3DXVECTOR3 &centre, float halfEdge)
  {
    for (int corner = 0; corner < 8; ++corner)
    {
      // Bits of corner pick the sign per axis, bit 2 for x, 1 for y, 0 for z: corner 5 (binary
      // 101) is (+x, -y, +z).
      const D3DXVECTOR3 p(centre.x + ((corner & 4) ? halfEdge : -halfEdge),
                          centre.y + ((corner & 2) ? halfEdge : -halfEdge),
                          centre.z + ((corner & 1) ? halfEdge : -halfEdge));
      bool inside = true;
      for (int i = 0; i < 6 && inside; ++i)
        inside = planes[i].a * p.x + planes[i].b * p.y + planes[i].c * p.z + planes[i].d >= 0.0f;
      if (inside)
        return true;
    }
    return false;
  }

  // -------------------------------------------------------------------------

  static DWORD FloatBits(float value)
  {
    // Render states take a DWORD, so fog distances pass as the float's bit pattern, copied without
    // numeric conversion: 1.0f becomes 0x3F800000.
    DWORD bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
  }

  static void SetFogDistances(CStateManager *states, const TFogParams &fog)
  {
    // Linear fog uses start and end; every other mode, D3DFOG_NONE included, sets only the
    // density.
    if (fog.mode == D3DFOG_LINEAR)
    {
      states->SetRenderState(D3DRS_FOGSTART, FloatBits(fog.start));
      states->SetRenderState(D3DRS_FOGEND, FloatBits(fog.end));
    }
    else
    {
      states->SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.density));
    }
  }

  void SetTableFog(const TFogParams &fog)
  {
    CStateManager *states = GetStateManager();
    // Enabled whatever the mode, unlike SetVertexFog, which enables fog only for a mode other than
    // D3DFOG_NONE.
    states->SetRenderState(D3DRS_FOGENABLE, TRUE);
    states->SetRenderState(D3DRS_FOGCOLOR, fog.colour);
    states->SetRenderState(D3DRS_FOGTABLEMODE, fog.mode);
    SetFogDistances(states, fog);
  }

  void SetVertexFog(const TFogParams &fog)
  {
    CStateManager *states = GetStateManager();
    states->SetRenderState(D3DRS_FOGENABLE, fog.mode != D3DFOG_NONE);
    states->SetRenderState(D3DRS_FOGCOLOR, fog.colour);
    states->SetRenderState(D3DRS_FOGVERTEXMODE, fog.mode);
    SetFogDistances(states, fog);
    // Range fog is only switched on here; a false rangeFog leaves the earlier setting.
    if (fog.rangeFog)
      states->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  }

  bool GetRenderTargetDesc(IDirect3DDevice9 *device, D3DSURFACE_DESC *desc)
  {
    if (!device || !desc)
      return false;
    IDirect3DSurface9 *surface = NULL;
    // GetRenderTarget returns a counted reference, released once the description is copied.
    if (FAILED(device->GetRenderTarget(0, &surface)) || !surface)
      return false;
    const HRESULT hr = surface->GetDesc(desc);
    surface->Release();
    return SUCCEEDED(hr);
  }

  // -------------------------------------------------------------------------

  HRESULT ReadStringRegKey(HKEY key, const char *name, char *destination, DWORD destinationBytes,
                           const char *defaultValue)
  {
    DWORD type = 0;
    DWORD size = destinationBytes;
    // size is the capacity going in and the stored byte count coming out. On any failure, a value
    // too large included, the default, or an empty string for NULL, is copied truncated; S_OK is
    // returned either way.
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE *)destination, &size) != ERROR_SUCCESS)
    {
      if (destinationBytes)
      {
        strncpy(destination, defaultValue ? defaultValue : "", destinationBytes);
        destination[destinationBytes - 1] = 0;
      }
    }
    else if (destinationBytes)
    {
      // Forcing the last byte to zero keeps the result terminated within destinationBytes.
      destination[destinationBytes - 1] = 0;
    }
    return S_OK;
  }

  HRESULT WriteStringRegKey(HKEY key, const char *name, const char *text)
  {
    if (RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1) != ERROR_SUCCESS)
      return E_FAIL;
    return S_OK;
  }

  HRESULT ReadIntRegKey(HKEY key, const char *name, DWORD *destination, DWORD defaultValue)
  {
    DWORD type = 0;
    DWORD size = sizeof(DWORD);
    // A missing value, or one longer than four bytes, leaves the default; S_OK either way.
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE *)destination, &size) != ERROR_SUCCESS)
      *destination = defaultValue;
    return S_OK;
  }

  HRESULT WriteIntRegKey(HKEY key, const char *name, DWORD value)
  {
    if (RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&value, sizeof(DWORD)) != ERROR_SUCCESS)
      return E_FAIL;
    return S_OK;
  }

  HRESULT ReadGuidRegKey(HKEY key, const char *name, GUID *destination, const GUID &defaultValue)
  {
    DWORD type = 0;
    DWORD size = sizeof(GUID);
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE *)destination, &size) != ERROR_SUCCESS)
      *destination = defaultValue;
    return S_OK;
  }

  HRESULT WriteGuidRegKey(HKEY key, const char *name, const GUID &value)
  {
    if (RegSetValueExA(key, name, 0, REG_BINARY, (const BYTE *)&value, sizeof(GUID)) != ERROR_SUCCESS)
      return E_FAIL;
    return S_OK;
  }

  // -------------------------------------------------------------------------

  void ConvertAnsiStringToWide(WCHAR *destination, const char *source, int count)
  {
    // count is the destination's size in characters with its terminator, -1 taking it from the
    // source's length plus one; slot count - 1 is zeroed afterwards. NULL pointers or a count of
    // zero or less write nothing; ConvertWideStringToAnsi keeps the same rules.
    if (!destination || !source)
      return;
    if (count == -1)
      count = (int)strlen(source) + 1;
    if (count <= 0)
      return;
    MultiByteToWideChar(CP_ACP, 0, source, -1, destination, count - 1);
    destination[count - 1] = 0;
  }

  void ConvertWideStringToAnsi(char *destination, const WCHAR *source, int count)
  {
    if (!destination || !source)
      return;
    if (count == -1)
      count = lstrlenW(source) + 1;
    if (count <= 0)
      return;
    WideCharToMultiByte(CP_ACP, 0, source, -1, destination, count - 1, NULL, NULL);
    destination[count - 1] = 0;
  }

  void CopyAnsiString(char *destination, const char *source, int count)
  {
    if (!destination || !source)
      return;
    // -1 copies with no bound; any other count copies at most count bytes, padding a shorter
    // source with zeros.
    if (count == -1)
      strcpy(destination, source);
    else
      strncpy(destination, source, count);
  }

  // Sends file(line): message to the debugger, appending (hr=xxxxxxxx) only for a failing hr, and
  // returns hr unchanged so a caller can return through it. Example: a.cpp, 12, bad, 0x80004005
  // gives a.cpp(12): bad(hr=80004005) and a newline.
  HRESULT Trace(const char *file, DWORD line, const char *message, HRESULT hr)
  {
    char buffer[256];
    int used = snprintf(buffer, sizeof(buffer), "%s(%lu): ", file ? file : "", (unsigned long)line);
    // snprintf returns the length it wanted, not what fit, so on truncation the real length is
    // read back; later parts are skipped once used reaches 256.
    if (used < 0 || used >= (int)sizeof(buffer))
      used = (int)strlen(buffer);
    used += snprintf(buffer + used, sizeof(buffer) - used, "%s", message ? message : "");
    if (used < (int)sizeof(buffer) && FAILED(hr))
      used += snprintf(buffer + used, sizeof(buffer) - used, "(hr=%08lx)", (unsigned long)hr);
    if (used < (int)sizeof(buffer))
      snprintf(buffer + used, sizeof(buffer) - used, "\n");
    OutputDebugStringA(buffer);
    return hr;
  }

  // Raw time-stamp counter value, not converted to seconds and separate from AppTimer's source.
  uint64_t ReadCycleCounter()
  {
    return __rdtsc();
  }
}
