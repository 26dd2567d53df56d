// Playlist.cpp: playlist text and playlist files.
#include "Engine/Sound/Playlist.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/PathSeparators.h"
#include "Engine/Utils/TextFormat.h"

#include <windows.h>

static bool PathExists(const std::string &path)
{
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Splits the text at LF; the loop runs while start is at most the size so that a last line without
// a newline is still read. For "a\nb\n" it sees "a", "b" and a final empty line, which is skipped.
bool ParsePlaylistText(Playlist &list, const std::string &text, const std::string &baseFolder)
{
  size_t start = 0;
  while (start <= text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    // Step past the newline; after the last line this makes start exceed the size and ends the
    // loop.
    start = end + 1;
    // Text written by other tools may end its lines in CR LF.
    if (!line.empty() && line[line.size() - 1] == '\r')
      line.erase(line.size() - 1);
    // Empty lines and lines starting with '#' carry no entry.
    if (line.empty() || line[0] == '#')
      continue;
    // An entry is first tried relative to the playlist's folder, then as written; a line that
    // names no existing path in either form is dropped.
    std::string joined = baseFolder + line;
    if (PathExists(joined))
      list.push_back(joined);
    else if (PathExists(line))
      list.push_back(line);
  }
  // Reports whether the list holds anything, including entries it held before this call.
  return !list.empty();
}

bool ReadPlaylistFile(Playlist &list, const std::string &path)
{
  // The base folder keeps its trailing separator, so "C:\music\list.txt" gives "C:\music\" and a
  // line "a.ogg" is joined as "C:\music\a.ogg"; a path with no separator gives an empty base.
  size_t slash = FindLastPathSeparator(path);
  std::string baseFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

  std::string text;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  // A file that cannot be opened leaves the text empty, and the result then depends only on what
  // the list already held.
  if (file != INVALID_HANDLE_VALUE)
  {
    std::string data;
    char buffer[8192];
    DWORD got = 0;
    // Reads the whole file in 8 KB pieces until ReadFile fails or returns no bytes.
    while (ReadFile(file, buffer, sizeof(buffer), &got, NULL) && got > 0)
      data.append(buffer, got);
    CloseHandle(file);

    size_t start = 0;
    unsigned number = 0;
    while (start < data.size())
    {
      size_t end = data.find('\n', start);
      if (end == std::string::npos)
        end = data.size();
      std::string line = data.substr(start, end - start);
      start = end + 1;
      // Line numbers count from 1 and include skipped lines, so the log names the line as it
      // stands in the file.
      ++number;
      if (!line.empty() && line[line.size() - 1] == '\r')
        line.erase(line.size() - 1);
      // Over-long lines are left out of the text handed to ParsePlaylistText.
      if (line.size() > kPlaylistMaxLine)
      {
        LogPrintf(MainLog, "Playlist %s: line %u is longer than %u characters and is skipped\n",
                  EscapeAnsiText(path).c_str(), number, (unsigned)kPlaylistMaxLine);
        continue;
      }
      text += line;
      text += "\n";
    }
  }
  return ParsePlaylistText(list, text, baseFolder);
}

// Appends to text without clearing it first; each entry ends in LF.
void JoinPlaylistLines(const Playlist &list, std::string &text)
{
  for (const std::string &entry : list)
  {
    text += entry;
    text += "\n";
  }
}

void AddPlaylistEntry(Playlist &list, std::string entry)
{
  list.push_back(entry);
}

void ErasePlaylistEntry(Playlist &list, int index)
{
  // An index out of range leaves the list unchanged.
  if (index >= 0 && index < (int)list.size())
    list.erase(list.begin() + index);
}

void GetPlaylistEntry(const Playlist &list, std::string &out, int index)
{
  // An index out of range yields an empty string rather than failing.
  if (index >= 0 && index < (int)list.size())
    out = list[index];
  else
    out.clear();
}

std::string GetPlaylistEntry(const Playlist &list, int index)
{
  std::string entry;
  GetPlaylistEntry(list, entry, index);
  return entry;
}

int GetPlaylistSize(const Playlist &list)
{
  return (int)list.size();
}

bool WritePlaylistFile(const Playlist &list, const std::string &path)
{
  // CREATE_ALWAYS replaces any existing file with an empty one.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  bool ok = true;
  for (const std::string &entry : list)
  {
    // Lines end in CR LF; ReadPlaylistFile strips the CR again.
    std::string line = entry + "\r\n";
    DWORD written = 0;
    // A failed or short write marks the result false, but the remaining entries are still written.
    if (!WriteFile(file, line.data(), (DWORD)line.size(), &written, NULL) ||
        written != line.size())
      ok = false;
  }
  CloseHandle(file);
  return ok;
}
