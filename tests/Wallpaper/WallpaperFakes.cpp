// WallpaperFakes.cpp
#include "WallpaperFakes.h"

#include "Engine/Utils/Registry.h"

CFakeSurface::CFakeSurface(CFakeDirectDraw *owner, DWORD width, DWORD height, DWORD fourCC)
  : m_nWidth(width), m_nHeight(height), m_dwFourCC(fourCC), m_nPitch(0), m_pOwner(owner)
{
  // A fourCC of 0 marks the primary surface, which gets no memory and pitch 0.
  if (fourCC)
  {
    // Rows wider than the picture, so that a copy that ignores the pitch
    // shows.
    m_nPitch = (LONG)(width * 2 + 16);
    // 0xEE marks bytes never written by a copy.
    m_Memory.assign((size_t)m_nPitch * height, 0xEE);
  }
}

HRESULT CFakeSurface::Blt(RECT *, IDirectDrawSurface7 *, RECT *, DWORD flags, DDBLTFX *fx)
{
  // Only colour fills have an effect: each one is counted and writes the low byte of the fill
  // colour into every byte; any other blit succeeds and does nothing.
  if (flags & DDBLT_COLORFILL)
  {
    ++m_nFills;
    for (BYTE &b : m_Memory)
      b = (BYTE)fx->dwFillColor;
  }
  return DD_OK;
}

CFakeDirectDraw::~CFakeDirectDraw()
{
  // The fake owns every surface it handed out, including replaced primaries.
  for (CFakeSurface *surface : m_Surfaces)
    delete surface;
}

HRESULT CFakeDirectDraw::CreateSurface(DDSURFACEDESC2 *desc, IDirectDrawSurface7 **surface, IUnknown *)
{
  if (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)
  {
    // Each request makes a new primary and replaces m_pPrimary; the earlier one stays in
    // m_Surfaces until destruction.
    m_pPrimary = new CFakeSurface(this, 0, 0, 0);
    m_Surfaces.push_back(m_pPrimary);
    *surface = m_pPrimary;
    return DD_OK;
  }
  DWORD code = desc->ddpfPixelFormat.dwFourCC;
  // Recorded before the check, so refused formats are listed too, e.g. UYVY then YUY2 when only
  // YUY2 is offered.
  m_TriedFourCCs.push_back(code);
  if (!m_FourCCs.count(code))
    return DDERR_INVALIDPIXELFORMAT;
  // A successful overlay comes with a back buffer of the same size and format attached, which
  // RenderFrame tests read through.
  CFakeSurface *overlay = new CFakeSurface(this, desc->dwWidth, desc->dwHeight, code);
  CFakeSurface *back = new CFakeSurface(this, desc->dwWidth, desc->dwHeight, code);
  overlay->m_pAttached = back;
  m_Surfaces.push_back(overlay);
  m_Surfaces.push_back(back);
  m_pOverlay = overlay;
  *surface = overlay;
  return DD_OK;
}

CFakeDirectDraw *CDirectDrawScope::s_pCurrent = nullptr;

static HRESULT WINAPI FakeDirectDrawCreateEx(GUID *, void **directDraw, REFIID, IUnknown *)
{
  *directDraw = static_cast<IDirectDraw7 *>(CDirectDrawScope::s_pCurrent);
  return DD_OK;
}

CDirectDrawScope::CDirectDrawScope()
{
  // The fake exists before the override is installed, so no create call can return null.
  s_pCurrent = new CFakeDirectDraw();
  SetDirectDrawCreateOverride(FakeDirectDrawCreateEx);
}

CDirectDrawScope::~CDirectDrawScope()
{
  // The override is removed before the fake is deleted, so no later create can return a deleted
  // object.
  SetDirectDrawCreateOverride(nullptr);
  delete s_pCurrent;
  s_pCurrent = nullptr;
}

CDesktopScope::CDesktopScope()
{
  m_strRoot = TestSupport::UniqueRegistryKey("Wallpaper");
  m_Registry.Root = HKEY_CURRENT_USER;
  m_Registry.strDesktopKey = m_strRoot + "\\Desktop";
  m_Registry.strColoursKey = m_strRoot + "\\Colors";
  HKEY key;
  // Only the Desktop key is created up front.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, m_Registry.strDesktopKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) == ERROR_SUCCESS)
    RegCloseKey(key);
  // Installs the fake desktop and the test keys; the destructor reinstalls nullptr and a default
  // TDesktopRegistry before deleting the tree.
  SetDesktopSystem(&m_Desktop);
  SetDesktopRegistry(m_Registry);
}

CDesktopScope::~CDesktopScope()
{
  SetDesktopSystem(nullptr);
  SetDesktopRegistry(TDesktopRegistry());
  TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, m_strRoot);
}

void CDesktopScope::WriteValue(const std::string &key, const char *name, const std::string &value)
{
  WriteRegistryString(HKEY_CURRENT_USER, key.c_str(), name, value, false);
}

void CDesktopScope::DeleteValue(const std::string &key, const char *name)
{
  HKEY handle;
  // A missing key is ignored; the result of RegDeleteValueA is not checked.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &handle) == ERROR_SUCCESS)
  {
    RegDeleteValueA(handle, name);
    RegCloseKey(handle);
  }
}

bool CDesktopScope::ReadValue(const std::string &key, const char *name, std::string &value)
{
  HKEY handle;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
    return false;
  char data[1024] = {};
  // The buffer is zeroed and one byte is held back, so the text always ends in a zero even when
  // the stored value has no terminator.
  DWORD size = sizeof(data) - 1;
  DWORD type = 0;
  LONG result = RegQueryValueExA(handle, name, nullptr, &type, (BYTE *)data, &size);
  RegCloseKey(handle);
  // On failure value is left unchanged, which callers rely on for their defaults.
  if (result != ERROR_SUCCESS)
    return false;
  value = data;
  return true;
}
