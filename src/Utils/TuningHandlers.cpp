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

// ---------------------------------------------------------------------------
// CBinding

TuningControl::CBinding::CBinding(CBinding &&other) noexcept
  : m_pControl(std::move(other.m_pControl)), m_nId(other.m_nId)
{
  other.m_pControl.reset();
  other.m_nId = 0;
}

TuningControl::CBinding &TuningControl::CBinding::operator=(CBinding &&other) noexcept
{
  if (this != &other)
  {
    Reset();
    m_pControl = std::move(other.m_pControl);
    m_nId = other.m_nId;
    other.m_pControl.reset();
    other.m_nId = 0;
  }
  return *this;
}

void TuningControl::CBinding::Reset()
{
  if (m_nId)
    if (std::shared_ptr<TuningControl *> control = m_pControl.lock())
      (*control)->RemoveBinding(m_nId);
  m_pControl.reset();
  m_nId = 0;
}

bool TuningControl::CBinding::IsBound() const
{
  if (!m_nId)
    return false;
  std::shared_ptr<TuningControl *> control = m_pControl.lock();
  return control && (*control)->m_BindingPaths.count(m_nId) != 0;
}

// ---------------------------------------------------------------------------
// Binding and unbinding

namespace
{
  // The ids bound under a path, taken before any handler runs: a handler
  // may bind or unbind others (or itself) while they are called.
  template <class TMap>
  std::vector<uint64_t> IdsAt(const TMap &map, const std::string &path)
  {
    std::vector<uint64_t> ids;
    auto range = map.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
      ids.push_back(it->second.m_nId);
    return ids;
  }

  template <class TMap>
  typename TMap::mapped_type *FindAt(TMap &map, const std::string &path, uint64_t id)
  {
    auto range = map.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second.m_nId == id)
        return &it->second;
    return NULL;
  }

  template <class TMap>
  void EraseAt(TMap &map, const std::string &path, uint64_t id)
  {
    auto range = map.equal_range(path);
    for (auto it = range.first; it != range.second;)
      it = it->second.m_nId == id ? map.erase(it) : std::next(it);
  }
}

TuningControl::CBinding TuningControl::NewBinding(const std::vector<std::string> &paths)
{
  uint64_t id = m_nNextBindingId++;
  m_BindingPaths[id] = paths;
  return CBinding(m_pLiveHandle, id);
}

void TuningControl::RemoveBinding(uint64_t id)
{
  auto found = m_BindingPaths.find(id);
  if (found == m_BindingPaths.end())
    return;
  for (const std::string &path : found->second)
  {
    EraseAt(m_Handlers1, path, id);
    for (THandlersN &map : m_HandlersN)
      EraseAt(map, path, id);
  }
  m_BindingPaths.erase(found);
}

TuningControl::CBinding TuningControl::AddChangeHandler(const std::string &path, const THandler1 &handler)
{
  CBinding binding = NewBinding({path});
  TSingleBinding entry = {binding.m_nId, handler};
  m_Handlers1.insert(std::make_pair(path, entry));
  float value = ReadValue(path);
  // A copy runs: the handler may drop its own binding.
  THandler1 call = handler;
  call(value);
  return binding;
}

TuningControl::CBinding TuningControl::AddMultiBinding(TMultiBinding binding)
{
  CBinding result = NewBinding(binding.m_Paths);
  binding.m_nId = result.m_nId;
  THandlersN &map = m_HandlersN[binding.m_Paths.size() - 2];
  for (const std::string &path : binding.m_Paths)
    map.insert(std::make_pair(path, binding));
  CallBinding(binding);
  return result;
}

void TuningControl::CallBinding(const TMultiBinding &binding)
{
  float values[5] = {};
  for (size_t i = 0; i < binding.m_Paths.size(); ++i)
    values[i] = ReadValue(binding.m_Paths[i]);
  // A copy runs: the handler may drop its own binding.
  std::function<void(const float *)> call = binding.m_Call;
  call(values);
}

TuningControl::CBinding TuningControl::AddChangeHandler2(const std::string &p1, const std::string &p2,
                                                         const THandler2 &handler)
{
  TMultiBinding binding;
  binding.m_Paths = {p1, p2};
  binding.m_Call = [handler](const float *v) { handler(v[0], v[1]); };
  return AddMultiBinding(binding);
}

TuningControl::CBinding TuningControl::AddChangeHandler3(const std::string &p1, const std::string &p2,
                                                         const std::string &p3, const THandler3 &handler)
{
  TMultiBinding binding;
  binding.m_Paths = {p1, p2, p3};
  binding.m_Call = [handler](const float *v) { handler(v[0], v[1], v[2]); };
  return AddMultiBinding(binding);
}

TuningControl::CBinding TuningControl::AddChangeHandler4(const std::string &p1, const std::string &p2,
                                                         const std::string &p3, const std::string &p4,
                                                         const THandler4 &handler)
{
  TMultiBinding binding;
  binding.m_Paths = {p1, p2, p3, p4};
  binding.m_Call = [handler](const float *v) { handler(v[0], v[1], v[2], v[3]); };
  return AddMultiBinding(binding);
}

TuningControl::CBinding TuningControl::AddChangeHandler5(const std::string &p1, const std::string &p2,
                                                         const std::string &p3, const std::string &p4,
                                                         const std::string &p5, const THandler5 &handler)
{
  TMultiBinding binding;
  binding.m_Paths = {p1, p2, p3, p4, p5};
  binding.m_Call = [handler](const float *v) { handler(v[0], v[1], v[2], v[3], v[4]); };
  return AddMultiBinding(binding);
}

void TuningControl::CallMultiHandlers(const std::string &path)
{
  for (THandlersN &map : m_HandlersN)
    for (uint64_t id : IdsAt(map, path))
      if (TMultiBinding *binding = FindAt(map, path, id))
        CallBinding(*binding);
}

void TuningControl::SetValue(const std::string &path, float value)
{
  // Before the application has set its handler, changes reach only the
  // bound handlers.
  if (m_pChangeHandler)
    m_pChangeHandler->OnValueChanged(path, value);
  for (uint64_t id : IdsAt(m_Handlers1, path))
    if (TSingleBinding *binding = FindAt(m_Handlers1, path, id))
    {
      THandler1 call = binding->m_Call;
      call(value);
    }
  CallMultiHandlers(path);
}

void TuningControl::CallHandlers(const std::string &path)
{
  for (uint64_t id : IdsAt(m_Handlers1, path))
    if (TSingleBinding *binding = FindAt(m_Handlers1, path, id))
    {
      THandler1 call = binding->m_Call;
      call(ReadValue(path));
    }
  CallMultiHandlers(path);
}

void TuningControl::CallAllHandlers()
{
  // What is bound when the call starts; each is looked up again before it
  // runs, so that one unbound by an earlier handler does not run.
  std::vector<std::pair<std::string, uint64_t>> singles;
  for (const auto &binding : m_Handlers1)
    singles.push_back(std::make_pair(binding.first, binding.second.m_nId));
  std::vector<std::pair<std::string, uint64_t>> multis[4];
  for (size_t i = 0; i < 4; ++i)
    for (const auto &binding : m_HandlersN[i])
      multis[i].push_back(std::make_pair(binding.first, binding.second.m_nId));

  for (const auto &single : singles)
    if (TSingleBinding *binding = FindAt(m_Handlers1, single.first, single.second))
    {
      THandler1 call = binding->m_Call;
      call(ReadValue(single.first));
    }
  for (size_t i = 0; i < 4; ++i)
    for (const auto &multi : multis[i])
      if (TMultiBinding *binding = FindAt(m_HandlersN[i], multi.first, multi.second))
        CallBinding(*binding);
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
    std::vector<TSingleBinding> handlers;
    for (auto it = range.first; it != range.second; ++it)
      handlers.push_back(it->second);
    m_Handlers1.erase(move.first);
    for (const TSingleBinding &handler : handlers)
    {
      m_Handlers1.insert(std::make_pair(move.second, handler));
      // The binding now unbinds the handler where it has moved to.
      for (std::string &path : m_BindingPaths[handler.m_nId])
        if (path == move.first)
          path = move.second;
    }
    FindOrCreateLeaf(move.first, false)->SetCommented();
  }

  for (const std::string &path : newPaths)
  {
    ReadValue(path);
    CallHandlers(path);
  }
}

size_t TuningControl::GetHandlerCount(const std::string &path) const
{
  size_t count = m_Handlers1.count(path);
  for (const THandlersN &map : m_HandlersN)
    count += map.count(path);
  return count;
}
