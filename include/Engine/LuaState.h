// LuaState.h
//
// The Lua environment that the <lua> blocks of effect texts run in: one
// LuaJIT state with the base, table, math, string and os libraries (no io,
// package or debug), the C functions the blocks call as globals (print,
// PrintToLog, require), the "Variable" table through which a block reads a
// material's static parameter values, and the process-wide context that
// ties those functions to the meta text being run.
//
// The effect manager owns the one LuaState of the process; every run of a
// meta text starts from a fresh state (Reset).
//
// Render thread only; no locks.
#pragma once

#include <stdint.h>
#include <map>
#include <set>
#include <string>
#include <vector>

struct lua_State;
typedef int (*lua_CFunction)(lua_State *L);

namespace Storage
{
  class IStorage;
}

// Static variable name -> the 32-bit value it reads (null reads 0).
typedef std::map<std::string, const int32_t *> MetaVariableMap;

struct EffectLuaContext
{
  EffectLuaContext() : moduleStorage(NULL), blockIndex(0), variables(NULL) {}

  // require's path patterns, "?" standing for the module name.
  std::vector<std::string> modulePatterns;
  Storage::IStorage *moduleStorage;
  // Module paths require has handled in the current run.
  std::set<std::string> loadedModules;
  // What print wrote during the current block.
  std::string printBuffer;
  // Prefix of PrintToLog lines.
  std::string logContextName;
  int32_t blockIndex;
  const MetaVariableMap *variables;
  // Names a block read from Variable that the map lacks.
  std::set<std::string> unresolvedVariables;
};

EffectLuaContext &GetEffectLuaContext();

class LuaState
{
public:
  LuaState();
  ~LuaState();
  LuaState(const LuaState &) = delete;
  LuaState &operator=(const LuaState &) = delete;

  lua_State *GetState() const { return m_state; }

  // Stores the name and creates the table.
  void SetVariableTableName(const std::string &name);
  void CreateVariableTable();
  void RegisterFunction(lua_CFunction function, const std::string &name);
  void RegisterFunctions();
  // A new state with the same libraries, variable table and functions.
  void Reset();

private:
  struct TFunction
  {
    lua_CFunction function;
    std::string name;
  };

  void Open();

  lua_State *m_state;
  std::vector<TFunction> m_functions;
  std::string m_variableTableName;
};

// The globals the effect manager registers.
int LuaPrint(lua_State *L);
int LuaPrintToLog(lua_State *L);
int LoadLuaLibraries(lua_State *L);
// The __index handler of the variable table.
int LuaVariableIndex(lua_State *L);
