// The settings contract between the two programs: every setting of the
// table, saved by the module's dialog, is read back by the engine's clock
// application with the same type and value.
#include "ModuleFixture.h"

#include "Engine/Utils/SettingsTable.h"
#include "OrvaneClockApp.h"
#include "SettingsDlg.h"

namespace
{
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
    // bottom, so that the two differ.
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

      COrvaneClockApp engine("");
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
}
