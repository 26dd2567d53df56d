// The engine window finder and the settings-changed notice.
#include "ModuleFixture.h"

#include "EngineNotice.h"

#include <commctrl.h>

namespace
{
  // The window procedure for the test classes; every message gets default handling.
  LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
  {
    return DefWindowProcA(window, message, wParam, lParam);
  }

  // The result is not checked; when a later test's SetUp registers a name again, the first
  // registration in this process stays in effect.
  void RegisterPlainClass(const char *name)
  {
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = PlainProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
  }

  // Uses the child style when a parent is given and the popup style otherwise, so top-level and
  // nested windows can be built into a small shell tree.
  HWND MakeWindow(const char *className, HWND parent)
  {
    return CreateWindowExA(0, className, "", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, NULL,
                           GetModuleHandleA(NULL), NULL);
  }

  class EngineNoticeTest : public ::testing::Test
  {
  protected:
    // List-view classes are needed for WC_LISTVIEWA. The engine class and the shell view class are
    // registered under the names the finder looks for.
    void SetUp() override
    {
      INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
      InitCommonControlsEx(&controls);
      RegisterPlainClass(kEngineWindowClass);
      RegisterPlainClass("SHELLDLL_DefView");
      RegisterPlainClass("OrvaneTestOther");
    }
  };

  // Builds shell, then view, then icon list, plus a second list view under an unrelated parent and
  // an engine child. It then calls the enumeration callbacks directly in a chosen order; a TRUE
  // return means the walk continues.
  TEST_F(EngineNoticeTest, ChildWalkRecordsIconListOnlyUnderTheDesktopView)
  {
    HWND shell = MakeWindow("OrvaneTestOther", NULL);
    HWND view = MakeWindow("SHELLDLL_DefView", shell);
    HWND icons = MakeWindow(WC_LISTVIEWA, view);
    HWND otherParent = MakeWindow("OrvaneTestOther", shell);
    HWND strayList = MakeWindow(WC_LISTVIEWA, otherParent);
    HWND engineChild = MakeWindow(kEngineWindowClass, shell);
    ASSERT_TRUE(icons && strayList && engineChild);

    DesktopWindows record;
    // Zeroed so that the NULL checks start from nothing found.
    memset(&record, 0, sizeof(record));
    // A list view under another parent sets nothing and the walk goes on.
    EXPECT_TRUE(EnumDesktopChildWindowsProc(strayList, (LPARAM)&record));
    EXPECT_EQ(NULL, record.desktopView);
    // The icon list under the view: recorded; the walk goes on while no
    // engine window is known.
    EXPECT_TRUE(EnumDesktopChildWindowsProc(icons, (LPARAM)&record));
    EXPECT_EQ(view, record.desktopView);
    EXPECT_EQ(icons, record.desktopIconList);
    // An engine window after the icon list ends the walk.
    EXPECT_FALSE(EnumDesktopChildWindowsProc(engineChild, (LPARAM)&record));
    EXPECT_EQ(engineChild, record.engineWindow);

    // A top-level engine window met first is recorded and the walk goes on
    // to the desktop; once view and icon list are known it stops.
    HWND engine = MakeWindow(kEngineWindowClass, NULL);
    memset(&record, 0, sizeof(record));
    EXPECT_TRUE(EnumTopLevelWindowsProc(engine, (LPARAM)&record));
    EXPECT_EQ(engine, record.engineWindow);
    // shell is the top-level window holding the view. The icon list below it gets recorded, and
    // with an engine window already known the callback returns FALSE.
    EXPECT_FALSE(EnumTopLevelWindowsProc(shell, (LPARAM)&record));
    EXPECT_EQ(icons, record.desktopIconList);

    DestroyWindow(engine);
    // Destroying shell also destroys all its descendant windows.
    DestroyWindow(shell);
  }

  // Checked only when FindDesktopWindows finds the window made here; another engine window on the
  // desktop would receive the notice instead.
  TEST_F(EngineNoticeTest, ReloadMessageGoesToTheEngineWindow)
  {
    HWND engine = MakeWindow(kEngineWindowClass, NULL);
    ASSERT_TRUE(engine != NULL);
    DesktopWindows record;
    memset(&record, 0, sizeof(record));
    FindDesktopWindows(record);
    if (record.engineWindow != engine)
    {
      DestroyWindow(engine);
      GTEST_SKIP() << "another engine window is open on this desktop";
    }
    // RegisterWindowMessageA returns one id per name, so this matches every other registration of
    // the same string.
    UINT reload = RegisterWindowMessageA("BrantwickReloadRegInfoMessage");
    NotifyEngineSettingsChanged();
    MSG message;
    // The notice is posted to the engine window, so it waits in this thread's queue with both
    // parameters zero.
    ASSERT_TRUE(PeekMessageA(&message, engine, reload, reload, PM_REMOVE));
    EXPECT_EQ(0u, message.wParam);
    EXPECT_EQ(0, message.lParam);
    DestroyWindow(engine);
  }

  // With no engine window there is no direct target; the test expects a copy queued for an
  // ordinary top-level window.
  TEST_F(EngineNoticeTest, WithoutAnEngineTheMessageIsBroadcast)
  {
    HWND listener = CreateWindowExA(0, "OrvaneTestOther", "", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL,
                                    GetModuleHandleA(NULL), NULL);
    DesktopWindows record;
    memset(&record, 0, sizeof(record));
    FindDesktopWindows(record);
    if (record.engineWindow)
    {
      DestroyWindow(listener);
      GTEST_SKIP() << "an engine window is open on this desktop";
    }
    UINT reload = RegisterWindowMessageA("BrantwickReloadRegInfoMessage");
    NotifyEngineSettingsChanged();
    MSG message;
    EXPECT_TRUE(PeekMessageA(&message, listener, reload, reload, PM_REMOVE));
    DestroyWindow(listener);
  }
}
