// Effect.h
//
// Effect: one loaded effect file: its name, its techniques in file order,
// the texture conditions that say which material maps it is made for, and,
// for a meta effect, the Lua meta text from which its XML is generated.
// The effect manager hands effects out by std::shared_ptr; every material
// works on a copy of its own (copying gives the techniques variables of
// their own).
//
// Render thread only; no locks.
#pragma once

#include "Engine/Effects/LuaMetaText.h"
#include "Engine/Effects/Technique.h"

#include <string>
#include <vector>

struct EffectCondition
{
  // A map slot name such as "Diffuse" or "Bump".
  std::string texture;
  // The element's "Type" attribute (empty when absent).
  std::string type;
};

class Effect
{
public:
  Effect();

  void SetName(const std::string &name) { m_name = name; }
  std::string GetName() const { return m_name; }
  void SetDescription(const std::string &description) { m_description = description; }
  std::string GetDescription() const { return m_description; }

  int GetTechniqueCount() const { return (int)m_techniques.size(); }
  // Valid for 0 <= index < count.
  Technique &GetTechnique(int index) { return m_techniques[index]; }
  const Technique &GetTechnique(int index) const { return m_techniques[index]; }
  // Appends a copy stamped with the effect's name.
  void AddTechnique(const Technique &technique);
  void ClearTechniques() { m_techniques.clear(); }

  void AddCondition(const std::string &texture, const std::string &type = std::string());
  const std::vector<EffectCondition> &GetConditions() const { return m_conditions; }
  void ClearConditions() { m_conditions.clear(); }
  // Same count, and every condition's texture is among the names.
  bool MatchesConditions(const std::vector<std::string> &names) const;
  void AppendConditionNames(std::vector<std::string> &names) const;

  // The first technique every pass of which the device validates; a shared
  // empty technique (with a log line) when there is none.
  Technique *FindValidTechnique();

  // Reads an XML effect file from a disk path; true when it was read and
  // held an Effect element.
  bool LoadXmlFile(const char *path);

  bool IsMeta() const { return m_isMeta; }
  bool IsCompiled() const { return m_isCompiled; }
  void ClearCompiled() { m_isCompiled = false; }
  CLuaMetaText &GetMetaText() { return m_metaText; }
  const CLuaMetaText &GetMetaText() const { return m_metaText; }

  // Meta effects. LoadMeta: true when the text has Lua blocks and was taken
  // in (name and conditions from one-line blocks, no techniques yet).
  bool LoadMeta(const char *text, size_t length);
  // Reads the meta text's current output into techniques.
  void CompileGeneratedText();
  // Finds a one-line <B>...</B> block of the source and reads it.
  void ExtractBlock(const std::string &blockName);

private:
  std::vector<Technique> m_techniques;
  std::string m_name;
  std::vector<EffectCondition> m_conditions;
  CLuaMetaText m_metaText;
  bool m_isMeta;
  bool m_isCompiled;
  std::string m_description;
};

// Compiles a meta effect with the given values (none: no values), so that it
// can be drawn without a material's static parameters.
void MakeMetaEffectWithoutStaticVariables(Effect *effect, const MetaVariableMap *variables = NULL);
