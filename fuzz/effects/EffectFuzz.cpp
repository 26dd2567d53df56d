// EffectFuzz.cpp: seeds, compilation and edits shared by the effect targets.
#include "effects/EffectFuzz.h"

#include "core/FuzzSupport.h"

#include <windows.h>
#include <d3dx9.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"

namespace
{
  // The limits of one Lua run in the fuzz targets, far above what the
  // engine's own meta effects need (every one of them runs within them),
  // so that a block that reaches a limit costs the run a few milliseconds.
  const uint64_t kFuzzInstructionLimit = 200000;
  const size_t kFuzzMemoryLimit = 8 * 1024 * 1024;
  const uint32_t kFuzzLuaTimeLimit = 40;
  // MarkLog writes this line and LogSinceMark looks for its last copy; the trailing newline is
  // part of the mark, so the text after it begins on a fresh line.
  const char kLogMark[] = "fuzz: next input\n";

  // Each byte is xored into the hash and the result multiplied, wrapping at 32 bits, so a name
  // always maps to the same number and the choices drawn from it repeat from run to run.
  uint32_t NameHash(const std::string &name)
  {
    uint32_t hash = 2166136261u;
    for (unsigned char c : name)
      hash = (hash ^ c) * 16777619u;
    return hash;
  }

  // Compares only the last strlen(end) characters; a text shorter than the suffix never matches.
  bool EndsWith(const std::string &text, const char *end)
  {
    size_t n = strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
  }

  // Values a material writes: channels, flags, addressing modes, and now
  // and then one far out of range.
  uint32_t ValueFor(const std::string &name)
  {
    // Indexes the table by hash modulo its eleven entries, so every material variable with the
    // same name gets the same value.
    static const uint32_t kValues[] = {0, 1, 2, 3, 7, 8, 0x10000, 0x30000, 0xFFFFFFFF, 0x7FFFFFFF, 255};
    return kValues[NameHash(name) % (sizeof(kValues) / sizeof(kValues[0]))];
  }

  bool IsTextureName(const std::string &name)
  {
    // The match is exact and case-sensitive; ExerciseTechniques uses it to send these slot names
    // to SetTexture before any suffix rule is tried.
    static const char *const kSlots[] = {"Diffuse", "Diffuse2", "Diffuse3", "Bump", "Environment", "Light",
                                         "Alpha", "Specular", "Projection", "EnvAlpha", "NormalizationCubeMap"};
    for (const char *slot : kSlots)
      if (name == slot)
        return true;
    return false;
  }

  // The texture is created on first use and kept in the static for the whole process; if creation
  // fails, the static stays NULL and the next call tries again.
  IDirect3DTexture9 *FuzzTexture()
  {
    static IDirect3DTexture9 *texture = NULL;
    if (!texture)
      GetFuzzDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL);
    return texture;
  }

  bool IsNameChar(char c)
  {
    // The characters this file accepts inside an element or attribute name; tag parsing,
    // ElementEnd and Learn all stop a name at the first other character.
    return isalnum((unsigned char)c) || c == '_' || c == ':' || c == '-' || c == '.';
  }

  // Positions where a tag starts ('<' followed by a name or '/').
  std::vector<size_t> TagStarts(const std::string &text)
  {
    std::vector<size_t> starts;
    // The loop stops one short of the end because it reads the following character, so a '<' at
    // the very end, or one followed by a digit or space, is not a tag start.
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == '<' && (isalpha((unsigned char)text[i + 1]) || text[i + 1] == '/'))
        starts.push_back(i);
    return starts;
  }

  // Spans of quoted attribute values: (first character, length).
  std::vector<std::pair<size_t, size_t>> AttributeValues(const std::string &text)
  {
    std::vector<std::pair<size_t, size_t>> spans;
    // Only '=' directly followed by a quote counts, and the value ends at the next copy of the
    // same quote; an unclosed quote ends the whole scan. Setting i to close skips the value, so an
    // '=' inside it is not counted. For a="xy" the span is (3, 2).
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == '=' && (text[i + 1] == '"' || text[i + 1] == '\''))
      {
        size_t close = text.find(text[i + 1], i + 2);
        if (close == std::string::npos)
          break;
        spans.push_back(std::make_pair(i + 2, close - i - 2));
        i = close;
      }
    return spans;
  }

  const std::string &Pick(const std::vector<std::string> &list, CFuzzRandom &random, const std::string &fallback)
  {
    // Returns a reference into the list or to the fallback, so callers use it within the same
    // expression or copy it.
    return list.empty() ? fallback : list[random.Below(list.size())];
  }

  std::string Repeat(const std::string &piece, size_t count)
  {
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
      text += piece;
    return text;
  }

  size_t NestingCount(CFuzzRandom &random)
  {
    static const size_t kCounts[] = {2, 16, 100, 255, 256, 257, 300, 1000, 3000, 10000};
    return kCounts[random.Below(sizeof(kCounts) / sizeof(kCounts[0]))];
  }

  std::string HugeText(CFuzzRandom &random)
  {
    static const char *const kPieces[] = {"A", "9", "1.0, ", "Variable:", "%s", "&amp;", "&#x41;", " ", "\xC3\xA9"};
    // Below(7) gives 0 to 6, so the target size is 1024 to 65536 bytes; the piece is repeated size
    // / length times, so "1.0, " at 1024 gives 204 copies, 1020 bytes.
    size_t size = (size_t)1 << (10 + random.Below(7)); // 1 KB .. 64 KB
    std::string piece = kPieces[random.Below(sizeof(kPieces) / sizeof(kPieces[0]))];
    return Repeat(piece, size / piece.size());
  }

  // Markup the effect reader meets in the wrong place or does not know.
  std::string StrayMarkup(const TXmlDictionary &dictionary, CFuzzRandom &random)
  {
    static const std::string kUnknown = "Unknown";
    static const char *const kSpecials[] = {
        "<![CDATA[", "]]>", "<!-- x -->", "<!--", "-->", "<?xml version=\"1.0\"?>", "<!DOCTYPE x [<!ENTITY e \"x\">]>",
        "&#0;", "&#xFFFFFFFF;", "&#55296;", "&bogus;", "&lt;", "\xEF\xBB\xBF", "<", ">", "/>", "</", "=\"", "'",
        "<Stage>", "</Stage>", "<Pass/>", "<Technique><Name>T</Name><Pass/></Technique>", "<Code Type=\"asm\">",
        "<Code Type=\"hlsl\"><![CDATA[float4 main() : POSITION { return 0; }]]></Code>",
        "<lua>print('x')</lua>", "<Disabled/>", "<Name></Name>"};
    // One time in three, and whenever the dictionary has no elements, the element is named
    // "Unknown".
    const std::string &name = random.OneIn(3) ? kUnknown : Pick(dictionary.elements, random, kUnknown);
    switch (random.Below(4))
    {
    case 0:
      return kSpecials[random.Below(sizeof(kSpecials) / sizeof(kSpecials[0]))];
    case 1:
      return "<" + name + "/>";
    case 2:
      return "<" + name + " " + Pick(dictionary.attributes, random, "Value") + "=\"" +
             Pick(dictionary.values, random, "0") + "\">" + random.HostileText() + "</" + name + ">";
    default:
      return "<" + name + ">" + Pick(dictionary.values, random, "0") + "</" + name + ">";
    }
  }

  // The end of the element that opens at the tag start (past its closing
  // tag), or npos.
  size_t ElementEnd(const std::string &text, size_t start)
  {
    // For <a x="1">t</a> at 0 the name is "a", the tag closes at 8, "</a>" is found at 10 and the
    // result is 14; for <b/> the '/' before '>' gives 4. A closing tag such as </a> yields an
    // empty name and so npos.
    size_t nameEnd = start + 1;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd]))
      ++nameEnd;
    const std::string name = text.substr(start + 1, nameEnd - start - 1);
    size_t tagEnd = text.find('>', nameEnd);
    if (name.empty() || tagEnd == std::string::npos)
      return std::string::npos;
    if (text[tagEnd - 1] == '/')
      return tagEnd + 1;
    size_t close = text.find("</" + name + ">", tagEnd);
    return close == std::string::npos ? close : close + name.size() + 3;
  }
}

std::string ReadMainStorageText(const std::string &name)
{
  Storage::IStorage *storage = Storage::GetMainStorage();
  Storage::IStorageFile *file = storage->OpenFile(name.c_str());
  if (!file)
    return std::string();
  // A negative reported size is read as zero, giving an empty result just as a missing file does.
  std::string bytes((size_t)std::max(file->GetSize(), 0), '\0');
  if (!bytes.empty())
    file->Read(&bytes[0], (int)bytes.size());
  // The file is handed back to the storage that opened it rather than deleted here.
  storage->CloseFile(file);
  return bytes;
}

std::vector<std::string> FindMainStorageFiles(const std::string &pattern)
{
  std::vector<std::string> names;
  Storage::GetMainStorage()->FindFiles(pattern.c_str(), &names);
  // Sorting and removing adjacent duplicates gives each name once and in a fixed order.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void InitEffectFuzzing()
{
  // The fake device is made before the effect manager is fetched, and the limits are set on the
  // manager's Lua state, which RunLuaMetaEffect passes to every effect it loads.
  GetFuzzDevice();
  EffectManager *manager = EffectManager::Instance(Storage::GetMainStorage());
  manager->GetLuaState()->SetLimits(kFuzzInstructionLimit, kFuzzMemoryLimit, kFuzzLuaTimeLimit);
}

void CompileLikeMaterial(Effect &effect)
{
  // A non-meta effect is returned untouched; it has no generated text to compile.
  if (!effect.IsMeta())
    return;
  std::map<std::string, int32_t> values;
  MetaVariableMap variables;
  CLuaMetaText &text = effect.GetMetaText();
  // A single budget covers all 32 runs, so an early run can use it up and leave later runs not
  // started.
  CLuaRunBudget budget(text.GetLuaState());
  for (int run = 0; run < 32; ++run)
  {
    GetEffectLuaContext().logContextName = effect.GetDescription();
    CLuaMetaText::TResult result = text.Update(&variables);
    // Stops when Lua was stopped, when nothing is unresolved, or below when every unresolved name
    // already had a value and another run would repeat the last one.
    if (text.WasStopped() || result.unresolved.empty())
      break;
    const std::set<std::string> names = result.unresolved;
    bool added = false;
    for (const std::string &name : names)
    {
      if (variables.count(name))
        continue;
      values[name] = (int32_t)ValueFor(name);
      // The pointer stays valid while more names are added, because std::map nodes do not move on
      // insertion.
      variables[name] = &values[name];
      added = true;
    }
    if (!added)
      break;
  }
  effect.CompileGeneratedText();
}

void ExerciseTechniques(const Effect &source)
{
  // The techniques are set on a copy, so the caller's effect keeps its values.
  Effect effect = source;
  D3DXMATRIX matrix;
  D3DXMatrixRotationYawPitchRoll(&matrix, 0.5f, 0.25f, 0.125f);
  for (int t = 0; t < effect.GetTechniqueCount(); ++t)
  {
    Technique &technique = effect.GetTechnique(t);
    std::vector<std::string> names;
    for (const auto &entry : technique.GetVariables())
      names.push_back(entry.first);
    // Sorting gives the variables a fixed order whatever the container's own order is, so runs of
    // the same input make the same calls.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
    {
      if (IsTextureName(name))
        technique.SetTexture(name, (NameHash(name) & 3) ? (IDirect3DBaseTexture9 *)FuzzTexture() : NULL);
      else if (EndsWith(name, "Matrix"))
        technique.SetMatrix(name, matrix);
      else if (EndsWith(name, "Matrices"))
        technique.SetMatrixArray(name, &matrix, 1);
      else if (EndsWith(name, "Index") || EndsWith(name, "Flags") || EndsWith(name, "AddressU") ||
               EndsWith(name, "AddressV") || EndsWith(name, "Factor") || EndsWith(name, "Type"))
        technique.SetDWORD(name, ValueFor(name));
      else
        technique.SetVector(name, EffectFloat4(0.5f, -1.0f, 2.0f, 1.0f));
    }
  }
  // Only the valid technique's passes are applied, each between PushStates and PopStates, so no
  // pass's render states carry into the next pass or the next input.
  Technique *valid = effect.FindValidTechnique();
  CStateManager *states = GetStateManager();
  for (int p = 0; valid && p < valid->GetPassCount(); ++p)
  {
    states->PushStates();
    valid->ApplyPass(p);
    states->PopStates();
  }
}

void MarkLog()
{
  LogPrintf(MainLog, "%s", kLogMark);
}

std::string LogSinceMark()
{
  // rfind finds the latest mark; the sizeof of the array counts its terminating zero, hence the
  // minus one. Without a mark the whole log is returned.
  std::string text = MainLog.GetText();
  size_t mark = text.rfind(kLogMark);
  return mark == std::string::npos ? text : text.substr(mark + sizeof(kLogMark) - 1);
}

const char kLuaPassOpen[] = "<Pass><lua>";
const char kLuaPassClose[] = "</lua></Pass>";

std::string LuaMetaEffect(const char *effectName, const std::string &code)
{
  // The technique's opening and closing are printed by Lua blocks around the pass, so the effect
  // only gets a technique when its meta text runs. LuaMetaEffect("E", "print(1)") puts print(1)
  // between <Pass><lua> and </lua></Pass>.
  return std::string("<Effect><Name>") + effectName +
         "</Name><Condition><Texture>Diffuse</Texture></Condition>\n"
         "<lua>print('<Technique><Name>T</Name>')</lua>" +
         kLuaPassOpen + code + kLuaPassClose + "\n<lua>print('</Technique>')</lua></Effect>";
}

bool RunLuaMetaEffect(const std::string &input, const char *inputName, uint64_t &stops)
{
  bool accepted = false;
  // The mark goes down before loading, so LogSinceMark sees only lines written for this input.
  MarkLog();
  {
    // The inner scope destroys the effect before the device's recorded calls are dropped.
    std::shared_ptr<Effect> effect = LoadEffectText(input.data(), input.size(), inputName,
                                                    EffectManager::Instance(Storage::GetMainStorage())->GetLuaState());
    if (effect->IsMeta())
    {
      CompileLikeMaterial(*effect);
      if (effect->GetMetaText().WasStopped())
      {
        // A stopped meta effect must keep no techniques; this throws, and the exception passes to
        // the caller.
        if (effect->GetTechniqueCount() != 0)
          throw std::runtime_error("a stopped meta effect kept " + std::to_string(effect->GetTechniqueCount()) +
                                   " techniques");
        // Stopped while it ran, or not started because an earlier run of
        // the compilation spent the budget.
        const std::string named = std::string("Error: Lua blocks of effect ") + inputName;
        const std::string log = LogSinceMark();
        // 'stops' is the caller's running count: the first 1000 stops are all checked for a
        // "stopped: " or "not run: " line naming the input, and later only every sixteenth.
        if ((++stops <= 1000 || stops % 16 == 0) && log.find(named + " stopped: ") == std::string::npos &&
            log.find(named + " not run: ") == std::string::npos)
          throw std::runtime_error("a stopped meta effect left no log line naming it:\n" +
                                   LogSinceMark().substr(0, 2000));
      }
      else
        accepted = effect->GetTechniqueCount() > 0;
      // Techniques are exercised whether or not the input was accepted; a stopped effect with no
      // techniques applies no passes.
      ExerciseTechniques(*effect);
    }
  }
  ForgetFuzzDeviceCalls();
  return accepted;
}

void TXmlDictionary::Learn(const std::string &text)
{
  // Sets merge the existing lists with the new text, so each list ends up sorted and without
  // duplicates.
  std::set<std::string> e(elements.begin(), elements.end()), a(attributes.begin(), attributes.end()),
      v(values.begin(), values.end());
  for (size_t start : TagStarts(text))
  {
    size_t i = start + 1;
    // Closing tags name no new element and hold no attributes.
    if (text[i] == '/')
      continue;
    size_t end = i;
    while (end < text.size() && IsNameChar(text[end]))
      ++end;
    e.insert(text.substr(i, end - i));
    size_t tagEnd = text.find('>', end);
    // Attribute names inside the tag.
    for (size_t j = end; tagEnd != std::string::npos && j < tagEnd; ++j)
      if (text[j] == '=')
      {
        size_t k = j;
        // An attribute name is read backwards from each '=' inside the tag, stopping at the
        // element name's end; an '=' after a space yields nothing.
        while (k > end && IsNameChar(text[k - 1]))
          --k;
        if (k < j)
          a.insert(text.substr(k, j - k));
      }
  }
  for (const auto &span : AttributeValues(text))
    if (span.second < 200)
      v.insert(text.substr(span.first, span.second));
  elements.assign(e.begin(), e.end());
  attributes.assign(a.begin(), a.end());
  values.assign(v.begin(), v.end());
}

bool MutateXmlText(std::string &text, const TXmlDictionary &dictionary, CFuzzRandom &random)
{
  const std::vector<size_t> tags = TagStarts(text);
  // The edit point is a tag start, or any position, up to the end, when the text has no tags. A
  // case that cannot apply returns false and leaves the text as it was.
  const size_t at = tags.empty() ? random.Below(text.size() + 1) : tags[random.Below(tags.size())];
  static const std::string kPass = "Pass";
  switch (random.Below(9))
  {
  case 0: // deep nesting, closed or not, plain or with attributes and comments
  {
    const std::string &name = random.OneIn(2) ? kPass : Pick(dictionary.elements, random, kPass);
    static const char *const kForms[] = {"<%>", "<% a=\"1\">", "<%><!--c-->", "<%>x", "<%\n>"};
    std::string open = kForms[random.Below(sizeof(kForms) / sizeof(kForms[0]))];
    // With the form "<% a=\"1\">", name Pass and count 2, the openings are <Pass a="1"><Pass
    // a="1">, followed by </Pass></Pass> when closed.
    open.replace(open.find('%'), 1, name);
    const size_t count = NestingCount(random);
    std::string nested = Repeat(open, count);
    // One time in three nothing is closed, otherwise count or count - 1 closing tags follow.
    if (!random.OneIn(3))
      nested += Repeat("</" + name + ">", count - random.Below(2));
    text.insert(at, nested);
    return true;
  }
  case 1: // a huge attribute value, or a new attribute with a huge name or value
  {
    std::vector<std::pair<size_t, size_t>> spans = AttributeValues(text);
    if (!spans.empty() && random.OneIn(2))
    {
      const auto &span = spans[random.Below(spans.size())];
      text.replace(span.first, span.second, HugeText(random));
      return true;
    }
    // At a tag start, at + 1 is always inside the text, because TagStarts only records a '<' that
    // has a character after it.
    if (tags.empty() || text[at + 1] == '/')
      return false;
    size_t nameEnd = at + 1;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd]))
      ++nameEnd;
    // One time in three the new attribute has a name of 1 to 70000 'n's and the value 1.
    std::string attribute = random.OneIn(3) ? " " + Repeat("n", 1 + random.Below(70000)) + "=\"1\""
                                            : " " + Pick(dictionary.attributes, random, "Value") + "=\"" +
                                                  HugeText(random) + "\"";
    text.insert(nameEnd, attribute);
    return true;
  }
  case 2: // an attribute value from the dictionary or a hostile one
  {
    std::vector<std::pair<size_t, size_t>> spans = AttributeValues(text);
    if (spans.empty())
      return false;
    const auto &span = spans[random.Below(spans.size())];
    text.replace(span.first, span.second,
                 random.OneIn(3) ? random.HostileText() : Pick(dictionary.values, random, "0"));
    return true;
  }
  case 3: // unknown, misplaced or special markup
    text.insert(at, StrayMarkup(dictionary, random));
    return true;
  case 4: // cut: at a tag, inside one, or inside an attribute value
    if (text.empty())
      return false;
    // Keeps at most 23 characters past the edit point.
    text.resize(std::min(text.size(), at + random.Below(24)));
    return true;
  case 5: // an element copied elsewhere, or many times in a row
  {
    if (tags.empty() || text[at + 1] == '/')
      return false;
    size_t end = ElementEnd(text, at);
    // Unclosed elements and ones over 64 KB are not copied.
    if (end == std::string::npos || end - at > (1u << 16))
      return false;
    const std::string element = text.substr(at, end - at);
    // A short element is repeated 1 to 64 times right after itself; otherwise one copy goes before
    // any tag start, possibly its own.
    if (random.OneIn(4) && element.size() <= 1024)
      text.insert(end, Repeat(element, 1 + random.Below(64)));
    else
      text.insert(tags[random.Below(tags.size())], element);
    return true;
  }
  case 6: // an element dropped
  {
    if (tags.empty() || text[at + 1] == '/')
      return false;
    size_t end = ElementEnd(text, at);
    if (end == std::string::npos)
      return false;
    text.erase(at, end - at);
    return true;
  }
  case 7: // an element renamed (its closing tag left as it was)
  {
    if (tags.empty())
      return false;
    // Renaming works on closing tags too, skipping the '/'.
    size_t nameStart = at + (text[at + 1] == '/' ? 2 : 1), nameEnd = nameStart;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd]))
      ++nameEnd;
    std::string name = Pick(dictionary.elements, random, kPass);
    if (random.OneIn(4))
      for (char &c : name)
        c = random.OneIn(2) ? (char)toupper((unsigned char)c) : (char)tolower((unsigned char)c);
    text.replace(nameStart, nameEnd - nameStart, name);
    return true;
  }
  default: // the text between two tags replaced
  {
    // Replaces everything from just after the tag's '>' to the next '<', or to the end of the
    // text.
    size_t close = text.find('>', at);
    if (close == std::string::npos)
      return false;
    size_t next = text.find('<', close);
    if (next == std::string::npos)
      next = text.size();
    static const char *const kTexts[] = {"", " ", "Basic.Diffuse", "Diffuse", "Bump", "ps_2_0\nmov r0, c0",
                                         "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0",
                                         "float4 main(float4 p : POSITION) : POSITION { return p; }"};
    text.replace(close + 1, next - close - 1,
                 random.OneIn(3) ? random.HostileText() : kTexts[random.Below(sizeof(kTexts) / sizeof(kTexts[0]))]);
    return true;
  }
  }
}

bool MutateLuaBlock(std::string &text, CFuzzRandom &random)
{
  std::vector<std::pair<size_t, size_t>> blocks; // code start, code end
  for (size_t pos = 0;;)
  {
    // Pairs each "<lua>" with the next "</lua>"; an opening without a closing ends the scan, so
    // later blocks are not seen.
    size_t open = text.find("<lua>", pos);
    if (open == std::string::npos)
      break;
    size_t close = text.find("</lua>", open + 5);
    if (close == std::string::npos)
      break;
    blocks.push_back(std::make_pair(open + 5, close));
    pos = close + 6;
  }
  if (blocks.empty())
    return false;
  const auto &block = blocks[random.Below(blocks.size())];
  static const char *const kSnippets[] = {
      " while true do end ",
      " local i = 0 repeat i = i + 1 until false ",
      " for i = 1, 1e12 do end ",
      " local s = 'x' while true do s = s .. s end ",
      " local t = {} while true do t[#t + 1] = {} end ",
      " local t = {} for i = 1, 1e9 do t[i] = i end ",
      " print(string.rep('z', 2000000000)) ",
      " print(string.rep('ab', 1e8, ',')) ",
      " local function f() return f() + 1 end f() ",
      " local function f(n) return n == 0 and 0 or 1 + f(n - 1) end print(f(1e7)) ",
      " local co = coroutine.wrap(function() while true do coroutine.yield() end end) while true do co() end ",
      " while true do pcall(function() while true do end end) end ",
      " while true do pcall(error, {}) end ",
      " local mt = {} mt.__index = function(t, k) return t[k .. 'x'] end print(setmetatable({}, mt).a) ",
      " print(string.find(string.rep('a', 40), string.rep('a-', 10) .. 'b')) ",
      " print(string.gsub(string.rep('(', 500), '%b()', '')) ",
      " print(string.format('%99999d', 1)) ",
      " print(string.format('%s%s%s%s', 1)) ",
      " print(table.concat(setmetatable({}, {__index = function() return 'x' end}), ',', 1, 1e8)) ",
      " print(string.char(0, 255, 60, 47)) ",
      " print(('x'):rep(1e6)) ",
      " print('<Pass>', '</Pass>') ",
      " print(string.rep('<Pass>', 20000)) ",
      " require('BumpVS.lua') ",
      " require('BUMPPS.LUA') ",
      " require('.*') ",
      " require('..\\\\x') ",
      " require(string.rep('a', 5000)) ",
      " print(Variable.BumpTexCoordIndex) ",
      " print(Variable[string.rep('v', 300)]) ",
      " Variable.x = 1 print(Variable.x) ",
      " PrintToLog('%s%n', 1) ",
      " print(os.date('%Y'), os.time(), os.clock(), os.difftime(1, 2)) ",
      " print(os.date(string.rep('%c', 5000))) ",
      " print(tostring(nil), tostring(print)) ",
      " print(math.huge, -math.huge, 0/0, math.floor(-0.0)) ",
      " print(select('#', unpack({}, 1, 1e6))) ",
      " collectgarbage('collect') ",
      " setmetatable(_G, {__index = function() while true do end end}) print(x) ",
      " error(setmetatable({}, {__tostring = function() while true do end end})) ",
      " string.dump = nil getmetatable('').__index = nil ",
      " print = nil ",
      " print(1, 2, {}) ",
      " return ",
      " end ",
      " ( ",
      " --[[ ",
  };
  switch (random.Below(4))
  {
  case 0: // a snippet at a place in the block (not always between statements)
  {
    // The position ranges over the whole code, both ends included, so it can fall inside a token
    // or a string.
    size_t at = block.first + random.Below(block.second - block.first + 1);
    text.insert(at, kSnippets[random.Below(sizeof(kSnippets) / sizeof(kSnippets[0]))]);
    return true;
  }
  case 1: // the whole block wrapped in a loop
  {
    static const char *const kLoops[][2] = {
        {" for fuzz_i = 1, 1000 do ", " end "}, {" while true do ", " end "}, {" pcall(function() ", " end) "},
        {" for fuzz_i = 1, 3 do ", " end "}};
    const auto &loop = kLoops[random.Below(sizeof(kLoops) / sizeof(kLoops[0]))];
    // The closing half goes in first so that block.first, which lies before it, still marks the
    // block's start for the opening half.
    text.insert(block.second, loop[1]);
    text.insert(block.first, loop[0]);
    return true;
  }
  case 2: // a number replaced by an interesting one
  {
    std::vector<size_t> digits;
    for (size_t i = block.first; i < block.second; ++i)
      if (isdigit((unsigned char)text[i]) && (i == 0 || !isalnum((unsigned char)text[i - 1])))
        digits.push_back(i);
    if (digits.empty())
      return false;
    size_t start = digits[random.Below(digits.size())], end = start;
    // The number runs over letters, digits and dots: in f(12.5) the whole 12.5 is replaced, and
    // 0x1F is taken as one.
    while (end < text.size() && (isalnum((unsigned char)text[end]) || text[end] == '.'))
      ++end;
    static const char *const kNumbers[] = {"0", "-1", "7", "8", "255", "65536", "2147483647", "-2147483648",
                                           "4294967296", "1e308", "1e309", "0/0", "2^53", "0x7FFFFFFF"};
    text.replace(start, end - start, kNumbers[random.Below(sizeof(kNumbers) / sizeof(kNumbers[0]))]);
    return true;
  }
  default: // a block copied, or its closing tag lost
    if (random.OneIn(2))
      text.insert(block.second + 6, text.substr(block.first - 5, block.second + 6 - (block.first - 5)));
    else
      text.erase(block.second, 6);
    return true;
  }
}
