// Camera.h
//
// The scene node that turns an object's place into a Direct3D view and
// projection. The package is authored right-handed with z up; the camera
// looks along its local -z axis and makes a left-handed view. Apply sends
// view and projection to the state cache and records this camera and its
// six frustum planes as the applied camera of the process.
#pragma once

#include "Engine/Materials/MaterialScene.h"
#include "Engine/Scene/Object.h"

namespace ScenePack
{
  class Camera;
}

class alignas(16) Camera : public Object, public MaterialCamera
{
public:
  explicit Camera(const char *name);
  // Refuses nothing itself; use IsValidPackCamera before building one.
  explicit Camera(const ScenePack::Camera &pack);
  Camera(const Camera &source, const char *name);

  int GetType() override { return kTypeCamera; }
  ~Camera() override;
  const D3DXVECTOR3 *GetPosition() override;

  virtual void Apply(IDirect3DDevice9 *device);
  virtual void SetPosition(const D3DXVECTOR3 &position);
  void UpdateViewMatrix() override;

  // A package camera whose projection gives a usable camera: 16 values and
  // no parameter that divides by zero or comes out infinite.
  static bool IsValidPackCamera(const ScenePack::Camera &pack);

  void SetFieldOfView(float radians);
  void SetNearPlane(float value);
  void SetFarPlane(float value);
  void SetAspectRatio(float value);
  void UpdateProjectionMatrix();
  float GetFieldOfView() const { return m_fieldOfView; }
  float GetNearPlane() const { return m_nearPlane; }
  float GetFarPlane() const { return m_farPlane; }
  float GetAspectRatio() const { return m_aspectRatio; }
  bool IsOrthographic() const { return m_orthographic; }
  float GetOrthographicWidth() const { return m_orthoWidth; }
  float GetOrthographicHeight() const { return m_orthoHeight; }

  const D3DXPLANE *GetFrustumPlanes();
  D3DXVECTOR3 GetViewDirection();
  D3DXVECTOR3 GetUpVector();
  D3DXVECTOR3 GetRightVector() const { return m_right; }
  const D3DXMATRIX &GetProjectionMatrix() const { return m_projection; }
  // A projection given whole; the next change of the field of view, the
  // planes or the aspect ratio makes it from those again.
  void SetProjectionMatrix(const D3DXMATRIX &projection) { m_projection = projection; }
  const D3DXMATRIX &GetViewMatrix() const override { return m_view; }

  void AnimateFieldOfView(float target, float seconds);
  void SetOrthographicSize(float width, float height);
  void SetKeep43Width(bool keep);
  void SetTarget(Object *target);
  void SetTargetPoint(const D3DXVECTOR3 &point);
  void ClearTarget();
  Object *GetTarget() const { return m_target; }
  D3DXVECTOR3 GetTargetPosition();
  void SetHeightLock(bool lock);
  void SetExchangeYZ(bool exchange) { m_exchangeYZ = exchange; }
  bool GetExchangeYZ() const { return m_exchangeYZ; }
  void SetMirrorPlane(const D3DXPLANE &plane);
  void SetMirrored(bool mirrored) { m_mirrored = mirrored; }
  bool GetEulerAngles(float *a, float *b, float *c) const;
  D3DXVECTOR3 GetPickDirection(float x, float y);
  void CopyFrom(const Camera &source);

  static Camera *GetCurrent();
  static const D3DXPLANE *GetCurrentFrustumPlanes();

protected:
  // The frame state the controlled cameras drive as well.
  bool m_mirrored;
  D3DXMATRIX m_mirrorScale;
  D3DXMATRIX m_mirrorReflection;
  D3DXMATRIX m_projection;
  D3DXMATRIX m_view;
  D3DXVECTOR3 m_up;
  D3DXVECTOR3 m_right;
  float m_fieldOfView;
  float m_fovAnimationTime;
  CLocalTimer m_timer;
  float m_fovTarget;
  float m_fovStart;
  float m_nearPlane;
  float m_farPlane;
  bool m_exchangeYZ;
  bool m_cursorCaptured;
  int32_t m_capturedX;
  int32_t m_capturedY;

private:
  void InitCameraDefaults();

  Object *m_target;
  D3DXVECTOR3 m_targetPoint;
  bool m_hasTargetPoint;
  float m_savedHeight;
  bool m_heightLock;
  bool m_savedHeightValid;
  D3DXPLANE m_frustumPlanes[6];
  bool m_orthographic;
  float m_aspectRatio;
  bool m_keep43Width;
  float m_orthoWidth;
  float m_orthoHeight;
  D3DXVECTOR3 m_positionCopy;
};
