// LoadingScreen.cpp: the loading screen's progress, pacing, colours and logo.
#include "Engine/Screensaver/LoadingScreen.h"

#include <string.h>

#include <string>

#include "Engine/Graphics/StateManager.h"
#include "Engine/Utils/TuningControl.h"

namespace
{
  // Maps 0..1 to 0..255 with rounding and clamps values outside that range. For example, 0.549
  // gives 139.995 + 0.5, which truncates to 140.
  DWORD ChannelByte(float c)
  {
    if (c >= 1.0f)
      return 255;
    if (c <= 0.0f)
      return 0;
    return (DWORD)(c * 255.0f + 0.5f);
  }

  D3DCOLOR ReadColour(TuningControl &tuning, const std::string &prefix, float fallback)
  {
    // Each channel is read under prefix + ".R", ".G" and ".B" with the same fallback, so missing
    // entries give a grey of that level. Alpha is always fully opaque.
    float r = *tuning.GetValueDefault(prefix + ".R", fallback);
    float g = *tuning.GetValueDefault(prefix + ".G", fallback);
    float b = *tuning.GetValueDefault(prefix + ".B", fallback);
    return 0xFF000000 | (ChannelByte(r) << 16) | (ChannelByte(g) << 8) | ChannelByte(b);
  }
}

// The last percent starts at 255, which no real percentage takes, so the first Advance always
// counts as a new value.
CLoadingScreen::CLoadingScreen()
  : m_nIndex(0), m_nTotal(0), m_bColoursRead(false), m_nLastPercent(255), m_fLastDrawn(0.0f), m_bTimeSet(false),
    m_bLogoTried(false), m_pLogo(nullptr), m_LogoRect{0, 0, 0, 0}, m_bLowestBottomSet(false), m_fLowestBottom(0.0f)
{
}

CLoadingScreen::~CLoadingScreen()
{
  ReleaseLogo();
}

void CLoadingScreen::ReleaseLogo()
{
  if (m_pLogo)
    m_pLogo->Release();
  m_pLogo = nullptr;
}

bool CLoadingScreen::Advance(int step, float now, int &percent)
{
  m_nIndex += step;
  // Whole percent of the steps done: index 7 of a total of 20 gives 35. With no total, the result
  // stays 0.
  percent = m_nTotal > 0 ? (int)((float)m_nIndex / (float)m_nTotal * 100.0f) : 0;
  // The first step past the total still draws a 100% frame. The next one finds 100 already drawn,
  // frees the logo and stops drawing.
  if (m_nIndex > m_nTotal)
  {
    if (m_nLastPercent >= 100)
    {
      // The last frame is drawn: the logo is no longer needed.
      ReleaseLogo();
      return false;
    }
    percent = 100;
  }

  // At most one frame in 50 ms, and only for a new percentage, but always the last one.
  if (!m_bTimeSet)
  {
    // Putting the last draw one second in the past lets the very first call pass the 50 ms gate.
    m_fLastDrawn = now - 1.0f;
    m_bTimeSet = true;
  }
  // A skipped frame leaves the stored time and percent unchanged, so the next call is measured
  // against the last frame actually drawn.
  if (!(percent == 100 || (now - m_fLastDrawn > 0.05f && percent != m_nLastPercent)))
    return false;
  m_fLastDrawn = now;
  m_nLastPercent = percent;
  return true;
}

const CLoadingScreen::TColours &CLoadingScreen::ReadColours(TuningControl &tuning)
{
  // Read only once per loading screen; tuning changes made later are not picked up.
  if (!m_bColoursRead)
  {
    m_Colours.Help = ReadColour(tuning, "LoadingColors.Help", 0.549f);
    m_Colours.ProgressText = ReadColour(tuning, "LoadingColors.ProgressText", 0.431f);
    m_Colours.BarBackground = ReadColour(tuning, "LoadingColors.ProgressLineBackground", 0.549f);
    m_Colours.BarForeground = ReadColour(tuning, "LoadingColors.ProgressLineForeground", 1.0f);
    m_bColoursRead = true;
  }
  return m_Colours;
}

void CLoadingScreen::LoadLogo(const RECT &client, UINT width, UINT height, float aspectRatio)
{
  m_bLogoTried = true;
  D3DXIMAGE_INFO info;
  memset(&info, 0, sizeof(info));
  CStateManager *states = GetStateManager();
  // The logo file is tried first, then the built-in resource. If both fail, there is no texture
  // and the function returns without a rectangle.
  if (FAILED(states->CreateTextureFromFile("logo.jpg", &info, &m_pLogo)))
  {
    m_pLogo = nullptr;
    memset(&info, 0, sizeof(info));
    if (FAILED(states->CreateTextureFromResource(MAKEINTRESOURCEA(104), &info, &m_pLogo)))
      m_pLogo = nullptr;
  }
  if (!m_pLogo)
    return;

  if (!m_bLowestBottomSet)
  {
    // Fixed on the first successful load at three quarters of the client height: a height of 600
    // gives 450.
    m_fLowestBottom = (float)(client.bottom - client.top) / 600.0f * 450.0f;
    m_bLowestBottomSet = true;
  }
  // Scales from a full-HD reference: height over 1080 for wide screens, width over 1920 otherwise.
  // A height of 1440 gives 1.333, so a 300-pixel logo becomes 400 pixels.
  float f = aspectRatio > 1.0f ? (float)height / 1080.0f : (float)width / 1920.0f;
  LONG w = (LONG)((float)info.Width * f);
  LONG h = (LONG)((float)info.Height * f);
  RECT &rect = m_LogoRect;
  // Centres the logo in the given width and height.
  rect.left = (LONG)((float)((LONG)width - w) * 0.5f);
  rect.top = (LONG)((float)((LONG)height - h) * 0.5f);
  rect.right = rect.left + w;
  rect.bottom = rect.top + h;
  // A logo whose bottom would fall below the limit is moved up with its size kept.
  if ((float)rect.bottom > m_fLowestBottom)
  {
    rect.bottom = (LONG)m_fLowestBottom;
    rect.top = rect.bottom - h;
  }
}
