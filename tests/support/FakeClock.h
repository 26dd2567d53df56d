// FakeClock.h: a clock the test moves by hand, to hand to whatever takes a
// CTimer (a parent clock, the application's frame clock, the music player).
#pragma once

#include "Engine/Utils/Timer.h"

namespace TestSupport
{
  // Answers from its fields. SetTime moves it as it moves a real clock (the
  // framework sets the frame clock's time that way); nothing else moves it.
  class CFakeClock : public CTimer
  {
  public:
    double GetTime() override { return m_fTime; }
    void SetTime(float time) override { m_fTime = time; }
    double GetElapsed() override { return m_fElapsed; }
    double GetAverageElapsed() override { return m_fAverageElapsed; }

    double m_fTime = 0.0;
    double m_fElapsed = 0.0;
    double m_fAverageElapsed = 0.0;
  };
}
