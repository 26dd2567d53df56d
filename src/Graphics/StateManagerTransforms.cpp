// StateManagerTransforms.cpp: the state cache's transforms, light slots and
// user clip plane 0.
#include "Engine/Graphics/StateManager.h"

#include <float.h>
#include <math.h>
#include <string.h>

// Slots: scratch, view, world 0, projection, world 1, world 2, world 3,
// texture 0 to texture 7.
int CStateManager::TransformSlot(D3DTRANSFORMSTATETYPE type)
{
  // The world values 256 to 259 and the texture types are mapped here. Any other type, such as
  // world matrix 4 (260), falls into scratch slot 0, which every other unlisted type also writes.
  // Example: D3DTS_TEXTURE3 gives 7 + 3 = 10.
  const DWORD value = (DWORD)type;
  if (value == D3DTS_VIEW)
    return 1;
  if (value == D3DTS_PROJECTION)
    return 3;
  if (value >= D3DTS_TEXTURE0 && value <= D3DTS_TEXTURE7)
    return 7 + (int)(value - D3DTS_TEXTURE0);
  if (value == 256)
    return 2;
  if (value >= 257 && value <= 259)
    return 4 + (int)(value - 257);
  return 0;
}

D3DMATRIX *CStateManager::GetTransformCache(D3DTRANSFORMSTATETYPE type)
{
  return &m_Transforms[TransformSlot(type)];
}

void CStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX *matrix)
{
  if (!matrix)
    return;
  // The cache keeps the caller's matrix, not the rebuilt one, so SetProjectionDepthOffset can
  // rebuild from it again with a new offset.
  m_Transforms[TransformSlot(type)] = *matrix;

  if (m_pDevice)
  {
    // The _33 check keeps the 1 / _33 below from dividing by zero; with no offset the matrix goes
    // through unchanged.
    if (type == D3DTS_PROJECTION && m_fProjectionDepthOffset > FLT_EPSILON && fabsf(matrix->_33) > FLT_EPSILON)
    {
      // The same perspective with the near plane moved away from the eye.
      const float farPlane = matrix->_43 / (1.0f - matrix->_33);
      // For a left-handed perspective _33 = f/(f-n) and _43 = -n f/(f-n). With n = 1 and f = 100,
      // far comes back as 100 and near as 1 x (1 + offset), e.g. 1.5 for an offset of 0.5. _22 is
      // the cotangent of half the vertical field of view, and _11 is _22 / aspect.
      const float fovY = 2.0f * atanf(1.0f / matrix->_22);
      const float aspect = matrix->_22 / matrix->_11;
      const float nearPlane = (1.0f - 1.0f / matrix->_33) * farPlane * (1.0f + m_fProjectionDepthOffset);
      D3DXMATRIX rebuilt;
      D3DXMatrixPerspectiveFovLH(&rebuilt, fovY, aspect, nearPlane, farPlane);
      m_pDevice->SetTransform(type, &rebuilt);
    }
    else
    {
      m_pDevice->SetTransform(type, matrix);
    }
  }

  // A new view or projection makes the derived clip-space plane stale; UpdateClipPlane recomputes
  // it only when it is next needed.
  if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
    m_bClipPlaneDirty = true;
}

void CStateManager::SetProjectionDepthOffset(float offset)
{
  // Only a real change re-sends the cached projection, which then runs through the rebuild in
  // SetTransform with the new offset.
  if (fabsf(m_fProjectionDepthOffset - offset) > FLT_EPSILON)
  {
    m_fProjectionDepthOffset = offset;
    D3DMATRIX projection = *GetTransformCache(D3DTS_PROJECTION);
    SetTransform(D3DTS_PROJECTION, &projection);
  }
}

// ---------------------------------------------------------------------------

HRESULT CStateManager::LightEnable(DWORD index, BOOL enable)
{
  if (!m_pDevice)
    return D3DERR_INVALIDCALL;
  // Lights beyond the eight slots are the device's alone.
  if (index >= kLightSlots)
    return m_pDevice->LightEnable(index, enable);

  // The cache changes only after the device call succeeds, and only on a real switch, so
  // m_nEnabledLightCount stays equal to the number of enabled slots. A repeated call with the same
  // state returns S_OK without reaching the device.
  const int32_t value = enable ? 1 : 0;
  if (m_Lights[index].enabled == value)
    return S_OK;
  const HRESULT hr = m_pDevice->LightEnable(index, enable);
  if (FAILED(hr))
    return hr;
  m_Lights[index].enabled = value;
  m_nEnabledLightCount += value ? 1 : -1;
  return hr;
}

HRESULT CStateManager::SetLight(DWORD index, const D3DLIGHT9 *light)
{
  if (!m_pDevice || !light)
    return D3DERR_INVALIDCALL;
  // Lights beyond the slots go to the device uncached, and the enabled flag is left untouched
  // either way.
  const HRESULT hr = m_pDevice->SetLight(index, light);
  if (SUCCEEDED(hr) && index < kLightSlots)
    m_Lights[index].light = *light;
  return hr;
}

HRESULT CStateManager::GetLight(DWORD index, D3DLIGHT9 *light) const
{
  if (index >= kLightSlots || !light)
    return E_INVALIDARG;
  *light = m_Lights[index].light;
  // The cached light is copied out even for a disabled slot; E_FAIL only reports that it is
  // disabled.
  return m_Lights[index].enabled ? S_OK : E_FAIL;
}

bool CStateManager::IsLightEnabled(DWORD index) const
{
  return index < kLightSlots && m_Lights[index].enabled != 0;
}

// ---------------------------------------------------------------------------

HRESULT CStateManager::SetClipPlane(DWORD index, const float *plane)
{
  if (!m_pDevice || !plane)
    return D3DERR_INVALIDCALL;
  // Only plane 0 is tracked, as given in world space; other planes pass straight to the device.
  if (index == 0)
  {
    m_bClipPlaneDirty = true;
    m_WorldSpacePlane = D3DXPLANE(plane[0], plane[1], plane[2], plane[3]);
  }
  return m_pDevice->SetClipPlane(index, plane);
}

void CStateManager::DeriveClipSpacePlane()
{
  // Planes transform with the inverse transpose of the point transform.
  D3DXMATRIX viewProjection, inverse, inverseTranspose;
  D3DXMatrixMultiply(&viewProjection, (const D3DXMATRIX *)GetTransformCache(D3DTS_VIEW),
                     (const D3DXMATRIX *)GetTransformCache(D3DTS_PROJECTION));
  // On failure dirty is still cleared, so the derivation is not retried until the view, the
  // projection or the plane changes again.
  if (!D3DXMatrixInverse(&inverse, NULL, &viewProjection))
  {
    // A degenerate view or projection: keep the world-space plane.
    m_ClipSpacePlane = m_WorldSpacePlane;
    m_bClipPlaneDirty = false;
    return;
  }
  D3DXMatrixTranspose(&inverseTranspose, &inverse);
  D3DXPlaneTransform(&m_ClipSpacePlane, &m_WorldSpacePlane, &inverseTranspose);
  m_bClipPlaneDirty = false;
}

bool CStateManager::UpdateClipPlane()
{
  // Bit 0 of D3DRS_CLIPPLANEENABLE is plane 0; with it off nothing is sent.
  if (!m_pDevice || !(m_RenderValues[D3DRS_CLIPPLANEENABLE] & 1))
    return false;

  // GetVertexShader adds a reference, so it is released at once; the pointer only tells shader
  // drawing from fixed-function drawing.
  IDirect3DVertexShader9 *shader = NULL;
  m_pDevice->GetVertexShader(&shader);
  if (shader)
  {
    shader->Release();
    // Direct3D 9 takes clip planes in clip space while a vertex shader is bound and in world space
    // otherwise. The return is true only when the device held the world-space plane before, which
    // is a switch from fixed-function to shader drawing.
    const bool switched = m_bWorldPlaneOnDevice;
    if (m_bClipPlaneDirty)
      DeriveClipSpacePlane();
    m_pDevice->SetClipPlane(0, (const float *)&m_ClipSpacePlane);
    m_bWorldPlaneOnDevice = false;
    return switched;
  }
  m_pDevice->SetClipPlane(0, (const float *)&m_WorldSpacePlane);
  m_bWorldPlaneOnDevice = true;
  return false;
}
