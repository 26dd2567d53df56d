// RotationModifier.h
//
// Spins one scene object every frame about the X, Y or Z axis at a speed in
// radians per second. The angle accumulates on a local timer that follows
// the global frame clock, so a speed change goes on from the current angle
// and a paused clock stops the spin. Run by the object's update after its
// world matrix has been computed and before its children are updated.
#pragma once

#include "Engine/Scene/ObjectModifier.h"
#include "Engine/Utils/Timer.h"

enum RotationAxis
{
  ROTATION_AXIS_X = 0,
  ROTATION_AXIS_Y = 1,
  ROTATION_AXIS_Z = 2
};

enum RotationMode
{
  // About the object's own axes through its own origin.
  ROTATION_MODE_OBJECT = 0,
  // About the scene's axes through the scene's origin.
  ROTATION_MODE_WORLD = 1,
  // About the parent's axes through the parent's origin.
  ROTATION_MODE_PARENT = 2
};

class CRotationModifier : public ObjectModifier
{
public:
  CRotationModifier();

  void Update(Object *object) override;

  void SetSpeed(float speed) { m_fSpeed = speed; }
  void SetAngle(float angle) { m_fAngle = angle; }
  void SetAxis(RotationAxis axis) { m_Axis = axis; }
  void SetMode(RotationMode mode) { m_Mode = mode; }
  float GetSpeed() const { return m_fSpeed; }
  float GetAngle() const { return m_fAngle; }
  RotationAxis GetAxis() const { return m_Axis; }
  RotationMode GetMode() const { return m_Mode; }

private:
  CLocalTimer m_Timer;
  float m_fSpeed;
  float m_fAngle;
  RotationAxis m_Axis;
  RotationMode m_Mode;
};
