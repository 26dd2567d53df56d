// Technique.cpp: passes with their table of named variables.
#include "Engine/Effects/Technique.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Utils/TuningControl.h"

namespace
{
  // A single counter for all Technique objects in the process. Each construction, assignment and
  // Clear takes the next value, so a changed serial shows that the contents were replaced.
  int32_t s_nextSerial = 1;

  int32_t TakeSerial()
  {
    return s_nextSerial++;
  }
}

// The live handle is a shared pointer to this object. Tuning handlers keep weak copies of it and
// learn through it whether the technique still exists.
Technique::Technique() : m_serial(TakeSerial()), m_liveHandle(std::make_shared<Technique *>(this))
{
}

// The copy gets its own serial and its own handle before the assignment fills it. The handle is
// never copied from other, so it keeps pointing at this object.
Technique::Technique(const Technique &other)
  : m_serial(TakeSerial()), m_liveHandle(std::make_shared<Technique *>(this))
{
  *this = other;
}

Technique::~Technique()
{
  *m_liveHandle = NULL;
}

Technique &Technique::operator=(const Technique &other)
{
  if (this == &other)
    return *this;
  m_passes = other.m_passes;
  m_name = other.m_name;
  m_effectName = other.m_effectName;
  m_applyHook = other.m_applyHook;
  m_variableUses = other.m_variableUses;
  // Variables are copied deeply. Each entry gets a new EffectVariable named after the key, under
  // this technique's effect name, holding a copy of other's value. Setting a variable on the copy
  // therefore never changes the original.
  m_variables.clear();
  for (const TVariables::value_type &entry : other.m_variables)
  {
    TechniqueVariable copy = entry.second;
    copy.variable = std::make_shared<EffectVariable>(entry.first, m_effectName);
    if (entry.second.variable)
      *copy.variable = *entry.second.variable;
    m_variables[entry.first] = copy;
  }
  // The copied passes still point at other's variables; rebinding moves them onto this technique's
  // new copies.
  for (Pass &pass : m_passes)
    pass.RebindVariables(m_variables);
  // Assignment counts as new content, so the serial advances even when the passes equal other's.
  m_serial = TakeSerial();
  return *this;
}

void Technique::Clear()
{
  m_name.clear();
  m_passes.clear();
  m_variables.clear();
  m_variableUses.clear();
  // Clear keeps the effect name and the apply hook but takes a new serial.
  m_serial = TakeSerial();
}

void Technique::SetEffectName(const std::string &name)
{
  m_effectName = name;
  // Entries whose variable pointer is null are skipped.
  for (TVariables::value_type &entry : m_variables)
    if (entry.second.variable)
      entry.second.variable->SetEffectName(name.c_str());
}

EffectVariablePtr &Technique::GetVariable(const std::string &name)
{
  TVariables::iterator found = m_variables.find(name);
  // A missing name is added at once with a fresh variable, so this never returns a null entry for
  // a new name.
  if (found == m_variables.end())
  {
    TechniqueVariable entry;
    entry.variable = std::make_shared<EffectVariable>(name, m_effectName);
    found = m_variables.emplace(name, entry).first;
  }
  // The reference points into the table entry. Assigning through it replaces the variable the
  // technique holds.
  return found->second.variable;
}

EffectVariablePtr Technique::FindVariable(const std::string &name) const
{
  TVariables::const_iterator found = m_variables.find(name);
  // Unlike GetVariable, a missing name gives a null pointer and the table is left as it was.
  return found == m_variables.end() ? EffectVariablePtr() : found->second.variable;
}

void Technique::RegisterVariableUse(const std::string &name, int32_t passIndex, const std::string &x,
                                    const std::string &y, const std::string &z, const std::string &w)
{
  // Only the first registration of a name stores its x/y/z/w tuning names. Later calls for the
  // same name only add their pass index, and repeated indices collapse in the set.
  if (m_variables.find(name) == m_variables.end())
  {
    TechniqueVariable entry;
    entry.variable = std::make_shared<EffectVariable>(name, m_effectName);
    entry.params[0] = x;
    entry.params[1] = y;
    entry.params[2] = z;
    entry.params[3] = w;
    m_variables.emplace(name, entry);
  }
  m_variableUses[name].insert(passIndex);
}

bool Technique::IsVariableUsedByPass(int32_t passIndex, const std::string &name) const
{
  TVariableUses::const_iterator found = m_variableUses.find(name);
  return found != m_variableUses.end() && found->second.count(passIndex) != 0;
}

bool Technique::IsVariableUsed(const std::string &name) const
{
  // True when any pass registered the name. Variables made by GetVariable alone do not count.
  return m_variableUses.find(name) != m_variableUses.end();
}

EffectVariable *Technique::FindForSet(const std::string &name)
{
  TVariables::iterator found = m_variables.find(name);
  // Both a missing entry and a null variable are logged with control characters escaped, and NULL
  // is returned. Every Set method below then does nothing.
  if (found == m_variables.end() || !found->second.variable)
  {
    LogPrintf(MainLog, "Error: Can't find variable \"%s\" in effect \"%s\"\n", EscapeControlCharacters(name).c_str(), EscapeControlCharacters(m_effectName).c_str());
    return NULL;
  }
  return found->second.variable.get();
}

void Technique::SetDWORD(const std::string &name, uint32_t value)
{
  if (EffectVariable *v = FindForSet(name))
    v->SetDWORD(value);
}

void Technique::SetVector(const std::string &name, const EffectFloat4 &value)
{
  if (EffectVariable *v = FindForSet(name))
    v->SetVector(value);
}

void Technique::SetMatrix(const std::string &name, const D3DXMATRIX &value)
{
  if (EffectVariable *v = FindForSet(name))
    v->SetMatrix(value);
}

void Technique::SetTexture(const std::string &name, IDirect3DBaseTexture9 *texture)
{
  if (EffectVariable *v = FindForSet(name))
    v->SetTexture(texture);
}

void Technique::SetMatrixArray(const std::string &name, const D3DXMATRIX *data, uint32_t count)
{
  if (EffectVariable *v = FindForSet(name))
    v->SetMatrixArray(data, count);
}

void Technique::SetVectorArray(const std::string &name, const EffectFloat4 *data, uint32_t count)
{
  if (EffectVariable *v = FindForSet(name))
    v->SetVectorArray(data, count);
}

void Technique::ApplyPass(int index)
{
  // The hook runs before the range check, so it is called even for an index that applies no pass.
  if (m_applyHook)
    m_applyHook(*this);
  if (index >= 0 && index < (int)m_passes.size())
    m_passes[index].Apply();
}

bool Technique::NeedsTangents() const
{
  for (const Pass &pass : m_passes)
    if (pass.NeedsTangents())
      return true;
  return false;
}

void Technique::DumpVariables() const
{
  LogPrintf(MainLog, "Variables========================= \n");
  for (const TVariables::value_type &entry : m_variables)
  {
    LogPrintf(MainLog, ">>> %s >>>", entry.first.c_str());
    if (entry.second.variable)
      entry.second.variable->Dump();
    LogPrintf(MainLog, "\n");
  }
  LogPrintf(MainLog, "================================== \n");
}

void ApplyTuningComponent(Technique *technique, const std::string &name, int component, float value)
{
  // The IsVariableUsed check keeps GetVariable from creating a variable here. Component 0..3 picks
  // x..w: component 2 with value 0.5 replaces the third float of the stored vector and keeps the
  // other three.
  if (!technique || component < 0 || component > 3 || !technique->IsVariableUsed(name))
    return;
  EffectVariablePtr &variable = technique->GetVariable(name);
  EffectFloat4 vector = *variable->GetVector();
  ((float *)&vector)[component] = value;
  variable->SetVector(vector);
}

TuningControl::TBindings BindTechniqueTuning(const Technique &technique,
                                             const std::function<Technique *()> &currentTechnique,
                                             TuningControl &control, const std::string &prefix)
{
  TuningControl::TBindings bindings;
  for (const Technique::TVariables::value_type &entry : technique.GetVariables())
  {
    for (int i = 0; i < 4; ++i)
    {
      // Each non-empty tuning name gets one handler. With prefix "Fog." and params
      // {"R","","B",""}, handlers are added for "Fog.R" on component 0 and "Fog.B" on component 2.
      if (entry.second.params[i].empty())
        continue;
      std::string name = entry.first;
      bindings.push_back(control.AddChangeHandler(prefix + entry.second.params[i],
                                                  [currentTechnique, name, i](float value) {
                                                    ApplyTuningComponent(currentTechnique(), name, i, value);
                                                  }));
    }
  }
  return bindings;
}

void Technique::BindTuning(TuningControl &control, const std::string &prefix)
{
  // The bindings go with this technique; the handle covers a handler that
  // runs while the technique is being destroyed.
  std::weak_ptr<Technique *> handle = m_liveHandle;
  // The earlier bindings under the same prefix are emptied before the new set is stored, so the
  // old ones are not kept beside the new ones.
  m_tuningBindings[prefix].clear();
  m_tuningBindings[prefix] = BindTechniqueTuning(*this, [handle]() -> Technique * {
    std::shared_ptr<Technique *> live = handle.lock();
    return live ? *live : NULL;
  }, control, prefix);
}
