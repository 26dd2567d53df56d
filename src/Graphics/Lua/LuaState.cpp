// LuaState.cpp: the Lua state of effect texts and the globals it offers.
#include "Engine/LuaState.h"

#include "Engine/Log.h"
#include "Engine/Storage.h"

#include <lua.hpp>

#include <vector>

EffectLuaContext &GetEffectLuaContext()
{
  static EffectLuaContext s_context;
  return s_context;
}

LuaState::LuaState() : m_state(NULL)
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
  m_state = luaL_newstate();
  if (!m_state)
  {
    LogPrintf(MainLog, "Error: can't create a Lua state\n");
    return;
  }
  static const lua_CFunction libraries[] = {luaopen_base, luaopen_table, luaopen_math, luaopen_string,
                                            luaopen_os};
  for (lua_CFunction library : libraries)
  {
    lua_pushcfunction(m_state, library);
    lua_call(m_state, 0, 0);
  }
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
      storage->FindFiles(path.c_str(), &names);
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
        if (luaL_loadstring(L, buffer.data()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        {
          LogPrintf(MainLog, "Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
          lua_pop(L, 1);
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
