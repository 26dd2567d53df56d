// The module's video-memory probe (which monitor the raw CurMonitor names,
// the DirectDraw answer when the adapter lookup has none) and the defaults it
// decides; a save that cannot write the key; the model id of device names.
#include "ModuleFixture.h"

#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Reporting/ReportingConfig.h"
#include "SettingsDlg.h"

#include <ddraw.h>

namespace
{
  const UINT32 kMiB = 1048576;
  UINT32 g_nAdapterBytes = 0;

  HRESULT FakeAdapterMemory(HMONITOR, UINT32 *bytes)
  {
    *bytes = g_nAdapterBytes;
    return g_nAdapterBytes ? S_OK : E_FAIL;
  }

  // What DirectDraw reports as the whole video memory here.
  DWORD DirectDrawVideoMemory()
  {
    typedef HRESULT(WINAPI * TCreate)(GUID *, void **, REFIID, IUnknown *);
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    TCreate create = ddraw ? FunctionCast<TCreate>(GetProcAddress(ddraw, "DirectDrawCreateEx")) : NULL;
    IDirectDraw7 *draw = NULL;
    if (!create || FAILED(create(NULL, (void **)&draw, IID_IDirectDraw7, NULL)) || !draw)
      return 0;
    DDSCAPS2 caps;
    memset(&caps, 0, sizeof(caps));
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    DWORD total = 0, available = 0;
    if (FAILED(draw->GetAvailableVidMem(&caps, &total, &available)))
      total = 0;
    draw->Release();
    return total;
  }

  class ModuleValuesTest : public ModuleRegistryTest
  {
  protected:
    void SetUp() override
    {
      ModuleRegistryTest::SetUp();
      ModuleTest::SetFakeAdapters({ModuleTest::Adapter({ModuleTest::Mode(1024, 768, D3DFMT_X8R8G8B8)}),
                                   ModuleTest::Adapter({ModuleTest::Mode(1024, 768, D3DFMT_X8R8G8B8)})});
      ModuleTest::UseFakeDirect3D(true);
      SetModuleVideoMemoryQuery(FakeAdapterMemory);
      g_nAdapterBytes = 0;
    }
    void TearDown() override
    {
      SetModuleVideoMemoryQuery(NULL);
      ModuleRegistryTest::TearDown();
    }
  };

  // The raw CurMonitor: the number after its first two characters (the type
  // digit and the colon), blanks skipped; a monitor the adapters do not have
  // is monitor 0.
  TEST_F(ModuleValuesTest, RawCurMonitorChoosesTheAdapterWhoseMemoryCounts)
  {
    g_nAdapterBytes = 96 * kMiB;
    EXPECT_EQ(96 * kMiB, CSettingsDlg::GetVideoMemory());
    EXPECT_EQ(0u, ModuleTest::LastMonitorAdapter()) << "no CurMonitor";
    struct
    {
      const char *raw;
      UINT adapter;
    } cases[] = {{"2: 1", 1}, {"2:    1", 1}, {"3: 1", 1}, {"2: 2", 0}, {"2: -1", 0},
                 {"2: x", 0}, {"7", 0},       {"21", 0},   {"2: 0", 0}};
    for (const auto &c : cases)
    {
      WriteValue("CurMonitor", c.raw);
      EXPECT_EQ(96 * kMiB, CSettingsDlg::GetVideoMemory()) << c.raw;
      EXPECT_EQ(c.adapter, ModuleTest::LastMonitorAdapter()) << c.raw;
    }
  }

  TEST_F(ModuleValuesTest, WithoutAnAdapterAmountDirectDrawAnswers)
  {
    DWORD directDraw = DirectDrawVideoMemory();
    EXPECT_EQ(directDraw, CSettingsDlg::GetVideoMemory());
    // Without Direct3D the adapter is not asked at all.
    ModuleTest::LastMonitorAdapter();
    g_nAdapterBytes = 96 * kMiB;
    SetModuleDirect3DCreator([]() -> IDirect3D9 * { return NULL; });
    EXPECT_EQ(directDraw, CSettingsDlg::GetVideoMemory());
    EXPECT_EQ((UINT)-1, ModuleTest::LastMonitorAdapter());
  }

  // The amount the probe finds decides the hardware defaults of the dialog.
  TEST_F(ModuleValuesTest, VideoMemoryDecidesTheHardwareDefaults)
  {
    struct
    {
      UINT32 megabytes;
      int highTextures, format;
    } cases[] = {{15, 0, 23}, {16, 0, 22}, {64, 0, 22}, {65, 1, 22}};
    for (const auto &c : cases)
    {
      g_nAdapterBytes = c.megabytes * kMiB;
      CSettingsDlg dialog;
      dialog.LoadSettings();
      EXPECT_EQ(c.highTextures, dialog.m_Settings.GetValue("HighQualityTextures").GetInt()) << c.megabytes;
      EXPECT_EQ(c.format, dialog.m_Settings.GetValue("ModeFormat").GetInt()) << c.megabytes;
    }
  }

  // The message box the dialog shows, answered from a timer of the thread.
  HWND g_hDialog = NULL;
  int g_nBoxes = 0;
  std::string g_strBoxCaption, g_strBoxText;

  BOOL CALLBACK AnswerBoxProc(HWND window, LPARAM)
  {
    char className[32] = "";
    GetClassNameA(window, className, sizeof(className));
    if (window == g_hDialog || lstrcmpA(className, "#32770") != 0 || !IsWindowVisible(window))
      return TRUE;
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof(text));
    g_strBoxCaption = text;
    text[0] = 0;
    GetDlgItemTextA(window, 0xFFFF, text, sizeof(text));
    g_strBoxText = text;
    ++g_nBoxes;
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    return FALSE;
  }

  VOID CALLBACK AnswerBox(HWND, UINT, UINT_PTR, DWORD)
  {
    EnumThreadWindows(GetCurrentThreadId(), AnswerBoxProc, 0);
  }

  // A key that cannot be written: the error box once, and OK still ends the
  // dialog (the reload notice goes out as well).
  TEST_F(ModuleValuesTest, SaveThatCannotWriteShowsTheErrorOnceAndTheDialogCloses)
  {
    // A key name longer than the registry allows: creating it fails as it
    // does without the rights to write.
    TestSupport::CScopedRestore productName(GetReportingConfig().strProductName, std::string(300, 'k'));
    CSettingsDlg dialog;
    ASSERT_TRUE(dialog.Create(NULL) != NULL);
    ModuleTest::PumpMessages();
    g_hDialog = dialog.m_hWnd;
    g_nBoxes = 0;
    UINT_PTR timer = SetTimer(NULL, 0, 50, AnswerBox);
    SendMessageA(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ModuleTest::PumpMessages(200);
    KillTimer(NULL, timer);

    EXPECT_EQ(1, g_nBoxes);
    EXPECT_EQ("Error!", g_strBoxCaption);
    EXPECT_EQ("Error writing to the system registry. Please NOTE: You need to have sufficient administrative "
              "rights to run this program successfully.",
              g_strBoxText);
    EXPECT_TRUE(dialog.m_bEnded);
  }

  TEST(DeviceNames, ModelIdIsTheSecondPieceOfTheDeviceId)
  {
    struct
    {
      const char16_t *text, *model;
    } cases[] = {
      {u"MONITOR\\DEL4065\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", u"DEL4065"},
      {u"DISPLAY\\DEL4065\\5&2f1b3c7&0&UID4353_0", u"DEL4065"},
      {u"MONITOR\\\\SAM0B54\\\\0003", u"SAM0B54"},
      {u"\\MONITOR\\GSM5B7F", u"GSM5B7F"},
      {u"MONITOR\\Default_Monitor", u"Default_Monitor"},
      {u"MONITOR\\", u""},
      {u"MONITOR", u""},
      {u"", u""},
    };
    for (const auto &c : cases)
      EXPECT_TRUE(GetDeviceModelId(c.text) == c.model)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }

  // Without a WMI instance of the monitor's model (this platform has no
  // WmiMonitorID), the friendly name is empty and the caller keeps its own.
  TEST(DeviceNames, FriendlyNameWithoutAWmiInstanceIsEmpty)
  {
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    for (const char *id : {"MONITOR\\DEL4065\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", "MONITOR", ""})
    {
      DISPLAY_DEVICEA device;
      memset(&device, 0, sizeof(device));
      device.cb = sizeof(device);
      lstrcpynA(device.DeviceID, id, sizeof(device.DeviceID));
      EXPECT_EQ("", GetMonitorFriendlyName(device)) << id;
    }
    CoUninitialize();
  }
}
