// RotationModifier.cpp: the per-frame spin of a scene object.
#include "Engine/Scene/RotationModifier.h"

#include <d3dx9.h>

#include "Engine/Scene/Object.h"

CRotationModifier::CRotationModifier()
  : m_Timer(1.0f, 0.0f, GetGlobalTimer()), m_fSpeed(0.0f), m_fAngle(0.0f), m_Axis(ROTATION_AXIS_Z),
    m_Mode(ROTATION_MODE_WORLD)
{
}

void CRotationModifier::Update(Object *object)
{
  if (!object)
    return;
  float elapsed = (float)m_Timer.GetElapsed();
  m_fAngle = m_fAngle + elapsed * m_fSpeed;

  D3DXMATRIX rotation;
  switch (m_Axis)
  {
  case ROTATION_AXIS_X:
    D3DXMatrixRotationX(&rotation, m_fAngle);
    break;
  case ROTATION_AXIS_Y:
    D3DXMatrixRotationY(&rotation, m_fAngle);
    break;
  default:
    D3DXMatrixRotationZ(&rotation, m_fAngle);
    break;
  }

  const D3DXMATRIX world = object->GetWorldMatrix();
  D3DXMATRIX turnedWorld;
  switch (m_Mode)
  {
  case ROTATION_MODE_OBJECT:
    D3DXMatrixMultiply(&turnedWorld, &rotation, &world);
    break;
  case ROTATION_MODE_WORLD:
    D3DXMatrixMultiply(&turnedWorld, &world, &rotation);
    break;
  case ROTATION_MODE_PARENT:
  {
    D3DXMATRIX parent;
    if (object->GetParent())
      parent = object->GetParent()->GetWorldMatrix();
    else
      D3DXMatrixIdentity(&parent);
    D3DXMATRIX turned;
    D3DXMatrixMultiply(&turned, &object->GetLocalMatrix(), &rotation);
    D3DXMatrixMultiply(&turnedWorld, &turned, &parent);
    break;
  }
  default:
    return;
  }

  // The children take the turned matrix this frame; a frozen object is
  // invalidated by the write, so that its own matrix is recomputed from its
  // local one next frame before it is turned again.
  object->SetWorldMatrix(turnedWorld);
}
