// Camera.cpp: package cameras, view and projection, frustum planes.
#include "Engine/Scene/Camera.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "Scene/GeometryHelpers.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Materials/ScenePack.h"

namespace
{
  // Weak: the applied camera may be destroyed before another is applied.
  std::weak_ptr<Object *> g_appliedCamera;
  D3DXPLANE g_appliedPlanes[6];

  struct ProjectionParameters
  {
    float aspect, nearPlane, farPlane, fov, width, height;
    bool orthographic;
  };

  ProjectionParameters ParametersFromMatrix(const D3DXMATRIX &m)
  {
    ProjectionParameters p;
    p.aspect = m._22 / m._11;
    p.orthographic = m._44 > 0;
    p.width = p.height = 1.0f;
    if (p.orthographic)
    {
      p.width = 2.0f / m._11;
      p.height = 2.0f / m._22;
      p.nearPlane = -m._43 / m._33;
      p.farPlane = 1.0f / m._33 + p.nearPlane;
    }
    else
    {
      p.farPlane = m._43 / (1.0f - m._33);
      p.nearPlane = (1.0f - 1.0f / m._33) * p.farPlane;
    }
    p.fov = 2.0f * atanf(1.0f / m._22);
    return p;
  }

  bool Finite(float v)
  {
    return isfinite(v) != 0;
  }
}

void Camera::InitCameraDefaults()
{
  m_target = NULL;
  m_targetPoint = D3DXVECTOR3(0, 0, 0);
  m_hasTargetPoint = false;
  m_savedHeight = 0.0f;
  m_heightLock = false;
  m_savedHeightValid = false;
  for (D3DXPLANE &plane : m_frustumPlanes)
    plane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
  m_mirrored = false;
  m_orthographic = false;
  D3DXMatrixScaling(&m_mirrorScale, 1.0f, -1.0f, 1.0f);
  D3DXPLANE ground(0.0f, 0.0f, 1.0f, 0.0f);
  D3DXMatrixReflect(&m_mirrorReflection, &ground);
  D3DXMatrixIdentity(&m_projection);
  D3DXMatrixIdentity(&m_view);
  m_up = D3DXVECTOR3(0, 1, 0);
  m_right = D3DXVECTOR3(1, 0, 0);
  m_fieldOfView = 1.5707964f;
  m_fovAnimationTime = 0.0f;
  m_timer.SetSpeed(-1.0f);
  m_fovTarget = 0.0f;
  m_fovStart = 0.0f;
  m_nearPlane = 10.0f;
  m_farPlane = 10000.0f;
  m_aspectRatio = 1.3333334f;
  m_exchangeYZ = false;
  m_cursorCaptured = false;
  m_capturedX = 0;
  m_capturedY = 0;
  m_keep43Width = false;
  m_orthoWidth = 1.0f;
  m_orthoHeight = 1.0f;
}

Camera::Camera(const char *name) : Object(name), m_timer(1.0f, 0.0f, GetGlobalTimer())
{
  InitCameraDefaults();
  UpdateProjectionMatrix();
}

Camera::Camera(const ScenePack::Camera &pack)
  : Object(pack.object()), m_timer(1.0f, 0.0f, GetGlobalTimer())
{
  InitCameraDefaults();
  m_orthoWidth = m_orthoHeight = 0.0f;
  MatrixFromPack((float *)&m_projection, pack.projectionmatrix(), pack.object().name());
  ProjectionParameters p = ParametersFromMatrix(m_projection);
  m_aspectRatio = p.aspect;
  m_orthographic = p.orthographic;
  if (p.orthographic)
  {
    m_orthoWidth = p.width;
    m_orthoHeight = p.height;
  }
  m_nearPlane = p.nearPlane;
  m_farPlane = p.farPlane;
  m_fieldOfView = p.fov;
  UpdateProjectionMatrix();
}

Camera::Camera(const Camera &source, const char *name)
  : Object(source, name), m_timer(1.0f, 0.0f, GetGlobalTimer())
{
  InitCameraDefaults();
  CopyFrom(source);
}

Camera::~Camera()
{
}

bool Camera::IsValidPackCamera(const ScenePack::Camera &pack)
{
  const ScenePack::Matrix &matrix = pack.projectionmatrix();
  if (matrix.values_size() < 16)
    return false;
  D3DXMATRIX m;
  for (int i = 0; i < 16; ++i)
    ((float *)m)[i] = matrix.values(i);
  if (m._11 == 0.0f || m._22 == 0.0f || m._33 == 0.0f)
    return false;
  if (m._44 <= 0 && m._33 == 1.0f)
    return false;
  ProjectionParameters p = ParametersFromMatrix(m);
  if (!Finite(p.aspect) || p.aspect == 0.0f || !Finite(p.nearPlane) || !Finite(p.farPlane) ||
      !Finite(p.fov) || p.nearPlane == p.farPlane)
    return false;
  if (p.orthographic && (!Finite(p.width) || !Finite(p.height)))
    return false;
  return true;
}

void Camera::CopyFrom(const Camera &s)
{
  m_target = s.m_target;
  m_targetPoint = s.m_targetPoint;
  m_hasTargetPoint = s.m_hasTargetPoint;
  m_savedHeight = s.m_savedHeight;
  m_heightLock = s.m_heightLock;
  m_savedHeightValid = s.m_savedHeightValid;
  memcpy(m_frustumPlanes, s.m_frustumPlanes, sizeof(m_frustumPlanes));
  m_mirrored = s.m_mirrored;
  m_orthographic = s.m_orthographic;
  m_mirrorScale = s.m_mirrorScale;
  m_mirrorReflection = s.m_mirrorReflection;
  m_projection = s.m_projection;
  m_view = s.m_view;
  m_up = s.m_up;
  m_right = s.m_right;
  m_fieldOfView = s.m_fieldOfView;
  m_fovAnimationTime = 0.0f;
  m_fovTarget = s.m_fovTarget;
  m_fovStart = s.m_fovStart;
  m_nearPlane = s.m_nearPlane;
  m_farPlane = s.m_farPlane;
  m_aspectRatio = s.m_aspectRatio;
  m_exchangeYZ = s.m_exchangeYZ;
  m_keep43Width = s.m_keep43Width;
  m_orthoWidth = s.m_orthoWidth;
  m_orthoHeight = s.m_orthoHeight;
}

const D3DXVECTOR3 *Camera::GetPosition()
{
  const D3DXVECTOR3 *world = Object::GetPosition();
  if (!m_exchangeYZ)
    return world;
  m_positionCopy = D3DXVECTOR3(world->x, world->z, world->y);
  return &m_positionCopy;
}

void Camera::SetPosition(const D3DXVECTOR3 &position)
{
  D3DXVECTOR3 p = m_exchangeYZ ? D3DXVECTOR3(position.x, position.z, position.y) : position;
  D3DXMATRIX local = GetLocalMatrix();
  local._41 = p.x;
  local._42 = p.y;
  local._43 = p.z;
  SetLocalMatrix(local);
  // The camera's own world matrix follows at once, so that a position read
  // back before the next frame is the one just set.
  D3DXMATRIX world = local;
  if (m_parent)
    D3DXMatrixMultiply(&world, &local, &m_parent->GetWorldMatrix());
  SetWorldMatrix(world);
  UpdateHierarchy();
}

void Camera::SetFieldOfView(float radians)
{
  m_fieldOfView = radians;
  UpdateProjectionMatrix();
}

void Camera::SetNearPlane(float value)
{
  m_nearPlane = value;
  UpdateProjectionMatrix();
}

void Camera::SetFarPlane(float value)
{
  m_farPlane = value;
  UpdateProjectionMatrix();
}

void Camera::SetAspectRatio(float value)
{
  m_aspectRatio = value;
  UpdateProjectionMatrix();
}

void Camera::SetOrthographicSize(float width, float height)
{
  m_orthoWidth = width;
  m_orthoHeight = height;
  UpdateProjectionMatrix();
}

void Camera::SetKeep43Width(bool keep)
{
  m_keep43Width = keep;
  UpdateProjectionMatrix();
}

void Camera::UpdateProjectionMatrix()
{
  float fov = m_fieldOfView;
  if (m_keep43Width)
    fov = 2.0f * atan2f(tanf(fov / 2.0f) * 1.3333334f, m_aspectRatio);
  if (m_orthographic)
    D3DXMatrixOrthoLH(&m_projection, m_orthoWidth, m_orthoHeight, m_nearPlane, m_farPlane);
  else
    D3DXMatrixPerspectiveFovLH(&m_projection, fov, m_aspectRatio, m_nearPlane, m_farPlane);
}

void Camera::AnimateFieldOfView(float target, float seconds)
{
  if (seconds < 1.1920929e-7f)
  {
    m_fovAnimationTime = 0.0f;
    SetFieldOfView(target);
    return;
  }
  m_fovStart = m_fieldOfView;
  m_fovTarget = target;
  m_fovAnimationTime = seconds;
  m_timer.SetTime(seconds);
}

void Camera::SetTarget(Object *target)
{
  m_target = target;
  m_hasTargetPoint = false;
}

void Camera::SetTargetPoint(const D3DXVECTOR3 &point)
{
  m_targetPoint = point;
  m_hasTargetPoint = true;
  m_target = NULL;
}

void Camera::ClearTarget()
{
  m_target = NULL;
  m_hasTargetPoint = false;
}

D3DXVECTOR3 Camera::GetTargetPosition()
{
  if (m_target)
    return *m_target->GetPosition();
  if (m_hasTargetPoint)
    return m_targetPoint;
  return D3DXVECTOR3(0, 0, 0);
}

void Camera::SetHeightLock(bool lock)
{
  m_heightLock = lock;
  m_savedHeightValid = false;
}

void Camera::SetMirrorPlane(const D3DXPLANE &plane)
{
  D3DXMatrixReflect(&m_mirrorReflection, &plane);
}

void Camera::UpdateViewMatrix()
{
  if (m_fovAnimationTime > 0.0f)
  {
    float t = (float)m_timer.GetTime();
    if (t > 0.0f)
    {
      float c = 0.5f - 0.5f * cosf((float)M_PI * t / m_fovAnimationTime);
      m_fieldOfView = (1.0f - c) * m_fovTarget + c * m_fovStart;
    }
    else
    {
      m_fieldOfView = m_fovTarget;
      m_fovAnimationTime = 0.0f;
    }
    UpdateProjectionMatrix();
  }

  if (m_heightLock)
  {
    if (!m_savedHeightValid)
    {
      m_savedHeight = GetWorldMatrix()._43;
      m_savedHeightValid = true;
    }
    else
    {
      D3DXMATRIX world = GetWorldMatrix();
      world._43 = m_savedHeight;
      SetWorldMatrix(world);
    }
  }

  D3DXMATRIX m = GetWorldMatrix();
  m._31 = -m._31;
  m._32 = -m._32;
  m._33 = -m._33;
  D3DXMatrixInverse(&m_view, NULL, &m);

  if (m_target || m_hasTargetPoint)
  {
    D3DXVECTOR3 at = m_target ? *m_target->GetPosition() : m_targetPoint;
    const D3DXMATRIX &world = GetWorldMatrix();
    D3DXVECTOR3 eye(world._42, world._41, world._43);
    D3DXVECTOR3 atSwapped(at.y, at.x, at.z);
    D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    D3DXMATRIX look;
    D3DXMatrixLookAtLH(&look, &eye, &atSwapped, &up);
    std::swap(look._11, look._21);
    std::swap(look._12, look._22);
    std::swap(look._13, look._23);
    m_view = look;
  }

  if (m_mirrored)
  {
    D3DXMATRIX t;
    D3DXMatrixMultiply(&t, &m_mirrorReflection, &m_view);
    D3DXMatrixMultiply(&m_view, &t, &m_mirrorScale);
  }

  D3DXVECTOR3 up(m_view._12, m_view._22, m_view._32);
  D3DXVECTOR3 right(m_view._11, m_view._21, m_view._31);
  D3DXVec3Normalize(&m_up, &up);
  D3DXVec3Normalize(&m_right, &right);
}

void Camera::Apply(IDirect3DDevice9 * /*device*/)
{
  g_appliedCamera = GetLiveHandle();
  UpdateViewMatrix();
  CStateManager *cache = GetStateManager();
  *cache->GetTransformCache(D3DTS_VIEW) = m_view;
  if (cache->GetDevice())
    cache->GetDevice()->SetTransform(D3DTS_VIEW, &m_view);
  cache->SetClipPlaneDirty();
  cache->SetTransform(D3DTS_PROJECTION, &m_projection);
  D3DXMATRIX vp;
  D3DXMatrixMultiply(&vp, &m_view, &m_projection);
  FrustumPlanesFromMatrix(vp, m_frustumPlanes);
  memcpy(g_appliedPlanes, m_frustumPlanes, sizeof(g_appliedPlanes));
}

const D3DXPLANE *Camera::GetFrustumPlanes()
{
  D3DXMATRIX vp;
  D3DXMatrixMultiply(&vp, &m_view, &m_projection);
  FrustumPlanesFromMatrix(vp, m_frustumPlanes);
  return m_frustumPlanes;
}

D3DXVECTOR3 Camera::GetViewDirection()
{
  UpdateViewMatrix();
  return D3DXVECTOR3(m_view._13, m_view._23, m_view._33);
}

D3DXVECTOR3 Camera::GetUpVector()
{
  UpdateViewMatrix();
  if (m_exchangeYZ)
    return D3DXVECTOR3(m_up.x, m_up.z, m_up.y);
  return m_up;
}

bool Camera::GetEulerAngles(float *a, float *b, float *c) const
{
  const D3DXMATRIX &m = GetWorldMatrix();
  if (m._13 < 1.0f && m._13 > -1.0f)
  {
    *a = atan2f(-m._23, m._33);
    *b = asinf(m._13);
    *c = atan2f(-m._12, m._11);
    return true;
  }
  if (m._13 >= 1.0f)
  {
    *a = atan2f(m._21, m._22);
    *b = (float)M_PI / 2.0f;
  }
  else
  {
    *a = -atan2f(m._21, m._22);
    *b = -(float)M_PI / 2.0f;
  }
  *c = 0.0f;
  return false;
}

D3DXVECTOR3 Camera::GetPickDirection(float x, float y)
{
  D3DXMATRIX vp, inverse;
  D3DXMatrixMultiply(&vp, &m_view, &m_projection);
  D3DXMatrixInverse(&inverse, NULL, &vp);
  D3DXVECTOR3 p(2.0f * x - 1.0f, 1.0f - 2.0f * y, -100.0f), world;
  D3DXVec3TransformCoord(&world, &p, &inverse);
  D3DXVECTOR3 d = world - *GetPosition();
  D3DXVec3Normalize(&d, &d);
  return d;
}

Camera *Camera::GetCurrent()
{
  // Only cameras are applied.
  return static_cast<Camera *>(FromLiveHandle(g_appliedCamera));
}

const D3DXPLANE *Camera::GetCurrentFrustumPlanes()
{
  return g_appliedPlanes;
}
