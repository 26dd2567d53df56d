// DiskStorage.cpp: files of a disk folder, read with the Win32 file calls.
#include "Engine/Storage/DiskStorage.h"

#include <string.h>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/PathSeparators.h"
#include "Engine/Utils/TextFormat.h"
#include "Storage/NamePattern.h"

namespace Storage
{
  namespace
  {
    // Both separate components. A letter of two bytes is no separator
    // whatever its second byte ("\u8868" is 0x95 0x5C on code page 932).
    const char kSeparators[] = "\\/";

    bool SameLetters(const char *text, const char *upper, size_t length)
    {
      for (size_t i = 0; i < length; ++i)
      {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
          c = (char)(c - 'a' + 'A');
        if (c != upper[i])
          return false;
      }
      return true;
    }

    // The number of a COM or LPT port: a digit 1-9, or a superscript one, two
    // or three, which Windows takes for the digit too. As one byte it is a
    // superscript only where the code page says so (0xB9 is "¹" in 1252
    // but "ą" in 1250 and "№" in 1251, 0xB3 "і" in 1251, where
    // such names are ordinary); as UTF-8 it is refused on every code page,
    // for a name that arrives in it.
    bool IsPortDigit(const char *digit, size_t length, UINT codePage)
    {
      const unsigned char *u = (const unsigned char *)digit;
      if (length == 1 && u[0] >= '1' && u[0] <= '9')
        return true;
      if (length == 1 && u[0] >= 0x80)
      {
        WCHAR wide = 0;
        if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, digit, 1, &wide, 1) != 1)
          return false;
        return wide == 0x00B9 || wide == 0x00B2 || wide == 0x00B3;
      }
      return length == 2 && u[0] == 0xC2 && (u[1] == 0xB9 || u[1] == 0xB2 || u[1] == 0xB3);
    }

    bool IsDeviceName(const char *begin, const char *end, UINT codePage)
    {
      // Windows takes the device for its name with any extension and with
      // blanks before the extension ("CON .txt").
      const char *stem = begin;
      while (stem < end && *stem != '.')
        ++stem;
      while (stem > begin && stem[-1] == ' ')
        --stem;
      size_t length = (size_t)(stem - begin);
      static const char *const kDevices[] = { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$",
                                              "CLOCK$" };
      for (const char *device : kDevices)
        if (length == strlen(device) && SameLetters(begin, device, length))
          return true;
      if (length < 4 || !(SameLetters(begin, "COM", 3) || SameLetters(begin, "LPT", 3)))
        return false;
      return IsPortDigit(begin + 3, length - 3, codePage);
    }

    // The name for a log line, escaped as all outside text is; a name far
    // past any path is shown by its start. The ANSI file calls read it in
    // the code page, and so does the log line, as every other line that
    // names a path does.
    std::string Printable(const char *name)
    {
      const size_t length = strnlen(name, 300);
      return EscapeAnsiText(std::string(name, length));
    }
  }

  const char *FolderNameRefusal(const char *name, UINT codePage)
  {
    if (!name || !*name)
      return "an empty name";
    const std::string text = name;
    if (FindPathSeparator(text, 0, codePage, kSeparators) == 0)
      return "an absolute name";
    if (EndsWithCutLetter(text, codePage))
      return "a name cut inside a letter";
    if (strchr(name, ':'))
      return "a drive or stream name";
    size_t start = 0;
    while (true)
    {
      size_t stop = FindPathSeparator(text, start, codePage, kSeparators);
      if (stop == std::string::npos)
        stop = text.size();
      const char *component = name + start, *end = name + stop;
      if (end > component)
      {
        bool onlyDotsAndBlanks = true;
        for (const char *c = component; c < end; ++c)
          if (*c != '.' && *c != ' ')
            onlyDotsAndBlanks = false;
        if (onlyDotsAndBlanks)
          return "a \".\" or \"..\" component";
        if (IsDeviceName(component, end, codePage))
          return "a device name";
      }
      if (stop == text.size())
        return nullptr;
      start = stop + 1;
    }
  }

  size_t FullPathLength(const std::string &folder, const char *name)
  {
    const size_t joined = folder.size() + strlen(name);
    if (joined >= MAX_PATH)
      return joined;
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA((folder + name).c_str(), MAX_PATH, full, NULL);
    if (length == 0)
      return joined; // no path is made of it: nothing can be opened by it either
    // Too long for the buffer, the call gives the size it needs, NUL included.
    return length < MAX_PATH ? length : length - 1;
  }

  bool AcceptFolderName(const std::string &folder, const char *name)
  {
    const char *refusal = FolderNameRefusal(name);
    if (refusal)
    {
      LogPrintf(MainLog, "ERROR: Refused to open \"%s\" in the folder \"%s\": %s may leave the folder\n",
                Printable(name ? name : "").c_str(), Printable(folder.c_str()).c_str(), refusal);
      return false;
    }
    const size_t length = FullPathLength(folder, name);
    if (length < MAX_PATH)
      return true;
    LogPrintf(MainLog,
              "ERROR: Refused to open \"%s\" in the folder \"%s\": its full path would be %lu characters, "
              "longer than a path can be\n",
              Printable(name).c_str(), Printable(folder.c_str()).c_str(), (unsigned long)length);
    return false;
  }

  CDiskFile::CDiskFile(HANDLE file) : m_file(file) {}

  CDiskFile::~CDiskFile()
  {
    if (m_file != INVALID_HANDLE_VALUE)
      CloseHandle(m_file);
  }

  int CDiskFile::GetSize()
  {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_file, &size) || size.QuadPart < 0)
      return 0;
    // Files are counted in 32-bit sizes; larger ones are served in part.
    return size.QuadPart > 0x7fffffff ? 0x7fffffff : (int)size.QuadPart;
  }

  void CDiskFile::Read(void *buffer, int count)
  {
    if (!buffer || count <= 0)
      return;
    DWORD done = 0;
    ReadFile(m_file, buffer, (DWORD)count, &done, nullptr);
  }

  int CDiskFile::Tell()
  {
    LARGE_INTEGER zero, position;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(m_file, zero, &position, FILE_CURRENT))
      return 0;
    return (int)position.QuadPart;
  }

  void CDiskFile::Seek(int position)
  {
    LARGE_INTEGER target;
    target.QuadPart = position < 0 ? 0 : position;
    SetFilePointerEx(m_file, target, nullptr, FILE_BEGIN);
  }

  const void *CDiskFile::GetData(int count)
  {
    if (count < 0)
      count = 0;
    std::unique_ptr<char[]> buffer(new char[count ? count : 1]);
    memset(buffer.get(), 0, count ? count : 1);
    int position = Tell();
    Read(buffer.get(), count);
    Seek(position);
    m_dataBuffer = std::move(buffer);
    return m_dataBuffer.get();
  }

  void CDiskFile::ReleaseData()
  {
    m_dataBuffer.reset();
  }

  void CDiskStorage::SetRootPath(const char *path)
  {
    m_rootPath = path ? path : "";
    // An empty path stays empty: the current folder.
    if (!m_rootPath.empty())
      AppendPathSeparator(m_rootPath);
  }

  IStorageFile *CDiskStorage::OpenFile(const char *name)
  {
    if (!name || !AcceptFolderName(m_rootPath, name))
      return nullptr;
    std::string path = m_rootPath + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return nullptr;
    return new CDiskFile(file);
  }

  void CDiskStorage::CloseFile(IStorageFile *file)
  {
    delete file;
  }

  bool CDiskStorage::FindFiles(const char *pattern, std::vector<std::string> *names)
  {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((m_rootPath + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
      return false;
    CNamePattern matcher(pattern);
    bool any = false;
    if (matcher.IsValid())
    {
      do
      {
        if (!matcher.Matches(data.cFileName))
          continue;
        any = true;
        if (!names)
          break;
        names->push_back(data.cFileName);
      } while (FindNextFileA(find, &data));
    }
    FindClose(find);
    return any;
  }

  int64_t CDiskStorage::GetFileTime(const char *name)
  {
    if (!name || !AcceptFolderName(m_rootPath, name))
      return 0;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA((m_rootPath + name).c_str(), GetFileExInfoStandard, &data))
      return 0;
    // 100-ns ticks since 1601 to seconds since 1970.
    ULARGE_INTEGER ticks;
    ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
    ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
    const int64_t kTicksTo1970 = 116444736000000000LL;
    return ((int64_t)ticks.QuadPart - kTicksTo1970) / 10000000;
  }
}
