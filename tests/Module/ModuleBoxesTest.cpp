// The module's message boxes and its dialog as a Russian user reads them on
// a system whose ANSI code page is the Western one (1252): every translated
// text reaches the screen through the wide calls, so it reads in Cyrillic,
// not as the Latin letters of the same bytes.
#include "ModuleFixture.h"

#include "Engine/Utils/LanguageTable.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "ScreensaverCommandLine.h"
#include "SettingsDlg.h"
#include "support/MessageBoxReader.h"

#include <commctrl.h>

namespace
{
  const char kEngineName[] = "Orvane Clock 3D Screensaver.exe";

  class ModuleBoxesTest : public ModuleRegistryTest
  {
  protected:
    void SetUp() override
    {
      ModuleRegistryTest::SetUp();
      ASSERT_EQ(1252u, GetACP()) << "the test needs a code page that is not Russian's";
    }
    void TearDown() override
    {
      SetLanguage("en");
      ModuleRegistryTest::TearDown();
    }

    static std::string WindowText(HWND window)
    {
      WCHAR text[512] = {0};
      GetWindowTextW(window, text, 512);
      return TestSupport::WideToUtf8(text);
    }
  };
}

TEST_F(ModuleBoxesTest, RunBoxesReadRightInRussian)
{
  ASSERT_TRUE(SetLanguage("ru"));

  // Found through AppPath but a folder: the start fails with its error code.
  std::string folder = TestSupport::TempDir() + "ru-run";
  CreateDirectoryA(folder.c_str(), NULL);
  ASSERT_TRUE(CreateDirectoryA((folder + "\\" + kEngineName).c_str(), NULL) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  WriteValue("AppPath", folder);
  {
    TestSupport::CMessageBoxReader reader;
    RunEngineProgram();
    ASSERT_TRUE(reader.Wait());
    EXPECT_EQ("Ошибка!", reader.Caption());
    EXPECT_EQ(0u, reader.Text().find("Can't start the screensaver! Error code: ")) << reader.Text();
  }

  // Found nowhere: only when no other place of the search holds an engine.
  WriteValue("AppPath", "");
  std::string empty = TestSupport::TempDir() + "ru-empty";
  CreateDirectoryA(empty.c_str(), NULL);
  char current[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof(current), current);
  SetCurrentDirectoryA(empty.c_str());
  std::string found = FindProductFile(kEngineName);
  if (!found.empty() && GetFileAttributesA(found.c_str()) != INVALID_FILE_ATTRIBUTES)
  {
    SetCurrentDirectoryA(current);
    GTEST_SKIP() << "an engine program is installed at " << found;
  }
  TestSupport::CMessageBoxReader reader;
  RunEngineProgram();
  SetCurrentDirectoryA(current);
  ASSERT_TRUE(reader.Wait());
  EXPECT_EQ("Ошибка!", reader.Caption());
  EXPECT_EQ("Can't find the main file! Please reinstall screensaver.", reader.Text());
}

TEST_F(ModuleBoxesTest, DialogAndItsSaveErrorReadRightInRussian)
{
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  ModuleTest::SetFakeAdapters({ModuleTest::Adapter({ModuleTest::Mode(1024, 768, D3DFMT_X8R8G8B8)})});
  ModuleTest::UseFakeDirect3D(true);
  WriteValue("Language", "3: ru");
  WriteValue("MusicVolumePercentage", "2: 30");
  CSettingsDlg dialog;
  ASSERT_TRUE(dialog.Create(NULL) != NULL);
  ModuleTest::PumpMessages();
  ASSERT_EQ("ru", GetLanguageTag());
  EXPECT_EQ("Настройки Orvane Clock 3D Screensaver 1.1", WindowText(dialog.m_hWnd));
  EXPECT_EQ("Отмена", WindowText(GetDlgItem(dialog.m_hWnd, IDCANCEL)));
  EXPECT_EQ("Включить музыку", WindowText(GetDlgItem(dialog.m_hWnd, IDC_ENABLE_MUSIC)));
  EXPECT_EQ("Уровень музыки: 30%", WindowText(GetDlgItem(dialog.m_hWnd, IDC_MUSIC_LABEL)));
  HWND aspect = GetDlgItem(dialog.m_hWnd, IDC_ASPECT_RATIO);
  std::string autodetect;
  for (LRESULT i = 0; i < SendMessageW(aspect, CB_GETCOUNT, 0, 0); ++i)
    if (SendMessageW(aspect, CB_GETITEMDATA, i, 0) == 4)
    {
      WCHAR item[128] = {0};
      SendMessageW(aspect, CB_GETLBTEXT, i, (LPARAM)item);
      autodetect = TestSupport::WideToUtf8(item);
    }
  EXPECT_EQ("Автоопределение", autodetect);

  // A key that cannot be written, as without administrative rights.
  TestSupport::CMessageBoxReader reader(dialog.m_hWnd);
  {
    TestSupport::CScopedRestore productName(GetReportingConfig().strProductName, std::string(300, 'k'));
    SendMessageA(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ModuleTest::PumpMessages(200);
  }
  ModuleTest::UseFakeDirect3D(false);
  ASSERT_TRUE(reader.Wait());
  EXPECT_EQ("Ошибка!", reader.Caption());
  EXPECT_EQ("Ошибка записи в системный реестр. Пожалуйста обратите внимание: вы должны иметь соответствующие "
            "административные права для успешного запуска этой программы.",
            reader.Text());
}
