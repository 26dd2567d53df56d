// PictureFade.cpp: the fade that covers the picture while it fades in.
#include "Engine/Framework/PictureFade.h"

#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/RenderToTexture.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Utils/Log.h"

// A fade of 1 leaves the picture uncovered; the colour is opaque black until Draw sets the alpha.
CPictureFade::CPictureFade() : m_fFade(1.0f), m_pSplashTarget(nullptr)
{
  m_Colour[0] = m_Colour[1] = m_Colour[2] = 0.0f;
  m_Colour[3] = 1.0f;
}

void CPictureFade::Draw(IDirect3DDevice9 *device, float width, float height)
{
  const float kAlmostVisible = 254.0f / 255.0f;
  // The cover is drawn only while the fade is below 254/255; at fade 0.25 the alpha is 0.75, and
  // the splash is drawn at 191 (0.75 x 255 = 191.25).
  if (m_fFade < kAlmostVisible)
  {
    m_Colour[3] = 1.0f - m_fFade;
    if (m_pSplashTarget && m_pSplashTarget->IsValid())
    {
      IDirect3DTexture9 *texture = m_pSplashTarget->GetTexture();
      // The splash texture is created on first use; if that fails, the quad is drawn with a null
      // texture.
      if (!texture && SUCCEEDED(m_pSplashTarget->CreateTexture()))
        texture = m_pSplashTarget->GetTexture();
      D3DVIEWPORT9 viewport;
      device->GetViewport(&viewport);
      RECT rect = {(LONG)viewport.X, (LONG)viewport.Y, (LONG)(viewport.X + viewport.Width),
                   (LONG)(viewport.Y + viewport.Height)};
      if (SUCCEEDED(device->BeginScene()))
      {
        DXUtil::DrawTexturedQuadAlpha(device, &rect, texture, (DWORD)((1.0f - m_fFade) * 255.0f), true,
                                      0xFFFFFFFF);
        device->EndScene();
      }
    }
    else
      DrawQuad(device, m_Colour, width, height);
  }
  else if (m_pSplashTarget)
  {
    LogPrintf(MainLog, "Deleting splash screen\n");
    delete m_pSplashTarget;
    m_pSplashTarget = nullptr;
  }
}

static DWORD FadeChannel(float value)
{
  if (value < 0.0f)
    value = 0.0f;
  if (value > 1.0f)
    value = 1.0f;
  // Clamped to 0..1 and rounded: 0.5 gives 127.5 + 0.5, i.e. 128.
  return (DWORD)(value * 255.0f + 0.5f);
}

void CPictureFade::DrawQuad(IDirect3DDevice9 *device, const float colour[4], float width, float height)
{
  if (!device)
    return;
  // The states are pushed first because SetFlatQuadStates changes them; the viewport is set
  // without being saved.
  GetStateManager()->PushStates();
  D3DVIEWPORT9 viewport = {0, 0, (DWORD)width, (DWORD)height, 0.0f, 1.0f};
  device->SetViewport(&viewport);
  device->BeginScene();
  DXUtil::SetFlatQuadStates(device, true);

  struct TVertex
  {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  static_assert(sizeof(TVertex) == 20, "fade quad vertex stride");
  // Packed as A, R, G, B, the order D3DCOLOR expects.
  D3DCOLOR c = (FadeChannel(colour[3]) << 24) | (FadeChannel(colour[0]) << 16) | (FadeChannel(colour[1]) << 8) |
               FadeChannel(colour[2]);
  // Pre-transformed vertices (rhw 1) in screen pixels, from -1 to width and height.
  TVertex vertices[4] = {{-1.0f, -1.0f, 0.0f, 1.0f, c},
                         {width, -1.0f, 0.0f, 1.0f, c},
                         {width, height, 0.0f, 1.0f, c},
                         {-1.0f, height, 0.0f, 1.0f, c}};
  // Two triangles, 0-1-2 and 0-2-3, make the quad.
  static const WORD indices[6] = {0, 1, 2, 0, 2, 3};
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices,
                                 sizeof(TVertex));
  device->EndScene();
  GetStateManager()->PopStates();
}
