// TuningPanelText.cpp
#include "Engine/Graphics/TuningPanelText.h"

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/CachedText.h"
#include "Graphics/Font.h"
#include "Engine/Graphics/StateManager.h"

// Keeps a reference to the text cache and the device pointer, so both must outlive this object;
// nothing is owned or released here.
CTuningPanelText::CTuningPanelText(CachedText &text, IDirect3DDevice9 *device)
  : m_Text(text), m_pDevice(device)
{
}

int CTuningPanelText::GetLineHeight() const
{
  const BitmapFont *font = m_Text.GetFont();
  // Without a font the line height is 0, so callers laying out lines get no spacing rather than a
  // null dereference.
  return font ? font->GetLineHeight() : 0;
}

int CTuningPanelText::AddText(const std::string &text, float x, float y,
                              const TuningControl::TColour &colour, float scale)
{
  // An empty string adds nothing to the cache and reports 0.
  if (text.empty())
    return 0;
  return m_Text.AddText(text, D3DXVECTOR2(x, y), D3DXVECTOR4(colour.r, colour.g, colour.b, colour.a),
                        scale);
}

void CTuningPanelText::FillRect(int left, int top, int right, int bottom,
                                const TuningControl::TColour &colour)
{
  if (!m_Text.GetFont())
    return;
  // Rectangles are drawn only while the text has a font, so a panel whose text cannot be drawn
  // gets no bare backgrounds either.
  Font::DrawRect(m_pDevice, left, top, right, bottom, colour.r, colour.g, colour.b, colour.a);
}

void DrawTuningPanel(TuningControl &control, CachedText &text, float textScale)
{
  // The backgrounds are filled at once, with the fixed-function pipeline.
  if (CStateManager *states = GetStateManager())
    if (IDirect3DDevice9 *device = states->GetDevice())
      device->SetPixelShader(NULL);
  // The style is read under the "Tuning" name at the given text scale, before the panel draws
  // through the canvas below.
  const TuningControl::CPanelStyle style = TuningControl::ReadPanelStyle(control, "Tuning", textScale);
  CTuningPanelText canvas(text);
  control.DrawPanel(canvas, style);
}
