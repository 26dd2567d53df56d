// DiskStorage.h
//
// The files below one disk folder as a storage. Names are paths relative to
// the folder and may hold subfolders separated by backslashes; the folder may
// be relative to the current folder or absolute. Files are read through the
// Win32 file calls, so Windows paths work as they are.
//
// Names come from packages, effect files and playlists, so a disk storage
// never opens anything outside its folder: a name that could leave it
// (see FolderNameRefusal) is refused with a line in the main log.
#pragma once

#include <windows.h>

#include <memory>

#include "Engine/Storage/Storage.h"

namespace Storage
{
  class CDiskFile : public IStorageFile
  {
  public:
    explicit CDiskFile(HANDLE file);
    ~CDiskFile() override;

    int GetSize() override;
    // Reads what is there; the position advances by the bytes actually read.
    void Read(void *buffer, int count) override;
    int Tell() override;
    void Seek(int position) override;
    // Reads count bytes from the position into a buffer the file owns
    // (bytes past the end of the file read as 0); the position is unchanged.
    const void *GetData(int count) override;
    void ReleaseData() override;

  private:
    HANDLE m_file;
    std::unique_ptr<char[]> m_dataBuffer;
  };

  // Why a name must not be joined to a folder, or null when it stays below
  // it. Refused: empty names; absolute names (a leading "\\" or "/", so also
  // "\\server\share", "\\?\" and "\\.\"); a name that ends with a lead byte
  // of codePage alone (the file calls drop it: "..\x95" is ".." on 932); any
  // ":" (drive letters, "C:name" relative to a drive's current folder,
  // alternate data streams "name:stream"); a component made only of dots and
  // blanks ("..", ".", ".. ", which Windows trims to ".."); and a component
  // that names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$,
  // CLOCK$, and COM and LPT with a superscript 1-3: as UTF-8, or as one byte
  // that codePage, the code page the file calls read the name in, maps to
  // U+00B9, U+00B2 or U+00B3; any case, with or without an extension), whose
  // reads can block for good. Both "\\" and "/" separate components, found
  // among the letters of codePage (the second byte of a letter of two bytes
  // is none).
  const char *FolderNameRefusal(const char *name, UINT codePage = CP_ACP);
  // The length of the full path that name joined to folder makes (with the
  // current folder before a relative one). A join of MAX_PATH characters or
  // more is not handed to any call and its own length is given: the ANSI
  // calls wrap a path past 64 KiB to its length modulo 65,536, so a long
  // name would be looked up as a short path outside the folder.
  size_t FullPathLength(const std::string &folder, const char *name);
  // True when FolderNameRefusal lets the name through and its full path is
  // shorter than MAX_PATH; otherwise false, with the refusal in the main log,
  // naming the folder. For every place that joins a name from a package or
  // an effect file to a folder.
  bool AcceptFolderName(const std::string &folder, const char *name);

  class CDiskStorage : public IStorage
  {
  public:
    // Stores the folder and ends it with one backslash.
    void SetRootPath(const char *path);
    const std::string &GetRootPath() const { return m_rootPath; }

    // Null, with a line in the main log, for a name AcceptFolderName refuses.
    IStorageFile *OpenFile(const char *name) override;
    void CloseFile(IStorageFile *file) override;
    // Every entry of the folder ("." and ".." and subfolders too), in the
    // order the system lists them.
    bool FindFiles(const char *pattern, std::vector<std::string> *names) override;
    // 0, with a line in the main log, for a name AcceptFolderName refuses.
    int64_t GetFileTime(const char *name) override;

  private:
    std::string m_rootPath;
  };
}
