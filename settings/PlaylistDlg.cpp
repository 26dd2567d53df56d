// PlaylistDlg.cpp: the playlist dialog.
#include "PlaylistDlg.h"
#include "ProductKey.h"

#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/PathSeparators.h"
#include "Engine/Utils/Registry.h"

#include <commctrl.h>
#include <commdlg.h>
#include <string.h>

static const size_t kFileBufferSize = 65535;

CPlaylistDlg::CPlaylistDlg(const std::string &productName)
  : CModuleDialog(IDD_PLAYLIST), m_strProductName(productName), m_hList(NULL)
{
  // The settings key path is the maker key, one backslash, then the product name, and it is used
  // for both reading and writing PlayList.
  m_strKeyPath = GetReportingConfig().strMakerKey + "\\" + m_strProductName;
}

CPlaylistDlg::~CPlaylistDlg() {}

BOOL CPlaylistDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT &result,
                                        DWORD mapId)
{
  // Only the main message map (mapId 0) is answered; any other id leaves the message unhandled.
  if (mapId != 0)
    return FALSE;
  switch (message)
  {
  case WM_INITDIALOG:
    OnInitDialog();
    // WM_INITDIALOG's result is returned as is by DialogProc, so 1 lets the dialog manager set the
    // default focus.
    result = 1;
    return TRUE;
  case WM_COMMAND:
    // A nonzero high word is a control notification other than a click, or an accelerator, so only
    // button clicks are dispatched.
    if (HIWORD(wParam) != 0)
      return FALSE;
    switch (LOWORD(wParam))
    {
    case IDC_PLAYLIST_ADD:
      OnAdd();
      break;
    case IDC_PLAYLIST_REMOVE:
      OnRemove();
      break;
    case IDOK:
      OnOK();
      break;
    case IDCANCEL:
      EndDialog(0);
      break;
    default:
      return FALSE;
    }
    result = 0;
    return TRUE;
  case WM_CLOSE:
    EndDialog(0);
    result = 0;
    return TRUE;
  }
  return FALSE;
}

void CPlaylistDlg::InsertRow(const std::string &text)
{
  LVITEMA item;
  memset(&item, 0, sizeof(item));
  item.mask = LVIF_TEXT;
  // The row goes in at the index equal to the current entry count. InsertRow must therefore come
  // before push_back, so that row i always shows m_Playlist[i].
  item.iItem = (int)m_Playlist.size();
  item.pszText = const_cast<char *>(text.c_str());
  SendMessageA(m_hList, LVM_INSERTITEMA, 0, (LPARAM)&item);
}

void CPlaylistDlg::OnInitDialog()
{
  m_hList = GetDlgItem(m_hWnd, IDC_PLAYLIST_LIST);

  // The header is padded with 98 spaces so that its measured width, plus 15 pixels of margin,
  // gives a wide first column.
  std::string header = "FileName" + std::string(98, ' ');
  LVCOLUMNA column;
  memset(&column, 0, sizeof(column));
  column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.fmt = LVCFMT_LEFT;
  column.pszText = const_cast<char *>(header.c_str());
  column.cx = (int)SendMessageA(m_hList, LVM_GETSTRINGWIDTHA, 0, (LPARAM)header.c_str()) + 15;
  column.iSubItem = 0;
  SendMessageA(m_hList, LVM_INSERTCOLUMNA, 0, (LPARAM)&column);

  std::string text;
  // A missing or unreadable value is read as an empty list rather than as an error.
  if (FAILED(ReadRegistryString(ProductSettingsRoot(), m_strKeyPath.c_str(), "PlayList", text, true)))
    text.clear();
  Playlist stored;
  ParsePlaylistText(stored, text, "");
  m_Playlist.clear();
  for (const std::string &entry : stored)
  {
    InsertRow(entry);
    m_Playlist.push_back(entry);
  }

  SetTextBlock("Screensaver Settings Dialog");
  TranslateWindow(m_hWnd);
}

bool CPlaylistDlg::AddFileToPlaylist(const std::string &path)
{
  // Only the last three characters are compared, case-sensitively. "mix.m3u" has its entries
  // added, while "mix.M3U" is added as a single file; either way the result is true.
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, "m3u") == 0)
  {
    Playlist entries;
    ReadPlaylistFile(entries, path);
    for (const std::string &entry : entries)
    {
      InsertRow(entry);
      m_Playlist.push_back(entry);
    }
    return true;
  }
  InsertRow(path);
  m_Playlist.push_back(path);
  return true;
}

std::vector<std::string> SplitOpenFileSelection(const char *buffer, size_t size, WORD fileOffset)
{
  std::vector<std::string> files;
  if (!buffer || size == 0)
    return files;
  // strnlen bounded by size: if no zero appears within the buffer, or the first string is empty,
  // no file is returned.
  size_t first = strnlen(buffer, size);
  if (first == 0 || first == size)
    return files;
  // After a single selection the character before fileOffset is a separator. For "C:\Music\a.mp3"
  // with offset 9, buffer[8] is '\', so the whole path is returned. After a multiple selection,
  // "C:\Music\0a.mp3\0b.mp3\0\0" has buffer[8] == 0, and the names follow the folder.
  if (fileOffset == 0 || fileOffset > size || buffer[fileOffset - 1] != '\0')
  {
    files.push_back(std::string(buffer, first));
    return files;
  }
  std::string folder(buffer, first);
  AppendPathSeparator(folder);
  size_t at = first + 1;
  while (at < size)
  {
    size_t length = strnlen(buffer + at, size - at);
    // The list ends at the empty string of the double zero; a name with no zero before the
    // buffer's end is dropped.
    if (length == 0 || at + length == size)
      break;
    files.push_back(folder + std::string(buffer + at, length));
    at += length + 1;
  }
  return files;
}

void CPlaylistDlg::OnAdd()
{
  std::string filters;
  auto addFilter = [&filters](const std::string &name, const char *pattern) {
    filters += name;
    filters += '\0';
    filters += pattern;
    filters += '\0';
  };
  addFilter(Translate("All supported files") + " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
            "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid");
  addFilter(Translate("Playlist Files") + " (*.m3u,*.pls)", "*.m3u;*.pls");
  addFilter("MP3 (*.mp3)", "*.mp3");
  addFilter("Windows Media Audio (*.wma)", "*.wma");
  addFilter("Advanced Audio Coding (*.aac)", "*.aac");
  addFilter("Ogg Vorbis (*.ogg)", "*.ogg");
  addFilter("Advanced Audio Coding (*.m4a)", "*.m4a");
  addFilter("FLAC (*.flac)", "*.flac");
  addFilter("Windows Audio File (*.wav)", "*.wav");
  addFilter("MIDI File (*.mid)", "*.mid");
  // Each pattern already ends with a zero, and this extra zero gives the double zero that ends the
  // filter list.
  filters += '\0';

  // A multiple selection returns the folder and every name in this one buffer, so it is sized for
  // many names.
  std::vector<char> fileName(kFileBufferSize, '\0');
  std::vector<char> fileTitle(261, '\0');
  OPENFILENAMEA open;
  memset(&open, 0, sizeof(open));
  open.lStructSize = sizeof(open);
  open.hwndOwner = m_hWnd;
  open.lpstrFilter = filters.c_str();
  open.nFilterIndex = 1;
  open.lpstrFile = fileName.data();
  open.nMaxFile = (DWORD)fileName.size();
  open.lpstrFileTitle = fileTitle.data();
  open.nMaxFileTitle = (DWORD)fileTitle.size();
  open.lpstrDefExt = "*.*";
  open.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  // Cancel or failure adds nothing to the list.
  if (!GetOpenFileNameA(&open))
  {
    CommDlgExtendedError();
    return;
  }
  for (const std::string &path : SplitOpenFileSelection(fileName.data(), fileName.size(), open.nFileOffset))
    AddFileToPlaylist(path);
}

void CPlaylistDlg::OnRemove()
{
  if (SendMessageA(m_hList, LVM_GETSELECTEDCOUNT, 0, 0) == 0)
    return;
  int index = 0;
  // The count is read again on each pass because deletions shrink it. After a deletion the index
  // stays put, since the next row moves into it. With rows 1 and 2 selected out of 0..3, row 1 is
  // deleted twice, then old row 3 is checked at index 1.
  while (index < (int)SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0))
  {
    LVITEMA item;
    memset(&item, 0, sizeof(item));
    item.mask = LVIF_STATE;
    item.iItem = index;
    item.stateMask = 0xFFFF;
    SendMessageA(m_hList, LVM_GETITEMA, 0, (LPARAM)&item);
    if (item.state & LVIS_SELECTED)
    {
      SendMessageA(m_hList, LVM_DELETEITEM, index, 0);
      // The entry at the same index is erased, keeping rows and entries aligned.
      if (index < (int)m_Playlist.size())
        ErasePlaylistEntry(m_Playlist, index);
    }
    else
      ++index;
  }
}

void CPlaylistDlg::OnOK()
{
  std::string text;
  JoinPlaylistLines(m_Playlist, text);
  // A failed write is only logged; the dialog still ends with 0.
  if (FAILED(WriteRegistryString(ProductSettingsRoot(), m_strKeyPath.c_str(), "PlayList", text, true)))
    LogPrintf(MainLog, "ERROR: can't write the playlist to the registry\n");
  EndDialog(0);
}
