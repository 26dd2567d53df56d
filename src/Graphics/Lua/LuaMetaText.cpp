// LuaMetaText.cpp: texts with Lua blocks that print parts of themselves.
#include "Engine/LuaMetaText.h"

#include "Engine/Log.h"

#include <lua.hpp>

#include <regex>
#include <string.h>

namespace
{
  bool IsPlainText(const std::string &tag)
  {
    return tag.find_first_of("\\^$.|?*+()[]{}") == std::string::npos;
  }

  // Bare line feeds become CR LF.
  std::string NormaliseLineEnds(const std::string &text)
  {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
        result += '\r';
      result += text[i];
    }
    return result;
  }
}

CLuaMetaText::CLuaMetaText()
    : m_upToDate(false), m_stopped(false), m_luaState(NULL), m_openTag("<lua>"), m_closeTag("</lua>")
{
}

void CLuaMetaText::SetTags(const std::string &openTag, const std::string &closeTag)
{
  m_openTag = openTag;
  m_closeTag = closeTag;
  m_upToDate = false;
}

void CLuaMetaText::SetSource(const char *text, size_t length)
{
  if (text && length > 0)
    m_source.assign(text, length);
  else
    m_source.clear();
  m_upToDate = false;
}

void CLuaMetaText::ClearOutput()
{
  m_output.clear();
  m_upToDate = false;
}

void CLuaMetaText::Split()
{
  m_literalParts.clear();
  m_blocks.clear();
  m_order.clear();

  // (start, end, code start, code end) of every block, in order.
  struct TMatch
  {
    size_t start, end, codeStart, codeEnd;
  };
  std::vector<TMatch> matches;
  if (IsPlainText(m_openTag) && IsPlainText(m_closeTag) && !m_openTag.empty() && !m_closeTag.empty())
  {
    // Plain tags are found directly: a block ends at the first close tag
    // after its open tag. (A regular expression with a lazy middle part
    // recurses once per character and can exhaust the stack on long blocks.)
    size_t pos = 0;
    for (;;)
    {
      size_t open = m_source.find(m_openTag, pos);
      if (open == std::string::npos)
        break;
      size_t codeStart = open + m_openTag.size();
      size_t close = m_source.find(m_closeTag, codeStart);
      if (close == std::string::npos)
        break;
      matches.push_back({open, close + m_closeTag.size(), codeStart, close});
      pos = close + m_closeTag.size();
    }
  }
  else
  {
    try
    {
      std::regex expression("(" + m_openTag + ")([\\s\\S]*?)(" + m_closeTag + ")", std::regex::ECMAScript);
      for (std::sregex_iterator it(m_source.begin(), m_source.end(), expression), end; it != end; ++it)
      {
        const std::smatch &m = *it;
        if (m.length(0) == 0)
          continue;
        size_t start = m.position(0);
        matches.push_back({start, start + m.length(0), (size_t)m.position(2), (size_t)(m.position(2) + m.length(2))});
      }
    }
    catch (const std::exception &)
    {
      LogPrintf(MainLog, "Error: invalid Lua block tags '%s' '%s'\n", m_openTag.c_str(), m_closeTag.c_str());
      matches.clear();
    }
  }

  size_t last = 0;
  for (const TMatch &m : matches)
  {
    if (m.start > last)
    {
      m_literalParts.push_back(m_source.substr(last, m.start - last));
      m_order.push_back({false, (int32_t)m_literalParts.size() - 1});
    }
    m_blocks.push_back({m_source.substr(m.codeStart, m.codeEnd - m.codeStart), std::string()});
    m_order.push_back({true, (int32_t)m_blocks.size() - 1});
    last = m.end;
  }
  if (last < m_source.size() || matches.empty())
  {
    m_literalParts.push_back(m_source.substr(last));
    m_order.push_back({false, (int32_t)m_literalParts.size() - 1});
  }
}

CLuaMetaText::TResult CLuaMetaText::Update(const MetaVariableMap *variables)
{
  EffectLuaContext &context = GetEffectLuaContext();
  lua_State *L = NULL;
  if (!m_blocks.empty())
  {
    if (m_luaState)
    {
      m_luaState->Reset();
      L = m_luaState->GetState();
    }
    if (!L)
      LogPrintf(MainLog, "Error CLuaMetaText::Update: no Lua state, %u blocks left empty\n",
                (unsigned)m_blocks.size());
  }
  context.loadedModules.clear();
  context.variables = variables;
  context.unresolvedVariables.clear();

  m_stopped = false;
  for (size_t i = 0; i < m_blocks.size(); ++i)
  {
    LuaBlockText &block = m_blocks[i];
    context.printBuffer.clear();
    context.blockIndex = (int32_t)i;
    if (L && !m_stopped)
    {
      int top = lua_gettop(L);
      // Text only: precompiled chunks are not checked by the VM.
      const char *code = block.code.c_str();
      if (luaL_loadbufferx(L, code, strlen(code), code, "t") != 0 ||
          lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
      {
        const char *message = lua_tostring(L, -1);
        LogPrintf(MainLog, "Error CLuaMetaText::Update in block:\n");
        MainLog.Write(block.code.c_str());
        // The code went in unstamped; the line break after it belongs to its line.
        MainLog.m_bAtLineStart = !block.code.empty() && block.code.back() == '\n';
        LogPrintf(MainLog, "\n");
        LogPrintf(MainLog, "Error message: %s\n", message ? message : "");
      }
      lua_settop(L, top);
      if (m_luaState->IsStopped())
      {
        const std::string &name = context.logContextName;
        LogPrintf(MainLog, "Error: Lua blocks of effect %s stopped: %s\n", name.empty() ? "(unnamed)" : name.c_str(),
                  m_luaState->GetStopReason().c_str());
        m_stopped = true;
      }
    }
    block.output = m_stopped ? std::string() : NormaliseLineEnds(context.printBuffer);
  }
  context.printBuffer.clear();
  // The map belongs to the caller; nothing may read it after this run.
  context.variables = NULL;

  m_output.clear();
  // A stopped run generates nothing: the effect is left out.
  if (!m_stopped)
    for (const TOrder &entry : m_order)
      m_output += entry.isBlock ? m_blocks[entry.index].output : m_literalParts[entry.index];
  m_upToDate = true;
  return TResult{context.unresolvedVariables, m_output};
}
