// PlaylistDlg.h
//
// The playlist dialog: the user's own music list in a list view, filled from
// the PlayList value of the product settings key. Add... takes music files
// (or the entries of ".m3u" playlists) from the open-file dialog, Remove
// drops the selected rows, OK writes the list back to PlayList at once.
#pragma once

#include "ModuleDialog.h"
#include "Engine/Sound/Playlist.h"

#include <string>
#include <vector>

const int IDD_PLAYLIST = 162;
const int IDC_PLAYLIST_LIST = 1053;
const int IDC_PLAYLIST_ADD = 1054;
const int IDC_PLAYLIST_REMOVE = 1055;

class CPlaylistDlg : public CModuleDialog
{
public:
  explicit CPlaylistDlg(const std::string &productName);
  ~CPlaylistDlg() override;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result,
                            DWORD mapId) override;

  void OnInitDialog();
  void OnAdd();
  void OnRemove();
  void OnOK();
  // Appends the file, or the entries of the ".m3u" playlist it names.
  bool AddFileToPlaylist(const std::string &path);

  const Playlist &GetPlaylist() const { return m_Playlist; }
  HWND GetListView() const { return m_hList; }

private:
  void InsertRow(const std::string &text);

  std::string m_strProductName;
  std::string m_strKeyPath;
  HWND m_hList;
  Playlist m_Playlist;
};

// The files of an open-file dialog's result: one full path, or (several
// files) the folder followed by every name, each joined by one backslash.
// size is the buffer's length in characters; nothing is read beyond it.
std::vector<std::string> SplitOpenFileSelection(const char *buffer, size_t size, WORD fileOffset);
