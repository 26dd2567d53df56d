// Node.h
//
// The typed settings tree. Every setting is a named value of one of four kinds
// (float, integer, text, subtree); paths address values with "/" between the
// components. The engine declares its settings with their defaults by
// assigning to GetValue(name), then overlays what the registry holds; the
// settings dialog of the screensaver module writes the same tree back.
//
// Registry layout (shared by both programs): every value is a REG_SZ whose
// data starts with its type digit, ": " and the value ("1: 0.500000",
// "2: 7", "3: text"); subtrees are subkeys. Other values under the key are
// ignored by the reader.
//
// A stored value the reader refuses (not REG_SZ, longer than the layout's
// 2048 bytes, a setting without its type prefix, a number that does not
// read, or a kind other than the one the tree holds, such as text where a
// declared integer belongs) is logged once with its name and what is used
// instead; the value the tree held stays.
//
// Depth: a tree read from the registry is at most kMaxDepth levels deep
// (subkeys and "/" in names both count); a key or value below that bound is
// not read, and one line names the first key the bound cut. Nothing in the
// tree recurses once per level (lookup, load, save, copy and free walk with
// lists of their own), so a deep tree costs heap, never stack.
#pragma once

#include <windows.h>
#include <map>
#include <string>
#include <vector>

class Node;

// One typed value. A value of type 0 owns its subtree.
class NodeValue
{
public:
  enum
  {
    kSubtree = 0,
    kFloat = 1,
    kInteger = 2,
    kText = 3,
    kNone = 4
  };

  NodeValue();
  NodeValue(float value);
  NodeValue(double value);
  NodeValue(int value);
  NodeValue(unsigned int value);
  NodeValue(const char *text);
  NodeValue(const std::string &text);
  NodeValue(std::string &&text);
  // Takes ownership of the subtree.
  explicit NodeValue(Node *subtree);

  // Copies deep-copy a subtree; moves hand it over and leave the source of
  // type none. Assigning over a value frees the subtree it held.
  NodeValue(const NodeValue &other);
  NodeValue(NodeValue &&other) noexcept;
  NodeValue &operator=(const NodeValue &other);
  NodeValue &operator=(NodeValue &&other) noexcept;
  ~NodeValue();

  unsigned GetType() const { return m_nType; }
  int GetInt() const;
  unsigned GetUnsigned() const { return (unsigned)GetInt(); }
  bool GetBool() const;
  float GetFloat() const;
  std::string GetString() const;
  Node *GetNode() const;

private:
  friend class Node;
  void Clear();

  Node *m_pSubtree;
  float m_fValue;
  int m_nValue;
  std::string m_strValue;
  unsigned m_nType;
};

class Node
{
public:
  // Thrown by GetValue when a path runs through a value that is no subtree.
  class KeyNotFound
  {
  };

  // The deepest nesting read from the registry: Windows itself nests keys
  // at most 512 levels deep.
  static const unsigned kMaxDepth = 512;

  Node();
  Node(const Node &other);
  Node &operator=(const Node &other);
  ~Node();

  // The value at the path, created (type none, and subtrees on the way) when
  // missing. Throws KeyNotFound and changes nothing when a component before
  // the last holds a value that is no subtree.
  NodeValue &GetValue(const std::string &path);
  // The value at path unless it has type none, else the value at fallback.
  NodeValue &GetValueWithFallback(const std::string &path, const std::string &fallback);
  // True when the path exists and its last component holds a value of the type.
  bool HasValue(const std::string &path, unsigned type) const;

  bool SaveToRegistry(HKEY root, const std::string &subkey) const;
  bool LoadFromRegistry(HKEY root, const std::string &subkey);

  // Text form: three lines per value (path, type, value).
  bool SaveToFile(const std::string &fileName) const;
  bool LoadFromFile(const std::string &fileName);

  const std::map<std::string, NodeValue> &GetEntries() const { return m_Entries; }

private:
  // The entry of a plain name (no path), or null; nothing is created.
  const NodeValue *FindEntry(const std::string &name) const;
  // What stays when a stored value of that name is refused, for the log.
  std::string KeptDescription(const std::string &name) const;
  // The typed values of one key (not its subkeys) into this node, which lies
  // depth levels below the tree read; names is a buffer of the layout's size.
  // Values the depth bound cuts are counted in cut; the name of the first
  // one overall goes to firstCut.
  void LoadValues(HKEY key, unsigned depth, std::vector<char> &names, size_t &cut, std::string &firstCut);
  // The text of one registry value (dataSize bytes in the registry) as the
  // value it stores; false, with a log line where the tree cares, when it
  // is no typed value or does not fit the setting of that name.
  bool ParseStoredValue(const std::string &valueName, const char *text, DWORD dataSize, NodeValue &value);
  // Writes one typed value under key; false when the registry refuses it.
  static bool SaveValue(HKEY key, const std::string &name, const NodeValue &value);
  // Moves the subtree pointers of this node's entries to out (the entries
  // keep their type); the destructor frees a tree level by level with it.
  void TakeSubtrees(std::vector<Node *> &out);
  void WriteText(std::string &out) const;

  std::map<std::string, NodeValue> m_Entries;
  bool m_bView64;
};

// Writes a warning about a stored setting to the main log, once per process
// for each distinct line (the settings are read again on every reload).
void LogSettingOnce(const std::string &line);
// Forgets the warnings written so far (tests).
void ForgetSettingWarnings();
