// ClockHands.h
//
// The three hands of the clock: each a geometry object of the scene turned
// about its own Y axis from the matrix it had when it was bound. The angles
// come from the local time of the global frame clock; twelve hours, sixty
// minutes or sixty seconds make 6.28 radians.
#pragma once

#include <windows.h>
#include <d3dx9.h>

#include <vector>

class GeomObject;

enum HandKind
{
  HAND_HOUR = 0,
  HAND_MINUTE = 1,
  HAND_SECOND = 2
};

struct ClockHand
{
  HandKind m_Kind;
  GeomObject *m_pObject;     // may be none: the hand is skipped
  D3DXMATRIX m_BindMatrix;   // the object's local matrix when it was bound
};

class ClockHands
{
public:
  ClockHands();

  // Appends a hand with a copy of the object's current local matrix (also
  // when the object is none).
  void AddHand(HandKind kind, GeomObject *object);
  void Clear() { m_Hands.clear(); }

  // The angles of a time of day, in radians.
  static void ComputeAngles(const SYSTEMTIME &time, float *hour, float *minute, float *second);

  // From GlobalGetLocalTime.
  void Update();
  void Update(const SYSTEMTIME &time);

  const std::vector<ClockHand> &GetHands() const { return m_Hands; }
  float GetSecondAngle() const { return m_fSecondAngle; }
  float GetMinuteAngle() const { return m_fMinuteAngle; }
  float GetHourAngle() const { return m_fHourAngle; }

private:
  std::vector<ClockHand> m_Hands;
  float m_fSecondAngle;
  float m_fMinuteAngle;
  float m_fHourAngle;
};
