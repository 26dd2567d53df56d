// EffectManager.h
//
// EffectManager: the process-wide owner of the effect files. It lists the
// main storage's files named *.xml, reads only each file's header (the Name
// and the Texture names of its Condition) and chooses the effect for a
// material: the effect's name must match the material's pattern (a whole
// match of an engine name pattern, TextPattern.h) and its condition textures must be exactly the slot
// names of the material's present maps. A file is loaded the first time it
// is chosen (as a meta effect when its text has <lua> blocks, else through
// the effect-file reader) and kept. The manager owns the one Lua state of
// all meta effects and the cache of meta effects compiled for particular
// static parameter values.
//
// Created on first use (Instance); the application destroys it at shutdown
// with DestroyInstance, after the scene and its materials are gone.
//
// Render thread only; no locks.
#pragma once

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectUpdateObserver.h"
#include "Engine/Effects/LuaState.h"

#include <stdint.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Storage
{
  class IStorage;
  class IStorageFile;
}
namespace pugi
{
  class xml_document;
}

// The cache key of a compiled meta effect: the effect file's name and the
// static values the Lua code read.
struct CompiledEffectKey
{
  std::string effectDescription;
  std::map<std::string, int32_t> staticValues;

  bool operator<(const CompiledEffectKey &other) const;
  bool operator==(const CompiledEffectKey &other) const;
};

class EffectFileRecord
{
public:
  EffectFileRecord();

  // Reads the header (name and condition textures); false when the file
  // cannot be opened. Drops a loaded effect.
  bool ReadHeader();
  // The effect, loaded on first use; null when the file cannot be read.
  std::shared_ptr<Effect> LoadEffect();
  // For a disk file: whether its modification time changed (and stores it).
  bool HasChanged();

  Storage::IStorage *storage;
  std::string path;
  std::string headerName;
  std::vector<std::string> conditionTextures;
  std::shared_ptr<Effect> effect;
  std::shared_ptr<pugi::xml_document> headerDocument;
  LuaState *luaState;
  int64_t modificationTime;
  bool isDiskFile;

private:
  // The file's bytes (read on the header read).
  std::vector<char> m_text;
};

class EffectManager : public EffectUpdateManager
{
public:
  static EffectManager *Instance(Storage::IStorage *storage);
  // The manager when it exists; never creates one.
  static EffectManager *Peek();
  // Takes the singleton pointer, clears it and destroys the manager.
  static void DestroyInstance();

  explicit EffectManager(Storage::IStorage *storage);
  ~EffectManager();
  EffectManager(const EffectManager &) = delete;
  EffectManager &operator=(const EffectManager &) = delete;

  LuaState *GetLuaState() { return &m_luaState; }

  // The effect for a material with these map slot names whose name matches
  // the pattern; null when no effect file qualifies.
  std::shared_ptr<Effect> FindEffect(const std::vector<std::string> &mapNames, const std::string &pattern);
  std::shared_ptr<Effect> FindEffectByName(const std::string &name);
  // An effect read from one storage file, not kept.
  std::shared_ptr<Effect> LoadEffectFile(const std::string &name);

  // Compiled meta effects.
  Effect *FindCompiledEffect(const CompiledEffectKey &key);
  void AddCompiledEffect(const CompiledEffectKey &key, const Effect &effect);

  void SetMaterialSetName(const std::string &name);
  // Reads disk effect files whose time changed again and tells the observers.
  void ReloadChangedEffects();

  const std::vector<EffectFileRecord> &GetEffectFiles() const { return m_effectFiles; }

private:
  void FindEffectFiles();

  std::vector<EffectFileRecord> m_effectFiles;
  bool m_filesListed;
  Storage::IStorage *m_storage;
  LuaState m_luaState;
  std::map<CompiledEffectKey, std::unique_ptr<Effect>> m_compiledEffects;
  std::string m_materialSetName;
};

// Loads an effect text into a new effect (meta when it has Lua blocks) and
// logs the reader's messages under the name.
std::shared_ptr<Effect> LoadEffectText(const char *text, size_t length, const std::string &name, LuaState *state,
                                       bool *parsed = NULL);
