// The framework's error box as a user reads it: the no-device text in the
// user's language, naming the help address the language table knows, and
// shown right whatever the system's ANSI code page is (the test programs run
// with code page 1252, so Russian must not come out as Latin letters).
#include "FrameworkFixtures.h"

#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Log.h"
#include "support/LogCapture.h"
#include "support/MessageBoxReader.h"

namespace
{
  // A framework whose texts go through the language table, as the
  // screensaver layer's do.
  class CTranslatingFramework : public CTestFramework
  {
  public:
    std::string Translate(const std::string &text) override { return ::Translate(text); }
  };

  class ErrorBoxTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      std::string table = TestSupport::WindowsPath(TestSupport::SourceDir() + "/clock/Languages.xml");
      ASSERT_TRUE(LoadLanguages(table.c_str()));
      ASSERT_TRUE(SetTextBlock("Screensaver"));
    }
    // No language table again for the other tests of the program.
    void TearDown() override { LoadLanguages("", -1); }
  };
}

TEST_F(ErrorBoxTest, NoDeviceBoxReadsInTheUsersLanguageOnAWesternCodePage)
{
  ASSERT_EQ(1252u, GetACP()) << "the test needs a code page that is not Russian's";
  struct
  {
    const char *tag;
    const char *expected;
  } cases[] = {
    {"ru", "Не найдено устройств Direct3D с аппаратным ускорением.\nПожалуйста, посетите "
           "https://help.brantwick.example/\n\nСкринсейвер завершит работу."},
    {"de", "Es wurden keine hardwarebeschleunigten Direct3D-Geräte gefunden.\nBitte lesen Sie "
           "https://help.brantwick.example/\n\nScreensaver wird nun beendet."},
    {"en", "No hardware-accelerated Direct3D devices were found.\nPlease refer to "
           "https://help.brantwick.example/\n\nThis screensaver will now exit."},
  };
  for (const auto &c : cases)
  {
    ASSERT_TRUE(SetLanguage(c.tag));
    CTranslatingFramework app;
    app.SetWindowTitleText("Orvane Clock 3D Screensaver");
    TestSupport::CLogMark log;
    TestSupport::CMessageBoxReader reader;
    EXPECT_EQ(D3DAPPERR_NOHARDWAREDEVICE, app.ShowError(D3DAPPERR_NOHARDWAREDEVICE));
    ASSERT_TRUE(reader.Wait()) << c.tag << ": no box";
    EXPECT_EQ(c.expected, reader.Text()) << c.tag;
    EXPECT_EQ("Orvane Clock 3D Screensaver", reader.Caption()) << c.tag;
    // The key the engine builds is the one the table holds.
    EXPECT_EQ(0, log.Count("Can't translate")) << c.tag;
  }
}
