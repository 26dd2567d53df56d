// The product language and the settings page's usage report.
#include "ModuleFixture.h"

#include "Engine/Reporting/GoogleAnalytics4.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "Engine/Reporting/UsageReport.h"
#include "SettingsUsageReport.h"

namespace
{
  // Only "3: " followed exactly by de, fr, ru or en gives that tag. Any other language, a trailing
  // space, an integer-typed value, a bare tag or empty text falls back to "en".
  TEST(ProductLanguage, WholeValueDecides)
  {
    struct
    {
      const char *value;
      const char *tag;
    } cases[] = {{"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: en", "en"},   {"3: es", "en"},
                 {"3: de ", "en"}, {"2: 1", "en"},  {"de", "en"},    {"", "en"}};
    for (const auto &test : cases)
      EXPECT_EQ(test.tag, ProductLanguageFromValue(test.value)) << test.value;
  }

  class SettingsReportTest : public ModuleRegistryTest
  {
  protected:
    // Reports go to port 9 on the local machine over plain HTTP. The client is cleared so each
    // test starts without one.
    void SetUp() override
    {
      ModuleRegistryTest::SetUp();
      // Nothing listens there: requests fail quietly. The base fixture puts
      // the configuration back.
      CReportingConfig &config = GetReportingConfig();
      config.strCollectionHost = "127.0.0.1";
      config.bCollectionSecure = false;
      config.nCollectionPort = 9;
      GetModuleUsageReport().reset();
    }
    void TearDown() override
    {
      GetModuleUsageReport().reset();
      ModuleRegistryTest::TearDown();
    }
    // "<missing>" is the starting value, and the tests read it as no session counted.
    std::string SessionCount()
    {
      std::string value = "<missing>";
      ReadRegistryString(HKEY_CURRENT_USER, m_strMakerKey.c_str(), "SessionCount", value, true);
      return value;
    }
  };

  // Analytics are never enabled here, so no client is made and no session is counted.
  TEST_F(SettingsReportTest, SwitchedOffSendsNothingAndCountsNoSession)
  {
    WriteValue("Language", "3: fr");
    SendSettingsPageReport({{0, 0, 1920, 1080}});
    EXPECT_FALSE(GetModuleUsageReport());
    EXPECT_EQ("<missing>", SessionCount());
  }

  TEST_F(SettingsReportTest, ReportCarriesLanguageAndEveryScreen)
  {
    EnableAnalytics(true);
    WriteValue("Language", "3: fr");
    // Each screen's size is right minus left by bottom minus top: the second, 1920..3200 by
    // 0..1024, gives 1280x1024.
    SendSettingsPageReport({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}});
    std::shared_ptr<GoogleAnalytics4> client = GetModuleUsageReport();
    ASSERT_TRUE(client);
    EXPECT_EQ("1", SessionCount());
    EXPECT_EQ("Orvane_Clock/Settings", client->GetCurrentPage());
    // The query built for a probe event carries the user properties checked below.
    std::string query = client->BuildRequestObject("probe", TReportParameters());
    for (const char *part : {"up.language=fr", "upn.screen_count=2", "up.screen_size=1920x1080",
                             "up.screen_size2=1280x1024", "up.app_version=1.1.10", "up.app_name=Orvane_Clock"})
      EXPECT_NE(std::string::npos, query.find(part)) << part << " in " << query;
    // The first screen uses the plain name, and numbering starts at 2 with the second. So index 2,
    // the third screen, is named screen_size3.
    EXPECT_EQ(std::string::npos, query.find("screen_size1=")) << query;
    EXPECT_EQ("screen_size3", ScreenSizePropertyName(2));

    // A second report replaces the client and counts another session.
    SendSettingsPageReport({{0, 0, 800, 600}});
    EXPECT_NE(client, GetModuleUsageReport());
    EXPECT_EQ("2", SessionCount());
  }
}
