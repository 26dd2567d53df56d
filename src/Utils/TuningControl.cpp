// TuningControl.cpp: the tuning control: loading, values by path, the values
// file and the panel's state.
#include "Engine/Utils/TuningControl.h"

#include <windows.h>
#include <climits>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Utils/TuningSyntax.h"

namespace
{
  const int kBuiltInResource = 108;
  const char kResourceType[] = "CONTROLFILE";
  const int kBackupCount = 5;

  // The bytes of a "CONTROLFILE" resource of the program; false when missing.
  bool ReadControlResource(int id, std::string &text)
  {
    HRSRC info = FindResourceA(NULL, MAKEINTRESOURCEA(id), kResourceType);
    if (!info)
      return false;
    DWORD size = SizeofResource(NULL, info);
    HGLOBAL handle = LoadResource(NULL, info);
    const char *data = handle ? (const char *)LockResource(handle) : NULL;
    if (!data)
      return false;
    text.assign(data, size);
    return true;
  }

  // The whole file through the Win32 calls (Windows or relative paths).
  bool ReadWholeFile(const std::string &path, std::string &bytes)
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    char buffer[8192];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, NULL) && read)
      bytes.append(buffer, read);
    CloseHandle(file);
    return true;
  }

  // Lines as a 1024-byte line reader gives them: each keeps its line feed; a
  // longer line arrives in pieces of 1023 bytes.
  std::vector<std::string> ReaderLines(const std::string &bytes)
  {
    std::vector<std::string> lines;
    size_t position = 0;
    while (position < bytes.size())
    {
      size_t end = bytes.find('\n', position);
      end = end == std::string::npos ? bytes.size() : end + 1;
      size_t length = std::min(end - position, (size_t)1023);
      lines.push_back(bytes.substr(position, length));
      position += length;
    }
    return lines;
  }

  // True when the file is missing or nothing holds it open against a move.
  bool CanBeMoved(const std::string &path)
  {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
      return true;
    HANDLE file = CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    CloseHandle(file);
    return true;
  }

  std::string WithCrLf(const std::string &text)
  {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text)
    {
      if (c == '\n')
        out += '\r';
      out += c;
    }
    return out;
  }

  std::string BackupName(const std::string &path, int number)
  {
    char buffer[16];
    snprintf(buffer, sizeof(buffer), ".bak%i", number);
    return path + buffer;
  }
}

TuningControl::TuningControl()
  : m_pLoader(new CStructLoader(&m_Root)), m_pResolver(new TPathResolver()),
    m_pFilter(new CVisibleFilter(&m_Root)), m_pChangeHandler(NULL), m_pCurrentNode(NULL),
    m_nCurrentEntry(0), m_nCurrentRow(0), m_bDetails(true), m_nNextBindingId(1),
    m_pLiveHandle(std::make_shared<TuningControl *>(this))
{
  m_pResolver->m_pRoot = &m_Root;
  m_Root.SetPinned(true);
}

TuningControl::~TuningControl() {}

TuningControl::TParts TuningControl::SplitPath(const std::string &path)
{
  TParts parts;
  size_t start = 0;
  for (;;)
  {
    size_t dot = path.find('.', start);
    if (dot == std::string::npos)
    {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
}

std::string TuningControl::JoinPath(const TParts &parts)
{
  std::string path;
  for (size_t i = 0; i < parts.size(); ++i)
  {
    if (i)
      path += ".";
    path += parts[i];
  }
  return path;
}

// ---------------------------------------------------------------------------
// Loading

void TuningControl::FinishLoad()
{
  m_Root.SetExpanded(true);
  SelectPath(m_pLoader->GetSelectedPath(), -1);
}

bool TuningControl::ParseText(const std::string &text, int mode)
{
  size_t start = 0;
  for (;;)
  {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!m_pLoader->ParseLine(line, mode))
      return false;
    if (end == std::string::npos)
      return true;
    start = end + 1;
  }
}

bool TuningControl::LoadBuiltIn()
{
  std::string text;
  bool result = ReadControlResource(kBuiltInResource, text) && ParseText(text, 2);
  FinishLoad();
  return result;
}

bool TuningControl::LoadFile(const std::string &path, int mode)
{
  std::string bytes;
  bool result = true;
  if (!ReadWholeFile(path, bytes))
  {
    LogPrintf(MainLog, "ERROR: File '%s' not found\n", EscapeAnsiText(path).c_str());
    result = false;
  }
  else
  {
    int count = 0;
    for (const std::string &line : ReaderLines(bytes))
    {
      ++count;
      if (!m_pLoader->ParseLine(line, mode))
      {
        LogPrintf(MainLog, "ошибка описания параметра в строке %i '%s'\n", count, EscapeControlCharacters(line).c_str());
        result = false;
      }
    }
  }
  FinishLoad();
  return result;
}

bool TuningControl::LoadFileOrResource(const std::string &path, int resourceId, int mode)
{
  std::string bytes;
  bool result = true;
  if (ReadWholeFile(path, bytes))
  {
    for (const std::string &line : ReaderLines(bytes))
      if (!m_pLoader->ParseLine(line, mode))
      {
        result = false;
        break;
      }
  }
  else if (ReadControlResource(resourceId, bytes))
  {
    // Lines split at line feeds; a line of more than 1022 characters ends
    // the reading.
    size_t start = 0;
    while (start < bytes.size())
    {
      size_t end = bytes.find('\n', start);
      size_t stop = end == std::string::npos ? bytes.size() : end;
      if (stop - start > 1022)
        break;
      if (!m_pLoader->ParseLine(bytes.substr(start, stop - start), mode))
      {
        result = false;
        break;
      }
      start = stop + 1;
    }
  }
  FinishLoad();
  return result;
}

// ---------------------------------------------------------------------------
// Values

TuningControl::CLeaf *TuningControl::FindOrCreateLeaf(const std::string &path, bool vector)
{
  TParts &parts = m_pResolver->m_Scratch;
  parts = SplitPath(path);
  if (CLeaf *leaf = m_Root.FindLeaf(parts))
    return leaf;
  CDescription description;
  description.m_bVector = vector;
  return m_Root.AddLeaf(parts, description, std::vector<float>(1, 0.0f));
}

bool TuningControl::HasValue(const std::string &path)
{
  return m_Root.FindLeaf(SplitPath(path)) != NULL;
}

float *TuningControl::GetValue(const std::string &path)
{
  return FindOrCreateLeaf(path, false)->GetValuePtr();
}

float *TuningControl::GetValueDefault(const std::string &path, float value)
{
  if (!HasValue(path))
    *FindOrCreateLeaf(path, false)->GetValuePtr() = value;
  return FindOrCreateLeaf(path, false)->GetValuePtr();
}

TuningControl::CValue *TuningControl::GetValueObject(const std::string &path, float value)
{
  if (!HasValue(path))
    *FindOrCreateLeaf(path, false)->GetValuePtr() = value;
  CLeaf *leaf = FindOrCreateLeaf(path, false);
  leaf->ClearCommented();
  return leaf->GetEntries().front();
}

std::vector<float> TuningControl::GetValues(const std::string &path)
{
  return FindOrCreateLeaf(path, true)->GetValues();
}

// ---------------------------------------------------------------------------
// The values file

bool TuningControl::SaveValues(const std::string &path)
{
  std::string text;
  m_Root.WriteValues(text, "");
  m_Root.WriteExpanded(text, "");
  if (!m_strCurrentPath.empty())
    text += "(" + m_strCurrentPath + ") \n";
  text = WithCrLf(text);

  // The new text goes to a temporary file first; only a complete one takes
  // the place of the values file.
  const std::string temporary = path + ".tmp";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
  {
    const unsigned long error = GetLastError();
    LogPrintf(MainLog, "ERROR: Failed to create tuning values file '%s' (error %lu)\n",
              EscapeAnsiText(temporary).c_str(), error);
    return false;
  }
  DWORD written = 0;
  bool complete = WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL) &&
                  written == text.size();
  complete = CloseHandle(file) && complete;
  if (!complete)
  {
    const unsigned long error = GetLastError();
    LogPrintf(MainLog, "ERROR: Failed to write tuning values file '%s' (error %lu)\n",
              EscapeAnsiText(temporary).c_str(), error);
    DeleteFileA(temporary.c_str());
    return false;
  }

  // Backups: 1 is the newest, 5 the oldest. The rotation drops the oldest
  // text, so it runs only when every file in it can be moved; otherwise the
  // values file and its backups stay as they are and the new text waits in
  // the temporary file.
  bool movable = CanBeMoved(path);
  for (int number = 1; number <= kBackupCount; ++number)
    movable = movable && CanBeMoved(BackupName(path, number));
  if (!movable)
  {
    LogPrintf(MainLog, "ERROR: Failed to replace tuning values file '%s' (a file of it is in use); the new values stay in '%s'\n",
              EscapeAnsiText(path).c_str(), EscapeAnsiText(temporary).c_str());
    return false;
  }
  DeleteFileA(BackupName(path, kBackupCount).c_str());
  for (int number = kBackupCount - 1; number >= 1; --number)
    MoveFileA(BackupName(path, number).c_str(), BackupName(path, number + 1).c_str());
  MoveFileA(path.c_str(), BackupName(path, 1).c_str());
  if (!MoveFileA(temporary.c_str(), path.c_str()))
  {
    const unsigned long error = GetLastError();
    LogPrintf(MainLog, "ERROR: Failed to replace tuning values file '%s' (error %lu); the new values stay in '%s'\n",
              EscapeAnsiText(path).c_str(), error, EscapeAnsiText(temporary).c_str());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Panel state

void TuningControl::Navigate(int delta)
{
  m_Root.ClearActive();
  long long row = (long long)m_nCurrentRow + delta;
  int rows = m_Root.CountRows();
  if (row >= rows - 1)
    row = rows - 1;
  if (row < 1)
    row = 0;
  m_nCurrentRow = (int)row;
  CRowRef ref = m_Root.GetRow(m_nCurrentRow, "");
  m_pCurrentNode = ref.m_pNode;
  m_nCurrentEntry = ref.m_nEntry;
  m_strCurrentPath = ref.m_strPath;
  if (m_pCurrentNode)
  {
    m_pCurrentNode->SetActive(true);
    if (m_pCurrentNode->GetKind() == 1)
      static_cast<CLeaf *>(m_pCurrentNode)->SetSelectedEntry(m_nCurrentEntry);
  }
}

void TuningControl::SelectPath(const TParts &parts, int entry)
{
  if (!parts.empty())
  {
    m_Root.ExpandPath(TParts(parts.begin(), parts.end() - 1));
    m_nCurrentRow = m_Root.RowOfPath(parts, entry);
  }
  Navigate(0);
}

void TuningControl::ExpandAll(bool expanded)
{
  m_Root.SetExpandedAll(expanded);
  m_nCurrentRow = 0;
  Navigate(0);
}

// ---------------------------------------------------------------------------
// The panel's filter

bool TuningControl::CVisibleFilter::Clear()
{
  m_strText.clear();
  return Apply();
}

bool TuningControl::CVisibleFilter::AppendChar(char c)
{
  m_strText += c;
  return Apply();
}

bool TuningControl::CVisibleFilter::SetText(const std::string &text)
{
  m_strText = text;
  return Apply();
}

bool TuningControl::CVisibleFilter::RemoveLastChar()
{
  if (m_strText.empty())
    return false;
  m_strText.pop_back();
  return Apply();
}

void TuningControl::CVisibleFilter::AddTerm(const std::string &name)
{
  m_Terms.push_back(name);
}

bool TuningControl::CVisibleFilter::Parse(const std::string &text)
{
  return TuningSyntax::ParseFilter(text, [this](const std::string &name) { AddTerm(name); });
}

bool TuningControl::CVisibleFilter::Apply()
{
  m_Terms.clear();
  bool whole = Parse(m_strText);
  m_pRoot->ClearForcedOpen();
  m_pRoot->ApplyFilter(m_Terms);
  RebuildText();
  return whole;
}

void TuningControl::CVisibleFilter::RebuildText()
{
  if (m_strText.empty())
    return;
  char last = m_strText.back();
  if (m_Terms.empty())
  {
    m_strText.clear();
    return;
  }
  m_strText = JoinPath(m_Terms);
  if (last == '.')
    m_strText += ".";
}
