// Node.cpp: the typed settings tree and its registry and text forms.
#include "Engine/Utils/Node.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include "Engine/Utils/Log.h"
#include "Engine/Utils/IntRange.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Utils/Registry.h"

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

  // An integer's text as "%i" (base 0: decimal, 0x hex or 0 octal) or atoi
  // (base 10) reads it, blanks first, but a number past the range of an int
  // is held to its nearest end, with held set: the C runtimes disagree on
  // what "%i" and atoi make of it. False when no number starts the text.
  bool ReadInteger(const char *text, int base, int &value, bool &held)
  {
    char *end = NULL;
    long long number = strtoll(text, &end, base);
    value = 0;
    held = false;
    if (end == text)
      return false;
    value = HoldToInt(number, &held);
    return true;
  }

  std::string PastIntRange(int value)
  {
    return ", a number past the range of an integer; it is read as " + std::to_string(value) + "\n";
  }

  std::set<std::string> &SettingWarningsLogged()
  {
    static std::set<std::string> logged;
    return logged;
  }
}

void LogSettingOnce(const std::string &line)
{
  if (!SettingWarningsLogged().insert(line).second)
    return;
  // The lines hold registry names and values: only the line's own end
  // stays a line end.
  bool ends = !line.empty() && line.back() == '\n';
  std::string shown = EscapeAnsiText(ends ? line.substr(0, line.size() - 1) : line);
  LogPrintf(MainLog, "%s%s", shown.c_str(), ends ? "\n" : "");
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

// Copies and frees walk the tree with lists of their own: a tree as deep as
// the registry allows (or one made deep through "/" in names) would need a
// stack frame per level otherwise.
Node::Node(const Node &other) : m_bView64(other.m_bView64)
{
  std::vector<std::pair<const Node *, Node *>> pending(1, std::make_pair(&other, this));
  while (!pending.empty())
  {
    const Node *from = pending.back().first;
    Node *to = pending.back().second;
    pending.pop_back();
    for (const auto &entry : from->m_Entries)
    {
      const Node *subtree = entry.second.GetNode();
      if (!subtree)
      {
        to->m_Entries.emplace_hint(to->m_Entries.end(), entry.first, entry.second);
        continue;
      }
      Node *copy = new Node();
      copy->m_bView64 = subtree->m_bView64;
      to->m_Entries.emplace_hint(to->m_Entries.end(), entry.first, NodeValue(copy));
      pending.push_back(std::make_pair(subtree, copy));
    }
  }
}

Node &Node::operator=(const Node &other)
{
  if (this != &other)
  {
    Node copy(other);
    m_Entries.swap(copy.m_Entries);
    m_bView64 = copy.m_bView64;
  }
  return *this;
}

Node::~Node()
{
  std::vector<Node *> pending;
  TakeSubtrees(pending);
  while (!pending.empty())
  {
    Node *node = pending.back();
    pending.pop_back();
    // Its subtrees are taken first, so its own destructor frees one level.
    node->TakeSubtrees(pending);
    delete node;
  }
}

void Node::TakeSubtrees(std::vector<Node *> &out)
{
  for (auto &entry : m_Entries)
    if (entry.second.m_pSubtree)
    {
      out.push_back(entry.second.m_pSubtree);
      entry.second.m_pSubtree = NULL;
    }
}

NodeValue &Node::GetValue(const std::string &path)
{
  // Component by component: "a/" has an empty last component, the value ""
  // in subtree a, like the split of any other path.
  Node *node = this;
  size_t start = 0;
  for (;;)
  {
    size_t slash = path.find('/', start);
    std::string head = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    std::map<std::string, NodeValue>::iterator it = node->m_Entries.find(head);
    if (slash == std::string::npos)
      return it == node->m_Entries.end() ? node->m_Entries[head] : it->second;
    if (it == node->m_Entries.end())
    {
      // A new subtree is empty: nothing below can throw, so a throwing
      // lookup has changed nothing.
      Node *subtree = new Node();
      subtree->m_bView64 = node->m_bView64;
      node->m_Entries[head] = NodeValue(subtree);
      node = subtree;
    }
    else if (it->second.GetType() != NodeValue::kSubtree || !it->second.GetNode())
      throw KeyNotFound();
    else
      node = it->second.GetNode();
    start = slash + 1;
  }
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
  const Node *node = this;
  size_t start = 0;
  for (;;)
  {
    size_t slash = path.find('/', start);
    std::string head = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    std::map<std::string, NodeValue>::const_iterator it = node->m_Entries.find(head);
    if (it == node->m_Entries.end())
      return false;
    if (slash == std::string::npos)
      return it->second.GetType() == type;
    node = it->second.GetNode();
    if (!node)
      return false;
    start = slash + 1;
  }
}

bool Node::SaveValue(HKEY key, const std::string &name, const NodeValue &value)
{
  char data[64];
  std::string text;
  switch (value.GetType())
  {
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
    return true;
  }
  return RegSetValueExA(key, name.c_str(), 0, REG_SZ, (const BYTE *)text.c_str(), (DWORD)text.size()) ==
         ERROR_SUCCESS;
}

bool Node::SaveToRegistry(HKEY root, const std::string &subkey) const
{
  // Depth first with a list of open keys, one per level: entries in name
  // order, a subtree written where its name falls; the first failure stops.
  struct TFrame
  {
    const Node *node;
    HKEY key;
    std::map<std::string, NodeValue>::const_iterator next;
  };
  std::vector<TFrame> frames;
  auto open = [&frames](HKEY parent, const std::string &name, const Node *node) -> bool {
    HKEY key;
    REGSAM access = KEY_SET_VALUE | (node->m_bView64 ? KEY_WOW64_64KEY : 0);
    if (RegCreateKeyExA(parent, name.c_str(), 0, NULL, REG_OPTION_NON_VOLATILE, access, NULL, &key, NULL) !=
        ERROR_SUCCESS)
      return false;
    frames.push_back({node, key, node->m_Entries.begin()});
    return true;
  };
  auto close = [&frames]() {
    RegFlushKey(frames.back().key);
    RegCloseKey(frames.back().key);
    frames.pop_back();
  };
  if (!open(root, subkey, this))
    return false;
  while (!frames.empty())
  {
    TFrame &frame = frames.back();
    if (frame.next == frame.node->m_Entries.end())
    {
      close();
      continue;
    }
    const std::string &name = frame.next->first;
    const NodeValue &value = frame.next->second;
    ++frame.next;
    bool ok = value.GetType() == NodeValue::kSubtree
                ? !value.GetNode() || open(frame.key, name, value.GetNode())
                : SaveValue(frame.key, name, value);
    if (!ok)
    {
      while (!frames.empty())
        close();
      return false;
    }
  }
  return true;
}

namespace
{
  // The levels a name adds below the node it is read into: one per "/".
  unsigned NameLevels(const std::string &name)
  {
    unsigned levels = 0;
    for (char c : name)
      levels += c == '/';
    return levels;
  }

  // A key path as a log line shows it: its start and its end.
  std::string ShortenedPath(const std::string &path)
  {
    if (path.size() <= 160)
      return path;
    return path.substr(0, 64) + "\\...\\" + path.substr(path.size() - 80);
  }
}

bool Node::LoadFromRegistry(HKEY root, const std::string &subkey)
{
  HKEY key;
  REGSAM access = KEY_READ | (m_bView64 ? KEY_WOW64_64KEY : 0);
  if (RegOpenKeyExA(root, subkey.c_str(), 0, access, &key) != ERROR_SUCCESS)
    return false;
  if (RegQueryInfoKeyA(key, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
  {
    RegCloseKey(key);
    return false;
  }

  // Depth first, subkeys before the values of their key, with one open key
  // per level on a list of our own (a deep key costs no stack).
  struct TFrame
  {
    HKEY key;
    Node *node;
    unsigned depth;
    DWORD nextSubkey;
    std::string name;
  };
  std::vector<TFrame> frames;
  frames.push_back({key, this, 0, 0, subkey});
  std::vector<char> names(kRegistryNameSize);
  size_t cut = 0;
  std::string firstCut;
  auto keyPath = [&frames](const std::string &last) {
    std::string path;
    for (const TFrame &frame : frames)
      path += (path.empty() ? "" : "\\") + frame.name;
    return last.empty() ? path : path + "\\" + last;
  };
  bool ok = true;
  while (!frames.empty())
  {
    TFrame &frame = frames.back();
    if (RegEnumKeyA(frame.key, frame.nextSubkey, names.data(), (DWORD)names.size()) == ERROR_SUCCESS)
    {
      ++frame.nextSubkey;
      std::string subName(names.data());
      unsigned depth = frame.depth + 1 + NameLevels(subName);
      if (depth > kMaxDepth)
      {
        if (cut++ == 0)
          firstCut = keyPath(subName);
        continue;
      }
      try
      {
        NodeValue &entry = frame.node->GetValue(subName);
        if (entry.GetType() != NodeValue::kSubtree || !entry.GetNode())
        {
          Node *subtree = new Node();
          subtree->m_bView64 = frame.node->m_bView64;
          entry = NodeValue(subtree);
        }
        HKEY subKey;
        REGSAM subAccess = KEY_READ | (entry.GetNode()->m_bView64 ? KEY_WOW64_64KEY : 0);
        if (RegOpenKeyExA(frame.key, subName.c_str(), 0, subAccess, &subKey) != ERROR_SUCCESS)
        {
          ok = false;
          break;
        }
        Node *subtree = entry.GetNode();
        frames.push_back({subKey, subtree, depth, 0, subName});
      }
      catch (const KeyNotFound &)
      {
        LogPrintf(MainLog, "Settings: registry key \"%s\" does not fit the settings tree; skipped\n",
                  EscapeAnsiText(subName).c_str());
      }
      continue;
    }
    // The path is built only for the first value the bound cuts.
    size_t cutBefore = cut;
    std::string cutValue;
    frame.node->LoadValues(frame.key, frame.depth, names, cut, cutValue);
    if (cutBefore == 0 && cut > 0)
      firstCut = keyPath(cutValue);
    RegCloseKey(frame.key);
    frames.pop_back();
  }
  while (!frames.empty())
  {
    RegCloseKey(frames.back().key);
    frames.pop_back();
  }
  if (cut)
    LogSettingOnce("Settings: registry key \"" + ShortenedPath(firstCut) + "\" lies deeper than " +
                   std::to_string(kMaxDepth) + " levels; it and " + std::to_string(cut - 1) +
                   " more keys or values that deep are not read\n");
  return ok;
}

void Node::LoadValues(HKEY key, unsigned depth, std::vector<char> &name, size_t &cut, std::string &firstCut)
{
  DWORD valueCount = 0;
  if (RegQueryInfoKeyA(key, NULL, NULL, NULL, NULL, NULL, NULL, &valueCount, NULL, NULL, NULL, NULL) !=
      ERROR_SUCCESS)
    return;
  for (DWORD index = 0; index < valueCount; ++index)
  {
    // The name, the registry type and the size of the data first.
    DWORD nameSize = (DWORD)name.size();
    DWORD type = 0;
    DWORD dataSize = 0;
    if (RegEnumValueA(key, index, name.data(), &nameSize, NULL, &type, NULL, &dataSize) != ERROR_SUCCESS)
      continue;
    std::string valueName(name.data(), nameSize);
    if (depth + NameLevels(valueName) > kMaxDepth)
    {
      if (cut++ == 0)
        firstCut = valueName;
      continue;
    }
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
    NodeValue value;
    if (!ParseStoredValue(valueName, data.data(), dataSize, value))
      continue;
    try
    {
      GetValue(valueName) = std::move(value);
    }
    catch (const KeyNotFound &)
    {
      LogPrintf(MainLog, "Settings: registry value \"%s\" does not fit the settings tree; skipped\n",
                EscapeAnsiText(valueName).c_str());
    }
  }
}

bool Node::ParseStoredValue(const std::string &valueName, const char *text, DWORD dataSize, NodeValue &value)
{
  if (strncmp(text, "1: ", 3) && strncmp(text, "2: ", 3) && strncmp(text, "3: ", 3))
  {
    // Raw values (the playlist, the installation folder) are not the
    // tree's; a setting the tree knows stored without its prefix is.
    if (FindEntry(valueName))
      LogSettingOnce("Settings: value \"" + valueName + "\" holds \"" + Shortened(text) +
                     "\" without a type prefix; " + KeptDescription(valueName) + "\n");
    return false;
  }
  // Typed values are read up to the size of the registry layout's buffer.
  if (dataSize > kRegistryDataSize - 1)
  {
    LogSettingOnce("Settings: value \"" + valueName + "\" is longer than " +
                   std::to_string(kRegistryDataSize) + " bytes; " + KeptDescription(valueName) + "\n");
    return false;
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
    return false;
  }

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
      bool held = false;
      read = ReadInteger(rest, 0, number, held);
      value = NodeValue(number);
      if (held)
        LogSettingOnce("Settings: value \"" + valueName + "\" holds \"" + Shortened(text) + "\"" +
                       PastIntRange(number));
    }
    if (!read)
    {
      LogSettingOnce("Settings: value \"" + valueName + "\" holds \"" + Shortened(text) +
                     "\", which is no number; " + KeptDescription(valueName) + "\n");
      return false;
    }
  }
  return true;
}

void Node::WriteText(std::string &out) const
{
  // Depth first with a list of its own; the path of the current level is
  // one string, grown and cut back as the walk goes down and up.
  struct TFrame
  {
    const Node *node;
    std::map<std::string, NodeValue>::const_iterator next;
    size_t prefixSize;
  };
  std::vector<TFrame> frames(1, TFrame{this, m_Entries.begin(), 0});
  std::string prefix;
  while (!frames.empty())
  {
    TFrame &frame = frames.back();
    if (frame.next == frame.node->m_Entries.end())
    {
      frames.pop_back();
      continue;
    }
    const std::string &name = frame.next->first;
    const NodeValue &value = frame.next->second;
    ++frame.next;
    prefix.resize(frame.prefixSize);
    std::string path = prefix.empty() ? name : prefix + "/" + name;
    if (value.GetType() == NodeValue::kSubtree)
    {
      if (value.GetNode())
      {
        prefix = path;
        frames.push_back(TFrame{value.GetNode(), value.GetNode()->m_Entries.begin(), path.size()});
      }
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
  WriteText(text);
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
      {
        int number = 0;
        bool held = false;
        ReadInteger(valueLine.c_str(), 10, number, held);
        if (held)
          LogSettingOnce("Settings: \"" + path + "\" in " + fileName + " holds \"" +
                         Shortened(valueLine.c_str()) + "\"" + PastIntRange(number));
        GetValue(path) = NodeValue(number);
      }
      else if (type == NodeValue::kText)
        GetValue(path) = NodeValue(valueLine);
    }
    catch (const KeyNotFound &)
    {
      LogPrintf(MainLog, "Settings: \"%s\" in %s does not fit the settings tree; skipped\n",
                EscapeAnsiText(path).c_str(), EscapeAnsiText(fileName).c_str());
    }
  }
  return true;
}
