// The search for the shell window behind the desktop icons.
#include "support/GTest.h"
#include "support/ScopedRestore.h"

#include "Engine/Framework/D3DApplication.h"
#include "Engine/Framework/DesktopWindows.h"
#include "Engine/Framework/WallpaperOutput.h"

#include <map>
#include <vector>

namespace
{
  // Fake handles made from small integers; the fake only compares them and never uses them as
  // windows.
  HWND W(int n) { return (HWND)(INT_PTR)n; }

  // Top-level windows in z order; children by parent.
  class CFakeShell : public IDesktopWindowFinder
  {
  public:
    bool bHasBuild = true;
    DWORD nBuild = 19045;
    bool bWindows8 = true;
    HWND hProgman = W(1);
    // Order stands for z order: FindChildWindow searches it front to back.
    std::vector<std::pair<HWND, const char *>> TopLevel;
    // Maps a worker to its SHELLDLL_DefView child.
    std::map<HWND, HWND> IconViewOf;
    // The lParam of each spawn message sent to the program manager, in order.
    std::vector<LPARAM> SpawnParams;
    std::vector<HWND> Hidden;
    // Advanced by 100 on every GetTicks call, so a 5000 ms wait ends after about 50 calls.
    DWORD nTicks = 0;

    HWND FindTopWindow(const char *className, const char *title) override
    {
      // Only the Progman class with the title "Program Manager" is found.
      return strcmp(className, "Progman") == 0 && strcmp(title, "Program Manager") == 0 ? hProgman : nullptr;
    }
    // With a parent, only SHELLDLL_DefView is looked up, in IconViewOf; without one, TopLevel is
    // walked and the first entry of the class after `after` is returned, e.g. WorkerW after W(10)
    // in OlderShell skips W(11) and gives W(12).
    HWND FindChildWindow(HWND parent, HWND after, const char *className, const char *) override
    {
      if (parent)
        return strcmp(className, "SHELLDLL_DefView") == 0 && IconViewOf.count(parent) ? IconViewOf[parent] : nullptr;
      bool passed = after == nullptr;
      for (auto &window : TopLevel)
      {
        if (passed && strcmp(window.second, className) == 0)
          return window.first;
        if (window.first == after)
          passed = true;
      }
      return nullptr;
    }
    void SendShellMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT) override
    {
      // Only message 0x052C with wParam 0x0D to the program manager is recorded; every other
      // message is dropped.
      if (window == hProgman && message == 0x052C && wParam == 0x0D)
        SpawnParams.push_back(lParam);
    }
    void SendShellMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
      SendShellMessageTimeout(window, message, wParam, lParam, 0);
    }
    void HideWindow(HWND window) override { Hidden.push_back(window); }
    bool GetBuildNumber(DWORD *build) override
    {
      *build = nBuild;
      return bHasBuild;
    }
    bool IsWindows8OrLater() override { return bWindows8; }
    // Pre-increment: the first call already returns 100.
    DWORD GetTicks() override { return nTicks += 100; }
    // Does nothing; time moves only through GetTicks.
    void SleepWithPeriod(DWORD, UINT) override {}
  };

  // The usual older shell: a worker holds the icon view, the next worker
  // lies behind it.
  void OlderShell(CFakeShell &shell)
  {
    // W(12) holds the icon view W(99), W(13) is the next WorkerW after it, and W(10), ahead of the
    // tray, has no icon view.
    shell.TopLevel = {{W(10), "WorkerW"}, {W(11), "Shell_TrayWnd"}, {W(12), "WorkerW"}, {W(13), "WorkerW"}};
    shell.IconViewOf[W(12)] = W(99);
  }
}

TEST(DesktopWindows, ParentByShellKind)
{
  struct
  {
    const char *name;
    DWORD build;
    bool windows8;
    HWND parent;
    std::vector<HWND> hidden;
  } cases[] = {
    {"new shell: the program manager", 26100, true, W(1), {}},
    {"older shell on Windows 8 and later: the worker behind the icons", 26099, true, W(13), {}},
    {"Windows 7: that worker hidden, the program manager", 7601, false, W(1), {W(13)}},
  };
  for (const auto &c : cases)
  {
    CFakeShell shell;
    OlderShell(shell);
    shell.nBuild = c.build;
    shell.bWindows8 = c.windows8;
    bool newShell = false;
    EXPECT_EQ(c.parent, FindDesktopParentWindow(shell, newShell, 1)) << c.name;
    EXPECT_EQ(c.build >= 26100, newShell) << c.name;
    // Every shell kind sends two spawn messages, lParam 0 and then lParam 1.
    EXPECT_EQ((std::vector<LPARAM>{0, 1}), shell.SpawnParams) << c.name;
    EXPECT_EQ(c.hidden, shell.Hidden) << c.name;
  }
}

TEST(DesktopWindows, NoParentWhenTheShellIsMissingOrIncomplete)
{
  {
    CFakeShell shell;
    // Without a program manager the search stops before sending anything.
    shell.hProgman = nullptr;
    bool newShell = false;
    EXPECT_EQ(nullptr, FindDesktopParentWindow(shell, newShell, 0));
    EXPECT_TRUE(shell.SpawnParams.empty());
  }
  {
    // No worker holds the icon view: the search gives up after 5 s.
    CFakeShell shell;
    shell.TopLevel = {{W(10), "WorkerW"}};
    bool newShell = false;
    EXPECT_EQ(nullptr, FindDesktopParentWindow(shell, newShell, 0));
    EXPECT_GE(shell.nTicks, 5000u);
  }
  {
    // The icon view's worker has no follower: a child of it would cover the
    // icons, so there is no parent.
    CFakeShell shell;
    // W(12) is the last window, so no WorkerW follows it.
    shell.TopLevel = {{W(12), "WorkerW"}};
    shell.IconViewOf[W(12)] = W(99);
    bool newShell = false;
    EXPECT_EQ(nullptr, FindDesktopParentWindow(shell, newShell, 0));
  }
  {
    // An unknown build keeps the earlier answer.
    CFakeShell shell;
    OlderShell(shell);
    // GetBuildNumber fails, so newShell keeps the true passed in and the program manager is
    // returned.
    shell.bHasBuild = false;
    bool newShell = true;
    EXPECT_EQ(W(1), FindDesktopParentWindow(shell, newShell, 0));
    EXPECT_TRUE(newShell);
  }
}

TEST(DesktopWindows, RefreshAsksTheProgramManager)
{
  CFakeShell shell;
  {
    // Installs the fake for this block only, with nullptr as the value given back when the block
    // ends.
    TestSupport::CScopedRestore finder(SetDesktopWindowFinder, &shell, nullptr);
    RefreshDesktopWorker();
    shell.hProgman = nullptr;
    RefreshDesktopWorker();
  }
  // Only the first refresh sends a message; the second finds no program manager and sends none.
  EXPECT_EQ(std::vector<LPARAM>{1}, shell.SpawnParams);
}

TEST(DesktopWindows, ThisMachineHasNoShellDesktop)
{
  // Wine has no program manager window: the framework finds no parent.
  struct CApplication : CD3DApplication
  {
    // The using declaration exposes the protected FindDesktopParent to the test.
    CApplication() : CD3DApplication("") {}
    using CD3DApplication::FindDesktopParent;
  } application;
  EXPECT_EQ(nullptr, application.FindDesktopParent());
  EXPECT_EQ(nullptr, application.WallpaperOutput().GetDesktopParent());
}
