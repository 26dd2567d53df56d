// ClockHands.cpp: hand angles from the local time.
#include "ClockHands.h"

#include <string.h>

#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Timer.h"

namespace
{
  float FloatOfBits(uint32_t bits)
  {
    float value;
    memcpy(&value, &bits, 4);
    return value;
  }

  // Radians per hour and per minute or second: 6.28 / 12 and 6.28 / 60.
  const float kHourFactor = FloatOfBits(0x3F05F92D);
  const float kMinuteFactor = FloatOfBits(0x3DD65B7B);
}

ClockHands::ClockHands() : m_fSecondAngle(0.0f), m_fMinuteAngle(0.0f), m_fHourAngle(0.0f)
{
}

void ClockHands::AddHand(HandKind kind, GeomObject *object)
{
  ClockHand hand;
  hand.m_Kind = kind;
  hand.m_pObject = object;
  if (object)
    hand.m_BindMatrix = object->GetLocalMatrix();
  else
    D3DXMatrixIdentity(&hand.m_BindMatrix);
  m_Hands.push_back(hand);
}

void ClockHands::ComputeAngles(const SYSTEMTIME &time, float *hour, float *minute, float *second)
{
  float h = (float)time.wHour;
  float m = (float)time.wMinute;
  float s = (float)time.wSecond;
  float ms = (float)time.wMilliseconds;
  *hour = (m / 60.0f + h + s / 3600.0f) * kHourFactor;
  *minute = (s / 60.0f + m + ms / 60000.0f) * kMinuteFactor;
  *second = (ms / 1000.0f + s) * kMinuteFactor;
}

void ClockHands::Update()
{
  SYSTEMTIME time;
  GlobalGetLocalTime(&time);
  Update(time);
}

void ClockHands::Update(const SYSTEMTIME &time)
{
  ComputeAngles(time, &m_fHourAngle, &m_fMinuteAngle, &m_fSecondAngle);
  for (ClockHand &hand : m_Hands)
  {
    if (!hand.m_pObject)
      continue;
    float angle = hand.m_Kind == HAND_HOUR ? m_fHourAngle
                  : hand.m_Kind == HAND_MINUTE ? m_fMinuteAngle
                                               : m_fSecondAngle;
    D3DXMATRIX rotation, local;
    D3DXMatrixRotationY(&rotation, angle);
    D3DXMatrixMultiply(&local, &rotation, &hand.m_BindMatrix);
    hand.m_pObject->SetLocalMatrix(local);
  }
}
