// The wallpaper's window: in composition mode a visible child of the shell
// window behind the desktop icons, placed in that parent's coordinates
// (the virtual desktop shifted so that its top-left corner is 0, 0);
// without composition a hidden top-level window on the chosen monitor.
#include "FrameworkFixtures.h"

#include <string.h>

#include "Engine/Framework/DesktopWindows.h"
#include "support/ScopedRestore.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/WallpaperOutput.h"
#include "Engine/Framework/DisplayDevice.h"

namespace
{
  // A shell whose program manager (new shell) or worker window behind the
  // icons (older shell) is a real window of the test.
  class CTestShell : public IDesktopWindowFinder
  {
  public:
    DWORD nBuild = kNewDesktopShellBuild;
    HWND hProgman = nullptr, hIconWorker = nullptr, hBehindIcons = nullptr;

    HWND FindTopWindow(const char *className, const char *) override
    {
      return strcmp(className, "Progman") == 0 ? hProgman : nullptr;
    }
    HWND FindChildWindow(HWND parent, HWND after, const char *className, const char *) override
    {
      if (parent)
        return parent == hIconWorker && strcmp(className, "SHELLDLL_DefView") == 0 ? hProgman : nullptr;
      if (strcmp(className, "WorkerW") != 0)
        return nullptr;
      return after == nullptr ? hIconWorker : after == hIconWorker ? hBehindIcons : nullptr;
    }
    void SendShellMessageTimeout(HWND, UINT, WPARAM, LPARAM, UINT) override {}
    void SendShellMessage(HWND, UINT, WPARAM, LPARAM) override {}
    void HideWindow(HWND) override {}
    bool GetBuildNumber(DWORD *build) override
    {
      *build = nBuild;
      return true;
    }
    bool IsWindows8OrLater() override { return true; }
    DWORD GetTicks() override { return 0; }
    void SleepWithPeriod(DWORD, UINT) override {}
  };

  HWND MakeWindow(const char *title)
  {
    return CreateWindowExA(0, "STATIC", title, WS_POPUP, 0, 0, 1824, 868, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST(WindowPlacement, WallpaperWindowSitsInTheDesktopParentOrOnItsMonitor)
{
  CTestShell shell;
  shell.hProgman = MakeWindow("Program Manager");
  shell.hIconWorker = MakeWindow("icons");
  shell.hBehindIcons = MakeWindow("behind icons");
  TestSupport::CScopedRestore finder(SetDesktopWindowFinder, &shell, nullptr);

  struct
  {
    const char *name;
    bool composition;
    DWORD build;
    int monitor;
    HWND parent;
    RECT placed;  // in the parent's client coordinates, or the screen's
    bool layered;
  } cases[] = {
    {"new shell, right monitor", true, kNewDesktopShellBuild, 0, shell.hProgman, {800, 100, 1824, 868}, true},
    {"new shell, left monitor", true, kNewDesktopShellBuild, 1, shell.hProgman, {0, 0, 800, 600}, true},
    {"older shell", true, 19045, 1, shell.hBehindIcons, {0, 0, 800, 600}, false},
    {"no composition", false, kNewDesktopShellBuild, 1, nullptr, {-800, -100, 0, 500}, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    shell.nBuild = c.build;
    CTestFramework app;
    app.WallpaperOutput().SetWallpaperMode(true);
    app.WallpaperOutput().SetCompositionMode(c.composition);
    app.Device().SetWindowed(true);
    app.Displays().SetMonitorChoice(c.monitor, false);
    // The primary monitor, and one to its left and above.
    const RECT rects[2] = {{0, 0, 1024, 768}, {-800, -100, 0, 500}};
    CDisplayList::TMonitorInfo monitors[2];
    for (int i = 0; i < 2; ++i)
    {
      memset(&monitors[i], 0, sizeof(monitors[i]));
      monitors[i].hMonitor = (HMONITOR)(INT_PTR)(0x100 + i);
      monitors[i].Rect = rects[i];
      monitors[i].nAdapter = i;
      monitors[i].nRefreshRate = 60;
    }
    app.Displays().SetMonitorList(monitors, 2);

    ASSERT_EQ(S_OK, app.CreateMainWindow(GetModuleHandleA(nullptr)));
    HWND window = app.GetMainWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(window, app.Displays().GetMonitor(c.monitor).hWindow);
    EXPECT_EQ(nullptr, app.Displays().GetMonitor(1 - c.monitor).hWindow);

    LONG style = GetWindowLongA(window, GWL_STYLE);
    LONG extended = GetWindowLongA(window, GWL_EXSTYLE);
    EXPECT_EQ(c.parent, GetAncestor(window, GA_PARENT) == GetDesktopWindow() ? nullptr
                                                                             : GetAncestor(window, GA_PARENT));
    EXPECT_EQ(c.composition, (style & WS_CHILD) != 0);
    // Without composition the window shows only once the wallpaper draws.
    EXPECT_EQ(c.composition, (style & WS_VISIBLE) != 0);
    EXPECT_EQ(c.layered, (extended & WS_EX_LAYERED) != 0);
    EXPECT_EQ(0, extended & WS_EX_TOPMOST);

    RECT placed;
    GetWindowRect(window, &placed);
    if (c.parent)
      MapWindowPoints(nullptr, c.parent, (POINT *)&placed, 2);
    EXPECT_EQ(c.placed.left, placed.left);
    EXPECT_EQ(c.placed.top, placed.top);
    EXPECT_EQ(c.placed.right, placed.right);
    EXPECT_EQ(c.placed.bottom, placed.bottom);

    DestroyWindow(window);
    app.SetMainWindow(nullptr);
  }
  DestroyWindow(shell.hBehindIcons);
  DestroyWindow(shell.hIconWorker);
  DestroyWindow(shell.hProgman);
}
