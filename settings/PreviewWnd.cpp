// PreviewWnd.cpp: the preview picture window.
#include "PreviewWnd.h"

// The window class is registered once per module under this name and is reused by later Create
// calls.
static const char kPreviewClass[] = "OrvanePreviewWnd";
static const int kPreviewPictureId = 150;

CPreviewWnd::CPreviewWnd() : m_hWnd(NULL), m_pPicture(NULL), m_nWidth(0), m_nHeight(0) {}

CPreviewWnd::~CPreviewWnd()
{
  if (m_hWnd)
  {
    // Clearing the user data first means the destroy messages no longer reach this object through
    // WindowProc.
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
  }
  if (m_pPicture)
    m_pPicture->Release();
}

HWND CPreviewWnd::Create(HWND parent, const RECT &rect)
{
  WNDCLASSEXA windowClass;
  memset(&windowClass, 0, sizeof(windowClass));
  windowClass.cbSize = sizeof(windowClass);
  HINSTANCE instance = GetModuleHandleA(NULL);
  if (!GetClassInfoExA(instance, kPreviewClass, &windowClass))
  {
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kPreviewClass;
    if (!RegisterClassExA(&windowClass))
      return NULL;
  }
  // A missing or dead parent gives no window, though the class stays registered.
  if (!parent || !IsWindow(parent))
    return NULL;
  // this travels as the creation parameter; WindowProc stores it at WM_NCCREATE, before any later
  // message needs it.
  return CreateWindowExA(0, kPreviewClass, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, parent, (HMENU)0, instance, this);
}

bool CPreviewWnd::LoadPicture()
{
  HMODULE module = GetModuleHandleA(NULL);
  HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(kPreviewPictureId), "JPEGFILE");
  HGLOBAL resource = info ? LoadResource(module, info) : NULL;
  if (!resource)
    return false;
  DWORD size = SizeofResource(module, info);
  // A resource of size zero fails. The bytes are copied into a movable global block because
  // CreateStreamOnHGlobal works on an HGLOBAL.
  HGLOBAL block = size ? GlobalAlloc(GMEM_MOVEABLE, size) : NULL;
  if (!block)
  {
    FreeResource(resource);
    return false;
  }
  const void *bytes = LockResource(resource);
  if (bytes)
  {
    void *target = GlobalLock(block);
    if (target)
    {
      memcpy(target, bytes, size);
      GlobalUnlock(block);
    }
  }
  FreeResource(resource);

  IStream *stream = NULL;
  // Created with fDeleteOnRelease TRUE, the stream owns the block. Only when creation fails is the
  // block freed here.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream)
  {
    GlobalFree(block);
    return false;
  }
  HRESULT hr = OleLoadPicture(stream, (LONG)size, FALSE, IID_IPicture, (void **)&m_pPicture);
  stream->Release();
  if (FAILED(hr) || !m_pPicture)
  {
    m_pPicture = NULL;
    return false;
  }
  // Width and height are in HIMETRIC units, not pixels.
  m_pPicture->get_Width(&m_nWidth);
  m_pPicture->get_Height(&m_nHeight);
  return true;
}

void CPreviewWnd::OnPaint()
{
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  RECT client;
  GetClientRect(m_hWnd, &client);
  // The source rectangle starts at y = height and has a negative height, because HIMETRIC's y axis
  // runs upward. The picture is drawn upright, stretched over the whole client area.
  if (m_pPicture && dc)
    m_pPicture->Render(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, m_nHeight,
                       m_nWidth, -m_nHeight, NULL);
  EndPaint(m_hWnd, &paint);
}

BOOL CPreviewWnd::ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT &result, DWORD mapId)
{
  if (mapId != 0)
    return FALSE;
  switch (message)
  {
  case WM_PAINT:
    OnPaint();
    result = 0;
    return TRUE;
  case WM_DESTROY:
    // Destroying the window posts WM_QUIT, which ends RunPreview's message loop.
    PostQuitMessage(0);
    result = 0;
    return TRUE;
  }
  return FALSE;
}

LRESULT CALLBACK CPreviewWnd::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  CPreviewWnd *preview;
  if (message == WM_NCCREATE)
  {
    preview = (CPreviewWnd *)((CREATESTRUCTA *)lParam)->lpCreateParams;
    SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)preview);
    if (preview)
      preview->m_hWnd = window;
  }
  else
    preview = (CPreviewWnd *)GetWindowLongPtrA(window, GWLP_USERDATA);

  LRESULT result = 0;
  // A handled message skips DefWindowProcA. WM_NCDESTROY is never handled by ProcessWindowMessage,
  // so it always reaches the unlinking below.
  if (preview && preview->ProcessWindowMessage(window, message, wParam, lParam, result, 0))
    return result;
  if (message == WM_NCDESTROY && preview)
  {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    preview->m_hWnd = NULL;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RunPreview(HWND parent)
{
  // The static object outlives the loop; its destructor runs at program exit.
  static CPreviewWnd preview;
  RECT rect = {0, 0, 0, 0};
  GetClientRect(parent, &rect);
  AdjustWindowRect(&rect, WS_CHILD | WS_VISIBLE, FALSE);
  if (!preview.Create(parent, rect))
    return;
  preview.LoadPicture();
  ShowWindow(preview.m_hWnd, SW_SHOW);

  MSG message;
  for (;;)
  {
    BOOL got = GetMessageA(&message, NULL, 0, 0);
    // On a GetMessageA error (-1) the loop simply asks again.
    if (got == -1)
      continue;
    if (!got)
      break;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
