// LuaMetaText.h
//
// CLuaMetaText: a text with embedded Lua blocks ("<lua>...</lua>"), the
// generator behind meta effects. The text outside the blocks is copied
// unchanged; each block is replaced by what its code prints, with bare line
// feeds of the printed text turned into CR LF. Every run starts from a fresh
// Lua state, so nothing a run leaves behind reaches the next.
//
// Render thread only; no locks.
#pragma once

#include "Engine/Effects/LuaState.h"

#include <set>
#include <string>
#include <vector>

struct LuaBlockText
{
  std::string code;
  std::string output;
};

class CLuaMetaText
{
public:
  struct TOrder
  {
    bool isBlock;
    int32_t index;
  };

  // What one run returns: the names the blocks read that the map lacks,
  // and the generated text.
  struct TResult
  {
    const std::set<std::string> &unresolved;
    const std::string &output;
  };

  CLuaMetaText();

  // The tags are found as the text they are (no character is special); a
  // block ends at the first close tag after its open tag.
  void SetTags(const std::string &openTag, const std::string &closeTag);
  void SetSource(const char *text, size_t length);
  const std::string &GetSource() const { return m_source; }
  const std::string &GetOutput() const { return m_output; }
  void SetLuaState(LuaState *state) { m_luaState = state; }
  LuaState *GetLuaState() const { return m_luaState; }

  // Cuts the source into literal parts and blocks.
  void Split();
  bool HasBlocks() const { return !m_blocks.empty(); }
  bool IsUpToDate() const { return m_upToDate; }
  // The last run hit a limit of the Lua state; its output is empty.
  bool WasStopped() const { return m_stopped; }
  void ClearOutput();

  // Runs every block with the given values (null: none) and rebuilds the output.
  TResult Update(const MetaVariableMap *variables);

  const std::vector<std::string> &GetLiteralParts() const { return m_literalParts; }
  const std::vector<LuaBlockText> &GetBlocks() const { return m_blocks; }

private:
  // Logs why the state stopped the run and marks the run stopped.
  void ReportStop();

  bool m_upToDate;
  bool m_stopped;
  LuaState *m_luaState;
  std::string m_openTag;
  std::string m_closeTag;
  std::string m_source;
  std::string m_output;
  std::vector<std::string> m_literalParts;
  std::vector<LuaBlockText> m_blocks;
  std::vector<TOrder> m_order;
};
