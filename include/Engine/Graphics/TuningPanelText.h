// TuningPanelText.h
//
// The tuning panel drawn by the overlay: its texts go into the overlay's
// text batch (CachedText, drawn with the frame's other texts) and its
// background rectangles are filled at once through Font::DrawRect, so the
// texts appear above them when the batch is drawn.
//
// The overlay's panel step, inside the scene and before the batch is drawn:
//   DrawTuningPanel(m_Tuning, m_Text, m_fTextScale);
// The panel's keys: m_Tuning.OnKeyDown(virtualKey).
//
// Render thread only.
#pragma once

#include "Engine/Utils/TuningControl.h"

#include <windows.h>
#include <d3d9.h>

class CachedText;

class CTuningPanelText : public TuningControl::CPanelCanvas
{
public:
  // A null device means the state cache's device.
  explicit CTuningPanelText(CachedText &text, IDirect3DDevice9 *device = NULL);

  int GetLineHeight() const override;
  int AddText(const std::string &text, float x, float y, const TuningControl::TColour &colour,
              float scale) override;
  // Without a font no text is drawn, so no background is either.
  void FillRect(int left, int top, int right, int bottom,
                const TuningControl::TColour &colour) override;

private:
  CachedText &m_Text;
  IDirect3DDevice9 *m_pDevice;
};

// Unsets the pixel shader, builds the style from the tuning values under
// "Tuning" (font scale times textScale) and draws the panel into the text
// batch.
void DrawTuningPanel(TuningControl &control, CachedText &text, float textScale);
