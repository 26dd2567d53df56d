// The preview window's picture.
#include "ModuleFixture.h"

#include "PreviewWnd.h"

namespace
{
  // Everything goes to DefWindowProcA; the window only needs to exist as a parent.
  LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
  {
    return DefWindowProcA(window, message, wParam, lParam);
  }

  TEST(PreviewWindow, PaintsTheBuiltInPictureOverTheWholeWindow)
  {
    // COM is set up for the test's span and released at its end.
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = ParentProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "OrvaneTestPreviewHost";
    // A second registration of the same class in this process fails and is not checked; the class
    // already registered stays in use.
    RegisterClassA(&windowClass);
    HWND parent = CreateWindowExA(0, "OrvaneTestPreviewHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 304, 224, NULL, NULL,
                                  GetModuleHandleA(NULL), NULL);
    ASSERT_TRUE(parent != NULL);

    {
      CPreviewWnd preview;
      RECT rect = {0, 0, 304, 224};
      ASSERT_TRUE(preview.Create(parent, rect) != NULL);
      ASSERT_TRUE(preview.LoadPicture());
      // 152 x 112 pixels in HIMETRIC at 96 dpi.
      EXPECT_NEAR(152 * 2540 / 96, preview.m_nWidth, 30);
      EXPECT_NEAR(112 * 2540 / 96, preview.m_nHeight, 30);

      // Painted into a memory picture: the stretched still, not the
      // window's background colour.
      HDC screen = GetDC(preview.m_hWnd);
      HDC memory = CreateCompatibleDC(screen);
      HBITMAP bitmap = CreateCompatibleBitmap(screen, 304, 224);
      HGDIOBJ old = SelectObject(memory, bitmap);
      RECT all = {0, 0, 304, 224};
      FillRect(memory, &all, (HBRUSH)(COLOR_WINDOW + 1));
      // The source starts at m_nHeight with a negative height because HIMETRIC runs bottom-up;
      // without the flip the still would be drawn upside down.
      preview.m_pPicture->Render(memory, 0, 0, 304, 224, 0, preview.m_nHeight, preview.m_nWidth,
                                 -preview.m_nHeight, NULL);
      COLORREF background = GetSysColor(COLOR_WINDOW);
      int differing = 0;
      // A 19 × 14 grid every 16 pixels from (8, 8) gives 266 samples, of which more than 150 must
      // differ from the background.
      for (int y = 8; y < 224; y += 16)
        for (int x = 8; x < 304; x += 16)
          if (GetPixel(memory, x, y) != background)
            ++differing;
      EXPECT_GT(differing, 150);
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
      ReleaseDC(preview.m_hWnd, screen);

      // Without a parent no window is made.
      CPreviewWnd orphan;
      EXPECT_EQ(NULL, orphan.Create(NULL, rect));
    }
    // The parent is destroyed only after the previews have left their scope; the pump then handles
    // the destroy messages.
    DestroyWindow(parent);
    ModuleTest::PumpMessages();
    CoUninitialize();
  }
}
