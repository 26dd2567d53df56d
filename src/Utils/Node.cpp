// Node.cpp: the typed settings tree and its registry and text forms.
#include "Engine/Node.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include "Engine/Log.h"
#include "Engine/Registry.h"

// ---------------------------------------------------------------------------
// NodeValue

NodeValue::NodeValue() : m_pSubtree(NULL), m_fValue(0), m_nValue(0), m_nType(kNone) {}
NodeValue::NodeValue(float value) : m_pSubtree(NULL), m_fValue(value), m_nValue(0), m_nType(kFloat) {}
NodeValue::NodeValue(double value)
  : m_pSubtree(NULL), m_fValue((float)value), m_nValue(0), m_nType(kFloat)
{
}
NodeValue::NodeValue(int value) : m_pSubtree(NULL), m_fValue(0), m_nValue(value), m_nType(kInteger) {}
NodeValue::NodeValue(unsigned int value)
  : m_pSubtree(NULL), m_fValue(0), m_nValue((int)value), m_nType(kInteger)
{
}
NodeValue::NodeValue(const char *text)
  : m_pSubtree(NULL), m_fValue(0), m_nValue(0), m_strValue(text ? text : ""), m_nType(kText)
{
}
NodeValue::NodeValue(const std::string &text)
  : m_pSubtree(NULL), m_fValue(0), m_nValue(0), m_strValue(text), m_nType(kText)
{
}
NodeValue::NodeValue(std::string &&text)
  : m_pSubtree(NULL), m_fValue(0), m_nValue(0), m_strValue(std::move(text)), m_nType(kText)
{
}
NodeValue::NodeValue(Node *subtree) : m_pSubtree(subtree), m_fValue(0), m_nValue(0), m_nType(kSubtree) {}

NodeValue::NodeValue(const NodeValue &other)
  : m_pSubtree(other.m_pSubtree ? new Node(*other.m_pSubtree) : NULL), m_fValue(other.m_fValue),
    m_nValue(other.m_nValue), m_strValue(other.m_strValue), m_nType(other.m_nType)
{
}

NodeValue::NodeValue(NodeValue &&other) noexcept
  : m_pSubtree(other.m_pSubtree), m_fValue(other.m_fValue), m_nValue(other.m_nValue),
    m_strValue(std::move(other.m_strValue)), m_nType(other.m_nType)
{
  other.m_pSubtree = NULL;
  other.m_strValue.clear();
  if (other.m_nType == kSubtree)
    other.m_nType = kNone;
}

NodeValue &NodeValue::operator=(const NodeValue &other)
{
  if (this != &other)
  {
    NodeValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

NodeValue &NodeValue::operator=(NodeValue &&other) noexcept
{
  if (this == &other)
    return *this;
  // The subtree held so far belongs to this value: it is freed (last, since
  // the new value may live inside it) unless the new value hands over the
  // very same one.
  Node *oldSubtree = m_pSubtree;
  m_pSubtree = other.m_pSubtree;
  m_fValue = other.m_fValue;
  m_nValue = other.m_nValue;
  m_strValue = std::move(other.m_strValue);
  m_nType = other.m_nType;
  other.m_pSubtree = NULL;
  other.m_strValue.clear();
  if (other.m_nType == kSubtree)
    other.m_nType = kNone;
  if (oldSubtree && oldSubtree != m_pSubtree)
    delete oldSubtree;
  return *this;
}

NodeValue::~NodeValue()
{
  Clear();
}

void NodeValue::Clear()
{
  delete m_pSubtree;
  m_pSubtree = NULL;
}

int NodeValue::GetInt() const
{
  return m_nType == kInteger ? m_nValue : 0;
}

bool NodeValue::GetBool() const
{
  return m_nType == kInteger && m_nValue != 0;
}

float NodeValue::GetFloat() const
{
  return m_nType == kFloat ? m_fValue : 0.0f;
}

std::string NodeValue::GetString() const
{
  return m_nType == kText ? m_strValue : std::string();
}

Node *NodeValue::GetNode() const
{
  return m_nType == kSubtree ? m_pSubtree : NULL;
}

// ---------------------------------------------------------------------------
// Node

namespace
{
  void SplitHead(const std::string &path, std::string &head, std::string &rest, bool &hasRest)
  {
    size_t slash = path.find('/');
    hasRest = slash != std::string::npos;
    head = hasRest ? path.substr(0, slash) : path;
    rest = hasRest ? path.substr(slash + 1) : std::string();
  }

  const size_t kRegistryNameSize = 2048;
  const size_t kRegistryDataSize = 2048;

  // A stored text as a log line shows it: at most 64 characters.
  std::string Shortened(const char *text)
  {
    std::string shown(text);
    if (shown.size() > 64)
      shown = shown.substr(0, 64) + "...";
    return shown;
  }

  std::set<std::string> &SettingWarningsLogged()
  {
    static std::set<std::string> logged;
    return logged;
  }
}

void LogSettingOnce(const std::string &line)
{
  if (SettingWarningsLogged().insert(line).second)
    LogPrintf(MainLog, "%s", line.c_str());
}

void ForgetSettingWarnings()
{
  SettingWarningsLogged().clear();
}

const NodeValue *Node::FindEntry(const std::string &name) const
{
  auto it = m_Entries.find(name);
  return it == m_Entries.end() ? NULL : &it->second;
}

std::string Node::KeptDescription(const std::string &name) const
{
  const NodeValue *held = FindEntry(name);
  if (!held)
    return "it is ignored";
  switch (held->GetType())
  {
  case NodeValue::kFloat:
  {
    char number[64];
    snprintf(number, sizeof(number), "%f", held->GetFloat());
    return std::string("the default ") + number + " is used";
  }
  case NodeValue::kInteger: return "the default " + std::to_string(held->GetInt()) + " is used";
  case NodeValue::kText: return "the default \"" + Shortened(held->GetString().c_str()) + "\" is used";
  default: return "it is ignored";
  }
}

Node::Node() : m_bView64(IsWindows64()) {}

NodeValue &Node::GetValue(const std::string &path)
{
  std::string head, rest;
  bool hasRest;
  SplitHead(path, head, rest, hasRest);
  // "a/" has an empty rest: it names the value "" in subtree a, like the
  // split of any other path; only a path without "/" ends here.
  std::map<std::string, NodeValue>::iterator it = m_Entries.find(head);
  if (it == m_Entries.end())
  {
    if (!hasRest)
      return m_Entries[head];
    Node *subtree = new Node();
    subtree->m_bView64 = m_bView64;
    NodeValue &value = m_Entries[head];
    value = NodeValue(subtree);
    return subtree->GetValue(rest);
  }
  if (!hasRest)
    return it->second;
  if (it->second.GetType() != NodeValue::kSubtree)
    throw KeyNotFound();
  return it->second.GetNode()->GetValue(rest);
}

NodeValue &Node::GetValueWithFallback(const std::string &path, const std::string &fallback)
{
  NodeValue &first = GetValue(path);
  if (first.GetType() != NodeValue::kNone)
    return first;
  return GetValue(fallback);
}

bool Node::HasValue(const std::string &path, unsigned type) const
{
  std::string head, rest;
  bool hasRest;
  SplitHead(path, head, rest, hasRest);
  std::map<std::string, NodeValue>::const_iterator it = m_Entries.find(head);
  if (it == m_Entries.end())
    return false;
  if (!hasRest)
    return it->second.GetType() == type;
  if (it->second.GetType() != NodeValue::kSubtree)
    return false;
  return it->second.GetNode()->HasValue(rest, type);
}

bool Node::SaveToRegistry(HKEY root, const std::string &subkey) const
{
  HKEY key;
  REGSAM access = KEY_SET_VALUE | (m_bView64 ? KEY_WOW64_64KEY : 0);
  if (RegCreateKeyExA(root, subkey.c_str(), 0, NULL, REG_OPTION_NON_VOLATILE, access, NULL, &key,
                      NULL) != ERROR_SUCCESS)
    return false;
  bool ok = SaveKey(key);
  RegFlushKey(key);
  RegCloseKey(key);
  return ok;
}

bool Node::SaveKey(HKEY key) const
{
  for (const auto &entry : m_Entries)
  {
    const NodeValue &value = entry.second;
    char data[64];
    std::string text;
    switch (value.GetType())
    {
    case NodeValue::kSubtree:
      if (!value.GetNode()->SaveToRegistry(key, entry.first))
        return false;
      continue;
    case NodeValue::kFloat:
      snprintf(data, sizeof(data), "%u: %f", 1u, (double)value.GetFloat());
      text = data;
      break;
    case NodeValue::kInteger:
      snprintf(data, sizeof(data), "%u: %i", 2u, value.GetInt());
      text = data;
      break;
    case NodeValue::kText:
      // An empty text is written too ("3: "), so that a text setting can be
      // cleared; it reads back as the empty text.
      text = "3: " + value.GetString();
      break;
    default:
      continue;
    }
    if (RegSetValueExA(key, entry.first.c_str(), 0, REG_SZ, (const BYTE *)text.c_str(),
                       (DWORD)text.size()) != ERROR_SUCCESS)
      return false;
  }
  return true;
}

bool Node::LoadFromRegistry(HKEY root, const std::string &subkey)
{
  HKEY key;
  REGSAM access = KEY_READ | (m_bView64 ? KEY_WOW64_64KEY : 0);
  if (RegOpenKeyExA(root, subkey.c_str(), 0, access, &key) != ERROR_SUCCESS)
    return false;
  bool ok = LoadKey(key);
  RegCloseKey(key);
  return ok;
}

bool Node::LoadKey(HKEY key)
{
  DWORD valueCount = 0;
  if (RegQueryInfoKeyA(key, NULL, NULL, NULL, NULL, NULL, NULL, &valueCount, NULL, NULL, NULL,
                       NULL) != ERROR_SUCCESS)
    return false;

  std::vector<char> name(kRegistryNameSize);
  for (DWORD index = 0;; ++index)
  {
    if (RegEnumKeyA(key, index, name.data(), (DWORD)name.size()) != ERROR_SUCCESS)
      break;
    std::string subName(name.data());
    try
    {
      NodeValue &entry = GetValue(subName);
      if (entry.GetType() != NodeValue::kSubtree)
      {
        Node *subtree = new Node();
        subtree->m_bView64 = m_bView64;
        entry = NodeValue(subtree);
      }
      if (!entry.GetNode()->LoadFromRegistry(key, subName))
        return false;
    }
    catch (const KeyNotFound &)
    {
      LogPrintf(MainLog, "Settings: registry key \"%s\" does not fit the settings tree; skipped\n",
                subName.c_str());
    }
  }

  for (DWORD index = 0; index < valueCount; ++index)
  {
    // The name, the registry type and the size of the data first.
    DWORD nameSize = (DWORD)name.size();
    DWORD type = 0;
    DWORD dataSize = 0;
    if (RegEnumValueA(key, index, name.data(), &nameSize, NULL, &type, NULL, &dataSize) != ERROR_SUCCESS)
      continue;
    std::string valueName(name.data(), nameSize);
    if (type != REG_SZ && type != REG_EXPAND_SZ)
    {
      LogSettingOnce("Settings: value \"" + valueName + "\" is of registry type " + std::to_string(type) +
                     ", not text; " + KeptDescription(valueName) + "\n");
      continue;
    }
    std::vector<char> data(dataSize + 1, 0);
    DWORD readSize = dataSize;
    if (RegQueryValueExA(key, valueName.c_str(), NULL, NULL, (LPBYTE)data.data(), &readSize) != ERROR_SUCCESS)
      continue;
    data[readSize < dataSize ? readSize : dataSize] = 0;
    const char *text = data.data();
    if (strncmp(text, "1: ", 3) && strncmp(text, "2: ", 3) && strncmp(text, "3: ", 3))
    {
      // Raw values (the playlist, the installation folder) are not the
      // tree's; a setting the tree knows stored without its prefix is.
      if (FindEntry(valueName))
        LogSettingOnce("Settings: value \"" + valueName + "\" holds \"" + Shortened(text) +
                       "\" without a type prefix; " + KeptDescription(valueName) + "\n");
      continue;
    }
    // Typed values are read up to the size of the registry layout's buffer.
    if (dataSize > kRegistryDataSize - 1)
    {
      LogSettingOnce("Settings: value \"" + valueName + "\" is longer than " +
                     std::to_string(kRegistryDataSize) + " bytes; " + KeptDescription(valueName) + "\n");
      continue;
    }
    unsigned kind = 0;
    char rest[kRegistryDataSize] = "";
    sscanf(text, "%u: %2047[^\t]", &kind, rest);

    // A declared setting keeps its kind: text where a number belongs (or the
    // other way round) leaves the default.
    const NodeValue *held = FindEntry(valueName);
    if (held && held->GetType() >= NodeValue::kFloat && held->GetType() <= NodeValue::kText &&
        held->GetType() != kind)
    {
      static const char *const kKindNames[] = {"", "a float", "an integer", "text"};
      LogSettingOnce("Settings: value \"" + valueName + "\" holds \"" + Shortened(text) + "\" where " +
                     kKindNames[held->GetType()] + " belongs; " + KeptDescription(valueName) + "\n");
      continue;
    }

    NodeValue value;
    if (kind == NodeValue::kText)
      value = NodeValue(std::string(rest));
    else
    {
      // A number that cannot be read leaves the declared default.
      bool read;
      if (kind == NodeValue::kFloat)
      {
        float number = 0;
        read = sscanf(rest, "%f", &number) == 1;
        value = NodeValue(number);
      }
      else
      {
        int number = 0;
        read = sscanf(rest, "%i", &number) == 1;
        value = NodeValue(number);
      }
      if (!read)
      {
        LogSettingOnce("Settings: value \"" + valueName + "\" holds \"" + Shortened(text) +
                       "\", which is no number; " + KeptDescription(valueName) + "\n");
        continue;
      }
    }
    try
    {
      GetValue(valueName) = std::move(value);
    }
    catch (const KeyNotFound &)
    {
      LogPrintf(MainLog, "Settings: registry value \"%s\" does not fit the settings tree; skipped\n",
                valueName.c_str());
    }
  }
  return true;
}

void Node::WriteText(std::string &out, const std::string &prefix) const
{
  for (const auto &entry : m_Entries)
  {
    std::string path = prefix.empty() ? entry.first : prefix + "/" + entry.first;
    const NodeValue &value = entry.second;
    if (value.GetType() == NodeValue::kSubtree)
    {
      value.GetNode()->WriteText(out, path);
      continue;
    }
    std::ostringstream line;
    line << path << "\n" << value.GetType() << "\n";
    switch (value.GetType())
    {
    case NodeValue::kFloat: line << value.GetFloat() << "\n"; break;
    case NodeValue::kInteger: line << value.GetInt() << "\n"; break;
    case NodeValue::kText: line << value.GetString() << "\n"; break;
    default: break;
    }
    out += line.str();
  }
}

bool Node::SaveToFile(const std::string &fileName) const
{
  std::string text;
  WriteText(text, "");
  HANDLE file = CreateFileA(fileName.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL) && written == text.size();
  ok = CloseHandle(file) && ok;
  return ok;
}

bool Node::LoadFromFile(const std::string &fileName)
{
  HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, NULL) && read)
    bytes.append(buffer, read);
  CloseHandle(file);

  std::istringstream in(bytes);
  // Lines are read up to 199 characters; the rest of a longer line is dropped.
  auto readLine = [&in](std::string &line) -> bool {
    if (!std::getline(in, line))
      return false;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() > 199)
      line.resize(199);
    return true;
  };
  std::string path, typeLine, valueLine;
  while (readLine(path) && readLine(typeLine))
  {
    unsigned type = (unsigned)atoi(typeLine.c_str());
    if (type == NodeValue::kNone || type == NodeValue::kSubtree)
      continue;
    if (!readLine(valueLine))
      break;
    try
    {
      if (type == NodeValue::kFloat)
        GetValue(path) = NodeValue((float)atof(valueLine.c_str()));
      else if (type == NodeValue::kInteger)
        GetValue(path) = NodeValue(atoi(valueLine.c_str()));
      else if (type == NodeValue::kText)
        GetValue(path) = NodeValue(valueLine);
    }
    catch (const KeyNotFound &)
    {
      LogPrintf(MainLog, "Settings: \"%s\" in %s does not fit the settings tree; skipped\n",
                path.c_str(), fileName.c_str());
    }
  }
  return true;
}
