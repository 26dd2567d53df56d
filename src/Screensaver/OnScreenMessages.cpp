// OnScreenMessages.cpp: the timed on-screen messages.
#include "Screensaver/OnScreenMessages.h"

#include "Engine/Graphics/CachedText.h"

namespace
{
  // The global frame clock as it is at each reading: the list outlives the
  // application that owns the clock of the moment.
  class CGlobalClockReader : public CTimer
  {
  public:
    double GetTime() override { return GetGlobalTimer()->GetTime(); }
  };

  CTimer *GlobalClockReader()
  {
    // Made once and never freed, so a list's clock can read through it for the rest of the run.
    static CGlobalClockReader *reader = new CGlobalClockReader();
    return reader;
  }
}

// The list's clock is built over the given clock, or over the global reader when none is given.
OnScreenMessages::OnScreenMessages(CTimer *clock)
  : m_fFadeInTime(0.25f), m_fFadeOutTime(0.25f), m_fShadowShiftX(0.8f), m_fShadowShiftY(0.9f),
    m_Clock(1.0f, 0.0f, clock ? clock : GlobalClockReader())
{
}

float OnScreenMessages::GetTime()
{
  return (float)m_Clock.GetTime();
}

void OnScreenMessages::Add(const std::string &text, float x, float y, const D3DXVECTOR4 &colour, float scale,
                           float delay, float duration)
{
  OnScreenMessage message;
  message.text = text;
  // Start is on the list's clock: a delay of 2 makes the message appear two seconds from now.
  message.start = GetTime() + delay;
  message.duration = duration;
  message.x = x;
  message.y = y;
  message.colour = colour;
  message.scale = scale;
  message.alpha = 0;
  m_Messages.push_back(message);
}

void OnScreenMessages::Draw(CachedText &text)
{
  float now = GetTime();
  std::vector<OnScreenMessage> kept;
  kept.reserve(m_Messages.size());
  // Keeps a message until its elapsed time passes its duration. Messages still waiting for their
  // start have a negative elapsed time and are kept.
  for (OnScreenMessage &message : m_Messages)
    if (now - message.start <= message.duration)
      kept.push_back(message);
  m_Messages.swap(kept);

  for (OnScreenMessage &message : m_Messages)
  {
    float elapsed = now - message.start;
    // Messages not yet started, or exactly at their start or end, stay in the list but are not
    // drawn this frame.
    if (!(elapsed > 0.0f && elapsed < message.duration))
      continue;
    float a = message.colour.w;
    // Alpha ramps linearly at both ends. With a 0.25 s fade and colour alpha 1, a message 0.1 s in
    // draws at 0.4, and the same applies 0.1 s before its end.
    if (elapsed < m_fFadeInTime)
      a = a * elapsed / m_fFadeInTime;
    if (elapsed > message.duration - m_fFadeOutTime)
      a = a * (message.duration - elapsed) / m_fFadeOutTime;
    // Stored for GetFirstAlpha, which reports the value from the last draw.
    message.alpha = (int)(a * 255.0f);
    // A black copy is added at the message's place first, then the coloured copy offset by minus
    // the shadow shifts, so the black copy shows from behind as the shadow.
    text.AddText(message.text, D3DXVECTOR2(message.x, message.y), D3DXVECTOR4(0.0f, 0.0f, 0.0f, a), message.scale);
    text.AddText(message.text, D3DXVECTOR2(message.x - m_fShadowShiftX, message.y - m_fShadowShiftY),
                 D3DXVECTOR4(message.colour.x, message.colour.y, message.colour.z, a), message.scale);
  }
}

int OnScreenMessages::GetFirstAlpha() const
{
  return m_Messages.empty() ? 0 : m_Messages.front().alpha;
}

OnScreenMessages &GetOnScreenMessages()
{
  // Deliberately never destroyed, so the list can still be used late in shutdown.
  static OnScreenMessages *messages = new OnScreenMessages();
  return *messages;
}
