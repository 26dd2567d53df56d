// Adapters, monitors and video modes of the settings dialog, on a stand-in
// Direct3D, and the hardware-dependent defaults.
#include "ModuleFixture.h"

#include "SettingsDlg.h"

#include <commctrl.h>
#include <memory>

using ModuleTest::Adapter;
using ModuleTest::Mode;

namespace
{
  // Feeds one fake adapter a mixed list and checks what CollectDisplayModes keeps and in what
  // order. The three 1024 x 768 refresh rates fold into one entry with RefreshRate 0. The 720 x
  // 400 and 600 x 800 entries are absent from the result. The lone R5G6B5 mode is passed over
  // because X8R8G8B8 modes exist. The five that remain run widest first, and equal widths are
  // ordered by height, descending.
  TEST(DisplayModes, DistinctLargeModesSortedWithoutRefreshRates)
  {
    // The fake Direct3D reads this adapter table on every call, so replacing it later changes what
    // the same d3d object reports.
    ModuleTest::SetFakeAdapters({Adapter({
      Mode(640, 480, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_X8R8G8B8, 60), Mode(1024, 768, D3DFMT_X8R8G8B8, 75),
      Mode(1024, 768, D3DFMT_X8R8G8B8, 85), Mode(720, 400, D3DFMT_X8R8G8B8), Mode(600, 800, D3DFMT_X8R8G8B8),
      Mode(1600, 1200, D3DFMT_X8R8G8B8), Mode(1920, 1080, D3DFMT_X8R8G8B8), Mode(1920, 1200, D3DFMT_X8R8G8B8),
      Mode(1280, 1024, D3DFMT_R5G6B5)})});
    ModuleTest::UseFakeDirect3D(true);
    // With the fake creator installed this returns a FakeDirect3D holding one reference, which is
    // released at the end of the test.
    IDirect3D9 *d3d = CreateModuleDirect3D();
    std::vector<D3DDISPLAYMODE> modes;
    std::vector<D3DFORMAT> formats;
    // The desktop mode passed for adapter 0; 1024 x 768 still shows up only once in the result,
    // though the adapter lists it three times.
    D3DDISPLAYMODE desktop = Mode(1024, 768, D3DFMT_X8R8G8B8);
    CSettingsDlg::CollectDisplayModes(d3d, 0, desktop, modes, formats);
    const UINT expected[][2] = {{1920, 1200}, {1920, 1080}, {1600, 1200}, {1024, 768}, {640, 480}};
    ASSERT_EQ(5u, modes.size());
    for (size_t i = 0; i < modes.size(); ++i)
    {
      EXPECT_EQ(expected[i][0], modes[i].Width) << i;
      EXPECT_EQ(expected[i][1], modes[i].Height) << i;
      EXPECT_EQ(0u, modes[i].RefreshRate) << i;
      EXPECT_EQ(D3DFMT_X8R8G8B8, modes[i].Format) << i;
    }
    // formats holds each format that was tried; X8R8G8B8 alone was enough here.
    EXPECT_EQ(std::vector<D3DFORMAT>({D3DFMT_X8R8G8B8}), formats);

    // Without a usable X8R8G8B8 mode the R5G6B5 modes are taken.
    ModuleTest::SetFakeAdapters(
      {Adapter({Mode(320, 240, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_R5G6B5), Mode(1024, 768, D3DFMT_R5G6B5)})});
    // The second call returns exactly two modes and two formats, so the results replace the old
    // contents of the reused vectors rather than adding to them.
    CSettingsDlg::CollectDisplayModes(d3d, 0, desktop, modes, formats);
    // 320 x 240 is the only X8R8G8B8 mode and is not kept, so the R5G6B5 list is used: 1024 x 768
    // first, then 800 x 600.
    ASSERT_EQ(2u, modes.size());
    EXPECT_EQ(1024u, modes[0].Width);
    EXPECT_EQ(D3DFMT_R5G6B5, modes[0].Format);
    // Both formats are recorded, in the order they were tried.
    EXPECT_EQ(std::vector<D3DFORMAT>({D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}), formats);
    // Dropping the only reference deletes the fake; the creator is then removed so that later
    // tests are not handed a fake.
    d3d->Release();
    ModuleTest::UseFakeDirect3D(false);

    // One size in both formats: R5G6B5 (23) first.
    EXPECT_LT(CSettingsDlg::CompareDisplayModes(Mode(800, 600, D3DFMT_R5G6B5), Mode(800, 600, D3DFMT_X8R8G8B8)), 0);
  }

  // A table-driven test: each row gives video memory, texture stages, pixel shader version and
  // vendor id, and the values SetHardwareDefaults must produce from them.
  TEST(DisplayModes, HardwareDefaults)
  {
    const DWORD MiB = 1048576;
    // The format column holds raw D3DFORMAT values: 22 is D3DFMT_X8R8G8B8 and 23 is D3DFMT_R5G6B5.
    // Neighbouring rows differ in one input: 64 against 65 MiB turns high-quality textures on, 3
    // stages against 8 keeps them off, 15 against 16 MiB for vendor 0x1002 switches 23 to 22, and
    // pixel shader 1.0 or none turns shaders and the desktop resolution off.
    struct
    {
      DWORD memory, textures, shader, vendor;
      int highTextures, shaders, width, height, format, desktop;
    } cases[] = {
      {64 * MiB, 8, D3DPS_VERSION(2, 0), 0x10DE, 0, 1, 800, 600, 22, 1},
      {65 * MiB, 8, D3DPS_VERSION(2, 0), 0x10DE, 1, 1, 800, 600, 22, 1},
      {65 * MiB, 3, D3DPS_VERSION(2, 0), 0x10DE, 0, 1, 800, 600, 22, 1},
      {15 * MiB, 8, D3DPS_VERSION(2, 0), 0x1002, 0, 1, 800, 600, 23, 1},
      {16 * MiB, 8, D3DPS_VERSION(2, 0), 0x1002, 0, 1, 800, 600, 22, 1},
      {128 * MiB, 8, D3DPS_VERSION(1, 4), 0x10DE, 1, 1, 800, 600, 22, 1},
      {128 * MiB, 8, D3DPS_VERSION(1, 4), 0x8086, 1, 1, 1024, 768, 22, 0},
      {128 * MiB, 8, D3DPS_VERSION(3, 0), 0x8086, 1, 1, 800, 600, 22, 1},
      {128 * MiB, 8, D3DPS_VERSION(1, 0), 0x10DE, 1, 0, 800, 600, 22, 0},
      {128 * MiB, 8, 0, 0x10DE, 1, 0, 800, 600, 22, 0},
      {128 * MiB, 8, D3DPS_VERSION(1, 1), 0x1002, 1, 1, 1024, 768, 22, 0},
      {0, 0, 0, 0, 0, 0, 800, 600, 23, 0},
    };
    for (const auto &test : cases)
    {
      // A fresh Node for each row, so no value carries over from the previous row.
      Node settings;
      CSettingsDlg::SetHardwareDefaults(settings, test.memory, test.textures, test.shader, test.vendor);
      std::string label = std::to_string(test.memory / MiB) + " MiB, ps " + std::to_string(test.shader) + ", vendor " +
                          std::to_string(test.vendor);
      EXPECT_EQ(test.highTextures, settings.GetValue("HighQualityTextures").GetInt()) << label;
      EXPECT_EQ(test.shaders, settings.GetValue("EnableShaders").GetInt()) << label;
      EXPECT_EQ(test.width, settings.GetValue("ModeWidth").GetInt()) << label;
      EXPECT_EQ(test.height, settings.GetValue("ModeHeight").GetInt()) << label;
      EXPECT_EQ(test.format, settings.GetValue("ModeFormat").GetInt()) << label;
      EXPECT_EQ(test.desktop, settings.GetValue("UseDesktopRes").GetInt()) << label;
    }
  }

  // Opens the real settings dialog on the fake Direct3D with a per-test registry key, and drives
  // its combo boxes through the same messages a user's clicks would produce.
  class MonitorListTest : public ModuleRegistryTest
  {
  protected:
    // The base SetUp runs first so the registry key is in place. Common controls are registered
    // before any dialog is created. The fake is installed so the dialog enumerates the table given
    // to SetFakeAdapters.
    void SetUp() override
    {
      ModuleRegistryTest::SetUp();
      INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
      InitCommonControlsEx(&controls);
      ModuleTest::UseFakeDirect3D(true);
    }
    // The dialog is destroyed first, while its registry key and the fake still exist; the base
    // TearDown then removes the fake and deletes the key.
    void TearDown() override
    {
      m_pDialog.reset();
      ModuleRegistryTest::TearDown();
    }

    // Two adapters with different mode lists and desktop sizes. adaptersInGroup becomes
    // NumberOfAdaptersInGroup in each adapter's caps, so 2 gives a two-head group and 1 gives
    // separate adapters.
    void TwoMonitors(UINT adaptersInGroup)
    {
      ModuleTest::TFakeAdapter first =
        Adapter({Mode(1920, 1080, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_X8R8G8B8)}, 1920, 1080);
      ModuleTest::TFakeAdapter second =
        Adapter({Mode(1280, 1024, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_X8R8G8B8)}, 1280, 1024);
      first.adaptersInGroup = second.adaptersInGroup = adaptersInGroup;
      ModuleTest::SetFakeAdapters({first, second});
    }

    // Creates the dialog modelessly, then drains the queue so anything it posts during start-up is
    // handled before the checks.
    void Open()
    {
      m_pDialog.reset(new CSettingsDlg);
      ASSERT_TRUE(m_pDialog->Create(NULL) != NULL);
      ModuleTest::PumpMessages();
    }
    HWND Item(int id) { return GetDlgItem(m_pDialog->m_hWnd, id); }
    // CB_SETCURSEL sends no notification by itself, so the CBN_SELENDOK that a user's pick would
    // produce is sent to the dialog by hand.
    void Choose(int id, int index)
    {
      SendMessageA(Item(id), CB_SETCURSEL, index, 0);
      SendMessageA(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), (LPARAM)Item(id));
    }
    LRESULT ItemData(int id, int index) { return SendMessageA(Item(id), CB_GETITEMDATA, index, 0); }
    std::string ItemText(int id, int index)
    {
      char text[256] = "";
      SendMessageA(Item(id), CB_GETLBTEXT, index, (LPARAM)text);
      return text;
    }
    // Reads the dialog's in-memory settings, not the registry; values reach the registry only when
    // OK is pressed.
    int Setting(const char *name) { return m_pDialog->m_Settings.GetValue(name).GetInt(); }
    bool HasSetting(const char *name) { return m_pDialog->m_Settings.HasValue(name, NodeValue::kInteger); }

    std::unique_ptr<CSettingsDlg> m_pDialog;
  };

  TEST_F(MonitorListTest, DualHeadAdapterOffersMultiMonitorEntries)
  {
    TwoMonitors(2);
    Open();
    // There are two monitors plus one multi-monitor entry each. Item data is the adapter index,
    // plus 1000 for the multi-monitor entries.
    ASSERT_EQ(4, SendMessageA(Item(IDC_MONITOR), CB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, ItemData(IDC_MONITOR, 0));
    EXPECT_EQ(1, ItemData(IDC_MONITOR, 1));
    EXPECT_EQ(1000, ItemData(IDC_MONITOR, 2));
    EXPECT_EQ(1001, ItemData(IDC_MONITOR, 3));
    EXPECT_EQ("Multi-monitor: " + ItemText(IDC_MONITOR, 1) + " master", ItemText(IDC_MONITOR, 3));
    // Stored multi-monitor mode on monitor 0 selects its multi entry.
    EXPECT_EQ(2, SendMessageA(Item(IDC_MONITOR), CB_GETCURSEL, 0, 0));
    // The blank-screens check box is disabled while a multi-monitor entry is chosen and enabled
    // for a single monitor, as the picks below show.
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_BLANK_SCREENS)));

    Choose(IDC_MONITOR, 1);
    EXPECT_EQ(0, Setting("EnableMultiMonitorMode"));
    EXPECT_EQ(1, Setting("CurMonitor"));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_BLANK_SCREENS)));
    Choose(IDC_MONITOR, 3);
    EXPECT_EQ(1, Setting("EnableMultiMonitorMode"));
    EXPECT_EQ(1, Setting("CurMonitor"));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_BLANK_SCREENS)));
  }

  TEST_F(MonitorListTest, MonitorsOfOneNameGetDistinctEntries)
  {
    // The stand-in Direct3D shows both adapters on one monitor: one name.
    TwoMonitors(2);
    Open();
    // The fake's GetAdapterMonitor returns the primary monitor for every adapter, so both names
    // match. The list then tells them apart by prefixing each with its 1-based position.
    const std::string name = m_pDialog->m_Monitors[0].Name;
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(name, m_pDialog->m_Monitors[1].Name);
    const std::string expected[] = {"1. " + name, "2. " + name, "Multi-monitor: 1. " + name + " master",
                                    "Multi-monitor: 2. " + name + " master"};
    ASSERT_EQ(4, SendMessageA(Item(IDC_MONITOR), CB_GETCOUNT, 0, 0));
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(expected[i], ItemText(IDC_MONITOR, i)) << i;

    // One monitor: its name alone.
    m_pDialog.reset();
    ModuleTest::SetFakeAdapters({Adapter({Mode(1024, 768, D3DFMT_X8R8G8B8)})});
    Open();
    ASSERT_EQ(1, SendMessageA(Item(IDC_MONITOR), CB_GETCOUNT, 0, 0));
    // name still holds the monitor name read from the first dialog, so this checks the unprefixed
    // form.
    EXPECT_EQ(name, ItemText(IDC_MONITOR, 0));
  }

  // With adaptersInGroup 1 there are no multi-monitor entries, yet EnableMultiMonitorMode starts
  // at 1 and picking monitor 1 clears it.
  TEST_F(MonitorListTest, SingleHeadAdaptersListEachMonitorOnce)
  {
    TwoMonitors(1);
    Open();
    EXPECT_EQ(2, SendMessageA(Item(IDC_MONITOR), CB_GETCOUNT, 0, 0));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_MONITOR)));
    EXPECT_EQ(1, Setting("EnableMultiMonitorMode"));
    Choose(IDC_MONITOR, 1);
    EXPECT_EQ(0, Setting("EnableMultiMonitorMode"));
  }

  TEST_F(MonitorListTest, StoredMonitorBeyondTheTableBecomesZero)
  {
    TwoMonitors(1);
    // The stored index 5 lies past the two adapters, so the dialog resets both the setting and the
    // selection to 0.
    WriteValue("CurMonitor", "2: 5");
    Open();
    EXPECT_EQ(0, Setting("CurMonitor"));
    EXPECT_EQ(0, SendMessageA(Item(IDC_MONITOR), CB_GETCURSEL, 0, 0));
  }

  TEST_F(MonitorListTest, VideoModeChoicesArePerMonitor)
  {
    TwoMonitors(1);
    // The plain keys belong to monitor 0; the desktop resolution is off, so the mode list is in
    // use.
    WriteValue("UseDesktopRes", "2: 0");
    WriteValue("ModeWidth", "2: 1024");
    WriteValue("ModeHeight", "2: 768");
    WriteValue("ModeFormat", "2: 22");
    Open();
    // Monitor 0 shows the stored plain values.
    EXPECT_EQ(2, SendMessageA(Item(IDC_VIDEO_MODE), CB_GETCOUNT, 0, 0));
    // 1024 x 768 is the second of monitor 0's two modes.
    EXPECT_EQ(1, SendMessageA(Item(IDC_VIDEO_MODE), CB_GETCURSEL, 0, 0));
    char text[64] = "";
    SendMessageA(Item(IDC_VIDEO_MODE), CB_GETLBTEXT, 0, (LPARAM)text);
    EXPECT_STREQ("1920 x 1080", text);

    Choose(IDC_MONITOR, 1);
    EXPECT_STREQ("1280 x 1024", (SendMessageA(Item(IDC_VIDEO_MODE), CB_GETLBTEXT, 0, (LPARAM)text), text));
    Choose(IDC_VIDEO_MODE, 1);
    // A pick on monitor 1 writes the keys with suffix 1 and leaves monitor 0's plain ModeWidth at
    // 1024.
    EXPECT_EQ(800, Setting("ModeWidth1"));
    EXPECT_EQ(600, Setting("ModeHeight1"));
    EXPECT_EQ(22, Setting("ModeFormat1"));
    EXPECT_EQ(1024, Setting("ModeWidth"));

    Choose(IDC_MONITOR, 0);
    Choose(IDC_VIDEO_MODE, 0);
    EXPECT_EQ(1920, Setting("ModeWidth"));
    // Monitor 0 writes its plain keys only, so no ModeWidth0 key is ever created.
    EXPECT_FALSE(HasSetting("ModeWidth0"));

    // "Use desktop settings" on and off: the desktop mode, then the current
    // mode, are selected; no mode value changes.
    SendMessageA(Item(IDC_USE_DESKTOP), BM_CLICK, 0, 0);
    EXPECT_EQ(1, Setting("UseDesktopRes"));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_VIDEO_MODE)));
    SendMessageA(Item(IDC_USE_DESKTOP), BM_CLICK, 0, 0);
    EXPECT_EQ(0, Setting("UseDesktopRes"));
    EXPECT_EQ(0, SendMessageA(Item(IDC_VIDEO_MODE), CB_GETCURSEL, 0, 0));
    EXPECT_EQ(1920, Setting("ModeWidth"));

    // OK saves the in-memory settings under the per-test key, and each value reads back in the
    // stored text form.
    SendMessageA(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)Item(IDOK));
    EXPECT_EQ("2: 800", ReadValue("ModeWidth1"));
    EXPECT_EQ("2: 1920", ReadValue("ModeWidth"));
    EXPECT_EQ("2: 0", ReadValue("CurMonitor"));
  }

  // With no adapters both lists stay empty, and the stored monitor 3 is kept rather than reset as
  // in the out-of-range test. The desktop toggle is then saved under the key with suffix 3.
  TEST_F(MonitorListTest, NoAdapterLeavesListsEmptyAndTheStoredMonitor)
  {
    ModuleTest::SetFakeAdapters({});
    WriteValue("CurMonitor", "2: 3");
    WriteValue("UseDesktopRes", "2: 1");
    Open();
    EXPECT_EQ(0, SendMessageA(Item(IDC_MONITOR), CB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, SendMessageA(Item(IDC_VIDEO_MODE), CB_GETCOUNT, 0, 0));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_MONITOR)));
    SendMessageA(Item(IDC_USE_DESKTOP), BM_CLICK, 0, 0);
    SendMessageA(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)Item(IDOK));
    EXPECT_EQ("2: 3", ReadValue("CurMonitor"));
    EXPECT_EQ("2: 0", ReadValue("UseDesktopRes3"));
  }
}
