// Technique.h
//
// Technique: one way of drawing with an effect, an ordered list of passes
// and the table of named variables they read. The effect-file reader fills
// it; the material looks variables up by name, writes them and applies the
// passes one by one. Copying a technique gives the copy variables of its
// own (the passes are rebound to them), so every material that works on a
// copy of an effect has independent values.
//
// Every construction, copy and Clear takes a new serial from one counter, so
// two techniques never share a serial.
//
// Render thread only; no locks.
#pragma once

#include "Engine/Effects/EffectVariable.h"
#include "Engine/Effects/Pass.h"
#include "Engine/Utils/TuningControl.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class TuningControl;

struct TechniqueVariable
{
  EffectVariablePtr variable;
  // Tuning parameter names of the x, y, z and w components (empty: none).
  std::string params[4];
};

class Technique
{
public:
  typedef std::unordered_map<std::string, TechniqueVariable> TVariables;
  typedef std::unordered_map<std::string, std::set<int32_t>> TVariableUses;
  typedef std::function<void(Technique &)> TApplyHook;

  Technique();
  Technique(const Technique &other);
  Technique &operator=(const Technique &other);
  ~Technique();

  // Empties the name, the passes and both tables; keeps the effect name and
  // the hook; takes a new serial.
  void Clear();

  int32_t GetSerial() const { return m_serial; }
  void SetName(const std::string &name) { m_name = name; }
  std::string GetName() const { return m_name; }
  const std::string &GetEffectName() const { return m_effectName; }
  // Also renames the effect of every variable of the table.
  void SetEffectName(const std::string &name);

  void AddPass(const Pass &pass) { m_passes.push_back(pass); }
  int GetPassCount() const { return (int)m_passes.size(); }
  const Pass &GetPass(int index) const { return m_passes[index]; }

  // The table's variable of that name, created on first request.
  EffectVariablePtr &GetVariable(const std::string &name);
  // Null when the table lacks the name; creates nothing.
  EffectVariablePtr FindVariable(const std::string &name) const;
  // Records that a pass uses the variable; the first registration's
  // parameter names count.
  void RegisterVariableUse(const std::string &name, int32_t passIndex, const std::string &x = std::string(),
                           const std::string &y = std::string(), const std::string &z = std::string(),
                           const std::string &w = std::string());
  bool IsVariableUsedByPass(int32_t passIndex, const std::string &name) const;
  bool IsVariableUsed(const std::string &name) const;
  const TVariables &GetVariables() const { return m_variables; }

  // Named setters: a name the table lacks is logged and nothing is created.
  void SetDWORD(const std::string &name, uint32_t value);
  void SetVector(const std::string &name, const EffectFloat4 &value);
  void SetMatrix(const std::string &name, const D3DXMATRIX &value);
  void SetTexture(const std::string &name, IDirect3DBaseTexture9 *texture);
  void SetMatrixArray(const std::string &name, const D3DXMATRIX *data, uint32_t count);
  void SetVectorArray(const std::string &name, const EffectFloat4 *data, uint32_t count);

  // Runs the hook, then applies the pass when the index is valid.
  void ApplyPass(int index);
  bool NeedsTangents() const;
  void SetApplyHook(const TApplyHook &hook) { m_applyHook = hook; }

  // Writes the variable table to the main log.
  void DumpVariables() const;

  // Binds every named tuning parameter of the variables to the tuning
  // leaves prefix + name; the handlers write into this technique, which
  // keeps the bindings (those of an earlier call under the same prefix are
  // dropped) and so unbinds them when it goes. A copy binds nothing.
  void BindTuning(TuningControl &control, const std::string &prefix);

private:
  EffectVariable *FindForSet(const std::string &name);

  int32_t m_serial;
  std::vector<Pass> m_passes;
  TVariables m_variables;
  TVariableUses m_variableUses;
  std::string m_name;
  std::string m_effectName;
  TApplyHook m_applyHook;
  // Points at this technique while it lives; tuning handlers hold it weakly.
  std::shared_ptr<Technique *> m_liveHandle;
  // BindTuning's bindings, by prefix.
  std::map<std::string, TuningControl::TBindings> m_tuningBindings;
};

// Tuning binding of effect parameters.
//
// For each variable of the technique's table and each component with a
// parameter name, binds the tuning leaf prefix + name. When the leaf changes
// (and once at binding), the handler asks currentTechnique for the technique
// to write (it may differ from the one given at binding, or be null) and
// puts the value into that component of the variable's float4. The
// handlers stay bound as long as the bindings returned are kept.
[[nodiscard]] TuningControl::TBindings BindTechniqueTuning(const Technique &technique, const std::function<Technique *()> &currentTechnique,
                         TuningControl &control, const std::string &prefix);
// One handler call: when the technique's variable uses hold the name, the
// component of its float4 becomes the value (SetVector, so a variable of
// another type stays unchanged).
void ApplyTuningComponent(Technique *technique, const std::string &name, int component, float value);
