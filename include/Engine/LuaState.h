// LuaState.h
//
// The Lua environment that the <lua> blocks of effect texts run in: one
// LuaJIT state with the base, table, math, string and os libraries, the C
// functions the blocks call as globals (print, PrintToLog, require), the
// "Variable" table through which a block reads a material's static parameter
// values, and the process-wide context that ties those functions to the meta
// text being run.
//
// Effect files may come with a downloaded scene, so the state is a sandbox:
// the base library has no dofile, loadfile, load, loadstring or newproxy,
// os keeps only clock, time, date and difftime, and io, package, debug, ffi
// and jit are never opened; chunks are loaded as text only. A run (from
// one Reset to the next) has an instruction budget, a memory limit and a
// time limit; the JIT compiler is off so that the count hook sees every
// loop, and pattern matches whose worst case would run for hours inside
// one library call are refused. Once a limit is reached every later
// instruction, allocation and protected call fails,
// so a block cannot catch the stop and go on.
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
  // A new state with the same libraries, variable table and functions,
  // and a fresh budget.
  void Reset();

  // Limits of one run: VM instructions (counted in steps of the hook
  // interval), bytes allocated by the state, and milliseconds.
  void SetLimits(uint64_t instructions, size_t memoryBytes, uint32_t milliseconds);
  uint64_t GetInstructionLimit() const { return m_instructionLimit; }
  size_t GetMemoryLimit() const { return m_memoryLimit; }
  uint32_t GetTimeLimit() const { return m_timeLimit; }
  // Why the current run was stopped; empty while it may go on.
  const std::string &GetStopReason() const { return m_stopReason; }
  bool IsStopped() const { return !m_stopReason.empty(); }
  // The LuaState that made a Lua state; null for any other state.
  static LuaState *FromState(lua_State *L);

private:
  struct TFunction
  {
    lua_CFunction function;
    std::string name;
  };

  void Open();
  void CloseLimitedFunctions();
  void Stop(const std::string &reason);

  static void *Allocate(void *owner, void *block, size_t oldSize, size_t newSize);
  static void CountHook(lua_State *L, struct lua_Debug *ar);
  static int GuardedCall(lua_State *L);
  static int PatternGuard(lua_State *L);

  lua_State *m_state;
  uint64_t m_instructionLimit;
  uint64_t m_instructions;
  size_t m_memoryLimit;
  size_t m_allocated;
  uint32_t m_timeLimit;
  uint64_t m_startTime;
  std::string m_stopReason;
  std::vector<TFunction> m_functions;
  std::string m_variableTableName;
};

// The globals the effect manager registers.
int LuaPrint(lua_State *L);
int LuaPrintToLog(lua_State *L);
int LoadLuaLibraries(lua_State *L);
// The __index handler of the variable table.
int LuaVariableIndex(lua_State *L);
