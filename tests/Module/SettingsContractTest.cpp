// The settings contract between the two programs: every setting of the
// table, saved by the module's dialog, is read back by the engine's clock
// application with the same type and value; and for every setting, stored
// at, inside and past the edges of its range, of the wrong kind and empty,
// the dialog shows what the engine uses and its OK leaves the engine using
// the same.
#include "ModuleFixture.h"

#include "Engine/Utils/SettingsTable.h"
#include "OrvaneClockApp.h"
#include "SettingsDlg.h"
#include "Engine/Framework/DisplayList.h"

#include <commctrl.h>
#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <stdio.h>

namespace
{
  // The engine program's settings reader, with the steps the tests drive.
  class CReadingEngine : public COrvaneClockApp
  {
  public:
    using COrvaneClockApp::COrvaneClockApp;
    using CScreensaverApp::EnumerateDisplayModes;
    using CScreensaverApp::ReadSettings;
  };

  class SettingsContractTest : public ModuleRegistryTest
  {
  protected:
    void SetUp() override
    {
      ModuleRegistryTest::SetUp();
      ModuleTest::SetFakeAdapters({ModuleTest::Adapter({ModuleTest::Mode(1024, 768, D3DFMT_X8R8G8B8)})});
      ModuleTest::UseFakeDirect3D(true);
    }
  };

  // An in-range value of the setting other than the one it holds.
  NodeValue OtherValue(const TSettingInfo &info, const NodeValue &held, bool perMonitor)
  {
    if (info.type == NodeValue::kText)
      return NodeValue(held.GetString() == "de" ? "fr" : "de");
    int now = held.GetInt();
    if (info.nMax - info.nMin == 1)
      return NodeValue(now == info.nMin ? info.nMax : info.nMin);
    // The plain name takes the top of the range, the per-monitor one the
    // bottom, so that the two differ; a mode number has no range of its
    // own, so take a mode value.
    if (info.nMin == INT_MIN)
      return NodeValue(perMonitor ? 640 : 1280);
    int wanted = perMonitor ? info.nMin : info.nMax;
    return NodeValue(wanted != now ? wanted : info.nMin + 1);
  }

  TEST_F(SettingsContractTest, EverySettingSavedByTheModuleIsReadBackByTheEngine)
  {
    size_t count = 0;
    const TSettingInfo *table = GetSettingsTable(count);
    for (int round = 0; round < 2; ++round)
    {
      SCOPED_TRACE(round == 0 ? "the module's defaults" : "every setting changed");
      CSettingsDlg dialog;
      dialog.LoadSettings();
      if (round == 1)
        for (size_t i = 0; i < count; ++i)
        {
          const TSettingInfo &info = table[i];
          if (info.flags & TSettingInfo::kMakerKey)
            continue;
          NodeValue &plain = dialog.m_Settings.GetValue(info.name);
          plain = OtherValue(info, plain, false);
          if (info.flags & TSettingInfo::kPerMonitor)
          {
            NodeValue &monitor = dialog.m_Settings.GetValue(std::string(info.name) + "1");
            monitor = OtherValue(info, plain, true);
          }
        }
      dialog.SaveSettings();

      CReadingEngine engine("");
      engine.ReadSettings();
      size_t compared = 0;
      for (const auto &entry : dialog.m_Settings.GetEntries())
      {
        if (entry.second.GetType() == NodeValue::kNone)
          continue;
        SCOPED_TRACE(entry.first);
        ASSERT_TRUE(engine.GetSettings().HasValue(entry.first, entry.second.GetType()));
        const NodeValue &read = engine.GetSettings().GetEntries().at(entry.first);
        EXPECT_EQ(entry.second.GetInt(), read.GetInt());
        EXPECT_EQ(entry.second.GetString(), read.GetString());
        ++compared;
      }
      // Every setting of the table the module knows took part.
      for (size_t i = 0; i < count; ++i)
      {
        if (round == 1 && !(table[i].flags & TSettingInfo::kMakerKey))
        {
          EXPECT_TRUE(dialog.m_Settings.GetEntries().count(table[i].name)) << table[i].name;
        }
      }
      EXPECT_GE(compared, round == 0 ? 16u : count - 1);
    }
  }

  // ---------------------------------------------------------------------------
  // Every value at and past the edges

  const UINT kMiB = 1048576;

  HRESULT FixedVideoMemory(HMONITOR, UINT32 *bytes)
  {
    *bytes = 256 * kMiB;
    return S_OK;
  }

  // The engine after its adapter list, on the hardware the module's fake
  // Direct3D reports, so that both choose the same hardware defaults.
  std::unique_ptr<CReadingEngine> ReadingEngine()
  {
    std::unique_ptr<CReadingEngine> engine(new CReadingEngine(""));
    std::vector<CDisplayList::TAdapterInfo> adapters(1);
    CDisplayList::TAdapterInfo &info = adapters[0];
    info.Identifier.VendorId = 0x10DE;
    info.DesktopMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    info.nDeviceCount = 1;
    info.Devices[0].DeviceType = D3DDEVTYPE_HAL;
    info.Devices[0].Caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    info.Devices[0].Caps.MaxSimultaneousTextures = 8;
    info.Devices[0].nModeCount = 2;
    info.Devices[0].Modes[0] = {1024, 768, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8};
    info.Devices[0].Modes[1] = {800, 600, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8};
    engine->Displays().SetAdapterList(adapters.data(), 1);
    engine->SetKnownVideoMemory(256 * (INT64)kMiB);
    engine->ReadSettings();
    return engine;
  }

  bool IsModeSetting(const std::string &base)
  {
    return base == "ModeWidth" || base == "ModeHeight" || base == "ModeFormat";
  }

  // What the engine uses for one setting, as text: the value its tree holds
  // after the check (per-monitor names through the engine's own fallback),
  // and where a rule of the reader decides more, that too: the aspect ratio,
  // the video mode chosen.
  std::string EngineUse(CReadingEngine &engine, const std::string &name, const std::string &base)
  {
    char text[128];
    if (!base.empty())
    {
      snprintf(text, sizeof(text), "%s for monitor 0: %d", base.c_str(), engine.GetMonitorSettingInt(base.c_str(), 0));
      std::string use = text;
      if (IsModeSetting(base))
      {
        engine.EnumerateDisplayModes(0);
        use += ", mode " + std::to_string(engine.Displays().GetAdapter(0).Devices[0].nCurrentMode);
      }
      return use;
    }
    const Node &settings = engine.GetSettings();
    auto it = settings.GetEntries().find(name);
    std::string use;
    if (it == settings.GetEntries().end() || it->second.GetType() == NodeValue::kNone)
      use = "missing";
    else if (it->second.GetType() == NodeValue::kInteger)
      use = "int " + std::to_string(it->second.GetInt());
    else if (it->second.GetType() == NodeValue::kText)
      use = "text \"" + it->second.GetString() + "\"";
    else
      use = "kind " + std::to_string(it->second.GetType());
    if (name == "MonitorAspectRatio")
    {
      snprintf(text, sizeof(text), ", ratio %.4f", engine.GetMonitorAspectRatio());
      use += text;
    }
    if (IsModeSetting(name))
    {
      engine.EnumerateDisplayModes(0);
      use += ", mode " + std::to_string(engine.Displays().GetAdapter(0).Devices[0].nCurrentMode);
    }
    // A monitor the adapters do not have is monitor 0.
    if (name == "CurMonitor")
    {
      int monitor = engine.GetSettingInt("CurMonitor");
      use = "monitor " + std::to_string(monitor >= 0 && monitor < engine.Displays().GetAdapterCount() ? monitor : 0);
    }
    return use;
  }

  // The values a setting is stored with: at, inside and past each end of its
  // range (numbers past 32 bits where the range is the whole int), of the
  // other kinds, a typed value without a number, and empty.
  std::vector<std::string> EdgeValues(const TSettingInfo &info)
  {
    std::vector<std::string> values;
    if (info.type == NodeValue::kText)
      return {"3: de", "3: ", "2: 5", "1: 0.500000", ""};
    auto typed = [](long long number) { return "2: " + std::to_string(number); };
    values.push_back(typed(info.nMin));
    values.push_back(typed(info.nMax));
    values.push_back(typed(info.nMin + (info.nMax - (long long)info.nMin) / 2));
    if (info.nMax - (long long)info.nMin > 2)
    {
      values.push_back(typed(info.nMin + 1LL));
      values.push_back(typed(info.nMax - 1LL));
    }
    values.push_back(typed(info.nMin - 1LL));
    values.push_back(typed(info.nMax + 1LL));
    values.push_back("2: 4294967296");
    values.push_back("2: -4294967297");
    if (info.nMin == INT_MIN)
    {
      // A number that reads as a mode the monitor offers.
      values.push_back("2: 800");
      values.push_back("2: 22");
    }
    values.push_back("3: x");
    values.push_back("1: 2.500000");
    values.push_back("2: ");
    values.push_back("");
    return values;
  }

  class SettingsEdgeTest : public ModuleRegistryTest
  {
  protected:
    void SetUp() override
    {
      ModuleRegistryTest::SetUp();
      INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
      InitCommonControlsEx(&controls);
      ModuleTest::SetFakeAdapters({ModuleTest::Adapter(
        {ModuleTest::Mode(1024, 768, D3DFMT_X8R8G8B8), ModuleTest::Mode(800, 600, D3DFMT_X8R8G8B8)})});
      ModuleTest::UseFakeDirect3D(true);
      SetModuleVideoMemoryQuery(FixedVideoMemory);
    }
    void TearDown() override
    {
      m_pDialog.reset();
      SetModuleVideoMemoryQuery(NULL);
      ModuleRegistryTest::TearDown();
    }

    HWND Item(int id) { return GetDlgItem(m_pDialog->m_hWnd, id); }
    bool Checked(int id) { return SendMessageA(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    std::string Text(int id)
    {
      char text[256] = "";
      GetWindowTextA(Item(id), text, sizeof(text));
      return text;
    }
    int Position(int id) { return (int)SendMessageA(Item(id), TBM_GETPOS, 0, 0); }
    LRESULT Selected(int id)
    {
      LRESULT index = SendMessageA(Item(id), CB_GETCURSEL, 0, 0);
      return index == CB_ERR ? -1 : SendMessageA(Item(id), CB_GETITEMDATA, index, 0);
    }

    // What the dialog shows of a setting, in the engine's terms; empty when
    // no control shows it.
    std::string Shown(const std::string &name)
    {
      char text[128];
      auto flag = [&](int id, bool inverse) { return std::string(Checked(id) != inverse ? "on" : "off"); };
      // A label's number: what follows its last blank (the text before it
      // is in the language of the key's Language).
      auto number = [&](int id) {
        std::string label = Text(id);
        return label.substr(label.rfind(' ') + 1);
      };
      if (name == "GammaControl")
      {
        snprintf(text, sizeof(text), "int %d, %s", Position(IDC_GAMMA), number(IDC_GAMMA_LABEL).c_str());
        return text;
      }
      if (name == "MusicVolumePercentage")
      {
        snprintf(text, sizeof(text), "int %d, %s", Position(IDC_MUSIC_VOLUME), number(IDC_MUSIC_LABEL).c_str());
        return text;
      }
      if (name == "ShowBlackScreens")
        return flag(IDC_BLANK_SCREENS, false);
      if (name == "DisableOnMouseActivate")
        return flag(IDC_EXIT_ON_MOUSE, true);
      if (name == "DisableMusic")
        return flag(IDC_ENABLE_MUSIC, true);
      if (name == "UsePlaylist")
        return flag(IDC_PLAY_MY_MUSIC, false);
      if (name == "WidescreenMode")
        return flag(IDC_WIDESCREEN, false);
      if (name == "HighQualityTextures")
        return flag(IDC_HIGH_TEXTURES, false);
      if (name == "EnableShaders")
        return flag(IDC_SHADERS, false);
      if (name == "UseDesktopRes")
        return flag(IDC_USE_DESKTOP, false);
      if (name == "MonitorAspectRatio")
      {
        // The ratio of the entry shown; autodetect shows as its value.
        static const float kRatios[] = {1.25f, 4.0f / 3.0f, 16.0f / 9.0f, 1.6f};
        LRESULT entry = Selected(IDC_ASPECT_RATIO);
        if (entry >= 0 && entry < 4)
          snprintf(text, sizeof(text), "ratio %.4f", kRatios[entry]);
        else
          snprintf(text, sizeof(text), "entry %ld", (long)entry);
        return text;
      }
      if (IsModeSetting(name))
        return "mode " + std::to_string(Selected(IDC_VIDEO_MODE));
      return "";
    }

    // The same, from what the engine uses.
    std::string Expected(const std::string &name, CReadingEngine &engine)
    {
      char text[128];
      if (name == "GammaControl")
      {
        int gamma = engine.GetSettingInt("GammaControl");
        snprintf(text, sizeof(text), "int %d, %.2f", gamma, (double)((float)gamma / 100.0f + 0.5f));
        return text;
      }
      if (name == "MusicVolumePercentage")
      {
        int volume = engine.GetSettingInt("MusicVolumePercentage");
        snprintf(text, sizeof(text), "int %d, %d%%", volume, volume);
        return text;
      }
      // A box shows whether the setting is on (an inverse box the other way
      // round, which Shown turns back).
      if (name == "DisableOnMouseActivate" || name == "DisableMusic" || name == "ShowBlackScreens" ||
          name == "UsePlaylist" || name == "WidescreenMode" || name == "HighQualityTextures" ||
          name == "EnableShaders")
        return engine.GetSettingInt(name) != 0 ? "on" : "off";
      if (name == "UseDesktopRes")
        return engine.GetMonitorSettingInt("UseDesktopRes", 0) != 0 ? "on" : "off";
      if (name == "MonitorAspectRatio")
      {
        if (engine.GetSettingInt("MonitorAspectRatio") == 4 && engine.HasSettingInt("MonitorAspectRatio"))
          return "entry 4";
        snprintf(text, sizeof(text), "ratio %.4f", engine.GetMonitorAspectRatio());
        return text;
      }
      // With the desktop's mode the list shows that one, which the engine
      // asks of Direct3D (none here).
      if (IsModeSetting(name) && engine.GetMonitorSettingInt("UseDesktopRes", 0) == 0)
      {
        engine.EnumerateDisplayModes(0);
        return "mode " + std::to_string(engine.Displays().GetAdapter(0).Devices[0].nCurrentMode);
      }
      return "";
    }

    std::unique_ptr<CSettingsDlg> m_pDialog;
  };

  // Every setting of the table (and monitor 0's own name of each that has
  // one) stored at once, round by round with the next of its edge values:
  // the engine's use before the dialog, what the dialog shows, and the
  // engine's use after the dialog's OK. (One round holds many settings: a
  // dialog and an engine each take about a second here.)
  TEST_F(SettingsEdgeTest, TheDialogShowsAndSavesWhatTheEngineUses)
  {
    size_t count = 0;
    const TSettingInfo *table = GetSettingsTable(count);
    struct TStored
    {
      std::string name, base;
      std::vector<std::string> values;
      size_t shift;
    };
    std::vector<TStored> settings;
    size_t rounds = 0;
    for (size_t i = 0; i < count; ++i)
    {
      const TSettingInfo &info = table[i];
      if (info.flags & TSettingInfo::kMakerKey)
        continue;
      settings.push_back(TStored{info.name, "", EdgeValues(info), 0});
      if (info.flags & TSettingInfo::kPerMonitor)
        settings.push_back(TStored{std::string(info.name) + "0", info.name, EdgeValues(info), 3});
      rounds = std::max(rounds, settings.back().values.size());
    }

    size_t shownCount = 0;
    for (size_t round = 0; round < rounds; ++round)
    {
      ForgetSettingWarnings();
      TestSupport::DeleteRegistryTree(HKEY_CURRENT_USER, ProductKey());
      std::string trace = "round " + std::to_string(round) + ":";
      for (const TStored &setting : settings)
      {
        const std::string &value = setting.values[(round + setting.shift) % setting.values.size()];
        WriteValue(setting.name.c_str(), value);
        trace += " " + setting.name + "=\"" + value + "\"";
      }
      SCOPED_TRACE(trace);

      // One engine at a time: the application is a process-wide one.
      std::map<std::string, std::string> used, expected;
      {
        std::unique_ptr<CReadingEngine> before = ReadingEngine();
        for (const TStored &setting : settings)
        {
          used[setting.name] = EngineUse(*before, setting.name, setting.base);
          if (setting.base.empty())
            expected[setting.name] = Expected(setting.name, *before);
        }
      }

      m_pDialog.reset(new CSettingsDlg);
      ASSERT_TRUE(m_pDialog->Create(NULL) != NULL);
      ModuleTest::PumpMessages();
      for (const TStored &setting : settings)
      {
        if (!setting.base.empty())
          continue;
        std::string shown = Shown(setting.name);
        // The shaders box is cleared and disabled where the device has
        // none: it shows no value then.
        if (setting.name == "EnableShaders" && !IsWindowEnabled(Item(IDC_SHADERS)))
          continue;
        if (shown.empty() || expected[setting.name].empty())
          continue;
        EXPECT_EQ(expected[setting.name], shown) << setting.name;
        ++shownCount;
      }
      SendMessageA(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)Item(IDOK));
      ModuleTest::PumpMessages();
      m_pDialog.reset();

      std::unique_ptr<CReadingEngine> after = ReadingEngine();
      for (const TStored &setting : settings)
        EXPECT_EQ(used[setting.name], EngineUse(*after, setting.name, setting.base))
          << setting.name << ": the key now holds \"" << ReadValue(setting.name.c_str()) << "\"";
    }
    // The controls took part.
    EXPECT_GT(shownCount, 150u);
  }
}
