// MouseInput.cpp: the DirectInput holder and the system mouse holder.
#include "Engine/Platform/MouseInput.h"

#include "Engine/Utils/Log.h"

namespace
{
  // Set by SetInstanceHandle and read only when the DirectInput holder is first constructed. It
  // must be set before the first GetDirectInput call to have any effect; otherwise the process
  // module handle is used.
  HINSTANCE g_hInstance = nullptr;
  DirectInputHolder *g_pDirectInput = nullptr;
  MouseInput *g_pMouse = nullptr;
}

void SetInstanceHandle(HINSTANCE instance)
{
  g_hInstance = instance;
}

DirectInputHolder::DirectInputHolder() : m_pDirectInput(nullptr)
{
  HINSTANCE instance = g_hInstance ? g_hInstance : GetModuleHandleA(nullptr);
  // On failure the pointer is cleared. CreateMouseDevice then returns null, so every MouseInput
  // call becomes a no-op or returns E_FAIL.
  if (FAILED(DirectInput8Create(instance, 0x0800, IID_IDirectInput8A, (void **)&m_pDirectInput, nullptr)))
  {
    m_pDirectInput = nullptr;
    LogPrintf(MainLog, "Failed to create DirectInput8\n");
  }
}

DirectInputHolder::~DirectInputHolder()
{
  if (m_pDirectInput)
    m_pDirectInput->Release();
  m_pDirectInput = nullptr;
}

IDirectInputDevice8A *DirectInputHolder::CreateMouseDevice()
{
  if (!m_pDirectInput)
    return nullptr;
  IDirectInputDevice8A *device = nullptr;
  if (FAILED(m_pDirectInput->CreateDevice(GUID_SysMouse, &device, nullptr)))
    return nullptr;
  return device;
}

MouseInput::MouseInput() : m_pDevice(nullptr), m_nTotalX(0), m_nTotalY(0), m_nTotalZ(0), m_nReserved(0)
{
  // This creates the shared DirectInput holder on first use. The data format is applied only when
  // a device was obtained.
  m_pDevice = GetDirectInput()->CreateMouseDevice();
  ApplyDataFormat();
}

MouseInput::~MouseInput()
{
  if (m_pDevice)
  {
    m_pDevice->Unacquire();
    m_pDevice->Release();
  }
  m_pDevice = nullptr;
}

void MouseInput::ApplyDataFormat()
{
  if (m_pDevice)
    m_pDevice->SetDataFormat(&c_dfDIMouse);
}

void MouseInput::Acquire()
{
  if (m_pDevice)
    m_pDevice->Acquire();
}

HRESULT MouseInput::Poll()
{
  if (!m_pDevice)
    return E_FAIL;
  DIMOUSESTATE state;
  // Deltas are added to the running totals only when the read succeeds. A failure HRESULT is
  // passed back unchanged and the totals are left as they were.
  HRESULT hr = m_pDevice->GetDeviceState(sizeof(state), &state);
  if (SUCCEEDED(hr))
  {
    m_nTotalX += state.lX;
    m_nTotalY += state.lY;
    m_nTotalZ += state.lZ;
  }
  return hr;
}

MouseInput *GetMouseDevice()
{
  if (!g_pMouse)
    g_pMouse = new MouseInput();
  return g_pMouse;
}

DirectInputHolder *GetDirectInput()
{
  if (!g_pDirectInput)
    g_pDirectInput = new DirectInputHolder();
  return g_pDirectInput;
}

// Installs mouse as the current device and deletes the previous one unless it is the same object.
// Passing null deletes the current device, and the next GetMouseDevice call builds a fresh one.
void ResetMouseDevice(MouseInput *mouse)
{
  MouseInput *previous = g_pMouse;
  g_pMouse = mouse;
  if (previous != mouse)
    delete previous;
}

// Same replacement rule as ResetMouseDevice. A MouseInput that is still alive keeps using the
// device it already created.
void ResetDirectInput(DirectInputHolder *holder)
{
  DirectInputHolder *previous = g_pDirectInput;
  g_pDirectInput = holder;
  if (previous != holder)
    delete previous;
}
