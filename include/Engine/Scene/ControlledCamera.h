// ControlledCamera.h
//
// CControlledCamera: the free-flying camera the user steers with keyboard
// and mouse while the scene renders; one per process. The clock makes it
// the scene's active camera; the scene then applies it like any other. It
// reads its input itself on a 20 ms window-system timer (dispatched by the
// main loop between frames), so speeds are per tick, not per frame.
//
// Controls: left or middle button looks (middle also orbits the origin),
// right button pans, the arrows move, the wheel moves along the view, End
// and Insert rise and sink, Caps Lock slows everything to a fifth; a digit
// recalls a stored view, Ctrl+digit stores one, Shift+digit clears one. The
// ten views live in "ControlledCameraStates.bin" in the current folder:
// read at creation, written when the camera is destroyed.
//
// The camera keeps its own position and rotation in a y-up frame; the scene
// is z-up and sees the camera at (x, z, y).
#pragma once

#include <windows.h>
#include <stdint.h>

#include <vector>

#include "Engine/Scene/Camera.h"

#pragma pack(push, 1)
// One stored view: one 128-byte record of the views file.
struct StoredView
{
  float position[3];
  float centre[3];
  float axis[3];
  float rotation[16];
  uint32_t reserved[2];
  uint8_t inUse;
  uint8_t reserved2[3];
  float farPlane;
  float nearPlane;
  float fieldOfView;
  float turnAngle;
};
#pragma pack(pop)
static_assert(sizeof(StoredView) == 128, "a stored view is one 128-byte record");

const int kStoredViewCount = 10;

// The key code 255, which keyboards send for keys that have no virtual-key
// code of their own: counted as a camera key so that such a key never ends
// the screensaver while the user steers.
const int kVkNoMapping = 0xFF;

// True for a digit (the stored views, the same on every camera) or one of
// the given virtual-key codes: the one test behind each camera's
// IsControlKey.
bool IsCameraControlKey(int key, const int *keys, size_t count);
extern const char *const kControlledCameraStatesFile;

// Where the camera reads keys, cursor and mouse from; replaceable so that
// the input handling can be driven without a user.
class CameraInputSource
{
public:
  virtual ~CameraInputSource() {}
  virtual SHORT GetKeyState(int key);
  virtual bool GetCursorPos(POINT *point);
  virtual void SetCursorPos(int x, int y);
  virtual bool GetWindowRect(HWND window, RECT *rect);
  // Reads the mouse and returns the running totals (x, y, wheel, 0).
  virtual void PollMouse(LONG totals[4]);
};

class alignas(16) CControlledCamera : public Camera
{
public:
  // The free camera; the first call creates it (from slot 1 of the stored
  // views, else from the scene camera given, else with default planes) and
  // starts the input timer. Later calls ignore the argument.
  static CControlledCamera *Instance(Camera *sceneCamera);
  static CControlledCamera *GetInstance();
  // Replaces the free camera; the previous one is destroyed (and saves its
  // views). Null just destroys it.
  static void SetInstance(CControlledCamera *camera);
  static void SetInputSource(CameraInputSource *source);
  static CameraInputSource *GetInputSource();
  static void CALLBACK OnTimer(HWND window, UINT message, UINT_PTR id, DWORD time);

  CControlledCamera();
  ~CControlledCamera() override;

  const D3DXVECTOR3 *GetPosition() override;
  void Apply(IDirect3DDevice9 *device) override;
  void SetPosition(const D3DXVECTOR3 &position) override;
  void UpdateViewMatrix() override;
  virtual void HandleInput();
  virtual bool IsControlKey(int key);
  virtual const float *GetAngles() { return m_angles; }

  void SetSpeeds(float forwardBack, float leftRight, float upDown, float yaw, float pitch,
                 float roll);
  virtual void StoreView(int slot);
  virtual void RecallView(int slot);
  void ClearView(int slot);
  // The ten records; false when the file cannot be written (the old file
  // then stays as it was).
  bool SaveViews(const char *fileName);
  // Reads the records a file holds; a record that is damaged is refused
  // with a log line and its slot stays empty. False when the file is
  // missing.
  bool LoadViews(const char *fileName);
  void SetWindow(HWND window) { m_window = window; }
  void SetInputFrozen(bool frozen);
  void SetOrientation(const D3DXMATRIX &rotation);
  void SetAngles(float a, float b);
  const D3DXVECTOR3 &GetOwnPosition() const { return m_position; }
  const D3DXMATRIX &GetRotation() const { return m_rotation; }
  float GetMoveSpeed() const { return m_moveSpeed; }
  const StoredView &GetStoredView(int slot) const { return m_storedViews[slot]; }

  bool m_saveViews;
  D3DXVECTOR3 m_position;
  D3DXMATRIX m_rotation;
  float m_angles[2];
  float m_moveSpeed;
  float m_leftRightSpeed;
  float m_upDownSpeed;
  float m_yawSpeed;
  float m_pitchSpeed;
  float m_rollSpeed;
  std::vector<StoredView> m_storedViews;
  LONG m_lastMouse[4];
  bool m_inputFrozen;
  HWND m_window;

protected:
  // The view direction (0, 0, 1) under the rotation, and the horizontal
  // right vector to it.
  D3DXVECTOR3 Forward() const;
  D3DXVECTOR3 HorizontalRight(const D3DXVECTOR3 &forward) const;
  void AdvanceFieldOfViewAnimation();
  void ApplyMirror();
  // False when the camera has a window and the cursor lies outside its
  // rectangle (edges count as inside); without a window always true.
  bool IsCursorInWindow(CameraInputSource *input);
  // Starts the 20 ms input timer unless it runs already.
  static void StartInputTimer();

private:
  // The steps of one input tick: turning by the mouse (about the selected
  // object or the origin too when orbiting), keeping the cursor where the
  // look began, panning, the movement keys and wheel, the digit keys.
  void Look(float dx, float dy, bool orbit);
  void HoldCursor(CameraInputSource *input);
  void Pan(float speed, float dx, float dy);
  void MoveByKeys(CameraInputSource *input, float speed, float wheel);
  void HandleViewKeys(CameraInputSource *input);

  D3DXVECTOR3 m_positionCopy;
};
