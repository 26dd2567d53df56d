// The settings dialog driven as a user would: its controls, OK and Cancel,
// and what reaches the product settings key.
#include "ModuleFixture.h"

#include "Engine/Utils/LanguageTable.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "Engine/Screensaver/ScreensaverApp.h"
#include "SettingsDlg.h"

#include <commctrl.h>
#include <memory>

using ModuleTest::Adapter;
using ModuleTest::Mode;

namespace
{
  // The engine's reading side: the screensaver layer of the engine program,
  // reading the same product settings key.
  class CEngineSettings : public CScreensaverApp
  {
  public:
    // The base is built with an empty string, and the app and product names are set afterwards in
    // the body. The product name comes from the reporting configuration, so ReadSettings looks
    // under the key the dialog writes.
    CEngineSettings() : CScreensaverApp(std::string())
    {
      m_strAppName = "Orvane Clock";
      m_strProductName = GetReportingConfig().strProductName;
    }
    using CScreensaverApp::ReadSettings;
    // The scene, sound and render hooks do nothing and report success, so the object can be built
    // only to read settings; nothing is loaded or drawn.
    HRESULT UpdateSound() override { return S_OK; }
    HRESULT LoadScene() override { return S_OK; }
    void ReleaseAppResources() override {}
    void RenderScene() override {}
  };

  class SettingsDialogTest : public ModuleRegistryTest
  {
  protected:
    // Trackbars need the bar classes and list views need their own class, so both are registered
    // before any dialog is created. The single fake adapter offers 1024x768 and 800x600, both
    // X8R8G8B8, so the dialog sees one monitor with two modes.
    void SetUp() override
    {
      ModuleRegistryTest::SetUp();
      INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
      InitCommonControlsEx(&controls);
      ModuleTest::SetFakeAdapters({Adapter({Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_X8R8G8B8)})});
      ModuleTest::UseFakeDirect3D(true);
    }

    // The dialog is destroyed before the base teardown. The language goes back to "en" because a
    // test that reads "3: fr" from the key switches it.
    void TearDown() override
    {
      m_pDialog.reset();
      SetLanguage("en");
      ModuleRegistryTest::TearDown();
    }

    // Resetting the pointer destroys any dialog left from an earlier Open, so loops may call this
    // once per pass. Pumping messages lets the dialog finish setting up its controls before the
    // test reads them.
    void Open()
    {
      m_pDialog.reset(new CSettingsDlg);
      ASSERT_TRUE(m_pDialog->Create(NULL) != NULL);
      ModuleTest::PumpMessages();
    }

    HWND Item(int id) { return GetDlgItem(m_pDialog->m_hWnd, id); }
    // Text longer than 511 characters comes back cut short.
    std::string Text(int id)
    {
      char text[512] = "";
      GetWindowTextA(Item(id), text, sizeof(text));
      return text;
    }
    bool Checked(int id) { return SendMessageA(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }
    // BM_CLICK goes through the button itself, so a check box toggles its state and the dialog
    // gets the same notification a mouse click would send.
    void Click(int id)
    {
      SendMessageA(Item(id), BM_CLICK, 0, 0);
      ModuleTest::PumpMessages();
    }
    // TBM_SETPOS moves the thumb without notifying anyone, so the WM_HSCROLL a drag would produce
    // is sent by hand. On the gamma slider the label reads 0.5 plus position/100: position 0 shows
    // 0.50, 50 shows 1.00 and 100 shows 1.50.
    void Slide(int id, int position)
    {
      SendMessageA(Item(id), TBM_SETPOS, TRUE, position);
      SendMessageA(m_pDialog->m_hWnd, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), (LPARAM)Item(id));
    }
    // CB_SETCURSEL sends no notification, so the one named by code is sent by hand. The default,
    // CBN_SELENDOK, is a choice the user confirmed; CBN_SELCHANGE only moves the selection.
    void Choose(int id, int index, WORD code = CBN_SELENDOK)
    {
      SendMessageA(Item(id), CB_SETCURSEL, index, 0);
      SendMessageA(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)Item(id));
    }
    // BN_CLICKED is sent straight to the dialog without touching the button window. This is how
    // OK, Cancel and the visit button are driven.
    void Press(int id)
    {
      SendMessageA(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)Item(id));
      ModuleTest::PumpMessages();
    }
    // Reads the dialog's in-memory tree, not the registry, so a control's effect shows here before
    // OK writes anything.
    int Setting(const char *name) { return m_pDialog->m_Settings.GetValue(name).GetInt(); }

    std::unique_ptr<CSettingsDlg> m_pDialog;
  };

  // The number before the colon follows the kind of value: 2 for integers, 1 for CustomFloat,
  // whose 0.5 comes back as 0.500000. AppPath and PlayList hold bare text. Keys without a control
  // must survive OK unchanged.
  TEST_F(SettingsDialogTest, FirstOkWritesDefaultsAndKeepsValuesWithoutControls)
  {
    WriteValue("AppPath", "C:\\Install");
    WriteValue("PlayList", "C:\\music.ogg\n");
    WriteValue("GraphicsQuality", "2: 3");
    WriteValue("CustomFloat", "1: 0.5");
    WriteValue("ShowFPS", "2: 1");
    WriteValue("DisableSound", "2: 1");
    WriteValue("SoundsVolumePercentage", "2: 55");
    WriteValue("ShowBlackScreens", "2: 0");
    Open();

    EXPECT_EQ("Music volume: 80%", Text(IDC_MUSIC_LABEL));
    EXPECT_EQ("Gamma control: 1.00", Text(IDC_GAMMA_LABEL));
    char caption[256] = "";
    GetWindowTextA(m_pDialog->m_hWnd, caption, sizeof(caption));
    EXPECT_STREQ("Orvane Clock 3D Screensaver 1.1 Configuration", caption);
    // The check box is the inverse of DisableOnMouseActivate: unchecked here while the default
    // saved on OK is 1.
    EXPECT_FALSE(Checked(IDC_EXIT_ON_MOUSE));
    EXPECT_TRUE(Checked(IDC_ENABLE_MUSIC));
    // The playlist edit stays greyed until the play-my-music box is checked.
    EXPECT_FALSE(Enabled(IDC_EDIT_PLAYLIST));
    // One monitor: nothing to choose.
    EXPECT_FALSE(Enabled(IDC_MONITOR));
    EXPECT_FALSE(Enabled(IDC_BLANK_SCREENS));
    EXPECT_FALSE(Checked(IDC_BLANK_SCREENS));

    // OK also writes defaults that were never in the key, such as MonitorAspectRatio 4,
    // EnableMultiMonitorMode 1 and EnableShaders 1.
    Press(IDOK);
    EXPECT_TRUE(m_pDialog->m_bEnded);
    struct
    {
      const char *name;
      const char *text;
    } expected[] = {{"MusicVolumePercentage", "2: 80"}, {"GammaControl", "2: 50"},
                    {"DisableOnMouseActivate", "2: 1"}, {"MonitorAspectRatio", "2: 4"},
                    {"EnableMultiMonitorMode", "2: 1"}, {"WidescreenMode", "2: 0"},
                    {"DisableMusic", "2: 0"},           {"ShowBlackScreens", "2: 0"},
                    {"GraphicsQuality", "2: 3"},        {"CustomFloat", "1: 0.500000"},
                    {"ShowFPS", "2: 1"},                {"DisableSound", "2: 1"},
                    {"SoundsVolumePercentage", "2: 55"}, {"AppPath", "C:\\Install"},
                    {"PlayList", "C:\\music.ogg\n"},     {"EnableShaders", "2: 1"}};
    for (const auto &entry : expected)
      EXPECT_EQ(entry.text, ReadValue(entry.name)) << entry.name;
  }

  // Each control's effect is checked twice: in the tree right after the click or slide, and in the
  // key after OK.
  TEST_F(SettingsDialogTest, ControlsChangeTheTreeAndOkStoresIt)
  {
    Open();
    Click(IDC_EXIT_ON_MOUSE);
    EXPECT_EQ(0, Setting("DisableOnMouseActivate"));

    Slide(IDC_MUSIC_VOLUME, 0);
    EXPECT_EQ(0, Setting("MusicVolumePercentage"));
    EXPECT_EQ("Music volume: 0%", Text(IDC_MUSIC_LABEL));
    Slide(IDC_GAMMA, 0);
    EXPECT_EQ("Gamma control: 0.50", Text(IDC_GAMMA_LABEL));
    Slide(IDC_GAMMA, 100);
    EXPECT_EQ("Gamma control: 1.50", Text(IDC_GAMMA_LABEL));

    // Unchecking the box sets DisableMusic to 1 and greys every music control. Checking it again
    // re-enables play-my-music, but the playlist edit waits for that box.
    Click(IDC_ENABLE_MUSIC);
    EXPECT_EQ(1, Setting("DisableMusic"));
    for (int id : {IDC_MUSIC_VOLUME, IDC_MUSIC_LABEL, IDC_PLAY_MY_MUSIC, IDC_EDIT_PLAYLIST})
      EXPECT_FALSE(Enabled(id)) << id;
    Click(IDC_ENABLE_MUSIC);
    EXPECT_TRUE(Enabled(IDC_PLAY_MY_MUSIC));
    EXPECT_FALSE(Enabled(IDC_EDIT_PLAYLIST));
    Click(IDC_PLAY_MY_MUSIC);
    EXPECT_TRUE(Enabled(IDC_EDIT_PLAYLIST));

    Click(IDC_HIGH_TEXTURES);
    // The starting texture setting is not fixed by this test, so it is captured after the click
    // and only tree and key are compared.
    int highTextures = Setting("HighQualityTextures");
    Click(IDC_WIDESCREEN);

    Press(IDOK);
    EXPECT_EQ("2: 0", ReadValue("DisableOnMouseActivate"));
    EXPECT_EQ("2: 0", ReadValue("MusicVolumePercentage"));
    EXPECT_EQ("2: 100", ReadValue("GammaControl"));
    // The music box was clicked twice, so DisableMusic is back to 0. GammaControl holds the last
    // slide, 100.
    EXPECT_EQ("2: 0", ReadValue("DisableMusic"));
    EXPECT_EQ("2: 1", ReadValue("UsePlaylist"));
    EXPECT_EQ("2: 1", ReadValue("WidescreenMode"));
    EXPECT_EQ("2: " + std::to_string(highTextures), ReadValue("HighQualityTextures"));
  }

  // Both ways out are tried. The slider move to 90 must not reach the key, and GammaControl is
  // never written, so its absence shows that nothing at all was saved.
  TEST_F(SettingsDialogTest, CancelAndCloseWriteNothing)
  {
    WriteValue("MusicVolumePercentage", "2: 30");
    for (int way = 0; way < 2; ++way)
    {
      Open();
      EXPECT_EQ("Music volume: 30%", Text(IDC_MUSIC_LABEL));
      Slide(IDC_MUSIC_VOLUME, 90);
      if (way == 0)
        Press(IDCANCEL);
      else
        SendMessageA(m_pDialog->m_hWnd, WM_CLOSE, 0, 0);
      EXPECT_TRUE(m_pDialog->m_bEnded);
      EXPECT_EQ("2: 30", ReadValue("MusicVolumePercentage"));
      EXPECT_EQ("<missing>", ReadValue("GammaControl"));
    }
  }

  TEST_F(SettingsDialogTest, AspectRatioListAndWidescreenRule)
  {
    // A number without an entry: the engine keeps the ratio it starts with,
    // 4:3, and turns no emulation on.
    WriteValue("MonitorAspectRatio", "2: 7");
    Open();
    LRESULT shown = SendMessageA(Item(IDC_ASPECT_RATIO), CB_GETCURSEL, 0, 0);
    char text[128] = "";
    SendMessageA(Item(IDC_ASPECT_RATIO), CB_GETLBTEXT, shown, (LPARAM)text);
    EXPECT_STREQ("4:3 (CRT, most LCDs 15, 20-21\")", text);
    EXPECT_FALSE(Enabled(IDC_WIDESCREEN));

    // Changing the selection only applies the rule; ending it writes.
    Choose(IDC_ASPECT_RATIO, 1, CBN_SELCHANGE);
    EXPECT_TRUE(Enabled(IDC_WIDESCREEN));
    EXPECT_EQ(7, Setting("MonitorAspectRatio"));
    Choose(IDC_ASPECT_RATIO, 2, CBN_SELCHANGE);
    EXPECT_FALSE(Enabled(IDC_WIDESCREEN));
    Press(IDOK);
    EXPECT_EQ("2: 7", ReadValue("MonitorAspectRatio"));
  }

  // IsWidescreenAllowed is called with 4, the value MonitorAspectRatio defaults to. The shapes
  // 5:4, 4:3 and 1440/960 = 1.5 allow it, while 1920/1200 = 1.6 and 16:9 do not. Cancel keeps each
  // case from writing the key.
  TEST_F(SettingsDialogTest, AutodetectFollowsTheDesktopShape)
  {
    struct
    {
      UINT width, height;
      bool allowed;
    } cases[] = {{1280, 1024, true}, {1024, 768, true}, {1440, 960, true}, {1920, 1200, false}, {1920, 1080, false}};
    for (const auto &test : cases)
    {
      ModuleTest::SetFakeAdapters({Adapter({Mode(1024, 768, D3DFMT_X8R8G8B8)}, test.width, test.height)});
      Open();
      EXPECT_EQ(test.allowed, m_pDialog->IsWidescreenAllowed(4)) << test.width << "x" << test.height;
      EXPECT_EQ(test.allowed, Enabled(IDC_WIDESCREEN)) << test.width << "x" << test.height;
      Press(IDCANCEL);
    }
  }

  // Pixel shaders 1.0 and no caps2 bits grey the shader box and the gamma slider. The stored
  // EnableShaders 1 still survives OK, and gamma 0 still shows as 0.50.
  TEST_F(SettingsDialogTest, OldShadersAndNoGammaDisableTheirControlsButKeepValues)
  {
    ModuleTest::TFakeAdapter adapter = Adapter({Mode(1024, 768, D3DFMT_X8R8G8B8)});
    adapter.pixelShaderVersion = D3DPS_VERSION(1, 0);
    adapter.caps2 = 0;
    ModuleTest::SetFakeAdapters({adapter});
    WriteValue("EnableShaders", "2: 1");
    WriteValue("GammaControl", "2: 0");
    Open();
    EXPECT_FALSE(Enabled(IDC_SHADERS));
    EXPECT_FALSE(Checked(IDC_SHADERS));
    EXPECT_FALSE(Enabled(IDC_GAMMA));
    EXPECT_FALSE(Enabled(IDC_GAMMA_LABEL));
    EXPECT_EQ("Gamma control: 0.50", Text(IDC_GAMMA_LABEL));
    EXPECT_EQ(0, SendMessageA(Item(IDC_GAMMA), TBM_GETPOS, 0, 0));
    Press(IDOK);
    EXPECT_EQ("2: 1", ReadValue("EnableShaders"));
  }

  TEST_F(SettingsDialogTest, ProductLanguageTranslatesTheDialog)
  {
    WriteValue("Language", "3: fr");
    Open();
    char caption[256] = "";
    GetWindowTextA(m_pDialog->m_hWnd, caption, sizeof(caption));
    EXPECT_STREQ("Configuration de Orvane Clock 3D Screensaver 1.1", caption);
    EXPECT_EQ("Annuler", Text(IDCANCEL));
    EXPECT_EQ("Valider la musique", Text(IDC_ENABLE_MUSIC));
    // The language the dialog reads stays in effect after Open, which is why TearDown resets it.
    EXPECT_EQ("fr", GetLanguageTag());
    Press(IDCANCEL);
  }

  TEST_F(SettingsDialogTest, VisitOpensTheSiteOfTheLanguage)
  {
    // Static so the lambda can write it without capturing anything.
    static std::string opened;
    CSettingsDlg::SetWebSiteOpener([](const std::string &address) { opened = address; });
    WriteValue("Language", "3: de");
    Open();
    Press(IDC_VISIT);
    EXPECT_EQ(CSettingsDlg::GetWebSiteAddress("de"), opened);
    EXPECT_NE(std::string::npos, opened.find("?source=orvaneclock&url=settings_more"));
    EXPECT_NE(CSettingsDlg::GetWebSiteAddress("en"), CSettingsDlg::GetWebSiteAddress("de"));
    // "es" gets the same address as "en", matching ProductLanguageFromValue, which maps "es" to
    // "en".
    EXPECT_EQ(CSettingsDlg::GetWebSiteAddress("en"), CSettingsDlg::GetWebSiteAddress("es"));
    Press(IDCANCEL);
    // The opener is cleared so this lambda does not outlive the test.
    CSettingsDlg::SetWebSiteOpener(NULL);
  }

  // Real Direct3D on the machine running the test: it needs at least one monitor and a non-empty
  // mode list, and OK still writes the default gamma of 50.
  TEST_F(SettingsDialogTest, RealDirect3DListsTheDesktopMode)
  {
    ModuleTest::UseFakeDirect3D(false);
    Open();
    EXPECT_GE(m_pDialog->m_nMonitorCount, 1u);
    EXPECT_EQ(1, SendMessageA(Item(IDC_MONITOR), CB_GETCOUNT, 0, 0));
    EXPECT_GT(SendMessageA(Item(IDC_VIDEO_MODE), CB_GETCOUNT, 0, 0), 0);
    Press(IDOK);
    EXPECT_EQ("2: 50", ReadValue("GammaControl"));
  }

  // The seam between the two programs: what the dialog saves, the engine
  // reads, value by value; the video mode of monitor 0 through the names
  // both programs use; every entry of the aspect-ratio list, and a number
  // that the dialog has no entry for but keeps.
  TEST_F(SettingsDialogTest, WhatTheModuleSavesTheEngineReads)
  {
    Open();
    Click(IDC_EXIT_ON_MOUSE);
    Slide(IDC_MUSIC_VOLUME, 35);
    Slide(IDC_GAMMA, 20);
    Click(IDC_PLAY_MY_MUSIC);
    Click(IDC_HIGH_TEXTURES);
    Click(IDC_WIDESCREEN);
    // CBN_SELENDOK writes entry 3 into the tree, unlike CBN_SELCHANGE.
    Choose(IDC_ASPECT_RATIO, 3);
    // Clicking only when the box is checked leaves it unchecked, so the chosen video mode is used;
    // index 1 is the 800x600 mode.
    if (Checked(IDC_USE_DESKTOP))
      Click(IDC_USE_DESKTOP);
    Choose(IDC_VIDEO_MODE, 1);
    Click(IDC_ENABLE_MUSIC);
    int highTextures = Setting("HighQualityTextures");
    Press(IDOK);

    CEngineSettings engine;
    engine.ReadSettings();
    // Every typed value of the key reads the same in the engine.
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, ProductKey().c_str(), 0, KEY_READ, &key));
    int typed = 0;
    // Enumeration ends at the first failing index. One byte of the buffer is held back for the
    // terminator written below, since REG_SZ data may lack one.
    for (DWORD index = 0;; ++index)
    {
      char name[256], data[256];
      DWORD nameSize = sizeof(name), dataSize = sizeof(data) - 1, type = 0;
      if (RegEnumValueA(key, index, name, &nameSize, NULL, &type, (BYTE *)data, &dataSize) != ERROR_SUCCESS)
        break;
      data[dataSize] = 0;
      EXPECT_EQ((DWORD)REG_SZ, type) << name;
      // The dialog writes a fresh key here with no Language value, so every value must be
      // integer-typed; the first that is not stops the test.
      ASSERT_EQ(0, strncmp(data, "2: ", 3)) << name << " holds " << data;
      ++typed;
      EXPECT_TRUE(engine.HasSettingInt(name)) << name;
      EXPECT_EQ(atoi(data + 3), engine.GetSettingInt(name)) << name;
    }
    RegCloseKey(key);
    // At least 17 integer values must have been checked.
    EXPECT_GE(typed, 17);

    // What the controls chose, not the engine's defaults.
    struct
    {
      const char *name;
      int value;
    } chosen[] = {{"DisableOnMouseActivate", 0}, {"MusicVolumePercentage", 35}, {"GammaControl", 20},
                  {"UsePlaylist", 1},            {"WidescreenMode", 1},         {"MonitorAspectRatio", 3},
                  {"DisableMusic", 1},           {"HighQualityTextures", highTextures}};
    for (const auto &c : chosen)
      EXPECT_EQ(c.value, engine.GetSettingInt(c.name)) << c.name;
    // Entry 3 stands for 1.6 in kRatios.
    EXPECT_NEAR(1.6f, engine.GetMonitorAspectRatio(), 1e-6f);
    // Monitor 0's mode: saved under the plain names, read by the engine's
    // per-monitor rule (the numbered name first, then the plain one).
    EXPECT_EQ("<missing>", ReadValue("ModeWidth0"));
    // The use-desktop box was left unchecked, so the engine gets 0 and the explicit mode below.
    EXPECT_EQ(0, engine.GetMonitorSettingInt("UseDesktopRes", 0));
    EXPECT_EQ(800, engine.GetMonitorSettingInt("ModeWidth", 0));
    EXPECT_EQ(600, engine.GetMonitorSettingInt("ModeHeight", 0));
    EXPECT_EQ((int)D3DFMT_X8R8G8B8, engine.GetMonitorSettingInt("ModeFormat", 0));

    // Each entry of the aspect-ratio list.
    const float kRatios[] = {1.25f, 4.0f / 3.0f, 16.0f / 9.0f, 1.6f};
    // All five list entries are tried. An entry's item data, not its index, is the stored value.
    for (int entry = 0; entry < 5; ++entry)
    {
      Open();
      Choose(IDC_ASPECT_RATIO, entry);
      int value = (int)SendMessageA(Item(IDC_ASPECT_RATIO), CB_GETITEMDATA, entry, 0);
      Press(IDOK);
      engine.ReadSettings();
      EXPECT_EQ(value, engine.GetSettingInt("MonitorAspectRatio")) << entry;
      // Values of 4 and up have no fixed ratio in kRatios, and the guard also keeps the index
      // inside its four elements.
      if (value < 4)
      {
        EXPECT_NEAR(kRatios[value], engine.GetMonitorAspectRatio(), 1e-6f) << entry;
      }
    }
    // A number without an entry: the engine keeps the ratio it starts with,
    // 4:3; the dialog shows that entry and keeps the number.
    WriteValue("MonitorAspectRatio", "2: 5");
    Open();
    LRESULT shown = SendMessageA(Item(IDC_ASPECT_RATIO), CB_GETCURSEL, 0, 0);
    // Item data 1 is the 4:3 entry.
    EXPECT_EQ(1, SendMessageA(Item(IDC_ASPECT_RATIO), CB_GETITEMDATA, shown, 0));
    EXPECT_FALSE(Enabled(IDC_WIDESCREEN));
    Press(IDOK);
    EXPECT_EQ("2: 5", ReadValue("MonitorAspectRatio"));
    engine.ReadSettings();
    EXPECT_EQ(5, engine.GetSettingInt("MonitorAspectRatio"));
    EXPECT_NEAR(4.0f / 3.0f, engine.GetMonitorAspectRatio(), 1e-6f);
  }
}
