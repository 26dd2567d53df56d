// SettingsTarget.cpp: the settings tree read from the product settings key
// (typed values "%u: %i", "%u: %f", "%u: %s" and subkeys) and from its text
// file form.
//
// An input of the registry target is a list of lines "name<TAB>data": each
// becomes a REG_SZ value of a key of the program's own (a name with '\'
// puts the value into subkeys); the tree, holding the engine's declared
// defaults, then reads the key.
//
// The deep-key target builds the key's shape instead: nested subkeys to
// thousands of levels, many values per key, names that nest through "/";
// the tree reads it, is copied, saved and freed, and must come out no
// deeper than its bound.
#include "core/Fuzz.h"

#include <windows.h>
#include <stdlib.h>

#include "Engine/Utils/Node.h"
#include "Engine/Utils/PathSeparators.h"
#include "Engine/Utils/SettingsTable.h"

namespace
{
  // The settings the engine and the module declare, with their defaults
  // (the product's, on hardware of the middle tier).
  void DeclareDefaults(Node &settings)
  {
    DeclareLayerDefaults(settings);
    DeclareProductDefaults(settings, HardwareSettingDefaults(128, 20, 0x10DE, 8));
    settings.GetValue("CurMonitor") = NodeValue(0);
    settings.GetValue("Language") = NodeValue("en");
    settings.GetValue("MipMapLodBias") = NodeValue(-0.5f);
  }

  size_t Count(const Node &settings)
  {
    size_t count = 0;
    for (const auto &entry : settings.GetEntries())
      count += 1 + entry.first.size() + (entry.second.GetNode() ? Count(*entry.second.GetNode()) : 0);
    return count;
  }

  // Reads every value the way the engine does.
  size_t Touch(Node &settings)
  {
    size_t sum = 0;
    for (const char *name : {"GammaControl", "ModeWidth", "CurMonitor", "Language", "MipMapLodBias",
                             "Sub/Value", "a/b/c"})
    {
      try
      {
        NodeValue &value = settings.GetValue(name);
        sum += (size_t)value.GetInt() + value.GetString().size() + (size_t)value.GetFloat() +
               value.GetUnsigned() + (value.GetNode() ? 1 : 0);
      }
      catch (const Node::KeyNotFound &)
      {
        ++sum;
      }
    }
    return sum + Count(settings);
  }

  const char *const kData[] = {"2: 7", "2: -2147483648", "2: 2147483647", "2: 99999999999999999999",
                               "2: 0x7fffffff", "2: 0x", "2: -", "2:7", "2: ", "1: 0.5", "1: nan",
                               "1: inf", "1: 1e39", "1: -1e-46", "1: 0x1p-149", "3: ", "3: text",
                               "3: %s%s%s%n", "3: a\tb", "0: 1", "4: 1", "9: 9", "4294967297: 1",
                               "-1: 1", "1: ", ": ", "3"};

  class CSettingsRegistryTarget : public CFuzzTarget
  {
  public:
    CSettingsRegistryTarget() : CFuzzTarget("settings-registry") {}

    void Init() override
    {
      m_subkey = "Software\\OrvaneFuzz\\settings-" + std::to_string(GetCurrentProcessId());
    }

    void Seeds(std::vector<std::string> &seeds) override
    {
      // The declared settings as the settings tree itself stores them.
      Node settings;
      DeclareDefaults(settings);
      settings.GetValue("Sub/Value") = NodeValue(3);
      RegDeleteTreeA(HKEY_CURRENT_USER, m_subkey.c_str());
      settings.SaveToRegistry(HKEY_CURRENT_USER, m_subkey);
      std::string stored;
      ReadBack(m_subkey, "", stored);
      seeds.push_back(stored);
      seeds.push_back("GammaControl\t2: 75\nLanguage\t3: de\nPlayList\tC:\\music\\a.ogg\n"
                      "ModeWidth\t3: wide\nMipMapLodBias\t1: 1.25\nLong\t3: " +
                      std::string(2040, 'x') + "\n");
      RegDeleteTreeA(HKEY_CURRENT_USER, m_subkey.c_str());
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      // One line's data replaced, or a line added.
      std::string data = random.OneIn(4) ? kData[random.Below(sizeof(kData) / sizeof(kData[0]))] +
                                               random.HostileText()
                                         : kData[random.Below(sizeof(kData) / sizeof(kData[0]))];
      if (random.OneIn(8))
        data = "3: " + std::string(2040 + random.Below(16), 'y');
      size_t lineStart = 0;
      if (!input.empty() && random.OneIn(2))
      {
        lineStart = input.rfind('\n', random.Below(input.size()));
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        size_t tab = input.find('\t', lineStart), end = input.find('\n', lineStart);
        if (tab != std::string::npos && (end == std::string::npos || tab < end))
        {
          input.replace(tab + 1, (end == std::string::npos ? input.size() : end) - tab - 1, data);
          return true;
        }
      }
      static const char *const kNames[] = {"GammaControl", "Language", "MipMapLodBias", "Sub\\Value",
                                           "a\\b\\c", "Sub/Value", "a/", "/", "", "CurMonitor\\x",
                                           "CurMonitor", "ModeWidth", "ModeWidth1", "ModeFormat12",
                                           "GraphicsQuality", "AntialiasingQualityLevel", "EnableAntialiasing",
                                           "UseDesktopRes999", "ShowFPS"};
      input += std::string(kNames[random.Below(sizeof(kNames) / sizeof(kNames[0]))]) + "\t" + data + "\n";
      return true;
    }

    bool Run(const std::string &whole) override
    {
      // Room for values past the layout's 2048 bytes; longer inputs only cost
      // time.
      const std::string input = whole.substr(0, 64 * 1024);
      RegDeleteTreeA(HKEY_CURRENT_USER, m_subkey.c_str());
      HKEY root;
      if (RegCreateKeyExA(HKEY_CURRENT_USER, m_subkey.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &root,
                          NULL) != ERROR_SUCCESS)
        return false;
      // At most 24 values an input: every one costs a few calls to the Wine
      // server.
      size_t start = 0;
      bool wroteAll = true;
      for (int count = 0; start < input.size() && count < 24; ++count)
      {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
          end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        size_t tab = line.find('\t');
        std::string name = line.substr(0, tab), data = tab == std::string::npos ? "" : line.substr(tab + 1);
        HKEY key = root;
        size_t slash = FindLastPathSeparator(name);
        if (slash != std::string::npos &&
            RegCreateKeyExA(root, name.substr(0, slash).c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                            NULL) != ERROR_SUCCESS)
        {
          wroteAll = false;
          continue;
        }
        std::string valueName = slash == std::string::npos ? name : name.substr(slash + 1);
        // Data with a NUL inside is stored as it is; REG_SZ as written by
        // other tools need not end in one.
        if (RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, (const BYTE *)data.data(),
                           (DWORD)data.size()) != ERROR_SUCCESS)
          wroteAll = false;
        if (key != root)
          RegCloseKey(key);
      }
      RegCloseKey(root);

      Node settings;
      DeclareDefaults(settings);
      Node declared = DeclaredSettings(settings);
      const bool loaded = settings.LoadFromRegistry(HKEY_CURRENT_USER, m_subkey);
      // The check both programs make after the load, both ways.
      Node kept(settings);
      CheckSettings(kept, declared, false);
      CheckSettings(settings, declared);
      m_sum += Touch(settings) + Count(kept);
      ForgetSettingWarnings();
      return loaded && wroteAll;
    }

  private:
    // The values of a key (and its subkeys) as lines of this target.
    static void ReadBack(const std::string &subkey, const std::string &prefix, std::string &out)
    {
      HKEY key;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
      char name[256], data[4096];
      for (DWORD index = 0;; ++index)
      {
        DWORD nameSize = sizeof(name), dataSize = sizeof(data) - 1, type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, NULL, &type, (BYTE *)data, &dataSize) != ERROR_SUCCESS)
          break;
        data[dataSize] = 0;
        out += prefix + name + "\t" + std::string(data) + "\n";
      }
      for (DWORD index = 0; RegEnumKeyA(key, index, name, sizeof(name)) == ERROR_SUCCESS; ++index)
        ReadBack(subkey + "\\" + name, prefix + name + "\\", out);
      RegCloseKey(key);
    }

    std::string m_subkey;
    size_t m_sum = 0;
  };

  ORVANE_FUZZ_TARGET(CSettingsRegistryTarget);

  // The text form of the tree: "path", "type", "value" lines.
  class CSettingsFileTarget : public CFuzzTarget
  {
  public:
    CSettingsFileTarget() : CFuzzTarget("settings-file") {}

    void Init() override { m_path = FuzzScratchFolder() + "settings.txt"; }

    void Seeds(std::vector<std::string> &seeds) override
    {
      Node settings;
      DeclareDefaults(settings);
      settings.GetValue("Sub/Value") = NodeValue(3);
      // As the tree writes it.
      settings.SaveToFile(m_path);
      std::string text;
      HANDLE file = CreateFileA(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
      if (file != INVALID_HANDLE_VALUE)
      {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(file, buffer, sizeof(buffer), &read, NULL) && read)
          text.append(buffer, read);
        CloseHandle(file);
      }
      seeds.push_back(text);
      seeds.push_back("Sub\r\n3\r\ntext\r\nSub/Deeper\r\n2\r\n-7\r\nGammaControl\r\n1\r\n0.5\r\n");
    }

    bool Run(const std::string &whole) override
    {
      // Room for lines past the reader's 199 characters; longer inputs only
      // cost time.
      const std::string input = whole.substr(0, 8 * 1024);
      HANDLE file = CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL);
      if (file == INVALID_HANDLE_VALUE)
        return false;
      DWORD written = 0;
      WriteFile(file, input.data(), (DWORD)input.size(), &written, NULL);
      CloseHandle(file);
      Node settings;
      DeclareDefaults(settings);
      const bool loaded = settings.LoadFromFile(m_path);
      m_sum += Touch(settings);
      return loaded && !input.empty();
    }

  private:
    std::string m_path;
    size_t m_sum = 0;
  };

  ORVANE_FUZZ_TARGET(CSettingsFileTarget);

  // Lines of the deep-key target, one operation each:
  //   "+N NAME"       N nested subkeys NAME, the last becomes the current key
  //   "-N"            N levels back up
  //   "=NAME<TAB>DATA" a value of the current key
  //   "#N"            N values "v0".."vN-1" of the current key ("2: i")
  class CSettingsDeepKeyTarget : public CFuzzTarget
  {
  public:
    CSettingsDeepKeyTarget() : CFuzzTarget("settings-deep-key") {}

    void Init() override
    {
      m_subkey = "Software\\OrvaneFuzz\\deep-" + std::to_string(GetCurrentProcessId());
    }

    void Seeds(std::vector<std::string> &seeds) override
    {
      seeds.push_back("=GammaControl\t2: 75\n+1 Sub\n=Value\t2: 3\n-1\n=Language\t3: de\n");
      seeds.push_back("+2 a\n#12\n-1\n+1 b/c\n=ModeWidth\t2: -1\n=d/e\t1: 0.5\n");
      seeds.push_back("=CurMonitor\t2: 1\n+4 k\n#40\n-2\n=x\t3: text\n");
      seeds.push_back("+600 k\n=v\t2: 600\n-100\n#20\n");
      seeds.push_back("+510 a\n+3 b\n=x/y/z\t2: 1\n-2\n+2 c\n#3\n");
      std::string slashes;
      for (int i = 0; i < 700; ++i)
        slashes += "s/";
      seeds.push_back("=" + slashes + "v\t2: 1\n+2 k\n=" + slashes + "w\t3: x\n");
      seeds.push_back("+2000 d\n=v\t2: 1\n");
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      static const size_t kDepths[] = {1, 2, 3, 10, 100, 255, 510, 511, 512, 513, 514, 600, 1000, 2500};
      static const char *const kNames[] = {"k", "Sub", "a/b", "s/s/s/s", "", "GammaControl", "CurMonitor",
                                           "ModeWidth", "x\\y", "%s%n"};
      static const char *const kData[] = {"2: 7", "2: -1", "2: 0", "2: 99999999999", "1: 0.5", "3: text",
                                          "3: ", "x", "2: abc", "3: %s%s%n"};
      std::string line;
      switch (random.Below(5))
      {
      case 0:
      {
        // Deep chains now and then: each costs thousands of registry calls.
        size_t depth = random.OneIn(12) ? kDepths[random.Below(sizeof(kDepths) / sizeof(kDepths[0]))]
                                        : 1 + random.Below(8);
        line = "+" + std::to_string(depth) + " " + kNames[random.Below(sizeof(kNames) / sizeof(kNames[0]))];
        break;
      }
      case 1: line = "-" + std::to_string(random.OneIn(4) ? random.Below(3000) : 1 + random.Below(4)); break;
      case 2: line = "#" + std::to_string(random.OneIn(8) ? random.Below(400) : random.Below(16)); break;
      default:
      {
        std::string name = kNames[random.Below(sizeof(kNames) / sizeof(kNames[0]))];
        if (random.OneIn(12))
        {
          // A name that nests through "/" alone.
          size_t levels = kDepths[random.Below(sizeof(kDepths) / sizeof(kDepths[0]))];
          name.clear();
          for (size_t i = 0; i < levels && name.size() < 16000; ++i)
            name += "n/";
          name += "v";
        }
        line = "=" + name + "\t" + kData[random.Below(sizeof(kData) / sizeof(kData[0]))] +
               (random.OneIn(4) ? random.HostileText() : std::string());
        break;
      }
      }
      // Inserted at a line boundary.
      size_t at = input.empty() ? 0 : input.rfind('\n', random.Below(input.size()));
      at = at == std::string::npos || input.empty() ? 0 : at + 1;
      input.insert(at, line + "\n");
      return true;
    }

    bool Run(const std::string &whole) override
    {
      const std::string input = whole.substr(0, 64 * 1024);
      RegDeleteTreeA(HKEY_CURRENT_USER, m_subkey.c_str());
      RegDeleteTreeA(HKEY_CURRENT_USER, SavedKey().c_str());
      bool wroteAll = Build(input);

      Node settings;
      DeclareDefaults(settings);
      Node declared = DeclaredSettings(settings);
      const bool loaded = settings.LoadFromRegistry(HKEY_CURRENT_USER, m_subkey);
      CheckDepth(settings);
      CheckSettings(settings, declared);
      m_sum += Touch(settings);
      // Copied, assigned over, saved and freed: every walk of the tree sees
      // the depth the key gave it.
      Node copy(settings);
      CheckDepth(copy);
      copy = settings;
      copy.SaveToRegistry(HKEY_CURRENT_USER, SavedKey());
      m_sum += Count(copy);
      ForgetSettingWarnings();
      RegDeleteTreeA(HKEY_CURRENT_USER, m_subkey.c_str());
      RegDeleteTreeA(HKEY_CURRENT_USER, SavedKey().c_str());
      return loaded && wroteAll;
    }

  private:
    std::string SavedKey() const { return m_subkey + "-saved"; }

    // The key of the current path, created with the levels it lacks (the path
    // goes to the registry in pieces of at most 200 levels).
    HKEY OpenPath(const std::vector<std::string> &path)
    {
      HKEY key;
      if (RegCreateKeyExA(HKEY_CURRENT_USER, m_subkey.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) !=
          ERROR_SUCCESS)
        return NULL;
      for (size_t start = 0; start < path.size(); start += 200)
      {
        std::string piece;
        for (size_t i = start; i < path.size() && i < start + 200; ++i)
          piece += (piece.empty() ? "" : "\\") + path[i];
        HKEY next;
        LONG result = RegCreateKeyExA(key, piece.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &next, NULL);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS)
          return NULL;
        key = next;
      }
      return key;
    }

    bool Build(const std::string &input)
    {
      // Bounds on what one input may cost: keys and values created.
      const size_t kMaxLevels = 2500, kMaxValues = 1500;
      std::vector<std::string> path;
      size_t values = 0, operations = 0;
      bool wroteAll = true;
      size_t start = 0;
      while (start < input.size() && operations++ < 64)
      {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
          end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty())
          continue;
        char op = line[0];
        if (op == '+')
        {
          size_t space = line.find(' ');
          size_t count = strtoul(line.c_str() + 1, NULL, 10);
          std::string name = space == std::string::npos ? "k" : line.substr(space + 1, 255);
          // A name with a backslash would be several levels; an empty one
          // is the key itself.
          if (name.empty() || FindPathSeparator(name) != std::string::npos)
            name = "k";
          if (count > kMaxLevels - path.size())
            count = kMaxLevels - path.size();
          path.insert(path.end(), count, name);
          HKEY key = OpenPath(path);
          if (!key)
            wroteAll = false;
          else
            RegCloseKey(key);
        }
        else if (op == '-')
        {
          size_t count = strtoul(line.c_str() + 1, NULL, 10);
          path.resize(count >= path.size() ? 0 : path.size() - count);
        }
        else if (op == '#' || op == '=')
        {
          HKEY key = OpenPath(path);
          if (!key)
          {
            wroteAll = false;
            continue;
          }
          if (op == '#')
          {
            size_t count = strtoul(line.c_str() + 1, NULL, 10);
            for (size_t i = 0; i < count && values < kMaxValues; ++i, ++values)
            {
              std::string name = "v" + std::to_string(i), data = "2: " + std::to_string(i);
              RegSetValueExA(key, name.c_str(), 0, REG_SZ, (const BYTE *)data.data(), (DWORD)data.size());
            }
          }
          else if (values++ < kMaxValues)
          {
            size_t tab = line.find('\t');
            std::string name = line.substr(1, tab == std::string::npos ? std::string::npos : tab - 1);
            std::string data = tab == std::string::npos ? "" : line.substr(tab + 1);
            if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, (const BYTE *)data.data(), (DWORD)data.size()) !=
                ERROR_SUCCESS)
              wroteAll = false;
          }
          RegCloseKey(key);
        }
      }
      return wroteAll;
    }

    // The tree is no deeper than its bound; a deeper one is a fault of the
    // reader, reported as a crash.
    static void CheckDepth(const Node &settings)
    {
      std::vector<std::pair<const Node *, unsigned>> pending(1, std::make_pair(&settings, 0u));
      while (!pending.empty())
      {
        const Node *node = pending.back().first;
        unsigned depth = pending.back().second;
        pending.pop_back();
        if (depth > Node::kMaxDepth)
          abort();
        for (const auto &entry : node->GetEntries())
          if (entry.second.GetNode())
            pending.push_back(std::make_pair(entry.second.GetNode(), depth + 1));
      }
    }

    std::string m_subkey;
    size_t m_sum = 0;
  };

  ORVANE_FUZZ_TARGET(CSettingsDeepKeyTarget);
}
