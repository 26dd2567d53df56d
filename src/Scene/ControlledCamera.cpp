// ControlledCamera.cpp: the free camera, its input and its stored views.
#include "Engine/Scene/ControlledCamera.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Platform/MouseInput.h"
#include "Engine/Scene/ObjectInformation.h"

const char *const kControlledCameraStatesFile = "ControlledCameraStates.bin";

namespace
{
  const float kPi = 3.14159265f;
  // The free camera, owned here alone (SetInstance replaces and frees it);
  // what shows it elsewhere (a scene's active camera, the current camera)
  // holds it weakly.
  std::unique_ptr<CControlledCamera> g_instance;
  UINT_PTR g_timer = 0;
  CameraInputSource g_defaultInput;
  CameraInputSource *g_input = &g_defaultInput;

  // Destroys the free camera at process exit, which writes its views.
  struct InstanceReaper
  {
    ~InstanceReaper() { CControlledCamera::SetInstance(NULL); }
  } g_reaper;

  bool AllFinite(const float *values, int count)
  {
    for (int i = 0; i < count; ++i)
      if (!isfinite(values[i]))
        return false;
    return true;
  }

  // A record that cannot be a view this camera wrote.
  bool IsDamaged(const StoredView &view)
  {
    if (view.inUse > 1)
      return true;
    if (!view.inUse)
      return false;
    if (!AllFinite((const float *)&view, 25) || !isfinite(view.farPlane) ||
        !isfinite(view.nearPlane) || !isfinite(view.fieldOfView) || !isfinite(view.turnAngle))
      return true;
    return view.fieldOfView < 0.0f || view.fieldOfView >= kPi;
  }

  D3DXVECTOR3 Normalised(const D3DXVECTOR3 &v)
  {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
  }
}

SHORT CameraInputSource::GetKeyState(int key)
{
  return ::GetKeyState(key);
}

bool CameraInputSource::GetCursorPos(POINT *point)
{
  return ::GetCursorPos(point) != FALSE;
}

void CameraInputSource::SetCursorPos(int x, int y)
{
  ::SetCursorPos(x, y);
}

bool CameraInputSource::GetWindowRect(HWND window, RECT *rect)
{
  return ::GetWindowRect(window, rect) != FALSE;
}

void CameraInputSource::PollMouse(LONG totals[4])
{
  MouseInput *mouse = GetMouseDevice();
  HRESULT hr = mouse->Poll();
  // The device is acquired at the camera's creation; take it back when
  // another program or a focus change took it.
  if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED)
    mouse->Acquire();
  totals[0] = mouse->m_nTotalX;
  totals[1] = mouse->m_nTotalY;
  totals[2] = mouse->m_nTotalZ;
  totals[3] = mouse->m_nReserved;
}

CControlledCamera *CControlledCamera::Instance(Camera *sceneCamera)
{
  if (g_instance)
    return g_instance.get();
  CControlledCamera *camera = new CControlledCamera();
  SetInstance(camera);
  camera->LoadViews(kControlledCameraStatesFile);
  const StoredView &slot1 = camera->m_storedViews[1];
  if (slot1.inUse)
  {
    memcpy((float *)camera->m_rotation, slot1.rotation, sizeof(slot1.rotation));
    camera->UpdateViewMatrix();
    camera->SetPosition(D3DXVECTOR3(slot1.position));
    if (slot1.fieldOfView > 0.0f)
      camera->SetFieldOfView(slot1.fieldOfView);
    float speed = camera->m_farPlane * 0.0025f;
    camera->m_moveSpeed = camera->m_leftRightSpeed = camera->m_upDownSpeed = speed;
  }
  else if (sceneCamera)
  {
    sceneCamera->UpdateViewMatrix();
    camera->SetProjectionMatrix(sceneCamera->GetProjectionMatrix());
    const D3DXMATRIX &world = sceneCamera->GetWorldMatrix();
    camera->m_position = D3DXVECTOR3(world._41, world._43, world._42);
    float a = 0.0f, b = 0.0f, c = 0.0f;
    sceneCamera->GetEulerAngles(&a, &b, &c);
    camera->UpdateViewMatrix();
    camera->m_angles[0] = a + kPi / 2.0f;
    camera->m_angles[1] = c;
    const D3DXMATRIX &p = camera->m_projection;
    float nearPlane = -p._43 / p._33;
    float farPlane = p._33 * nearPlane / (p._33 - 1.0f);
    if (isfinite(nearPlane) && isfinite(farPlane) && nearPlane > 0.0f && farPlane > nearPlane)
    {
      camera->m_nearPlane = nearPlane;
      camera->m_farPlane = farPlane;
    }
    else
      LogPrintf(MainLog, "ERROR: scene camera %s has no usable near and far planes\n",
                EscapeControlCharacters(sceneCamera->GetObjectName()).c_str());
    float speed = camera->m_farPlane * 0.005f;
    camera->m_moveSpeed = camera->m_leftRightSpeed = camera->m_upDownSpeed = speed;
  }
  else
  {
    camera->SetNearPlane(100.0f);
    camera->SetFarPlane(260000.0f);
  }
  if (g_input == &g_defaultInput)
    GetMouseDevice()->Acquire();
  StartInputTimer();
  return camera;
}

void CControlledCamera::StartInputTimer()
{
  if (!g_timer)
    g_timer = SetTimer(NULL, 0, 20, OnTimer);
}

CControlledCamera *CControlledCamera::GetInstance()
{
  return g_instance.get();
}

void CControlledCamera::SetInstance(CControlledCamera *camera)
{
  // The instance is replaced before the previous camera is freed, so that
  // its destructor (which writes its views) no longer finds itself here.
  if (camera != g_instance.get())
    g_instance.reset(camera);
  if (!g_instance && g_timer)
  {
    KillTimer(NULL, g_timer);
    g_timer = 0;
  }
}

void CControlledCamera::SetInputSource(CameraInputSource *source)
{
  g_input = source ? source : &g_defaultInput;
}

CameraInputSource *CControlledCamera::GetInputSource()
{
  return g_input;
}

void CALLBACK CControlledCamera::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
  if (g_instance)
    g_instance->HandleInput();
}

CControlledCamera::CControlledCamera()
  : Camera("ControlledCamera"), m_saveViews(true), m_position(0.0f, 0.0f, 0.0f),
    m_moveSpeed(40.0f), m_leftRightSpeed(40.0f), m_upDownSpeed(40.0f), m_yawSpeed(0.0001f),
    m_pitchSpeed(0.0001f), m_rollSpeed(0.0001f), m_storedViews(kStoredViewCount),
    m_inputFrozen(false), m_window(NULL), m_positionCopy(0.0f, 0.0f, 0.0f)
{
  D3DXMatrixIdentity(&m_rotation);
  m_angles[0] = m_angles[1] = 0.0f;
  memset(m_storedViews.data(), 0, sizeof(StoredView) * kStoredViewCount);
  memset(m_lastMouse, 0, sizeof(m_lastMouse));
  m_fieldOfView = 1.0471976f;
  m_nearPlane = 2.0f;
  m_farPlane = 70000.0f;
  UpdateProjectionMatrix();
}

CControlledCamera::~CControlledCamera()
{
  if (m_saveViews)
    SaveViews(kControlledCameraStatesFile);
}

const D3DXVECTOR3 *CControlledCamera::GetPosition()
{
  if (!m_exchangeYZ)
    return &m_position;
  m_positionCopy = D3DXVECTOR3(m_position.x, m_position.z, m_position.y);
  return &m_positionCopy;
}

void CControlledCamera::Apply(IDirect3DDevice9 *device)
{
  Camera::Apply(device);
}

void CControlledCamera::SetPosition(const D3DXVECTOR3 &position)
{
  m_position = position;
}

void CControlledCamera::AdvanceFieldOfViewAnimation()
{
  if (m_fovAnimationTime <= 0.0f)
    return;
  float t = (float)m_timer.GetTime();
  if (t > 0.0f)
  {
    float c = 0.5f - 0.5f * cosf(kPi * t / m_fovAnimationTime);
    m_fieldOfView = (1.0f - c) * m_fovTarget + c * m_fovStart;
  }
  else
  {
    m_fieldOfView = m_fovTarget;
    m_fovAnimationTime = 0.0f;
  }
  UpdateProjectionMatrix();
}

void CControlledCamera::ApplyMirror()
{
  if (!m_mirrored)
    return;
  D3DXMATRIX t;
  D3DXMatrixMultiply(&t, &m_mirrorReflection, &m_view);
  D3DXMatrixMultiply(&m_view, &t, &m_mirrorScale);
}

void CControlledCamera::UpdateViewMatrix()
{
  AdvanceFieldOfViewAnimation();
  // Rotation about x by -90 degrees with its third column negated: y and z
  // change places.
  D3DXMATRIX swap, translation, m;
  D3DXMatrixRotationX(&swap, -kPi / 2.0f);
  swap._13 = -swap._13;
  swap._23 = -swap._23;
  swap._33 = -swap._33;
  swap._43 = -swap._43;
  D3DXMatrixTranslation(&translation, m_position.x, m_position.y, m_position.z);
  D3DXMatrixMultiply(&m, &m_rotation, &translation);
  D3DXMatrixMultiply(&m, &m, &swap);
  D3DXMatrixInverse(&m_view, NULL, &m);
  ApplyMirror();
  m_up = D3DXVECTOR3(m_view._12, m_view._22, m_view._32);
  m_right = D3DXVECTOR3(m_view._11, m_view._21, m_view._31);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, m_position.x, m_position.z, m_position.y);
  SetWorldMatrix(world);
}

bool IsCameraControlKey(int key, const int *keys, size_t count)
{
  // The digits recall, store and clear the stored views on every camera.
  if (key >= '0' && key <= '9')
    return true;
  for (size_t i = 0; i < count; ++i)
    if (keys[i] == key)
      return true;
  return false;
}

bool CControlledCamera::IsControlKey(int key)
{
  // The buttons and keys HandleInput reads; the modifiers too, as they
  // choose what a digit does and how fast the camera moves.
  static const int kKeys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_SHIFT, VK_CONTROL,
                              VK_CAPITAL, VK_END,     VK_LEFT,    VK_UP,    VK_RIGHT,
                              VK_DOWN,    VK_INSERT,  kVkNoMapping};
  return IsCameraControlKey(key, kKeys, sizeof(kKeys) / sizeof(kKeys[0]));
}

void CControlledCamera::SetSpeeds(float forwardBack, float leftRight, float upDown, float yaw,
                                  float pitch, float roll)
{
  m_moveSpeed = forwardBack;
  m_leftRightSpeed = leftRight;
  m_upDownSpeed = upDown;
  m_yawSpeed = yaw;
  m_pitchSpeed = pitch;
  m_rollSpeed = roll;
}

void CControlledCamera::StoreView(int slot)
{
  if (slot < 0 || slot >= kStoredViewCount)
    return;
  StoredView &view = m_storedViews[slot];
  memcpy(view.position, (const float *)m_position, sizeof(view.position));
  memcpy(view.rotation, (const float *)m_rotation, sizeof(view.rotation));
  view.nearPlane = m_nearPlane;
  view.farPlane = m_farPlane;
  view.fieldOfView = m_fieldOfView;
  view.inUse = 1;
}

void CControlledCamera::RecallView(int slot)
{
  if (slot < 0 || slot >= kStoredViewCount || !m_storedViews[slot].inUse)
    return;
  const StoredView &view = m_storedViews[slot];
  memcpy((float *)m_rotation, view.rotation, sizeof(view.rotation));
  m_position = D3DXVECTOR3(view.position);
  if (view.fieldOfView > 0.0f)
    m_fieldOfView = view.fieldOfView;
  UpdateProjectionMatrix();
}

void CControlledCamera::ClearView(int slot)
{
  if (slot >= 0 && slot < kStoredViewCount)
    m_storedViews[slot].inUse = 0;
}

bool CControlledCamera::SaveViews(const char *fileName)
{
  // Written beside the file first and then put in its place, so that a
  // failed write never destroys the views stored before.
  const std::string temporary = std::string(fileName) + ".tmp";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  const DWORD size = (DWORD)(sizeof(StoredView) * m_storedViews.size());
  DWORD written = 0;
  bool ok = WriteFile(file, m_storedViews.data(), size, &written, NULL) && written == size;
  ok = CloseHandle(file) && ok;
  if (ok)
    ok = MoveFileExA(temporary.c_str(), fileName, MOVEFILE_REPLACE_EXISTING) != FALSE;
  if (!ok)
  {
    DeleteFileA(temporary.c_str());
    LogPrintf(MainLog, "ERROR: could not write %s, the stored views there are unchanged\n",
              EscapeAnsiText(fileName).c_str());
  }
  return ok;
}

bool CControlledCamera::LoadViews(const char *fileName)
{
  HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  const DWORD expected = (DWORD)(sizeof(StoredView) * kStoredViewCount);
  std::vector<uint8_t> bytes(expected + 1);
  DWORD read = 0;
  if (!ReadFile(file, bytes.data(), (DWORD)bytes.size(), &read, NULL))
    read = 0;
  CloseHandle(file);
  if (read != expected)
    LogPrintf(MainLog, "ERROR: %s has %s than %u bytes; only its whole records are read\n",
              EscapeAnsiText(fileName).c_str(), read > expected ? "more" : "fewer", (unsigned)expected);
  const int records = (int)std::min<DWORD>(read, expected) / (int)sizeof(StoredView);
  for (int slot = 0; slot < records; ++slot)
  {
    StoredView view;
    memcpy(&view, bytes.data() + slot * sizeof(StoredView), sizeof(view));
    if (IsDamaged(view))
    {
      LogPrintf(MainLog, "ERROR: stored view %d of %s is damaged, ignored\n", slot, EscapeAnsiText(fileName).c_str());
      continue;
    }
    m_storedViews[slot] = view;
  }
  return true;
}

void CControlledCamera::SetInputFrozen(bool frozen)
{
  m_inputFrozen = frozen;
  m_cursorCaptured = false;
}

void CControlledCamera::SetOrientation(const D3DXMATRIX &rotation)
{
  m_rotation = rotation;
  UpdateViewMatrix();
}

void CControlledCamera::SetAngles(float a, float b)
{
  UpdateViewMatrix();
  m_angles[0] = a;
  m_angles[1] = b;
}

D3DXVECTOR3 CControlledCamera::Forward() const
{
  D3DXVECTOR3 forward(0.0f, 0.0f, 1.0f), out;
  D3DXVec3TransformNormal(&out, &forward, &m_rotation);
  return out;
}

D3DXVECTOR3 CControlledCamera::HorizontalRight(const D3DXVECTOR3 &f) const
{
  D3DXVECTOR3 r(f.z, 0.0f, -f.x);
  if (D3DXVec3Length(&r) > 1e-6f)
    return Normalised(r);
  // Looking straight up or down: the rotation's own x axis.
  D3DXVECTOR3 x(1.0f, 0.0f, 0.0f), out;
  D3DXVec3TransformNormal(&out, &x, &m_rotation);
  return Normalised(out);
}

bool CControlledCamera::IsCursorInWindow(CameraInputSource *input)
{
  // Without a window the cursor counts as inside.
  if (!m_window)
    return true;
  POINT cursor;
  RECT rect;
  return input->GetCursorPos(&cursor) && input->GetWindowRect(m_window, &rect) &&
         cursor.x >= rect.left && cursor.x <= rect.right && cursor.y >= rect.top &&
         cursor.y <= rect.bottom;
}

void CControlledCamera::HandleInput()
{
  CameraInputSource *input = g_input;
  LONG totals[4] = {0, 0, 0, 0};
  if (!IsCursorInWindow(input))
  {
    input->PollMouse(totals);
    memcpy(m_lastMouse, totals, sizeof(m_lastMouse));
    return;
  }
  float speed = m_moveSpeed;
  if (input->GetKeyState(VK_CAPITAL) & 1)
    speed *= 0.2f;
  input->PollMouse(totals);
  const float dx = (float)(totals[0] - m_lastMouse[0]);
  const float dy = (float)(totals[1] - m_lastMouse[1]);
  const float dw = (float)(totals[2] - m_lastMouse[2]);
  memcpy(m_lastMouse, totals, sizeof(m_lastMouse));
  if (m_inputFrozen)
    return;

  auto held = [input](int key) { return (input->GetKeyState(key) & 0x8000) != 0; };
  const bool left = held(VK_LBUTTON), right = held(VK_RBUTTON), middle = held(VK_MBUTTON);
  if (left || middle)
  {
    Look(dx, dy, middle);
    HoldCursor(input);
  }
  else if (m_cursorCaptured)
  {
    input->SetCursorPos(m_capturedX, m_capturedY);
    m_cursorCaptured = false;
  }
  if (right)
    Pan(speed, dx, dy);
  MoveByKeys(input, speed, dw);
  HandleViewKeys(input);
}

void CControlledCamera::Look(float dx, float dy, bool orbit)
{
  const D3DXVECTOR3 f = Forward();
  const D3DXVECTOR3 r = HorizontalRight(f);
  const float yaw = dx * 0.002f;
  float pitch = dy * 0.002f;
  const D3DXVECTOR3 fn = Normalised(f);
  const float angle = acosf(std::max(-1.0f, std::min(1.0f, fn.y)));
  if (angle + pitch < 0.01f || angle + pitch > 3.1315927f)
    pitch = 0.0f;
  D3DXMATRIX aroundRight, aroundUp, turn;
  D3DXMatrixRotationAxis(&aroundRight, &r, pitch);
  D3DXMatrixRotationY(&aroundUp, yaw);
  D3DXMatrixMultiply(&turn, &aroundRight, &aroundUp);
  D3DXMatrixMultiply(&m_rotation, &m_rotation, &turn);
  if (!orbit)
    return;
  // Orbits the selected object (y and z exchanged), else the origin.
  D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
  if (GeomObject *selected = ObjectInformationRegistry::Instance()->GetSelectedObject())
  {
    const D3DXVECTOR3 *p = selected->GetPosition();
    centre = D3DXVECTOR3(p->x, p->z, p->y);
  }
  D3DXVECTOR3 offset = m_position - centre, turned;
  D3DXVec3TransformCoord(&turned, &offset, &turn);
  m_position = turned + centre;
}

void CControlledCamera::HoldCursor(CameraInputSource *input)
{
  if (!m_cursorCaptured)
  {
    POINT cursor;
    if (input->GetCursorPos(&cursor))
    {
      m_capturedX = cursor.x;
      m_capturedY = cursor.y;
      m_cursorCaptured = true;
    }
  }
  if (m_cursorCaptured)
    input->SetCursorPos(m_capturedX, m_capturedY);
}

void CControlledCamera::Pan(float speed, float dx, float dy)
{
  const D3DXVECTOR3 f = Forward();
  const D3DXVECTOR3 a = HorizontalRight(f);
  D3DXVECTOR3 b;
  D3DXVec3Cross(&b, &a, &f);
  b = Normalised(b);
  m_position += a * speed * dx * 0.3f + b * speed * dy * 0.3f;
}

void CControlledCamera::MoveByKeys(CameraInputSource *input, float speed, float wheel)
{
  auto held = [input](int key) { return (input->GetKeyState(key) & 0x8000) != 0; };
  const D3DXVECTOR3 r = HorizontalRight(Forward());
  if (held(VK_LEFT))
    m_position -= r * speed;
  else if (held(VK_RIGHT))
    m_position += r * speed;

  const D3DXVECTOR3 fn = Normalised(Forward());
  if (wheel != 0.0f)
    m_position += fn * speed * wheel * 0.05f;
  else if (held(VK_UP))
    m_position += fn * speed;
  else if (held(VK_DOWN))
    m_position -= fn * speed;

  if (held(VK_END))
    m_position.y += speed;
  if (held(VK_INSERT))
    m_position.y -= speed;
}

void CControlledCamera::HandleViewKeys(CameraInputSource *input)
{
  auto held = [input](int key) { return (input->GetKeyState(key) & 0x8000) != 0; };
  for (int slot = 0; slot < kStoredViewCount; ++slot)
  {
    if (!held('0' + slot))
      continue;
    if (held(VK_CONTROL))
      StoreView(slot);
    else if (held(VK_SHIFT))
      ClearView(slot);
    else
      RecallView(slot);
  }
}
