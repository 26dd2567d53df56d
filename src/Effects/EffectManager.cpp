// EffectManager.cpp: effect files of the main storage, effect selection,
// the compiled meta-effect cache and the observers of reloads.
#include "Engine/Effects/EffectManager.h"

#include "Effects/EffectFileParser.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/TextPattern.h"

#include <pugixml.hpp>

#include <algorithm>

namespace
{
  // Set by Instance and cleared by DestroyInstance.
  EffectManager *s_instance = NULL;

  // The modification time of a disk file (relative to the working folder).
  bool QueryFileTime(const std::string &path, int64_t *time)
  {
    // Joins the two FILETIME halves into one 64-bit number; HasChanged only compares these numbers
    // for equality.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
      return false;
    *time = ((int64_t)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    return true;
  }

  // The whole file through the storage; false when it cannot be opened.
  bool ReadStorageFile(Storage::IStorage *storage, const std::string &name, std::vector<char> &bytes)
  {
    // Cleared first, so a failed open leaves bytes empty. A zero-size file returns true with empty
    // bytes.
    bytes.clear();
    if (!storage)
      return false;
    Storage::IStorageFile *file = storage->OpenFile(name.c_str());
    if (!file)
      return false;
    int size = file->GetSize();
    if (size > 0)
    {
      bytes.resize(size);
      file->Seek(0);
      file->Read(bytes.data(), size);
    }
    storage->CloseFile(file);
    return true;
  }
}

// --- Observers ------------------------------------------------------------------

EffectUpdateManager *GetEffectUpdateManager()
{
  // Creates the manager on the main storage at first use, so constructing any observer is enough
  // to create the manager.
  return EffectManager::Instance(Storage::GetMainStorage());
}

EffectUpdateObserver::EffectUpdateObserver()
{
  GetEffectUpdateManager()->AddObserver(this);
}

EffectUpdateObserver::~EffectUpdateObserver()
{
  GetEffectUpdateManager()->RemoveObserver(this);
}

void EffectUpdateManager::AddObserver(EffectUpdateObserver *observer)
{
  m_observers.push_back(observer);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver *observer)
{
  // std::list::remove drops every occurrence of the pointer.
  m_observers.remove(observer);
}

void EffectUpdateManager::NotifyObservers(const std::shared_ptr<Effect> &effect)
{
  // A copy of the list: an observer that leaves or joins during the call
  // does not disturb the walk.
  std::list<EffectUpdateObserver *> observers = m_observers;
  // The membership check skips observers removed by an earlier callback. Observers added during
  // the walk are called only from the next notification on.
  for (EffectUpdateObserver *observer : observers)
    if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
      observer->OnEffectUpdate(effect);
}

// --- Compiled-effect keys -----------------------------------------------------------

bool CompiledEffectKey::operator<(const CompiledEffectKey &other) const
{
  // Orders by description, then by static values, which agrees with operator== as the
  // m_compiledEffects map needs.
  if (effectDescription != other.effectDescription)
    return effectDescription < other.effectDescription;
  return staticValues < other.staticValues;
}

bool CompiledEffectKey::operator==(const CompiledEffectKey &other) const
{
  return effectDescription == other.effectDescription && staticValues == other.staticValues;
}

// --- Effect texts -------------------------------------------------------------------

std::shared_ptr<Effect> LoadEffectText(const char *text, size_t length, const std::string &name, LuaState *state,
                                       bool *parsed)
{
  // The meta format is tried first; the XML parser runs only when LoadMeta rejects the text.
  // parsed then reports whether an Effect element was found. The effect is returned even on
  // failure, with its description set.
  std::shared_ptr<Effect> effect = std::make_shared<Effect>();
  effect->GetMetaText().SetLuaState(state);
  effect->SetDescription(name);
  if (parsed)
    *parsed = true;
  if (effect->LoadMeta(text, length))
    return effect;
  EffectFileParser parser;
  bool found = parser.ParseText(text, length, effect.get());
  if (parsed)
    *parsed = found;
  if (!parser.Messages().empty())
  {
    LogPrintf(MainLog, "Messages on load effect file %s:\n", EscapeAnsiText(name).c_str());
    for (const std::string &message : parser.Messages())
      LogPrintf(MainLog, "%s\n", EscapeControlCharacters(message).c_str());
  }
  if (!found)
    LogPrintf(MainLog, "Error: effect file %s holds no Effect element\n", EscapeAnsiText(name).c_str());
  return effect;
}

// --- Records ----------------------------------------------------------------------

EffectFileRecord::EffectFileRecord() : storage(NULL), luaState(NULL), modificationTime(0), isDiskFile(false)
{
}

bool EffectFileRecord::ReadHeader()
{
  // Dropping the cached effect makes the next LoadEffect reparse the new m_text.
  effect.reset();
  headerName.clear();
  conditionTextures.clear();
  headerDocument = std::make_shared<pugi::xml_document>();
  // Returns false only when the file cannot be opened. An empty file returns true with an empty
  // header name and no condition textures, because pugixml's null nodes yield empty text.
  if (!ReadStorageFile(storage, path, m_text))
  {
    LogPrintf(MainLog, "Error: can't open effect file %s\n", EscapeAnsiText(path).c_str());
    return false;
  }
  if (!m_text.empty())
    headerDocument->load_buffer(m_text.data(), m_text.size(), pugi::parse_default, pugi::encoding_auto);
  pugi::xml_node root = headerDocument->first_child();
  headerName = root.child("Name").child_value();
  // Adds the text of each Texture child of Condition, in document order, keeping duplicates.
  for (pugi::xml_node texture = root.child("Condition").child("Texture"); texture;
       texture = texture.next_sibling("Texture"))
    conditionTextures.push_back(texture.child_value());
  return true;
}

// Parses once and caches the result; the same shared_ptr is returned until ReadHeader resets it.
std::shared_ptr<Effect> EffectFileRecord::LoadEffect()
{
  if (effect)
    return effect;
  effect = LoadEffectText(m_text.data(), m_text.size(), path, luaState);
  return effect;
}

// The stored time is updated on every check, so a change is reported once. Records whose time
// could not be read at listing, or cannot be read now, never report a change.
bool EffectFileRecord::HasChanged()
{
  if (!isDiskFile)
    return false;
  int64_t time = 0;
  if (!QueryFileTime(path, &time))
    return false;
  bool changed = time != modificationTime;
  modificationTime = time;
  return changed;
}

// --- Manager ----------------------------------------------------------------------

EffectManager *EffectManager::Instance(Storage::IStorage *storage)
{
  // storage is used only by the first call; later arguments are ignored.
  if (!s_instance)
    s_instance = new EffectManager(storage);
  return s_instance;
}

EffectManager *EffectManager::Peek()
{
  return s_instance;
}

void EffectManager::DestroyInstance()
{
  // s_instance is cleared before the delete, so Peek returns null during destruction.
  EffectManager *manager = s_instance;
  s_instance = NULL;
  delete manager;
}

EffectManager::EffectManager(Storage::IStorage *storage) : m_filesListed(false), m_storage(storage)
{
  // The Lua module context is global. The constructor points it at this manager's storage with the
  // patterns "?.lua" and "?", in that order.
  EffectLuaContext &context = GetEffectLuaContext();
  context.moduleStorage = storage;
  context.modulePatterns.clear();
  context.modulePatterns.push_back("?.lua");
  context.modulePatterns.push_back("?");
  m_luaState.SetVariableTableName("Variable");
  m_luaState.RegisterFunction(LuaPrintToLog, "PrintToLog");
  m_luaState.RegisterFunction(LoadLuaLibraries, "require");
  m_luaState.RegisterFunction(LuaPrint, "print");
}

EffectManager::~EffectManager()
{
  m_compiledEffects.clear();
  m_effectFiles.clear();
  m_observers.clear();
  EffectLuaContext &context = GetEffectLuaContext();
  // Cleared only when it still points at this storage, so a context set elsewhere is left alone.
  if (context.moduleStorage == m_storage)
    context.moduleStorage = NULL;
}

void EffectManager::FindEffectFiles()
{
  // Set first, so a failed or empty listing is not retried on later searches.
  m_filesListed = true;
  std::vector<std::string> names;
  if (!m_storage || !m_storage->FindFiles(".*\\.xml", &names))
    return;
  for (const std::string &name : names)
  {
    EffectFileRecord record;
    record.storage = m_storage;
    record.path = name;
    record.luaState = &m_luaState;
    // true when the path can be queried on disk relative to the working folder; only such records
    // take part in reloads.
    record.isDiskFile = QueryFileTime(name, &record.modificationTime);
    // A listed file that cannot be opened is left out (logged by the read).
    if (record.ReadHeader())
      m_effectFiles.push_back(record);
  }
}

std::shared_ptr<Effect> EffectManager::FindEffect(const std::vector<std::string> &mapNames, const std::string &pattern)
{
  if (!m_filesListed)
    FindEffectFiles();
  std::vector<std::string> candidates;
  // With material set "Night" and pattern "Wall.*", the first candidate is Night\.Wall.*, whose
  // escaped dot matches a literal dot, e.g. the header "Night.WallBrick". All files are tried
  // against this candidate before the bare pattern.
  if (!m_materialSetName.empty())
    candidates.push_back(m_materialSetName + "\\." + pattern);
  candidates.push_back(pattern);
  for (const std::string &candidate : candidates)
  {
    // The names come from the effect files' headers: matched in time linear
    // in the name, without recursion.
    CTextPattern expression(candidate);
    if (!expression.IsValid())
    {
      LogPrintf(MainLog, "Error: invalid effect name pattern \"%s\"\n", EscapeControlCharacters(candidate).c_str());
      continue;
    }
    for (EffectFileRecord &record : m_effectFiles)
    {
      if (!expression.Matches(record.headerName))
        continue;
      // A record matches when each requested map name is among its condition textures and the
      // counts agree. Empty mapNames therefore matches only records with no condition textures.
      // The first match in listing order wins.
      bool all = true;
      for (const std::string &name : mapNames)
        if (std::find(record.conditionTextures.begin(), record.conditionTextures.end(), name) ==
            record.conditionTextures.end())
        {
          all = false;
          break;
        }
      if (!all || record.conditionTextures.size() != mapNames.size())
        continue;
      return record.LoadEffect();
    }
  }
  return std::shared_ptr<Effect>();
}

// Uses exact comparison. The material-set form "Set.name" is searched across all records before
// the bare name.
std::shared_ptr<Effect> EffectManager::FindEffectByName(const std::string &name)
{
  if (!m_filesListed)
    FindEffectFiles();
  if (!m_materialSetName.empty())
    for (EffectFileRecord &record : m_effectFiles)
      if (record.headerName == m_materialSetName + "." + name)
        return record.LoadEffect();
  for (EffectFileRecord &record : m_effectFiles)
    if (record.headerName == name)
      return record.LoadEffect();
  return std::shared_ptr<Effect>();
}

// Reads the file directly, bypassing the records and their cache, so each call builds a new
// Effect. A missing or empty file yields an empty Effect rather than null. Text with no Effect
// element yields null.
std::shared_ptr<Effect> EffectManager::LoadEffectFile(const std::string &name)
{
  std::vector<char> bytes;
  if (!ReadStorageFile(m_storage, name, bytes) || bytes.empty())
  {
    std::shared_ptr<Effect> empty = std::make_shared<Effect>();
    empty->GetMetaText().SetLuaState(&m_luaState);
    empty->SetDescription(name);
    return empty;
  }
  bool parsed = true;
  std::shared_ptr<Effect> effect = LoadEffectText(bytes.data(), bytes.size(), name, &m_luaState, &parsed);
  return parsed ? effect : std::shared_ptr<Effect>();
}

// The pointer is owned by the cache and becomes dangling when the cache is cleared or the key's
// entry is replaced.
Effect *EffectManager::FindCompiledEffect(const CompiledEffectKey &key)
{
  std::map<CompiledEffectKey, std::unique_ptr<Effect>>::iterator found = m_compiledEffects.find(key);
  return found == m_compiledEffects.end() ? NULL : found->second.get();
}

void EffectManager::AddCompiledEffect(const CompiledEffectKey &key, const Effect &effect)
{
  // The cache keeps its own copy made through Effect's assignment, so the caller's object may go
  // away.
  std::unique_ptr<Effect> copy(new Effect());
  *copy = effect;
  m_compiledEffects[key] = std::move(copy);
}

void EffectManager::SetMaterialSetName(const std::string &name)
{
  // The new name still replaces the old one. Only later searches see it; effects already loaded
  // stay as they are.
  if (!m_materialSetName.empty())
    LogPrintf(MainLog, "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials "
                       "won't be changed.\n");
  m_materialSetName = name;
}

void EffectManager::ReloadChangedEffects()
{
  std::vector<size_t> changed;
  for (size_t i = 0; i < m_effectFiles.size(); ++i)
  {
    EffectFileRecord &record = m_effectFiles[i];
    if (record.HasChanged())
    {
      LogPrintf(MainLog, "Update effect file: %s\n", EscapeAnsiText(record.path).c_str());
      changed.push_back(i);
    }
  }
  if (changed.empty())
    return;
  // Any change clears the whole compiled cache, because keys hold no link to their source file.
  // Pointers returned by FindCompiledEffect become invalid here.
  m_compiledEffects.clear();
  for (size_t i : changed)
  {
    EffectFileRecord &record = m_effectFiles[i];
    // ReadHeader drops the cached effect, so LoadEffect reparses the new text before observers are
    // told.
    record.ReadHeader();
    std::shared_ptr<Effect> effect = record.LoadEffect();
    NotifyObservers(effect);
  }
}
