// Every text the settings dialog can show fits its control, in every
// language of the module's table, at 96, 120 and 144 DPI; and pictures of the
// dialog in each language at 96 DPI for a person to look at.
//
// How other DPIs are emulated: a dialog's layout follows its font. The
// dialog units are derived from the font's average character width and
// height, the controls take the dialog's font, and at d DPI the template's
// 8-point font is as many pixels high as an 8 * d / 96 point font at 96 DPI
// (13 pixels at 120 DPI as 10 points at 96, 16 pixels at 144 DPI as
// 12 points). So the dialog at 120 or 144 DPI is its template with the font's
// point size scaled, created on this 96-DPI display: the same font pixels,
// the same base units, the same control rectangles (MapDialogRect of that
// dialog). Each text is measured with GetTextExtentPoint32 in the font of its
// control. What does not follow the font, the check box's mark, the combo
// box's arrow and the frames and margins around a text, is taken off each
// control's width as the system draws it at d DPI (per-monitor aware, as the
// module's manifest declares): the 96-DPI size scaled by d / 96.
#include "ModuleFixture.h"

#include "support/PictureCheck.h"
#include "Engine/Utils/LanguageTable.h"
#include "SettingsDlg.h"

#include <commctrl.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

using ModuleTest::Adapter;
using ModuleTest::Mode;

namespace
{
  const int kDpis[] = {96, 120, 144};

  // The languages the module ships: those its language table lists.
  std::vector<std::string> ShippedLanguages()
  {
    std::vector<std::string> tags;
    HMODULE module = GetModuleHandleA(NULL);
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(kModuleLanguageResource), (LPCSTR)RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : NULL;
    if (!loaded)
      return tags;
    std::string text((const char *)LockResource(loaded), SizeofResource(module, resource));
    TiXmlDocument document;
    document.Parse(text.c_str());
    TiXmlElement *root = document.RootElement();
    TiXmlElement *languages = root ? root->FirstChildElement("Languages") : NULL;
    for (TiXmlElement *language = languages ? languages->FirstChildElement("Language") : NULL; language;
         language = language->NextSiblingElement("Language"))
      if (language->Attribute("Tag"))
        tags.push_back(language->Attribute("Tag"));
    return tags;
  }

  // The settings dialog's template (DLGTEMPLATEEX) with its font's point
  // size scaled from 96 DPI to dpi; empty when it cannot be read.
  std::vector<BYTE> ScaledTemplate(int dpi)
  {
    HMODULE module = GetModuleHandleA(NULL);
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(IDD_SETTINGS), (LPCSTR)RT_DIALOG);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : NULL;
    if (!loaded)
      return std::vector<BYTE>();
    const BYTE *bytes = (const BYTE *)LockResource(loaded);
    std::vector<BYTE> copy(bytes, bytes + SizeofResource(module, resource));
    const WORD *words = (const WORD *)copy.data();
    if (copy.size() < 26 || words[0] != 1 || words[1] != 0xFFFF)
      return std::vector<BYTE>();
    // After the fixed part (26 bytes): menu and class (each none, an
    // ordinal or a string), the title, then the font's point size.
    size_t at = 13;
    for (int field = 0; field < 2; ++field)
    {
      if (words[at] == 0)
        at += 1;
      else if (words[at] == 0xFFFF)
        at += 2;
      else
      {
        while (words[at])
          ++at;
        ++at;
      }
    }
    while (words[at])
      ++at;
    ++at;
    WORD *pointSize = (WORD *)copy.data() + at;
    *pointSize = (WORD)MulDiv(*pointSize, dpi, 96);
    return copy;
  }

  std::u16string WindowTextW(HWND window)
  {
    int length = GetWindowTextLengthW(window);
    std::u16string text(length + 1, u'\0');
    GetWindowTextW(window, (LPWSTR)&text[0], length + 1);
    text.resize(lstrlenW((LPCWSTR)text.c_str()));
    return text;
  }

  std::string Utf8(const std::u16string &text)
  {
    int size = WideCharToMultiByte(CP_UTF8, 0, (LPCWSTR)text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    std::string result(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, (LPCWSTR)text.c_str(), (int)text.size(), &result[0], size, NULL, NULL);
    return result;
  }

  // Width in pixels of a text in a control's font.
  SIZE TextExtent(HWND control, const std::u16string &text)
  {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(control, WM_GETFONT, 0, 0));
    SIZE size = {0, 0};
    GetTextExtentPoint32W(dc, (LPCWSTR)text.c_str(), (int)text.size(), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size;
  }

  int Scaled(int pixelsAt96, int dpi) { return MulDiv(pixelsAt96, dpi, 96); }

  enum TKind
  {
    kLabel,
    kCheckBox,
    kButton,
    kGroupBox,
    kClosedCombo,
    kDroppedCombo,
    kNoText
  };

  TKind KindOf(HWND control)
  {
    char name[64] = "";
    GetClassNameA(control, name, sizeof(name));
    LONG style = GetWindowLongA(control, GWL_STYLE);
    if (!lstrcmpiA(name, "Static"))
      return kLabel;
    if (!lstrcmpiA(name, "ComboBox"))
      return kClosedCombo;
    if (lstrcmpiA(name, "Button"))
      return kNoText;
    switch (style & BS_TYPEMASK)
    {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
      return kCheckBox;
    case BS_GROUPBOX:
      return kGroupBox;
    default:
      return kButton;
    }
  }

  // The pixels of a control's width that its text may use at dpi.
  int UsableWidth(HWND control, TKind kind, int dpi)
  {
    RECT client;
    GetClientRect(control, &client);
    int width = client.right - client.left;
    switch (kind)
    {
    case kCheckBox:
    {
      // The mark (13 pixels at 96 DPI), then a gap of half a digit's width
      // or 4 pixels, whichever is more, and a pixel of margin at the end.
      SIZE digit = TextExtent(control, u"0");
      return width - Scaled(13, dpi) - (digit.cx / 2 > Scaled(4, dpi) ? digit.cx / 2 : Scaled(4, dpi)) -
             Scaled(1, dpi);
    }
    case kButton:
      // Frame and focus rectangle: 4 pixels a side.
      return width - Scaled(8, dpi);
    case kGroupBox:
      // The caption starts 7 pixels in and must end as far from the frame's
      // right edge.
      return width - Scaled(14, dpi);
    case kClosedCombo:
      // The arrow button (a scroll bar's width, 17 pixels), the combo's own
      // edge and the selected entry's inset (4 pixels a side).
      return width - Scaled(17, dpi) - Scaled(8, dpi);
    case kDroppedCombo:
    {
      // The list's border and the entries' inset (3 pixels a side), and its
      // scroll bar when the entries do not all show.
      int listWidth = (int)SendMessageW(control, CB_GETDROPPEDWIDTH, 0, 0);
      if (listWidth < width)
        listWidth = width;
      RECT dropped;
      SendMessageW(control, CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&dropped);
      int itemHeight = (int)SendMessageW(control, CB_GETITEMHEIGHT, 0, 0);
      int shown = itemHeight > 0 ? (dropped.bottom - dropped.top - client.bottom) / itemHeight : 0;
      int count = (int)SendMessageW(control, CB_GETCOUNT, 0, 0);
      return listWidth - Scaled(6, dpi) - (count > shown ? Scaled(17, dpi) : 0);
    }
    default:
      return width;
    }
  }

  // What the display shows of a rectangle of the screen (a dropped list is a
  // window of its own above the dialog, so the grab shows it too).
  TestSupport::TPicture GrabScreen(const RECT &area)
  {
    TestSupport::TPicture picture;
    int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
      return picture;
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bitmap && bits)
    {
      HGDIOBJ old = SelectObject(memory, bitmap);
      BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
      GdiFlush();
      picture.width = width;
      picture.height = height;
      picture.pixels.assign((const DWORD *)bits, (const DWORD *)bits + (size_t)width * height);
      for (DWORD &pixel : picture.pixels)
        pixel &= 0xFFFFFF;
      SelectObject(memory, old);
    }
    if (bitmap)
      DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);

    // Without a window manager on the display the frame is not drawn and
    // what lies beyond the client area reads black: cut that off.
    auto blackRow = [&picture](UINT y) {
      for (UINT x = 0; x < picture.width; ++x)
        if (picture.At(x, y))
          return false;
      return true;
    };
    auto blackColumn = [&picture](UINT x) {
      for (UINT y = 0; y < picture.height; ++y)
        if (picture.At(x, y))
          return false;
      return true;
    };
    UINT keptHeight = picture.height, keptWidth = picture.width;
    while (keptHeight > 0 && blackRow(keptHeight - 1))
      --keptHeight;
    while (keptWidth > 0 && blackColumn(keptWidth - 1))
      --keptWidth;
    TestSupport::TPicture kept;
    kept.width = keptWidth;
    kept.height = keptHeight;
    for (UINT y = 0; y < keptHeight; ++y)
      for (UINT x = 0; x < keptWidth; ++x)
        kept.pixels.push_back(picture.At(x, y));
    return kept;
  }

  class DialogFitTest : public ModuleRegistryTest
  {
  protected:
    void SetUp() override
    {
      ModuleRegistryTest::SetUp();
      INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
      InitCommonControlsEx(&controls);
      // Two monitors on one dual-head adapter: the monitor list then holds
      // every kind of entry it has. Large modes give the longest mode texts.
      ModuleTest::TFakeAdapter first =
        Adapter({Mode(3840, 2160, D3DFMT_X8R8G8B8), Mode(1920, 1080, D3DFMT_X8R8G8B8)}, 3840, 2160);
      ModuleTest::TFakeAdapter second =
        Adapter({Mode(2560, 1600, D3DFMT_X8R8G8B8), Mode(1280, 1024, D3DFMT_X8R8G8B8)}, 2560, 1600);
      first.adaptersInGroup = second.adaptersInGroup = 2;
      ModuleTest::SetFakeAdapters({first, second});
      ModuleTest::UseFakeDirect3D(true);
    }

    void TearDown() override
    {
      m_pDialog.reset();
      ModuleTest::UseFakeDirect3D(false);
      SetLanguage("en");
      ModuleRegistryTest::TearDown();
    }

    // Opens the dialog in a language as it looks at dpi. The first dialog,
    // at 96 DPI, is made from the resource as the module makes it; the
    // others from the scaled template with the same dialog procedure.
    void Open(const std::string &language, int dpi)
    {
      WriteValue("Language", "3: " + language);
      m_pDialog.reset(new CSettingsDlg);
      if (dpi == 96)
      {
        ASSERT_TRUE(m_pDialog->Create(NULL) != NULL);
        s_DialogProc = (DLGPROC)GetWindowLongPtrW(m_pDialog->m_hWnd, DWLP_DLGPROC);
      }
      else
      {
        ASSERT_TRUE(s_DialogProc != NULL) << "the 96-DPI dialog comes first";
        std::vector<BYTE> scaled = ScaledTemplate(dpi);
        ASSERT_FALSE(scaled.empty());
        HWND window = CreateDialogIndirectParamW(GetModuleHandleW(NULL), (LPCDLGTEMPLATEW)scaled.data(), NULL,
                                                 s_DialogProc, (LPARAM)m_pDialog.get());
        ASSERT_TRUE(window != NULL);
        ShowWindow(window, SW_SHOW);
      }
      // Both monitors carry the name a monitor without a driver of its own
      // gets, so only the entries' own texts tell them apart.
      for (UINT i = 0; i < m_pDialog->m_nMonitorCount; ++i)
        lstrcpynA(m_pDialog->m_Monitors[i].Name, "Generic Non-PnP Monitor", sizeof(m_pDialog->m_Monitors[i].Name));
      m_pDialog->FillMonitorList();
      ModuleTest::PumpMessages();
    }

    HWND Item(int id) { return GetDlgItem(m_pDialog->m_hWnd, id); }

    // The pixels that 400 horizontal dialog units of the open dialog take.
    int PixelsOf400Units()
    {
      RECT rect = {0, 0, 400, 8};
      MapDialogRect(m_pDialog->m_hWnd, &rect);
      return rect.right;
    }

    // Records a text that does not fit, with the width its control needs.
    void Check(const std::string &language, int dpi, HWND control, TKind kind, const std::u16string &text)
    {
      if (text.empty())
        return;
      int usable = UsableWidth(control, kind, dpi);
      SIZE extent = TextExtent(control, text);
      if (extent.cx <= usable)
        return;
      RECT client;
      GetClientRect(control, &client);
      int needed = client.right + extent.cx - usable;
      char line[512];
      snprintf(line, sizeof(line), "%s at %d DPI, control %d%s: text %d px, room %d px (needs %d dialog units)\n",
               language.c_str(), dpi, GetDlgCtrlID(control), kind == kDroppedCombo ? " (list)" : "", (int)extent.cx,
               usable, (needed * 400 + PixelsOf400Units() - 1) / PixelsOf400Units());
      m_strFailures += line;
      m_strFailures += "  \"" + Utf8(text) + "\"\n";
    }

    // Every text the open dialog can show.
    void CheckDialog(const std::string &language, int dpi)
    {
      for (HWND child = GetWindow(m_pDialog->m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      {
        TKind kind = KindOf(child);
        if (kind == kNoText)
          continue;
        if (kind != kClosedCombo)
        {
          Check(language, dpi, child, kind, WindowTextW(child));
          continue;
        }
        // Any entry can be the selected one.
        int count = (int)SendMessageW(child, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < count; ++i)
        {
          int length = (int)SendMessageW(child, CB_GETLBTEXTLEN, i, 0);
          std::u16string entry(length + 1, u'\0');
          SendMessageW(child, CB_GETLBTEXT, i, (LPARAM)&entry[0]);
          entry.resize(length);
          Check(language, dpi, child, kClosedCombo, entry);
          Check(language, dpi, child, kDroppedCombo, entry);
        }
      }
      // The slider labels with the widest text of all the values they can
      // show.
      const int sliders[][2] = {{IDC_GAMMA, IDC_GAMMA_LABEL}, {IDC_MUSIC_VOLUME, IDC_MUSIC_LABEL}};
      for (const auto &slider : sliders)
      {
        HWND bar = Item(slider[0]), label = Item(slider[1]);
        int low = (int)SendMessageW(bar, TBM_GETRANGEMIN, 0, 0);
        int high = (int)SendMessageW(bar, TBM_GETRANGEMAX, 0, 0);
        std::u16string widest;
        for (int value = low; value <= high; ++value)
        {
          SendMessageW(bar, TBM_SETPOS, TRUE, value);
          SendMessageW(m_pDialog->m_hWnd, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, value), (LPARAM)bar);
          std::u16string text = WindowTextW(label);
          if (TextExtent(label, text).cx > TextExtent(label, widest).cx)
            widest = text;
        }
        Check(language, dpi, label, kLabel, widest);
      }
    }

    std::unique_ptr<CSettingsDlg> m_pDialog;
    std::string m_strFailures;
    static DLGPROC s_DialogProc;
  };

  DLGPROC DialogFitTest::s_DialogProc = NULL;

  TEST_F(DialogFitTest, EveryTextFitsItsControlInEveryLanguage)
  {
    HDC screen = GetDC(NULL);
    int screenDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(NULL, screen);
    ASSERT_EQ(96, screenDpi) << "the other DPIs are emulated from 96";

    std::vector<std::string> languages = ShippedLanguages();
    ASSERT_GE(languages.size(), 4u);
    for (const std::string &language : languages)
      for (int dpi : kDpis)
      {
        ASSERT_NO_FATAL_FAILURE(Open(language, dpi));
        ASSERT_TRUE(m_pDialog->m_hWnd != NULL);
        ASSERT_EQ(language, GetLanguageTag());
        ASSERT_EQ(4, SendMessageW(Item(IDC_MONITOR), CB_GETCOUNT, 0, 0));
        CheckDialog(language, dpi);
        m_pDialog.reset();
      }
    if (!m_strFailures.empty())
      ADD_FAILURE() << "Texts wider than their controls:\n" << m_strFailures;
  }

  // Pictures for a person to look at: the dialog in each language at 96 DPI,
  // once closed and once with the monitor list dropped down, in
  // build/test-output/SettingsDialogFit/ (<language>.png and
  // <language>-monitors.png).
  TEST_F(DialogFitTest, PicturesOfEachLanguage)
  {
    const std::string folder = TestSupport::BuildDir() + "/test-output/SettingsDialogFit";
    ASSERT_TRUE(TestSupport::MakeDirectory(TestSupport::BuildDir() + "/test-output"));
    ASSERT_TRUE(TestSupport::MakeDirectory(folder));
    for (const std::string &language : ShippedLanguages())
    {
      ASSERT_NO_FATAL_FAILURE(Open(language, 96));
      HWND dialog = m_pDialog->m_hWnd;
      SetForegroundWindow(dialog);
      RedrawWindow(dialog, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      ModuleTest::PumpMessages(200);
      RECT area;
      GetWindowRect(dialog, &area);
      TestSupport::TPicture closed = GrabScreen(area);

      SendMessageW(Item(IDC_MONITOR), CB_SHOWDROPDOWN, TRUE, 0);
      ModuleTest::PumpMessages(200);
      RECT list;
      SendMessageW(Item(IDC_MONITOR), CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&list);
      UnionRect(&area, &area, &list);
      TestSupport::TPicture dropped = GrabScreen(area);
      SendMessageW(Item(IDC_MONITOR), CB_SHOWDROPDOWN, FALSE, 0);

      // The picture holds the dialog: its face colour and darker text.
      for (const TestSupport::TPicture *picture : {&closed, &dropped})
      {
        ASSERT_FALSE(picture->pixels.empty()) << language;
        DWORD face = GetSysColor(COLOR_BTNFACE);
        DWORD faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
        size_t faceCount = 0, darkCount = 0;
        for (DWORD pixel : picture->pixels)
        {
          faceCount += pixel == faceRgb;
          darkCount += TestSupport::Red(pixel) + TestSupport::Green(pixel) + TestSupport::Blue(pixel) < 150;
        }
        EXPECT_GT(faceCount, picture->pixels.size() / 3) << language;
        EXPECT_GT(darkCount, 500u) << language;
      }
      EXPECT_TRUE(TestSupport::SavePicturePng(TestSupport::WindowsPath(folder + "/" + language + ".png"), closed));
      EXPECT_TRUE(
        TestSupport::SavePicturePng(TestSupport::WindowsPath(folder + "/" + language + "-monitors.png"), dropped));
      m_pDialog.reset();
    }
  }
}
