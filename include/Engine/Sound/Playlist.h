// Playlist.h
//
// The user's own music: an ordered list of music file paths. Stored as text
// in the PlayList value, one path a line, every line ended by "\n"; lines
// starting with '#' are comments, empty lines are ignored. Only entries that
// name an existing file or folder are taken.
#pragma once

#include <string>
#include <vector>

typedef std::vector<std::string> Playlist;

// Longest line a playlist file may hold; a longer line is skipped.
const size_t kPlaylistMaxLine = 2022;

// Appends the existing files named in the text (base folder + line when that
// exists, else the line itself); true when the list is not empty afterwards.
// A line may end in CR LF.
bool ParsePlaylistText(Playlist &list, const std::string &text, const std::string &baseFolder);
// Reads a playlist file (an M3U file, for example); its folder is the base.
bool ReadPlaylistFile(Playlist &list, const std::string &path);
// Every entry followed by "\n".
void JoinPlaylistLines(const Playlist &list, std::string &text);
void AddPlaylistEntry(Playlist &list, std::string entry);
void ErasePlaylistEntry(Playlist &list, int index);
void GetPlaylistEntry(const Playlist &list, std::string &out, int index);
std::string GetPlaylistEntry(const Playlist &list, int index);
int GetPlaylistSize(const Playlist &list);
// Every entry followed by CR LF.
bool WritePlaylistFile(const Playlist &list, const std::string &path);
