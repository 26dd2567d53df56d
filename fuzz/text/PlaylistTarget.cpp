// PlaylistTarget.cpp: playlist text as the engine reads the PlayList value,
// and the same bytes as a playlist file (M3U) the music player reads, in a
// folder that holds a few of the files it names.
#include "core/Fuzz.h"

#include <windows.h>

#include <algorithm>

#include "Engine/Sound/Playlist.h"

namespace
{
  class CPlaylistTarget : public CFuzzTarget
  {
  public:
    CPlaylistTarget() : CFuzzTarget("playlist") {}

    void Init() override
    {
      m_folder = FuzzScratchFolder() + "music\\";
      CreateDirectoryA(m_folder.c_str(), NULL);
      CreateDirectoryA((m_folder + "sub").c_str(), NULL);
      for (const char *name : {"one.ogg", "two.mp3", "sub\\three.wav"})
      {
        HANDLE file = CreateFileA((m_folder + name).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE)
          CloseHandle(file);
      }
      m_path = m_folder + "list.m3u";
    }

    void Seeds(std::vector<std::string> &seeds) override
    {
      // As the playlist dialog stores the value, and as a file with its
      // comments, CR LF ends and names relative to its folder.
      Playlist list;
      AddPlaylistEntry(list, m_folder + "one.ogg");
      AddPlaylistEntry(list, m_folder + "sub\\three.wav");
      AddPlaylistEntry(list, "C:\\no\\such\\file.ogg");
      std::string text;
      JoinPlaylistLines(list, text);
      seeds.push_back(text);
      seeds.push_back("#EXTM3U\r\n#EXTINF:123,Artist - Title\r\ntwo.mp3\r\n\r\nsub\\three.wav\r\n"
                      "sub\r\n..\\music\\one.ogg\r\n");
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      static const char *const kLines[] = {
        "one.ogg", "sub\\three.wav", "sub", "#", "\r", "", "..", ".", "\\", "C:\\", "C:",
        "\\\\?\\C:\\windows", "\\\\.\\nul", "nul", "CON", "one.ogg\r\r", "*", "?", "sub\\*.wav",
        "one.ogg\t", " one.ogg", "Z:\\tmp", "%s%s%s%s"};
      std::string line;
      switch (random.Below(3))
      {
      case 0:
        line = kLines[random.Below(sizeof(kLines) / sizeof(kLines[0]))];
        break;
      case 1: // around the longest line a playlist file may hold
        line = std::string(kPlaylistMaxLine - 2 + random.Below(5), 'a');
        break;
      default:
        line = random.HostileText();
        break;
      }
      size_t at = input.find('\n', random.Below(input.size() + 1));
      input.insert(at == std::string::npos ? input.size() : at + 1, line + (random.OneIn(2) ? "\r\n" : "\n"));
      return true;
    }

    bool Run(const std::string &whole) override
    {
      // Every line costs up to four look-ups of a path through the Wine
      // server: the target keeps to the first 64 lines and 16 KB.
      size_t cut = 0;
      for (int line = 0; line < 64 && cut != std::string::npos; ++line)
        cut = whole.find('\n', cut ? cut + 1 : 0);
      const std::string input = whole.substr(0, std::min<size_t>(cut == std::string::npos ? whole.size() : cut + 1,
                                                                 16 * 1024));
      Playlist fromText;
      bool any = ParsePlaylistText(fromText, input, "");
      HANDLE file = CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL);
      if (file != INVALID_HANDLE_VALUE)
      {
        DWORD written = 0;
        WriteFile(file, input.data(), (DWORD)input.size(), &written, NULL);
        CloseHandle(file);
      }
      Playlist fromFile;
      any = ReadPlaylistFile(fromFile, m_path) || any;
      // What the player and the dialog do with a list.
      std::string joined;
      JoinPlaylistLines(fromFile, joined);
      for (int i = -1; i <= GetPlaylistSize(fromFile); ++i)
        m_sum += GetPlaylistEntry(fromFile, i).size();
      ErasePlaylistEntry(fromFile, 0);
      m_sum += joined.size() + fromText.size();
      return any;
    }

  private:
    std::string m_folder;
    std::string m_path;
    size_t m_sum = 0;
  };

  ORVANE_FUZZ_TARGET(CPlaylistTarget);
}
