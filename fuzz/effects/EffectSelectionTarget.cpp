// EffectSelectionTarget.cpp: effect selection by name, as a material asks
// for its effect: a manager of its own lists the effect files of a storage,
// reads their headers and chooses by the engine's name patterns and the
// condition textures, with and without a material set name; an effect is
// also asked for by its exact name.
//
// An input is a list of lines. The first names the material's map slots
// ("Diffuse,Bump"); every other line is one effect file's header,
// "Name|Texture,Texture". A name is written into the file's XML as it is,
// but for "<" (so "&#10;" puts a line break into a name). The edits make
// names very long (up to 200,000 characters a run), put the engine's
// prefixes in front, and add or copy files.
//
// Each choice is checked against the selection rule applied plainly: the
// first listed file whose name starts with the pattern's fixed part (the
// rest holding no line break) and whose condition textures are exactly the
// slots is the one chosen.
#include "effects/EffectFuzz.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "Engine/Effects/EffectManager.h"
#include "Engine/Effects/LuaState.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/TextPattern.h"
#include "support/MemoryFile.h"

namespace
{
  const size_t kMaxInput = 1 << 18;
  const size_t kMaxFiles = 12;

  // The selection patterns of the engine: their fixed part, then ".*".
  const char *const kPatternPrefixes[] = {"Basic", "MatDiffMix"};
  const char kMaterialSet[] = "Gold";

  // Effect files by name; names listed as the engine's storages list them
  // (a whole, case-insensitive pattern match).
  class CSelectionStorage : public Storage::IStorage
  {
  public:
    Storage::IStorageFile *OpenFile(const char *name) override
    {
      auto found = name ? m_files.find(name) : m_files.end();
      return found == m_files.end() ? NULL : new TestSupport::CMemoryFile(found->second);
    }
    void CloseFile(Storage::IStorageFile *file) override { delete file; }
    bool FindFiles(const char *pattern, std::vector<std::string> *names) override
    {
      CTextPattern compiled(pattern ? pattern : "", true);
      bool any = false;
      for (const auto &file : m_files)
        if (compiled.Matches(file.first))
        {
          any = true;
          if (names)
            names->push_back(file.first);
        }
      return any;
    }

    std::map<std::string, std::string> m_files;
  };

  std::vector<std::string> Split(const std::string &text, char separator)
  {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true)
    {
      size_t end = text.find(separator, start);
      parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos)
        return parts;
      start = end + 1;
    }
  }

  std::string HeaderXml(const std::string &name, const std::vector<std::string> &textures)
  {
    std::string xml = "<?xml version=\"1.0\"?>\n<Effect>\n<Name>";
    for (char c : name)
      if (c == '<')
        xml += "&lt;";
      else
        xml += c;
    xml += "</Name>\n<Condition>";
    for (const std::string &texture : textures)
      xml += "<Texture>" + texture + "</Texture>";
    return xml + "</Condition>\n<Technique><Name>T</Name><Pass/></Technique>\n</Effect>\n";
  }

  // The selection rule applied plainly to one record.
  bool Qualifies(const EffectFileRecord &record, const std::string &prefix, const std::vector<std::string> &slots)
  {
    const std::string &name = record.headerName;
    if (name.compare(0, prefix.size(), prefix) != 0 ||
        name.find_first_of("\r\n", prefix.size()) != std::string::npos)
      return false;
    if (record.conditionTextures.size() != slots.size())
      return false;
    for (const std::string &slot : slots)
      if (std::find(record.conditionTextures.begin(), record.conditionTextures.end(), slot) ==
          record.conditionTextures.end())
        return false;
    return true;
  }

  class CEffectSelectionTarget : public CFuzzTarget
  {
  public:
    CEffectSelectionTarget() : CFuzzTarget("effect-selection") {}

    void Init() override { InitEffectFuzzing(); }

    void Seeds(std::vector<std::string> &seeds) override
    {
      seeds.push_back("Diffuse,Bump\nXBasic|Diffuse,Bump\nBasicBump|Bump,Diffuse\nBasicLight|Diffuse,Light\n"
                      "MatDiffMix2|Diffuse,Bump\nGold.BasicGold|Bump,Diffuse");
      seeds.push_back("Diffuse\nBasic" + std::string(200, 'x') + "|Diffuse\nBasic&#10;x|Diffuse");
      seeds.push_back("\nBasicNone|\nOther|");
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      std::vector<std::string> lines = Split(input, '\n');
      if (lines.size() < 2)
        lines.push_back("Basic|Diffuse");
      const size_t line = 1 + random.Below(lines.size() - 1);
      std::string &text = lines[line];
      const size_t nameEnd = std::min(text.find('|'), text.size());
      switch (random.Below(6))
      {
      case 0: // a long run in a name
      {
        static const char kRunChars[] = "x._aB\r*(";
        const size_t length = random.OneIn(8) ? 1 + random.Below(200000) : 1 + random.Below(64);
        text.insert(random.Below(nameEnd + 1), length, kRunChars[random.Below(sizeof(kRunChars) - 1)]);
        break;
      }
      case 1: // an engine prefix in front of a name
      {
        static const char *const kPrefixes[] = {"Basic", "MatDiffMix", "Gold.Basic", "Gold.MatDiffMix",
                                                "Gold\\.Basic", "basic", "Basi"};
        text.insert(0, kPrefixes[random.Below(sizeof(kPrefixes) / sizeof(kPrefixes[0]))]);
        break;
      }
      case 2: // a line break or another escape in a name
      {
        static const char *const kEscapes[] = {"&#10;", "&#13;", "&amp;", "&#0;", "&lt;", "<", "]]>"};
        text.insert(random.Below(nameEnd + 1), kEscapes[random.Below(sizeof(kEscapes) / sizeof(kEscapes[0]))]);
        break;
      }
      case 3: // the material's slots
      {
        static const char *const kSlots[] = {"", "Diffuse", "Bump", "Diffuse,Bump", "Bump,Diffuse", "Light",
                                             "Diffuse,Diffuse", "Diffuse,Light,Bump"};
        lines[0] = kSlots[random.Below(sizeof(kSlots) / sizeof(kSlots[0]))];
        break;
      }
      case 4: // a file copied or added
        if (lines.size() <= kMaxFiles)
          lines.insert(lines.begin() + 1 + random.Below(lines.size()),
                       random.OneIn(2) ? text : std::string("Basic") + std::to_string(random.Below(10)) + "|Diffuse");
        break;
      default: // a file dropped
        if (lines.size() > 2)
          lines.erase(lines.begin() + line);
        break;
      }
      std::string joined;
      for (size_t i = 0; i < lines.size(); ++i)
        joined += (i ? "\n" : "") + lines[i];
      if (joined.size() > kMaxInput)
        return false;
      input.swap(joined);
      return true;
    }

    bool Run(const std::string &input) override
    {
      std::vector<std::string> lines = Split(input, '\n');
      std::vector<std::string> slots;
      if (!lines[0].empty())
        slots = Split(lines[0], ',');
      CSelectionStorage storage;
      for (size_t i = 1; i < lines.size() && i <= kMaxFiles; ++i)
      {
        const size_t bar = lines[i].find('|');
        std::vector<std::string> textures;
        if (bar != std::string::npos && bar + 1 < lines[i].size())
          textures = Split(lines[i].substr(bar + 1), ',');
        char fileName[16];
        snprintf(fileName, sizeof(fileName), "E%02u.XML", (unsigned)i);
        storage.m_files[fileName] = HeaderXml(lines[i].substr(0, bar), textures);
      }

      // The manager points the Lua modules at its storage: the family's
      // manager gets its own back afterwards.
      EffectLuaContext &context = GetEffectLuaContext();
      Storage::IStorage *savedStorage = context.moduleStorage;
      const std::vector<std::string> savedPatterns = context.modulePatterns;
      bool any = false;
      {
        EffectManager manager(&storage);
        manager.GetLuaState()->SetLimits(200000, 8 * 1024 * 1024, 40);
        const bool withSet = (input.size() & 1) != 0;
        if (withSet)
          manager.SetMaterialSetName(kMaterialSet);
        for (const char *prefix : kPatternPrefixes)
        {
          std::shared_ptr<Effect> found = manager.FindEffect(slots, std::string(prefix) + ".*");
          any = any || found != NULL;
          // The plain rule: the set's candidate first, then the pattern itself.
          const std::vector<EffectFileRecord> &records = manager.GetEffectFiles();
          const EffectFileRecord *expected = NULL;
          std::vector<std::string> candidates;
          if (withSet)
            candidates.push_back(std::string(kMaterialSet) + "." + prefix);
          candidates.push_back(prefix);
          for (const std::string &candidate : candidates)
          {
            for (const EffectFileRecord &record : records)
              if (Qualifies(record, candidate, slots))
              {
                expected = &record;
                break;
              }
            if (expected)
              break;
          }
          if (expected ? found != expected->effect : found != NULL)
          {
            fprintf(stderr, "effect-selection: pattern %s.* chose %s, the rule chose %s\n", prefix,
                    found ? found->GetDescription().c_str() : "nothing",
                    expected ? expected->path.c_str() : "nothing");
            abort();
          }
        }
        if (lines.size() > 1)
          manager.FindEffectByName(lines[1].substr(0, lines[1].find('|')));
      }
      context.moduleStorage = savedStorage;
      context.modulePatterns = savedPatterns;
      return any;
    }
  };

  ORVANE_FUZZ_TARGET(CEffectSelectionTarget);
}
