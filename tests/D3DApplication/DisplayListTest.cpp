// The display part's settling of the monitor choice: the chosen monitor is
// also the adapter the device is made on, so a choice past either list must
// fall back to the first monitor, and a wallpaper or a single-adapter group
// cannot span monitors.
#include "support/GTest.h"

#include <string.h>

#include "Engine/Framework/DisplayList.h"

namespace
{
  // Replaces both display lists: every adapter entry is zeroed and monitor i points at adapter i,
  // so a monitor's index is also its adapter's index. Counts of 0 give empty lists.
  void FillLists(CDisplayList &displays, int adapters, int monitors)
  {
    static CDisplayList::TAdapterInfo adapterList[CDisplayList::kMaxAdapters];
    CDisplayList::TMonitorInfo monitorList[CDisplayList::kMaxMonitors];
    memset(adapterList, 0, sizeof(adapterList));
    memset(monitorList, 0, sizeof(monitorList));
    // With fewer adapters than monitors, the last monitors name adapters that are not in the list.
    // For example, with 1 adapter and 3 monitors, monitor 2 names the missing adapter 2.
    for (int i = 0; i < monitors; ++i)
      monitorList[i].nAdapter = i;
    displays.SetAdapterList(adapterList, adapters);
    displays.SetMonitorList(monitorList, monitors);
  }
}

TEST(DisplayListTest, SettledChoiceStaysInsideBothListsAndTheModeAllowsIt)
{
  // Each case settles one choice. For example, 3 adapters and 2 monitors with monitor 2 chosen is
  // past the monitor list, so monitor 0 is taken and multi-monitor stays off.
  struct
  {
    const char *name;
    int adapters, monitors;
    int monitor;
    bool multiMonitor;
    bool wallpaper, composition;
    UINT group;
    int expectedMonitor;
    bool expectedMulti, expectedBlackScreens;
  } cases[] = {
    {"a monitor in both lists stays", 3, 3, 2, true, false, false, 3, 2, true, true},
    {"past the monitors", 3, 2, 2, false, false, false, 1, 0, false, true},
    {"past the adapters", 1, 3, 2, false, false, false, 1, 0, false, true},
    {"negative", 2, 2, -1, false, false, false, 1, 0, false, true},
    {"no lists at all", 0, 0, 1, false, false, false, 1, 0, false, true},
    {"one adapter in the group spans nothing", 2, 2, 1, true, false, false, 1, 1, false, true},
    {"a wallpaper shows on the first monitor", 2, 2, 1, true, true, false, 2, 0, false, false},
    {"a composed wallpaper keeps its monitor", 2, 2, 1, true, true, true, 2, 1, false, false},
  };
  for (const auto &c : cases)
  {
    CDisplayList displays;
    FillLists(displays, c.adapters, c.monitors);
    displays.SetMonitorChoice(c.monitor, c.multiMonitor);
    // Black screens are asked for before settling, so a false result can only come from
    // SettleChoice, and only the two wallpaper cases expect it.
    displays.SetShowBlackScreens(true);
    displays.SettleChoice(c.wallpaper, c.composition, c.group);
    EXPECT_EQ(c.expectedMonitor, displays.GetCurrentMonitor()) << c.name;
    EXPECT_EQ(c.expectedMulti, displays.IsMultiMonitor()) << c.name;
    EXPECT_EQ(c.expectedBlackScreens, displays.ShowsBlackScreens()) << c.name;
  }
}

TEST(DisplayListTest, ChoiceIsKeptInsideTheAdaptersAfterTheListChanges)
{
  CDisplayList displays;
  FillLists(displays, 3, 3);
  displays.SetMonitorChoice(2, false);
  // Monitor 2 names adapter 2, which is inside the 3 adapters, so the choice stays.
  displays.KeepChoiceInAdapters();
  EXPECT_EQ(2, displays.GetCurrentMonitor());
  // Refilling with 2 adapters leaves monitor 2 naming adapter 2, which is now past the adapter
  // list.
  FillLists(displays, 2, 3);
  displays.KeepChoiceInAdapters();
  EXPECT_EQ(0, displays.GetCurrentMonitor()) << "the chosen adapter is gone";
}
