// RoundControlledCamera.h
//
// CRoundControlledCamera: the orbiting variant of the free camera. It keeps
// a centre, an axis (its up direction, (0, 1, 0) by default) and a turn
// angle, and looks from its position back toward the axis through the
// centre: with d the unit direction from the centre to the position turned
// about the axis by the turn angle, the view direction is the part of -d
// square to the axis. The angle between the direction from the centre and
// the axis is held between two limits (30 to 120 degrees by default).
//
// Controls (on the free camera's 20 ms timer): with the left button held,
// cursor motion turns the axis (horizontally about the direction from the
// centre, vertically toward or away from it); the arrows orbit the centre;
// End and Insert move 100 units back or forward along d; Delete and Page
// Down turn the view; Caps Lock slows the keys to a fifth; a digit recalls
// a stored view and Ctrl+digit stores one, in the free camera's views file.
//
// Everything is in the free camera's y-up frame; the scene sees the camera
// through the same view and world matrices as the free camera's.
#pragma once

#include "Engine/Scene/ControlledCamera.h"

class alignas(16) CRoundControlledCamera : public CControlledCamera
{
public:
  // The orbiting camera as the process's free camera; the first call
  // creates it (replacing a free camera of the other kind) and starts the
  // input timer. Later calls return it and ignore the flag.
  static CRoundControlledCamera *Instance(bool saveViews);

  // With saveViews the stored views are read from the views file (slot 1,
  // when in use, is applied) and written back at destruction.
  explicit CRoundControlledCamera(bool saveViews);

  void UpdateViewMatrix() override;
  void HandleInput() override;
  bool IsControlKey(int key) override;
  void StoreView(int slot) override;
  void RecallView(int slot) override;

  // Radians between the direction from the centre and the axis; the
  // limits are put in order and held within 0 to pi. The axis is turned to
  // the middle of them.
  void SetAngleLimits(float minimum, float maximum);
  // Puts the position at this distance from the centre, keeping its
  // direction; negative or non-finite distances are refused.
  void SetDistance(float distance);
  const D3DXVECTOR3 &GetAxis() const { return m_axis; }
  // A zero or non-finite axis, or a non-finite position, is refused and
  // the old one kept.
  void SetPositionAndAxis(const D3DXVECTOR3 &position, const D3DXVECTOR3 &axis);
  void SetOptions(bool buttonToLook, bool turnKeys, bool angleLimits, bool zoomKeys);

  const D3DXVECTOR3 &GetCentre() const { return m_centre; }
  float GetTurnAngle() const { return m_turnAngle; }
  float GetMinimumAngle() const { return m_minAngle; }
  float GetMaximumAngle() const { return m_maxAngle; }
  // The angle between the direction from the centre and the axis.
  float GetAxisAngle();

  D3DXVECTOR3 m_centre;
  D3DXVECTOR3 m_axis;
  float m_turnAngle;
  float m_minAngle;
  float m_maxAngle;
  bool m_buttonToLook;
  bool m_turnKeys;
  bool m_angleLimits;
  bool m_zoomKeys;

private:
  // The unit direction from the centre to the position; the last good one
  // while the position sits on the centre.
  D3DXVECTOR3 Direction();
  // A unit vector square to both the axis and the direction, also when
  // they are parallel.
  D3DXVECTOR3 SideOf(const D3DXVECTOR3 &direction) const;
  // The orientation the view is built from, into m_rotation.
  void UpdateRotation();
  void TurnAxis(float horizontal, float vertical);
  void Orbit(const D3DXVECTOR3 &about, float angle, bool turnAxis);
  void MoveAlongView(float distance);

  D3DXVECTOR3 m_lastDirection;
};
