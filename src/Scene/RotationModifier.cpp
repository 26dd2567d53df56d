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

  D3DXMATRIX world = object->m_worldMatrix;
  switch (m_Mode)
  {
  case ROTATION_MODE_OBJECT:
    D3DXMatrixMultiply(&object->m_worldMatrix, &rotation, &world);
    break;
  case ROTATION_MODE_WORLD:
    D3DXMatrixMultiply(&object->m_worldMatrix, &world, &rotation);
    break;
  case ROTATION_MODE_PARENT:
  {
    D3DXMATRIX parent;
    if (object->GetParent())
      parent = object->GetParent()->m_worldMatrix;
    else
      D3DXMatrixIdentity(&parent);
    D3DXMATRIX turned;
    D3DXMatrixMultiply(&turned, &object->m_localMatrix, &rotation);
    D3DXMatrixMultiply(&object->m_worldMatrix, &turned, &parent);
    break;
  }
  default:
    return;
  }

  // The children take the turned matrix this frame; the object's own matrix
  // is recomputed from its local one next frame before it is turned again.
  if (object->IsFrozen())
    object->Invalidate();
}
