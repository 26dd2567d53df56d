// SettingsDlg.cpp: the settings dialog's controls and commands.
#include "SettingsDlg.h"
#include "EngineNotice.h"
#include "PlaylistDlg.h"
#include "ProductKey.h"
#include "SettingsUsageReport.h"

#include "Engine/Reporting/GoogleAnalytics4.h"
#include "Engine/Utils/LanguageTable.h"
#include "ProductVersion.h"

#include <commctrl.h>
#include <shellapi.h>
#include <stdio.h>

// Names the block of the language table that the dialog's texts come from.
static const char kSettingsTextBlock[] = "Screensaver Settings Dialog";
static const char kDialogVersion[] = ORVANE_VERSION_SHORT;
// Appended to every site address.
static const char kWebSiteQuery[] = "?source=orvaneclock&url=settings_more";

// The default opener hands the address to the shell. SetWebSiteOpener can replace it, and null
// puts it back.
static void DefaultWebSiteOpener(const std::string &address)
{
  ShellExecuteA(NULL, NULL, address.c_str(), NULL, NULL, SW_SHOWNORMAL);
}
static CSettingsDlg::TWebSiteOpener g_WebSiteOpener = DefaultWebSiteOpener;

void CSettingsDlg::SetWebSiteOpener(TWebSiteOpener opener)
{
  g_WebSiteOpener = opener ? opener : DefaultWebSiteOpener;
}

// The language tag picks one of four sites, and any other tag gets the last one. The query is
// always appended.
std::string CSettingsDlg::GetWebSiteAddress(const std::string &languageTag)
{
  std::string site;
  if (languageTag == "de")
    site = "https://www.brantwick.de/";
  else if (languageTag == "fr")
    site = "https://www.brantwick.fr/";
  else if (languageTag == "ru")
    site = "https://www.brantwick.ru/";
  else
    site = "https://www.brantwick.com/";
  return site + kWebSiteQuery;
}

CSettingsDlg::CSettingsDlg()
  : CModuleDialog(IDD_SETTINGS), m_nAdapterCount(0), m_nMonitorCount(0), m_hMonitorList(NULL),
    m_hBlankScreens(NULL), m_hVideoModeList(NULL), m_hUseDesktop(NULL), m_hGamma(NULL), m_hGammaLabel(NULL),
    m_hEnableMusic(NULL), m_hMusicVolume(NULL), m_hMusicLabel(NULL), m_hHighTextures(NULL), m_hShaders(NULL),
    m_hWidescreen(NULL), m_hAspectRatio(NULL), m_hExitOnMouse(NULL), m_hPlayMyMusic(NULL), m_hEditPlaylist(NULL),
    m_hIcon(NULL)
{
  // The tables start zeroed, so every entry count starts at 0 until BuildDeviceList runs.
  memset(m_Adapters, 0, sizeof(m_Adapters));
  memset(m_Monitors, 0, sizeof(m_Monitors));
  memset(&m_Caps, 0, sizeof(m_Caps));
  memset(&m_Identifier, 0, sizeof(m_Identifier));
}

CSettingsDlg::~CSettingsDlg()
{
  // The icon is freed here only if WM_DESTROY has not already freed it and set the handle to null.
  if (m_hIcon)
    DestroyIcon(m_hIcon);
}

// Accepts every device, so the hardware vertex path is always chosen when the caps offer it.
HRESULT CSettingsDlg::ConfirmDevice(D3DCAPS9 *, DWORD, D3DFORMAT) { return S_OK; }

int CSettingsDlg::GetInt(const char *name) { return m_Settings.GetValue(name).GetInt(); }
void CSettingsDlg::SetInt(const char *name, int value) { m_Settings.GetValue(name) = value; }

bool CSettingsDlg::IsChecked(int id)
{
  return SendDlgItemMessageA(m_hWnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

static void SetCheck(HWND control, bool checked)
{
  SendMessageA(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CSettingsDlg::UpdateGammaLabel(int value)
{
  char number[32];
  // Slider positions 0 to 100 map to gamma values 0.50 to 1.50; for example, position 50 shows
  // "1.00".
  float gamma = (float)value / 100.0f + 0.5f;
  snprintf(number, sizeof(number), "%.2f", (double)gamma);
  SetLanguageWindowText(m_hGammaLabel, FillPlaceholder(Translate("Gamma control: %.2f"), "%.2f", number));
}

void CSettingsDlg::UpdateMusicLabel(int value)
{
  // Only the "%.01i" placeholder is replaced, with the value in decimal.
  SetLanguageWindowText(m_hMusicLabel,
                        FillPlaceholder(Translate("Music volume: %.01i%%"), "%.01i", std::to_string(value)));
}

void CSettingsDlg::UpdateMusicControls()
{
  bool music = GetInt("DisableMusic") == 0;
  EnableWindow(m_hMusicVolume, music);
  EnableWindow(m_hMusicLabel, music);
  EnableWindow(m_hPlayMyMusic, music);
  // The playlist button also needs UsePlaylist to be set.
  EnableWindow(m_hEditPlaylist, music && GetInt("UsePlaylist") != 0);
}

void CSettingsDlg::FillAspectRatioList()
{
  static const char *const kKeys[] = {"5:4 (most LCDs 17-19\")", "4:3 (CRT, most LCDs 15, 20-21\")",
                                      "16:9 (widescreen LCDs)", "16:10 (most widescreen LCDs)", "Autodetect"};
  // m_AspectRatioValues maps list positions to values 0 to 4, so the positions need not follow the
  // insertion order. A position never filled holds -1.
  m_AspectRatioValues.clear();
  SendMessageA(m_hAspectRatio, CB_RESETCONTENT, 0, 0);
  for (int value = 0; value < 5; ++value)
  {
    const std::u16string text = LanguageTextToWide(Translate(kKeys[value]));
    LRESULT index = SendMessageW(m_hAspectRatio, CB_ADDSTRING, 0, (LPARAM)text.c_str());
    SendMessageA(m_hAspectRatio, CB_SETITEMDATA, index, value);
    if (index >= 0)
    {
      if ((size_t)index >= m_AspectRatioValues.size())
        m_AspectRatioValues.resize(index + 1, -1);
      m_AspectRatioValues[index] = value;
    }
  }
  // A stored number without an entry leaves the engine's ratio as it is,
  // which is 4:3 when it starts: the list shows that entry and the value
  // stays as stored unless the user picks one.
  int stored = GetInt("MonitorAspectRatio");
  // An out-of-range stored value selects the 4:3 entry, value 1.
  if (stored < 0 || stored > 4)
    stored = 1;
  int selected = 0;
  for (size_t i = 0; i < m_AspectRatioValues.size(); ++i)
    if (m_AspectRatioValues[i] == stored)
      selected = (int)i;
  SendMessageA(m_hAspectRatio, CB_SETCURSEL, selected, 0);
}

LRESULT CSettingsDlg::OnInitDialog()
{
  // The language and text block are set first, so the translations below use them.
  SetLanguage(GetProductLanguage().c_str());
  SetTextBlock(kSettingsTextBlock);
  TranslateWindow(m_hWnd);

  m_hVideoModeList = GetDlgItem(m_hWnd, IDC_VIDEO_MODE);
  m_hMonitorList = GetDlgItem(m_hWnd, IDC_MONITOR);
  m_hUseDesktop = GetDlgItem(m_hWnd, IDC_USE_DESKTOP);
  m_hBlankScreens = GetDlgItem(m_hWnd, IDC_BLANK_SCREENS);
  m_hExitOnMouse = GetDlgItem(m_hWnd, IDC_EXIT_ON_MOUSE);
  m_hHighTextures = GetDlgItem(m_hWnd, IDC_HIGH_TEXTURES);
  m_hEnableMusic = GetDlgItem(m_hWnd, IDC_ENABLE_MUSIC);
  m_hGammaLabel = GetDlgItem(m_hWnd, IDC_GAMMA_LABEL);
  m_hGamma = GetDlgItem(m_hWnd, IDC_GAMMA);
  m_hMusicVolume = GetDlgItem(m_hWnd, IDC_MUSIC_VOLUME);
  m_hMusicLabel = GetDlgItem(m_hWnd, IDC_MUSIC_LABEL);
  m_hAspectRatio = GetDlgItem(m_hWnd, IDC_ASPECT_RATIO);
  m_hWidescreen = GetDlgItem(m_hWnd, IDC_WIDESCREEN);
  m_hShaders = GetDlgItem(m_hWnd, IDC_SHADERS);
  m_hPlayMyMusic = GetDlgItem(m_hWnd, IDC_PLAY_MY_MUSIC);
  m_hEditPlaylist = GetDlgItem(m_hWnd, IDC_EDIT_PLAYLIST);

  // Settings are loaded before BuildDeviceList, which reads the stored monitor and mode.
  // BuildDeviceList also fills m_Caps, which the gamma and shader checks read. Its result is not
  // checked: on failure the monitor and mode lists stay empty.
  LoadSettings();
  BuildDeviceList();

  SetCheck(m_hExitOnMouse, GetInt("DisableOnMouseActivate") == 0);

  // Gamma is available only when adapter 0's hardware device supports full-screen gamma.
  bool gamma = (m_Caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
  EnableWindow(m_hGamma, gamma);
  EnableWindow(m_hGammaLabel, gamma);
  SendMessageA(m_hGamma, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
  SendMessageA(m_hGamma, TBM_SETPOS, TRUE, GetInt("GammaControl"));
  UpdateGammaLabel(GetInt("GammaControl"));

  SetCheck(m_hWidescreen, GetInt("WidescreenMode") != 0);
  // This check uses the stored value before the list exists. An out-of-range value disables the
  // box.
  EnableWindow(m_hWidescreen, IsWidescreenAllowed(GetInt("MonitorAspectRatio")));
  FillAspectRatioList();

  SetCheck(m_hEnableMusic, GetInt("DisableMusic") == 0);
  SetCheck(m_hPlayMyMusic, GetInt("UsePlaylist") != 0);
  SendMessageA(m_hMusicVolume, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
  SendMessageA(m_hMusicVolume, TBM_SETPOS, TRUE, GetInt("MusicVolumePercentage"));
  UpdateMusicLabel(GetInt("MusicVolumePercentage"));
  if (GetInt("UsePlaylist") == 0)
    EnableWindow(m_hEditPlaylist, FALSE);
  if (GetInt("DisableMusic") != 0)
  {
    EnableWindow(m_hMusicVolume, FALSE);
    EnableWindow(m_hMusicLabel, FALSE);
    EnableWindow(m_hPlayMyMusic, FALSE);
    EnableWindow(m_hEditPlaylist, FALSE);
  }

  SetCheck(m_hHighTextures, GetInt("HighQualityTextures") != 0);
  SetCheck(m_hShaders, GetInt("EnableShaders") != 0);
  DWORD shaderVersion = m_Caps.PixelShaderVersion;
  // The pixel shader version becomes major times 10 plus minor; for example, 2.0 gives 20. Below
  // 11 (1.1) the box is disabled and unchecked, but the stored EnableShaders value is not changed.
  if (((shaderVersion >> 8) & 0xFF) * 10 + (shaderVersion & 0xFF) < 11)
  {
    EnableWindow(m_hShaders, FALSE);
    SetCheck(m_hShaders, false);
  }

  FillMonitorList();
  FillVideoModeList();

  std::string caption = Translate("%s %s Configuration");
  size_t first = caption.find("%s");
  if (first != std::string::npos)
  {
    caption.replace(first, 2, kProductName);
    // The second search starts after the inserted name, so a "%s" inside the product name is never
    // replaced.
    size_t second = caption.find("%s", first + strlen(kProductName));
    if (second != std::string::npos)
      caption.replace(second, 2, kDialogVersion);
  }
  SetLanguageWindowText(m_hWnd, caption);

  ShowWindow(m_hWnd, SW_SHOWNORMAL);
  // The icon with resource number 100 is loaded from the executable. It is freed at WM_DESTROY or
  // in the destructor.
  m_hIcon = LoadIconA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(100));
  if (m_hIcon)
    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, (LPARAM)m_hIcon);
  return TRUE;
}

void CSettingsDlg::OnVisit()
{
  std::shared_ptr<GoogleAnalytics4> client = GetModuleUsageReport();
  // The event is sent only when a usage report client exists.
  if (client)
    client->SendEvent("VisitWebsiteClicked");
  g_WebSiteOpener(GetWebSiteAddress(GetLanguageTag()));
}

void CSettingsDlg::OnEditPlaylist()
{
  CPlaylistDlg playlist(kProductName);
  playlist.DoModal(GetActiveWindow(), 0);
}

BOOL CSettingsDlg::OnCommand(WORD id, WORD code)
{
  switch (id)
  {
  case IDOK:
    // Code 0 is BN_CLICKED. Other notifications return FALSE and are left to default handling.
    if (code != 0)
      return FALSE;
    // Settings are saved before the engine is told about them.
    SaveSettings();
    NotifyEngineSettingsChanged();
    EndDialog(0);
    return TRUE;
  case IDCANCEL:
    if (code != 0)
      return FALSE;
    EndDialog(0);
    return TRUE;
  case IDC_USE_DESKTOP:
    if (code != BN_CLICKED)
      return FALSE;
    OnUseDesktopSettings();
    return TRUE;
  case IDC_VIDEO_MODE:
    if (code != CBN_SELENDOK)
      return FALSE;
    OnVideoModeSelected();
    return TRUE;
  case IDC_MONITOR:
    if (code != CBN_SELENDOK)
      return FALSE;
    OnMonitorSelected();
    return TRUE;
  case IDC_BLANK_SCREENS:
  case IDC_HIGH_TEXTURES:
  case IDC_WIDESCREEN:
  case IDC_SHADERS:
  {
    if (code != 0)
      return FALSE;
    const char *name = id == IDC_BLANK_SCREENS   ? "ShowBlackScreens"
                       : id == IDC_HIGH_TEXTURES ? "HighQualityTextures"
                       : id == IDC_WIDESCREEN    ? "WidescreenMode"
                                                 : "EnableShaders";
    SetInt(name, IsChecked(id) ? 1 : 0);
    return TRUE;
  }
  case IDC_EXIT_ON_MOUSE:
    if (code != 0)
      return FALSE;
    // The sense is inverted: a checked box stores DisableOnMouseActivate as 0.
    SetInt("DisableOnMouseActivate", IsChecked(id) ? 0 : 1);
    return TRUE;
  case IDC_ASPECT_RATIO:
  {
    // A selection change only updates the widescreen box as a preview. Only a confirmed selection
    // stores the ratio.
    if (code != CBN_SELCHANGE && code != CBN_SELENDOK)
      return FALSE;
    LRESULT index = SendMessageA(m_hAspectRatio, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
      return TRUE;
    int value = (int)SendMessageA(m_hAspectRatio, CB_GETITEMDATA, index, 0);
    if (code == CBN_SELCHANGE)
      EnableWindow(m_hWidescreen, IsWidescreenAllowed(value));
    else
      SetInt("MonitorAspectRatio", value);
    return TRUE;
  }
  case IDC_ENABLE_MUSIC:
    if (code != 0)
      return FALSE;
    SetInt("DisableMusic", IsChecked(id) ? 0 : 1);
    UpdateMusicControls();
    return TRUE;
  case IDC_PLAY_MY_MUSIC:
    if (code != 0)
      return FALSE;
    SetInt("UsePlaylist", IsChecked(id) ? 1 : 0);
    EnableWindow(m_hEditPlaylist, GetInt("UsePlaylist") != 0);
    return TRUE;
  case IDC_EDIT_PLAYLIST:
    if (code != 0)
      return FALSE;
    OnEditPlaylist();
    return TRUE;
  case IDC_VISIT:
    if (code != 0)
      return FALSE;
    OnVisit();
    return TRUE;
  }
  return FALSE;
}

void CSettingsDlg::OnHScroll(HWND control)
{
  // Both sliders send WM_HSCROLL, and their handles tell them apart.
  if (control && control == m_hMusicVolume)
  {
    int value = (int)SendMessageA(control, TBM_GETPOS, 0, 0);
    SetInt("MusicVolumePercentage", value);
    UpdateMusicLabel(value);
  }
  else if (control && control == m_hGamma)
  {
    int value = (int)SendMessageA(control, TBM_GETPOS, 0, 0);
    SetInt("GammaControl", value);
    UpdateGammaLabel(value);
  }
}

BOOL CSettingsDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result,
                                        DWORD mapId)
{
  // Only message map 0 is handled.
  if (mapId != 0)
    return FALSE;
  switch (message)
  {
  case WM_INITDIALOG:
    result = OnInitDialog();
    return TRUE;
  case WM_COMMAND:
    result = 0;
    // OnCommand's result decides whether the command counts as handled.
    return OnCommand(LOWORD(wParam), HIWORD(wParam));
  case WM_HSCROLL:
    OnHScroll((HWND)lParam);
    result = 0;
    return TRUE;
  case WM_CLOSE:
    EndDialog(0);
    result = 0;
    return TRUE;
  case WM_DESTROY:
    if (m_hIcon)
    {
      DestroyIcon(m_hIcon);
      m_hIcon = NULL;
    }
    // Destroying the dialog also ends the thread's message loop.
    PostQuitMessage(0);
    result = 0;
    return TRUE;
  }
  return FALSE;
}
