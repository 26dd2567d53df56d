// LuaState.cpp: the Lua state of effect texts and the globals it offers.
#include "Engine/LuaState.h"

#include "Engine/Log.h"
#include "Engine/Storage.h"

#include <windows.h>

#include <lua.hpp>

#include <stdlib.h>
#include <string.h>
#include <vector>

namespace
{
  // Generous for the engine's own effects, whose runs take well under a
  // million instructions and a few hundred kilobytes.
  const uint64_t kDefaultInstructionLimit = 50000000;
  const size_t kDefaultMemoryLimit = 64 * 1024 * 1024;
  // The clock catches loops whose time goes into library calls (a large
  // string built again and again) rather than into instructions.
  const uint32_t kDefaultTimeLimit = 10000;
  // Instructions between two calls of the count hook: short, so that a
  // few heavy library calls cannot hide between two looks at the clock.
  const int kHookInterval = 16;

  // Base library functions that reach files or make objects whose
  // finalisers would run, unbudgeted, when the state is closed.
  const char *const kRemovedGlobals[] = {"dofile", "loadfile", "load", "loadstring", "newproxy"};
  const char *const kKeptOsFunctions[] = {"clock", "time", "date", "difftime"};

  // Pattern matching runs inside one library call, where the count hook
  // never looks: a few lazy or greedy items over a short subject backtrack
  // for hours. A match whose worst case, (subject length + 1) to the power
  // of (expanding items + 1), exceeds this many steps is refused.
  const double kPatternStepLimit = 1e9;
  const char *const kPatternFunctions[] = {"find", "match", "gmatch", "gsub"};

  // The longest module name require looks for.
  const size_t kMaxModuleName = MAX_PATH;

  double PatternWorstCase(size_t subjectLength, const char *pattern, size_t length)
  {
    int expanding = 0;
    int optional = 0;
    for (size_t i = 0; i < length; ++i)
    {
      char c = pattern[i];
      if (c == '%' && i + 1 < length)
      {
        // %b counts as an expansion: it scans for its closing character.
        if (pattern[i + 1] == 'b')
        {
          ++expanding;
          i += 3;
        }
        else
          ++i;
      }
      else if (c == '[')
      {
        size_t j = i + 1;
        if (j < length && pattern[j] == '^')
          ++j;
        if (j < length && pattern[j] == ']')
          ++j;
        while (j < length && pattern[j] != ']')
          j += pattern[j] == '%' ? 2 : 1;
        i = j;
      }
      else if (c == '*' || c == '+' || c == '-')
        ++expanding;
      else if (c == '?')
        ++optional;
    }
    double steps = 1.0;
    for (int k = 0; k <= expanding && steps <= kPatternStepLimit; ++k)
      steps *= (double)subjectLength + 1.0;
    for (int k = 0; k < optional && steps <= kPatternStepLimit; ++k)
      steps *= 2.0;
    return steps;
  }
}

EffectLuaContext &GetEffectLuaContext()
{
  static EffectLuaContext s_context;
  return s_context;
}

LuaState::LuaState()
    : m_state(NULL), m_instructionLimit(kDefaultInstructionLimit), m_instructions(0),
      m_memoryLimit(kDefaultMemoryLimit), m_allocated(0), m_timeLimit(kDefaultTimeLimit), m_startTime(0)
{
  Open();
}

LuaState::~LuaState()
{
  if (m_state)
    lua_close(m_state);
}

void LuaState::Open()
{
  m_instructions = 0;
  m_allocated = 0;
  m_stopReason.clear();
  m_startTime = GetTickCount64();
  m_state = lua_newstate(Allocate, this);
  if (!m_state)
  {
    LogPrintf(MainLog, "Error: can't create a Lua state\n");
    return;
  }
  // Compiled traces never call the count hook: the interpreter alone runs
  // the blocks, which are short.
  luaJIT_setmode(m_state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  static const lua_CFunction libraries[] = {luaopen_base, luaopen_table, luaopen_math, luaopen_string,
                                            luaopen_os};
  for (lua_CFunction library : libraries)
  {
    lua_pushcfunction(m_state, library);
    lua_call(m_state, 0, 0);
  }
  CloseLimitedFunctions();
  lua_sethook(m_state, CountHook, LUA_MASKCOUNT, kHookInterval);
}

void LuaState::CloseLimitedFunctions()
{
  lua_State *L = m_state;
  for (const char *name : kRemovedGlobals)
  {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }

  lua_newtable(L);
  lua_getglobal(L, "os");
  for (const char *name : kKeptOsFunctions)
  {
    lua_getfield(L, -1, name);
    lua_setfield(L, -3, name);
  }
  lua_pop(L, 1);
  lua_setglobal(L, "os");

  // Protected calls hand a stop on instead of catching it.
  lua_getglobal(L, "pcall");
  lua_pushcclosure(L, GuardedCall, 1);
  lua_setglobal(L, "pcall");
  lua_getglobal(L, "xpcall");
  lua_pushcclosure(L, GuardedCall, 1);
  lua_setglobal(L, "xpcall");
  lua_getglobal(L, "coroutine");
  if (lua_istable(L, -1))
  {
    lua_getfield(L, -1, "resume");
    lua_pushcclosure(L, GuardedCall, 1);
    lua_setfield(L, -2, "resume");
  }
  lua_pop(L, 1);

  // The string table is also the __index of every string: s:find goes
  // through the guard as well.
  lua_getglobal(L, "string");
  if (lua_istable(L, -1))
    for (const char *name : kPatternFunctions)
    {
      lua_getfield(L, -1, name);
      lua_pushboolean(L, strcmp(name, "find") == 0);
      lua_pushcclosure(L, PatternGuard, 2);
      lua_setfield(L, -2, name);
    }
  lua_pop(L, 1);
}

int LuaState::PatternGuard(lua_State *L)
{
  // Plain find compares bytes only.
  bool plain = lua_toboolean(L, lua_upvalueindex(2)) && lua_toboolean(L, 4);
  int subjectType = lua_type(L, 1), patternType = lua_type(L, 2);
  if (!plain && (subjectType == LUA_TSTRING || subjectType == LUA_TNUMBER) &&
      (patternType == LUA_TSTRING || patternType == LUA_TNUMBER))
  {
    size_t subjectLength = 0, patternLength = 0;
    lua_tolstring(L, 1, &subjectLength);
    const char *pattern = lua_tolstring(L, 2, &patternLength);
    if (PatternWorstCase(subjectLength, pattern, patternLength) > kPatternStepLimit)
      return luaL_error(L, "pattern too complex for a subject of %d bytes", (int)subjectLength);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

void LuaState::SetLimits(uint64_t instructions, size_t memoryBytes, uint32_t milliseconds)
{
  m_instructionLimit = instructions;
  m_memoryLimit = memoryBytes;
  m_timeLimit = milliseconds;
}

LuaState *LuaState::FromState(lua_State *L)
{
  void *owner = NULL;
  if (!L || lua_getallocf(L, &owner) != Allocate)
    return NULL;
  return static_cast<LuaState *>(owner);
}

void LuaState::Stop(const std::string &reason)
{
  if (m_stopReason.empty())
    m_stopReason = reason;
}

void *LuaState::Allocate(void *owner, void *block, size_t oldSize, size_t newSize)
{
  LuaState *self = static_cast<LuaState *>(owner);
  if (!block)
    oldSize = 0;
  if (newSize == 0)
  {
    free(block);
    self->m_allocated -= oldSize;
    return NULL;
  }
  if (newSize > oldSize && (self->IsStopped() || self->m_allocated >= self->m_memoryLimit ||
                            newSize - oldSize > self->m_memoryLimit - self->m_allocated))
  {
    self->Stop("memory limit of " + std::to_string(self->m_memoryLimit) + " bytes reached");
    return NULL;
  }
  void *result = realloc(block, newSize);
  if (result)
    self->m_allocated = self->m_allocated - oldSize + newSize;
  return result;
}

void LuaState::CountHook(lua_State *L, lua_Debug *)
{
  LuaState *self = FromState(L);
  self->m_instructions += kHookInterval;
  if (self->m_instructions > self->m_instructionLimit)
    self->Stop("run limit of " + std::to_string(self->m_instructionLimit) + " instructions reached");
  else if (GetTickCount64() - self->m_startTime > self->m_timeLimit)
    self->Stop("time limit of " + std::to_string(self->m_timeLimit) + " ms reached");
  if (self->IsStopped())
  {
    // From now on every instruction fails.
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "%s", self->m_stopReason.c_str());
  }
}

int LuaState::GuardedCall(lua_State *L)
{
  luaL_checkany(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  LuaState *self = FromState(L);
  if (self->IsStopped())
  {
    lua_pushstring(L, self->m_stopReason.c_str());
    return lua_error(L);
  }
  return lua_gettop(L);
}

void LuaState::SetVariableTableName(const std::string &name)
{
  m_variableTableName = name;
  CreateVariableTable();
}

void LuaState::CreateVariableTable()
{
  if (m_variableTableName.empty() || !m_state)
    return;
  lua_newtable(m_state);
  lua_setglobal(m_state, m_variableTableName.c_str());
  lua_pushcfunction(m_state, LuaVariableIndex);
  lua_setglobal(m_state, "__variable_index");
  lua_getglobal(m_state, m_variableTableName.c_str());
  lua_newtable(m_state);
  lua_pushcfunction(m_state, LuaVariableIndex);
  lua_setfield(m_state, -2, "__index");
  lua_setmetatable(m_state, -2);
  lua_pop(m_state, 1);
}

void LuaState::RegisterFunction(lua_CFunction function, const std::string &name)
{
  m_functions.push_back({function, name});
  if (m_state)
  {
    lua_pushcfunction(m_state, function);
    lua_setglobal(m_state, name.c_str());
  }
}

void LuaState::RegisterFunctions()
{
  if (!m_state)
    return;
  for (const TFunction &f : m_functions)
  {
    lua_pushcfunction(m_state, f.function);
    lua_setglobal(m_state, f.name.c_str());
  }
}

void LuaState::Reset()
{
  if (m_state)
    lua_close(m_state);
  Open();
  CreateVariableTable();
  RegisterFunctions();
}

namespace
{
  bool IsStringOrNumber(lua_State *L, int index)
  {
    int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
  }
}

int LuaPrint(lua_State *L)
{
  int count = lua_gettop(L);
  for (int i = 1; i <= count; ++i)
  {
    if (!IsStringOrNumber(L, i))
      return luaL_error(L, "incorrect argument");
    lua_pushvalue(L, i);
    size_t length = 0;
    const char *text = lua_tolstring(L, -1, &length);
    GetEffectLuaContext().printBuffer.append(text, length);
    lua_pop(L, 1);
  }
  return 0;
}

int LuaPrintToLog(lua_State *L)
{
  int count = lua_gettop(L);
  for (int i = 1; i <= count; ++i)
  {
    if (!IsStringOrNumber(L, i))
      return luaL_error(L, "incorrect argument");
    lua_pushvalue(L, i);
    const char *text = lua_tostring(L, -1);
    EffectLuaContext &context = GetEffectLuaContext();
    LogPrintf(MainLog, "%s(%i) ", context.logContextName.c_str(), (int)context.blockIndex);
    LogPrintf(MainLog, "- %s \n", text ? text : "");
    lua_pop(L, 1);
  }
  return 0;
}

int LoadLuaLibraries(lua_State *L)
{
  int count = lua_gettop(L);
  for (int i = 1; i <= count; ++i)
  {
    if (!IsStringOrNumber(L, i))
      return luaL_error(L, "incorrect argument");
    size_t length = 0;
    lua_pushvalue(L, i);
    const char *text = lua_tolstring(L, -1, &length);
    std::string module(text, length);
    lua_pop(L, 1);
    // No file has a longer name, and the storages match names with regular
    // expressions that recurse once per character.
    if (module.size() > kMaxModuleName)
    {
      LogPrintf(MainLog, "Error LoadLuaLibraries: a module name of %u characters is too long\n",
                (unsigned)module.size());
      continue;
    }

    EffectLuaContext &context = GetEffectLuaContext();
    std::vector<std::string> patterns = context.modulePatterns;
    for (const std::string &pattern : patterns)
    {
      std::string path;
      for (char c : pattern)
      {
        if (c == '?')
          path += module;
        else
          path += c;
      }
      if (context.loadedModules.count(path))
        continue;
      context.loadedModules.insert(path);
      Storage::IStorage *storage = context.moduleStorage;
      if (!storage)
        continue;
      std::vector<std::string> names;
      // The path names one module: its characters are matched literally.
      std::string literal;
      for (char c : path)
      {
        if (strchr("\\^$.|?*+()[]{}", c))
          literal += '\\';
        literal += c;
      }
      storage->FindFiles(literal.c_str(), &names);
      if (names.size() > 1)
        names.resize(1);
      for (const std::string &name : names)
      {
        Storage::IStorageFile *file = storage->OpenFile(name.c_str());
        if (!file)
          continue;
        int size = file->GetSize();
        std::vector<char> buffer(size > 0 ? size + 1 : 1, 0);
        if (size > 0)
          file->Read(buffer.data(), size);
        storage->CloseFile(file);
        if (luaL_loadbufferx(L, buffer.data(), strlen(buffer.data()), name.c_str(), "t") != 0 ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        {
          LogPrintf(MainLog, "Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
          lua_pop(L, 1);
          // A stopped run goes no further, not even to the next module.
          LuaState *owner = LuaState::FromState(L);
          if (owner && owner->IsStopped())
            return luaL_error(L, "%s", owner->GetStopReason().c_str());
        }
        // A module's results are not kept.
        lua_settop(L, count);
      }
    }
  }
  return 0;
}

int LuaVariableIndex(lua_State *L)
{
  int type = lua_type(L, 2);
  if (type != LUA_TSTRING && type != LUA_TNUMBER)
  {
    lua_pushvalue(L, 2);
    return 1;
  }
  lua_pushvalue(L, 2);
  size_t length = 0;
  const char *text = lua_tolstring(L, -1, &length);
  std::string key(text, length);
  lua_pop(L, 1);
  EffectLuaContext &context = GetEffectLuaContext();
  if (context.variables)
  {
    MetaVariableMap::const_iterator found = context.variables->find(key);
    if (found != context.variables->end())
    {
      lua_pushnumber(L, found->second ? (lua_Number)*found->second : 0);
      return 1;
    }
  }
  context.unresolvedVariables.insert(key);
  lua_pushnumber(L, 0);
  return 1;
}
