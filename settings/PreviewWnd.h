// PreviewWnd.h
//
// The still preview picture in the small monitor of the Display settings: a
// child window that covers the given window and paints the module's JPEG
// resource (type "JPEGFILE", id 150) stretched over its client area. The
// module's message loop runs until the window is destroyed with its parent.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

class CPreviewWnd
{
public:
  CPreviewWnd();
  virtual ~CPreviewWnd();

  virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    LRESULT &result, DWORD mapId);

  // Creates the window as a child of parent with the given rectangle.
  HWND Create(HWND parent, const RECT &rect);
  // Decodes the picture from the module's resources; false when it cannot.
  bool LoadPicture();

  HWND m_hWnd;
  IPicture *m_pPicture;
  OLE_XSIZE_HIMETRIC m_nWidth;
  OLE_YSIZE_HIMETRIC m_nHeight;

private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnPaint();
};

// The preview mode: shows the picture in parent and runs the message loop
// until WM_QUIT. Returns at once when the window cannot be created.
void RunPreview(HWND parent);
