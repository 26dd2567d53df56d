// RoundControlledCamera.cpp: the orbiting free camera.
#include "Scene/RoundControlledCamera.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "Engine/Utils/Log.h"

namespace
{
  const float kPi = 3.14159265f;
  // Insert never brings the position nearer to the centre than this, nor
  // past it.
  const float kMinimumDistance = 1.0f;
  const float kZoomStep = 100.0f;
  const float kOrbitStep = 0.01f;
  const float kTurnStep = 0.01f;
  // The cursor is kept inside this range while it turns the axis.
  const LONG kCursorLow = 10;
  const LONG kCursorHigh = 400;
  const LONG kCursorReset = 200;

  bool IsFinite(const D3DXVECTOR3 &v)
  {
    return isfinite(v.x) && isfinite(v.y) && isfinite(v.z);
  }

  // The unit vector of v, or false when v has no usable direction.
  bool UnitOf(const D3DXVECTOR3 &v, D3DXVECTOR3 *out)
  {
    const float length = D3DXVec3Length(&v);
    if (!isfinite(length) || length < 1e-6f)
      return false;
    *out = v / length;
    return true;
  }

  D3DXVECTOR3 Rotated(const D3DXVECTOR3 &v, const D3DXVECTOR3 &about, float angle)
  {
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &about, angle);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &rotation);
    return out;
  }

  float AngleBetween(const D3DXVECTOR3 &a, const D3DXVECTOR3 &b)
  {
    return acosf(std::max(-1.0f, std::min(1.0f, D3DXVec3Dot(&a, &b))));
  }

  // How far an angle lies outside the limits; 0 inside.
  float Outside(float angle, float minimum, float maximum)
  {
    return std::max(0.0f, std::max(minimum - angle, angle - maximum));
  }
}

CRoundControlledCamera *CRoundControlledCamera::Instance(bool saveViews)
{
  if (CRoundControlledCamera *round = dynamic_cast<CRoundControlledCamera *>(GetInstance()))
    return round;
  // A free camera of the other kind writes its views before this one reads
  // them.
  SetInstance(NULL);
  CRoundControlledCamera *camera = new CRoundControlledCamera(saveViews);
  SetInstance(camera);
  StartInputTimer();
  return camera;
}

CRoundControlledCamera::CRoundControlledCamera(bool saveViews)
  : m_centre(0.0f, 0.0f, 0.0f), m_axis(0.0f, 1.0f, 0.0f), m_turnAngle(0.0f),
    m_minAngle(kPi / 6.0f), m_maxAngle(2.0f * kPi / 3.0f), m_buttonToLook(true),
    m_turnKeys(true), m_angleLimits(true), m_zoomKeys(true), m_lastDirection(0.0f, 0.0f, 1.0f)
{
  m_saveViews = saveViews;
  m_position = D3DXVECTOR3(0.0f, 0.0f, 20000.0f);
  if (saveViews && LoadViews(kControlledCameraStatesFile))
    RecallView(1);
  UpdateViewMatrix();
}

D3DXVECTOR3 CRoundControlledCamera::Direction()
{
  D3DXVECTOR3 direction;
  if (UnitOf(m_position - m_centre, &direction))
    m_lastDirection = direction;
  return m_lastDirection;
}

D3DXVECTOR3 CRoundControlledCamera::SideOf(const D3DXVECTOR3 &direction) const
{
  D3DXVECTOR3 side;
  D3DXVec3Cross(&side, &m_axis, &direction);
  if (UnitOf(side, &side))
    return side;
  // The axis runs along the direction: any vector square to it will do.
  const D3DXVECTOR3 helper = fabsf(direction.x) < 0.9f ? D3DXVECTOR3(1.0f, 0.0f, 0.0f)
                                                       : D3DXVECTOR3(0.0f, 0.0f, 1.0f);
  D3DXVec3Cross(&side, &helper, &direction);
  D3DXVec3Normalize(&side, &side);
  return side;
}

float CRoundControlledCamera::GetAxisAngle()
{
  return AngleBetween(Direction(), m_axis);
}

void CRoundControlledCamera::UpdateRotation()
{
  const D3DXVECTOR3 turned = Rotated(Direction(), m_axis, m_turnAngle);
  // Looking back toward the axis through the centre, square to the axis.
  D3DXVECTOR3 look;
  if (!UnitOf(m_axis * D3DXVec3Dot(&turned, &m_axis) - turned, &look))
  {
    const D3DXVECTOR3 side = SideOf(turned);
    D3DXVec3Cross(&look, &side, &m_axis);
  }
  D3DXVECTOR3 right;
  D3DXVec3Cross(&right, &m_axis, &look);
  D3DXVec3Normalize(&right, &right);
  D3DXMatrixIdentity(&m_rotation);
  m_rotation._11 = right.x;
  m_rotation._12 = right.y;
  m_rotation._13 = right.z;
  m_rotation._21 = m_axis.x;
  m_rotation._22 = m_axis.y;
  m_rotation._23 = m_axis.z;
  m_rotation._31 = look.x;
  m_rotation._32 = look.y;
  m_rotation._33 = look.z;
}

void CRoundControlledCamera::UpdateViewMatrix()
{
  UpdateRotation();
  CControlledCamera::UpdateViewMatrix();
}

bool CRoundControlledCamera::IsControlKey(int key)
{
  // No right or middle button and no Shift: this camera does not pan,
  // orbit by the middle button or clear views. Delete and Page Down turn it.
  static const int kKeys[] = {VK_LBUTTON, VK_CONTROL, VK_CAPITAL, VK_NEXT,   VK_END,
                              VK_LEFT,    VK_UP,      VK_RIGHT,   VK_DOWN,   VK_INSERT,
                              VK_DELETE,  kVkNoMapping};
  return IsCameraControlKey(key, kKeys, sizeof(kKeys) / sizeof(kKeys[0]));
}

void CRoundControlledCamera::TurnAxis(float horizontal, float vertical)
{
  const D3DXVECTOR3 direction = Direction();
  // About the direction from the centre: the angle to the axis stays.
  m_axis = Rotated(m_axis, direction, horizontal);
  D3DXVec3Normalize(&m_axis, &m_axis);
  if (vertical == 0.0f)
    return;
  const D3DXVECTOR3 before = m_axis;
  const float angleBefore = AngleBetween(direction, before);
  m_axis = Rotated(m_axis, SideOf(direction), vertical);
  D3DXVec3Normalize(&m_axis, &m_axis);
  if (!m_angleLimits)
    return;
  // Undone when it leaves the limits; a turn back toward them from
  // outside (after the limits changed) is kept.
  const float outside = Outside(AngleBetween(direction, m_axis), m_minAngle, m_maxAngle);
  if (outside > 1e-5f && outside >= Outside(angleBefore, m_minAngle, m_maxAngle))
    m_axis = before;
}

void CRoundControlledCamera::Orbit(const D3DXVECTOR3 &about, float angle, bool turnAxis)
{
  D3DXVECTOR3 unit;
  if (!UnitOf(about, &unit))
    return;
  m_position = m_centre + Rotated(m_position - m_centre, unit, angle);
  m_lastDirection = Rotated(m_lastDirection, unit, angle);
  if (turnAxis)
  {
    m_axis = Rotated(m_axis, unit, angle);
    D3DXVec3Normalize(&m_axis, &m_axis);
  }
}

void CRoundControlledCamera::MoveAlongView(float distance)
{
  const D3DXVECTOR3 offset = m_position - m_centre;
  const D3DXVECTOR3 moved = offset + Rotated(Direction(), m_axis, m_turnAngle) * distance;
  const float length = D3DXVec3Length(&moved);
  if (length < D3DXVec3Length(&offset) &&
      (length < kMinimumDistance || D3DXVec3Dot(&moved, &offset) <= 0.0f))
    return;
  m_position = m_centre + moved;
}

void CRoundControlledCamera::HandleInput()
{
  CameraInputSource *input = GetInputSource();
  if (m_inputFrozen || !IsCursorInWindow(input))
  {
    // Motion restarts from wherever the cursor is when input counts again.
    m_cursorCaptured = false;
    return;
  }
  auto held = [input](int key) { return (input->GetKeyState(key) & 0x8000) != 0; };
  const float step = (input->GetKeyState(VK_CAPITAL) & 1) ? 0.2f : 1.0f;

  POINT cursor;
  if ((!m_buttonToLook || held(VK_LBUTTON)) && input->GetCursorPos(&cursor))
  {
    if (m_cursorCaptured)
      TurnAxis(-0.002f * (float)(cursor.x - m_capturedX),
               -0.0003f * (float)(cursor.y - m_capturedY));
    bool reset = false;
    if (cursor.x < kCursorLow || cursor.x > kCursorHigh)
    {
      cursor.x = kCursorReset;
      reset = true;
    }
    if (cursor.y < kCursorLow || cursor.y > kCursorHigh)
    {
      cursor.y = kCursorReset;
      reset = true;
    }
    if (reset)
      input->SetCursorPos(cursor.x, cursor.y);
    m_capturedX = cursor.x;
    m_capturedY = cursor.y;
    m_cursorCaptured = true;
  }
  else
    m_cursorCaptured = false;

  // Left and Up win over Right and Down. Left moves the camera toward its
  // left around the axis, Up over the top of the centre.
  if (held(VK_LEFT))
    Orbit(m_axis, kOrbitStep * step, false);
  else if (held(VK_RIGHT))
    Orbit(m_axis, -kOrbitStep * step, false);
  if (held(VK_UP))
    Orbit(SideOf(Direction()), -kOrbitStep * step, true);
  else if (held(VK_DOWN))
    Orbit(SideOf(Direction()), kOrbitStep * step, true);

  if (m_zoomKeys)
  {
    if (held(VK_END))
      MoveAlongView(kZoomStep * step);
    if (held(VK_INSERT))
      MoveAlongView(-kZoomStep * step);
  }

  if (m_turnKeys)
  {
    if (held(VK_DELETE))
      m_turnAngle -= kTurnStep * step;
    if (held(VK_NEXT))
      m_turnAngle += kTurnStep * step;
    if (m_turnAngle > kPi)
      m_turnAngle -= 2.0f * kPi;
    else if (m_turnAngle < -kPi)
      m_turnAngle += 2.0f * kPi;
  }

  for (int slot = 0; slot < kStoredViewCount; ++slot)
  {
    if (!held('0' + slot))
      continue;
    if (held(VK_CONTROL))
      StoreView(slot);
    else
      RecallView(slot);
  }
}

void CRoundControlledCamera::StoreView(int slot)
{
  if (slot < 0 || slot >= kStoredViewCount)
    return;
  // The rotation goes in as well, so that the free camera of the other
  // kind can recall the view too.
  UpdateRotation();
  CControlledCamera::StoreView(slot);
  StoredView &view = m_storedViews[slot];
  memcpy(view.centre, (const float *)m_centre, sizeof(view.centre));
  memcpy(view.axis, (const float *)m_axis, sizeof(view.axis));
  view.turnAngle = m_turnAngle;
}

void CRoundControlledCamera::RecallView(int slot)
{
  if (slot < 0 || slot >= kStoredViewCount || !m_storedViews[slot].inUse)
    return;
  CControlledCamera::RecallView(slot);
  const StoredView &view = m_storedViews[slot];
  m_centre = D3DXVECTOR3(view.centre);
  // A view the free camera stored has no axis: the present one stays.
  D3DXVECTOR3 axis;
  if (UnitOf(D3DXVECTOR3(view.axis), &axis))
    m_axis = axis;
  m_turnAngle = view.turnAngle;
  if (view.nearPlane > 0.0f && view.farPlane > view.nearPlane)
  {
    m_nearPlane = view.nearPlane;
    m_farPlane = view.farPlane;
  }
  UpdateProjectionMatrix();
  UpdateViewMatrix();
}

void CRoundControlledCamera::SetAngleLimits(float minimum, float maximum)
{
  if (!isfinite(minimum) || !isfinite(maximum))
  {
    LogPrintf(MainLog, "ERROR: angle limits %g and %g refused\n", minimum, maximum);
    return;
  }
  minimum = std::max(0.0f, std::min(kPi, minimum));
  maximum = std::max(0.0f, std::min(kPi, maximum));
  if (minimum > maximum)
    std::swap(minimum, maximum);
  m_minAngle = minimum;
  m_maxAngle = maximum;
  // The axis turns, in the plane it shares with the direction from the
  // centre, to the middle of the limits.
  const D3DXVECTOR3 direction = Direction();
  D3DXVECTOR3 square;
  if (!UnitOf(m_axis - direction * D3DXVec3Dot(&m_axis, &direction), &square))
  {
    const D3DXVECTOR3 side = SideOf(direction);
    D3DXVec3Cross(&square, &direction, &side);
  }
  const float middle = 0.5f * (minimum + maximum);
  m_axis = direction * cosf(middle) + square * sinf(middle);
  D3DXVec3Normalize(&m_axis, &m_axis);
  UpdateViewMatrix();
}

void CRoundControlledCamera::SetDistance(float distance)
{
  if (!isfinite(distance) || distance < 0.0f)
  {
    LogPrintf(MainLog, "ERROR: camera distance %g refused\n", distance);
    return;
  }
  m_position = m_centre + Direction() * distance;
  UpdateViewMatrix();
}

void CRoundControlledCamera::SetPositionAndAxis(const D3DXVECTOR3 &position,
                                                const D3DXVECTOR3 &axis)
{
  if (IsFinite(position))
    m_position = position;
  else
    LogPrintf(MainLog, "ERROR: camera position refused, it is not a number\n");
  D3DXVECTOR3 unit;
  if (IsFinite(axis) && UnitOf(axis, &unit))
    m_axis = unit;
  else
    LogPrintf(MainLog, "ERROR: camera axis (%g, %g, %g) refused\n", axis.x, axis.y, axis.z);
  UpdateViewMatrix();
}

void CRoundControlledCamera::SetOptions(bool buttonToLook, bool turnKeys, bool angleLimits,
                                        bool zoomKeys)
{
  m_buttonToLook = buttonToLook;
  m_turnKeys = turnKeys;
  m_angleLimits = angleLimits;
  m_zoomKeys = zoomKeys;
}
