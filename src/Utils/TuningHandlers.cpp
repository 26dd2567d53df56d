// TuningHandlers.cpp: change handlers and alias rules of the tuning control.
#include "Engine/Utils/TuningControl.h"

#include <set>
#include <stdexcept>

namespace
{
  // Paths may carry names from packages: the patterns match in time linear
  // in the path, without recursion.
  CTextPattern CompilePathPattern(const std::string &expression)
  {
    CTextPattern pattern(expression);
    if (!pattern.IsValid())
      throw std::invalid_argument("tuning path pattern \"" + expression + "\": " + pattern.GetError());
    return pattern;
  }
}

float TuningControl::ReadValue(const std::string &path)
{
  return *FindOrCreateLeaf(path, false)->GetValuePtr();
}

void TuningControl::AddChangeHandler(const std::string &path, const THandler1 &handler)
{
  THandler1 copy = handler;
  m_Handlers1.insert(std::make_pair(path, copy));
  float value = ReadValue(path);
  copy(value);
}

void TuningControl::AddMultiBinding(const TMultiBinding &binding)
{
  THandlersN &map = m_HandlersN[binding.m_Paths.size() - 2];
  for (const std::string &path : binding.m_Paths)
    map.insert(std::make_pair(path, binding));
  CallBinding(binding);
}

void TuningControl::CallBinding(const TMultiBinding &binding)
{
  float values[5] = {};
  for (size_t i = 0; i < binding.m_Paths.size(); ++i)
    values[i] = ReadValue(binding.m_Paths[i]);
  binding.m_Call(values);
}

void TuningControl::AddChangeHandler2(const std::string &p1, const std::string &p2,
                                      const THandler2 &handler)
{
  TMultiBinding binding;
  binding.m_Paths = {p1, p2};
  binding.m_Call = [handler](const float *v) { handler(v[0], v[1]); };
  AddMultiBinding(binding);
}

void TuningControl::AddChangeHandler3(const std::string &p1, const std::string &p2,
                                      const std::string &p3, const THandler3 &handler)
{
  TMultiBinding binding;
  binding.m_Paths = {p1, p2, p3};
  binding.m_Call = [handler](const float *v) { handler(v[0], v[1], v[2]); };
  AddMultiBinding(binding);
}

void TuningControl::AddChangeHandler4(const std::string &p1, const std::string &p2,
                                      const std::string &p3, const std::string &p4,
                                      const THandler4 &handler)
{
  TMultiBinding binding;
  binding.m_Paths = {p1, p2, p3, p4};
  binding.m_Call = [handler](const float *v) { handler(v[0], v[1], v[2], v[3]); };
  AddMultiBinding(binding);
}

void TuningControl::AddChangeHandler5(const std::string &p1, const std::string &p2,
                                      const std::string &p3, const std::string &p4,
                                      const std::string &p5, const THandler5 &handler)
{
  TMultiBinding binding;
  binding.m_Paths = {p1, p2, p3, p4, p5};
  binding.m_Call = [handler](const float *v) { handler(v[0], v[1], v[2], v[3], v[4]); };
  AddMultiBinding(binding);
}

void TuningControl::CallMultiHandlers(const std::string &path)
{
  for (THandlersN &map : m_HandlersN)
  {
    auto range = map.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
      CallBinding(it->second);
  }
}

void TuningControl::SetValue(const std::string &path, float value)
{
  // Before the application has set its handler, changes reach only the
  // bound handlers.
  if (m_pChangeHandler)
    m_pChangeHandler->OnValueChanged(path, value);
  auto range = m_Handlers1.equal_range(path);
  for (auto it = range.first; it != range.second; ++it)
    it->second(value);
  CallMultiHandlers(path);
}

void TuningControl::CallHandlers(const std::string &path)
{
  auto range = m_Handlers1.equal_range(path);
  for (auto it = range.first; it != range.second; ++it)
    it->second(ReadValue(path));
  CallMultiHandlers(path);
}

void TuningControl::CallAllHandlers()
{
  for (auto &binding : m_Handlers1)
    binding.second(ReadValue(binding.first));
  for (THandlersN &map : m_HandlersN)
    for (auto &binding : map)
      CallBinding(binding.second);
}

std::string TuningControl::ApplyAliases(const std::string &path) const
{
  for (const TAliasRule &rule : m_AliasRules)
  {
    CTextPattern::TGroups groups;
    if (rule.m_Expression.Matches(path, &groups))
      return CTextPattern::FormatSed(path, groups, rule.m_strReplacement);
  }
  return std::string();
}

void TuningControl::AddAlias(const std::string &expression, const std::string &replacement)
{
  TAliasRule rule = {CompilePathPattern(expression), replacement};
  m_AliasRules.push_back(rule);

  std::vector<std::pair<std::string, std::string>> moves;
  std::set<std::string> newPaths;
  std::string previous;
  bool first = true;
  for (const auto &binding : m_Handlers1)
  {
    // One entry per old path is enough: all its bindings move together.
    if (!first && binding.first == previous)
      continue;
    first = false;
    previous = binding.first;
    std::string target = ApplyAliases(binding.first);
    // A rule that gives a path back unchanged moves nothing.
    if (target.empty() || target == binding.first)
      continue;
    moves.push_back(std::make_pair(binding.first, target));
    newPaths.insert(target);
  }

  for (const auto &move : moves)
  {
    auto range = m_Handlers1.equal_range(move.first);
    std::vector<THandler1> handlers;
    for (auto it = range.first; it != range.second; ++it)
      handlers.push_back(it->second);
    m_Handlers1.erase(move.first);
    for (const THandler1 &handler : handlers)
      m_Handlers1.insert(std::make_pair(move.second, handler));
    FindOrCreateLeaf(move.first, false)->SetCommented();
  }

  for (const std::string &path : newPaths)
  {
    ReadValue(path);
    CallHandlers(path);
  }
}

void TuningControl::RemoveHandlers(const std::string &expression)
{
  const CTextPattern pattern = CompilePathPattern(expression);
  for (auto it = m_Handlers1.begin(); it != m_Handlers1.end();)
    it = pattern.Matches(it->first) ? m_Handlers1.erase(it) : std::next(it);
  for (THandlersN &map : m_HandlersN)
    for (auto it = map.begin(); it != map.end();)
      it = pattern.Matches(it->first) ? map.erase(it) : std::next(it);
}

size_t TuningControl::GetHandlerCount(const std::string &path) const
{
  size_t count = m_Handlers1.count(path);
  for (const THandlersN &map : m_HandlersN)
    count += map.count(path);
  return count;
}
