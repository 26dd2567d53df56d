// MouseInput.h
//
// The DirectInput 8 system mouse, for the user-controlled camera: relative
// motion independent of the cursor. Two process-wide holders, made on first
// use and kept until the process ends: one for the DirectInput interface and
// one for the mouse device with the motion its readers have added up.
#pragma once

#include <windows.h>
#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

class DirectInputHolder
{
public:
  DirectInputHolder();
  ~DirectInputHolder();

  // The system mouse from this interface; null without one.
  IDirectInputDevice8A *CreateMouseDevice();

  IDirectInput8A *m_pDirectInput;
};

class MouseInput
{
public:
  MouseInput();
  ~MouseInput();

  // Sets the standard mouse data format again (when the device exists).
  void ApplyDataFormat();
  // Acquires the device (when it exists).
  void Acquire();
  // Reads the device's state and adds its relative motion to the totals;
  // the totals stay when the read fails. Returns the device's result.
  HRESULT Poll();

  IDirectInputDevice8A *m_pDevice;
  LONG m_nTotalX;
  LONG m_nTotalY;
  LONG m_nTotalZ;
  LONG m_nReserved;
};

MouseInput *GetMouseDevice();
DirectInputHolder *GetDirectInput();
// Replace the process-wide instances (the previous one is freed).
void ResetMouseDevice(MouseInput *mouse);
void ResetDirectInput(DirectInputHolder *holder);
// The instance handle DirectInput is created with.
void SetInstanceHandle(HINSTANCE instance);
