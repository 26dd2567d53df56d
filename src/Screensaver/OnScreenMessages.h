// OnScreenMessages.h
//
// A small program-wide list of texts that appear on the screen for a given
// time, fade in and out, and carry a drop shadow: the key help of the
// screensaver layer. Messages are added with a delay and a duration on the
// list's own clock (following the global frame clock, so a paused clock
// holds them) and drawn once a frame into the caller's text batch.
#pragma once

#include <d3dx9.h>

#include <string>
#include <vector>

#include "Engine/Utils/Timer.h"

class CachedText;

struct OnScreenMessage
{
  std::string text;
  float start;
  float duration;
  float x, y;
  D3DXVECTOR4 colour;
  float scale;
  int alpha;
};

class OnScreenMessages
{
public:
  // clock: the parent of the list's clock (the global frame clock when null).
  explicit OnScreenMessages(CTimer *clock = nullptr);

  void Add(const std::string &text, float x, float y, const D3DXVECTOR4 &colour, float scale, float delay,
           float duration);
  // Drops finished messages and adds the visible ones (shadow first) to the batch.
  void Draw(CachedText &text);
  // The alpha of the first message's last draw; 0 when the list is empty.
  int GetFirstAlpha() const;
  // The current time of the list's clock.
  float GetTime();

  float m_fFadeInTime;
  float m_fFadeOutTime;
  float m_fShadowShiftX;
  float m_fShadowShiftY;
  CLocalTimer m_Clock;
  std::vector<OnScreenMessage> m_Messages;
};

// The program's list, made on first use and never destroyed.
OnScreenMessages &GetOnScreenMessages();
