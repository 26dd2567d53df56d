// LuaMetaText.cpp: texts with Lua blocks that print parts of themselves.
#include "Engine/Effects/LuaMetaText.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"

#include <lua.hpp>

#include <string.h>

namespace
{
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
  // The tags are found as the text they are, each search going on from
  // where the last stopped: a block ends at the first close tag after its
  // open tag. (Regular expressions of the C++ library recurse once per
  // character of the text and overflow the stack on long blocks.)
  if (!m_openTag.empty() && !m_closeTag.empty())
  {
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

void CLuaMetaText::ReportStop()
{
  const std::string &name = GetEffectLuaContext().logContextName;
  LogPrintf(MainLog, "Error: Lua blocks of effect %s stopped: %s\n",
            name.empty() ? "(unnamed)" : EscapeControlCharacters(name).c_str(), m_luaState->GetStopReason().c_str());
  m_stopped = true;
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
  if (L && m_luaState->IsStopped())
  {
    // The budget this run shares with earlier ones is spent already.
    const std::string &name = context.logContextName;
    LogPrintf(MainLog, "Error: Lua blocks of effect %s not run: %s\n",
              name.empty() ? "(unnamed)" : EscapeControlCharacters(name).c_str(), m_luaState->GetStopReason().c_str());
    m_stopped = true;
  }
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
      // A stopped run's error is whatever the stop left (often "not enough
      // memory", as every allocation fails from then on): the stop's own
      // reason is reported below instead.
      if ((luaL_loadbufferx(L, code, strlen(code), code, "t") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) &&
          !m_luaState->IsStopped())
      {
        size_t messageLength = 0;
        const char *message = lua_tolstring(L, -1, &messageLength);
        // A block can be megabytes long, and so can its message: the log
        // takes what the budget's allowance leaves.
        m_luaState->LogLine("Error CLuaMetaText::Update in block:\n");
        m_luaState->LogCode(block.code.data(), block.code.size());
        std::string text = message ? std::string(message, messageLength < kLogMaxMessage ? messageLength : kLogMaxMessage)
                                   : std::string();
        m_luaState->LogLine("Error message: " + EscapeControlCharacters(text) + "\n");
      }
      lua_settop(L, top);
    }
    if (!m_stopped)
    {
      block.output = NormaliseLineEnds(context.printBuffer);
      // The carriage returns added count as well.
      if (L)
        m_luaState->ChargeHostMemory(block.output.size() - context.printBuffer.size());
    }
    // The buffer's room goes back with it, not only its text.
    std::string().swap(context.printBuffer);
    if (L && !m_stopped && m_luaState->IsStopped())
      ReportStop();
  }
  // The map belongs to the caller; nothing may read it after this run.
  context.variables = NULL;

  m_output.clear();
  // The output is a second copy of the blocks' outputs.
  if (L && !m_stopped)
  {
    size_t total = 0;
    for (const LuaBlockText &block : m_blocks)
      total += block.output.size();
    if (!m_luaState->ChargeHostMemory(total))
      ReportStop();
  }
  if (m_stopped)
    for (LuaBlockText &block : m_blocks)
      block.output.clear();
  // A stopped run generates nothing: the effect is left out.
  if (!m_stopped)
    for (const TOrder &entry : m_order)
      m_output += entry.isBlock ? m_blocks[entry.index].output : m_literalParts[entry.index];
  if (L)
    m_luaState->EndRun();
  m_upToDate = true;
  return TResult{context.unresolvedVariables, m_output};
}
