// The playlist dialog: the stored list, adding files and playlists, removing
// rows, OK and Cancel.
#include "ModuleFixture.h"

#include "PlaylistDlg.h"

#include <commctrl.h>
#include <memory>

namespace
{
  // Creates the file or empties an existing one, then writes the text's bytes exactly as given,
  // with no terminator and no line-end conversion.
  void WriteFileText(const std::string &path, const std::string &text)
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
    DWORD written = 0;
    WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL);
    CloseHandle(file);
  }

  class PlaylistDialogTest : public ModuleRegistryTest
  {
  protected:
    // Each test gets its own folder (music1\, music2\, … from the static counter), so files from
    // one test never show in the next; the four one-byte files exist only so the dialog's
    // existence checks find them.
    void SetUp() override
    {
      ModuleRegistryTest::SetUp();
      INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
      InitCommonControlsEx(&controls);
      static int counter = 0;
      m_strFolder = TestSupport::TempDir() + "music" + std::to_string(++counter) + "\\";
      CreateDirectoryA(m_strFolder.c_str(), NULL);
      for (const char *name : {"a.ogg", "b.mp3", "c.wav", "d.ogg"})
        WriteFileText(m_strFolder + name, "x");
    }
    void TearDown() override
    {
      // The dialog goes first, before the base class puts the reporting configuration back.
      m_pDialog.reset();
      ModuleRegistryTest::TearDown();
    }

    void Open()
    {
      // The new dialog is built before reset destroys the previous one; the pump lets its start-up
      // messages run before rows are read.
      m_pDialog.reset(new CPlaylistDlg("Orvane Clock 3D Screensaver"));
      ASSERT_TRUE(m_pDialog->Create(NULL) != NULL);
      ModuleTest::PumpMessages();
    }
    // Column 0 of every row, in list order; a text longer than 1023 characters is cut to the
    // buffer.
    std::vector<std::string> Rows()
    {
      std::vector<std::string> rows;
      HWND list = m_pDialog->GetListView();
      int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
      for (int i = 0; i < count; ++i)
      {
        char text[1024] = "";
        LVITEMA item;
        memset(&item, 0, sizeof(item));
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof(text);
        SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)&item);
        rows.push_back(text);
      }
      return rows;
    }
    // SendMessageA runs the button's handler before Press returns, so its effects can be checked
    // at once.
    void Press(int id) { SendMessageA(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    std::string File(const char *name) { return m_strFolder + name; }

    std::string m_strFolder;
    std::unique_ptr<CPlaylistDlg> m_pDialog;
  };

  TEST_F(PlaylistDialogTest, StoredListShowsExistingFilesOnly)
  {
    // The stored value mixes a '#' line, an empty line, a path without a file and a CRLF ending;
    // only the two existing files come through, and the trailing '\r' is not part of b.mp3's row.
    WriteValue("PlayList", "# comment\n" + File("a.ogg") + "\n\n" + File("gone.ogg") + "\n" + File("b.mp3") + "\r\n");
    Open();
    std::vector<std::string> expected = {File("a.ogg"), File("b.mp3")};
    EXPECT_EQ(expected, Rows());
    EXPECT_EQ(expected, m_pDialog->GetPlaylist());
    // The dropped entry leaves the value with the next OK.
    Press(IDOK);
    EXPECT_TRUE(m_pDialog->m_bEnded);
    // Saved form: one path per line, each ending in "\n", with no comment line.
    EXPECT_EQ(File("a.ogg") + "\n" + File("b.mp3") + "\n", ReadValue("PlayList"));
  }

  TEST_F(PlaylistDialogTest, AddingFilesAndPlaylists)
  {
    Open();
    // An .m3u adds its existing entries, relative ones against its folder.
    WriteFileText(File("list.m3u"), "#EXTM3U\nc.wav\n" + File("a.ogg") + "\nmissing.mp3\n");
    WriteFileText(File("LOUD.M3U"), "c.wav\n");
    m_pDialog->AddFileToPlaylist(File("list.m3u"));
    m_pDialog->AddFileToPlaylist(File("LOUD.M3U"));
    m_pDialog->AddFileToPlaylist(File("a.ogg"));
    std::vector<std::string> expected = {File("c.wav"), File("a.ogg"), File("LOUD.M3U"), File("a.ogg")};
    EXPECT_EQ(expected, Rows());
    EXPECT_EQ(expected, m_pDialog->GetPlaylist());
    Press(IDOK);
    EXPECT_EQ(File("c.wav") + "\n" + File("a.ogg") + "\n" + File("LOUD.M3U") + "\n" + File("a.ogg") + "\n",
              ReadValue("PlayList"));
  }

  TEST_F(PlaylistDialogTest, RemoveDropsTheSelectedRows)
  {
    Open();
    for (const char *name : {"a.ogg", "b.mp3", "c.wav", "d.ogg"})
      m_pDialog->AddFileToPlaylist(File(name));
    Press(IDC_PLAYLIST_REMOVE); // nothing selected: nothing changes
    EXPECT_EQ(4u, Rows().size());

    LVITEMA item;
    memset(&item, 0, sizeof(item));
    // Rows 1 and 2 (b.mp3, c.wav) are selected; removing them keeps a.ogg and d.ogg in their
    // order.
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageA(m_pDialog->GetListView(), LVM_SETITEMSTATE, 1, (LPARAM)&item);
    SendMessageA(m_pDialog->GetListView(), LVM_SETITEMSTATE, 2, (LPARAM)&item);
    Press(IDC_PLAYLIST_REMOVE);
    std::vector<std::string> expected = {File("a.ogg"), File("d.ogg")};
    EXPECT_EQ(expected, Rows());
    EXPECT_EQ(expected, m_pDialog->GetPlaylist());
  }

  TEST_F(PlaylistDialogTest, CancelKeepsTheValueAndAnEmptyListIsWrittenEmpty)
  {
    WriteValue("PlayList", File("a.ogg") + "\n");
    Open();
    m_pDialog->AddFileToPlaylist(File("b.mp3"));
    // Cancel ends the dialog without writing, so the added b.mp3 never reaches the value.
    Press(IDCANCEL);
    EXPECT_TRUE(m_pDialog->m_bEnded);
    EXPECT_EQ(File("a.ogg") + "\n", ReadValue("PlayList"));

    // The second dialog loads only a.ogg; removing row 0 and pressing OK stores an empty text, not
    // a missing value.
    Open();
    LVITEMA item;
    memset(&item, 0, sizeof(item));
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageA(m_pDialog->GetListView(), LVM_SETITEMSTATE, 0, (LPARAM)&item);
    Press(IDC_PLAYLIST_REMOVE);
    Press(IDOK);
    EXPECT_EQ("", ReadValue("PlayList"));
  }

  // The buffer is a folder, a NUL, then NUL-ended names closed by a second NUL, and offset marks
  // the first name; with one file the offset points inside the full path (9 is "one.mp3") and the
  // whole string is the result; "C:\" already ends in a backslash, so none is added; offset 0
  // gives no files.
  TEST(OpenFileSelection, OneOrSeveralFilesWithinTheBuffer)
  {
    struct
    {
      std::string buffer;
      WORD offset;
      std::vector<std::string> files;
    } cases[] = {
      {std::string("C:\\music\\one.mp3\0", 17), 9, {"C:\\music\\one.mp3"}},
      {std::string("C:\\music\0a.ogg\0b.mp3\0c.wav\0\0", 28), 9,
       {"C:\\music\\a.ogg", "C:\\music\\b.mp3", "C:\\music\\c.wav"}},
      {std::string("C:\\\0a.ogg\0b.mp3\0\0", 17), 4, {"C:\\a.ogg", "C:\\b.mp3"}},
      // Names that run to the end of the buffer without their NUL are not
      // read beyond it.
      {std::string("C:\\m\0a.ogg\0b.mp", 15), 5, {"C:\\m\\a.ogg"}},
      {std::string("no end", 6), 0, {}},
      {std::string("\0", 1), 0, {}},
    };
    for (const auto &test : cases)
      EXPECT_EQ(test.files, SplitOpenFileSelection(test.buffer.data(), test.buffer.size(), test.offset))
        << test.buffer.size();
  }
}
