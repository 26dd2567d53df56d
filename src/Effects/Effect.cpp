// Effect.cpp: a loaded effect, its conditions and the technique validation.
#include "Engine/Effects/Effect.h"

#include "Effects/EffectFileParser.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Utils/XmlNesting.h"

#include <stdio.h>

#include <tinyxml.h>

Effect::Effect() : m_isMeta(false), m_isCompiled(false)
{
}

void Effect::AddTechnique(const Technique &technique)
{
  // The technique is copied into the list, and the stored copy is given this effect's current
  // name.
  m_techniques.push_back(technique);
  m_techniques.back().SetEffectName(m_name);
}

void Effect::AddCondition(const std::string &texture, const std::string &type)
{
  m_conditions.push_back({texture, type});
}

bool Effect::MatchesConditions(const std::vector<std::string> &names) const
{
  // Matching ignores order: the lists must have equal length and every condition texture must
  // appear among the names. Conditions {a, b} match names {b, a} but not {a, c}.
  if (names.size() != m_conditions.size())
    return false;
  for (const EffectCondition &condition : m_conditions)
  {
    bool found = false;
    for (const std::string &name : names)
      if (name == condition.texture)
      {
        found = true;
        break;
      }
    if (!found)
      return false;
  }
  return true;
}

void Effect::AppendConditionNames(std::vector<std::string> &names) const
{
  for (const EffectCondition &condition : m_conditions)
    names.push_back(condition.texture);
}

Technique *Effect::FindValidTechnique()
{
  // This shared empty technique is returned when none validates, so callers never get null.
  static Technique *s_emptyTechnique = new Technique();
  CStateManager *states = GetStateManager();
  IDirect3DDevice9 *device = states->GetDevice();
  for (Technique &technique : m_techniques)
  {
    // A technique without passes is taken at once, even with no device; with no device, techniques
    // that have passes are skipped.
    if (technique.GetPassCount() == 0)
      return &technique;
    if (!device)
      continue;
    bool valid = true;
    for (int i = 0; i < technique.GetPassCount() && valid; ++i)
    {
      // Each pass is applied between a push and a pop of the state manager, so validation leaves
      // the device state as it was; the first failing pass ends the check for that technique.
      states->PushStates();
      technique.ApplyPass(i);
      DWORD passes = 0;
      valid = SUCCEEDED(device->ValidateDevice(&passes));
      states->PopStates();
    }
    if (valid)
      return &technique;
  }
  LogPrintf(MainLog, "Error: Can't find valid technique in effect %s\n", EscapeControlCharacters(m_name).c_str());
  return s_emptyTechnique;
}

bool Effect::LoadXmlFile(const char *path)
{
  if (!path)
    return false;
  std::string text;
  FILE *file = fopen(path, "rb");
  if (file)
  {
    char buffer[4096];
    size_t read;
    // The whole file is read in 4096-byte chunks.
    while ((read = fread(buffer, 1, sizeof(buffer), file)) > 0)
      text.append(buffer, read);
    fclose(file);
  }
  text = PaddedXmlText(text.data(), text.size());
  TiXmlDocument document;
  // Parsing happens only when the file opened and the nesting check passes; otherwise the empty
  // document fails the FirstChild test below.
  if (file && CheckXmlNesting(text.c_str(), path))
    document.Parse(text.c_str());
  if (!file || document.Error() || !document.FirstChild())
  {
    LogPrintf(MainLog, "Error: can't read effect file %s\n", EscapeAnsiText(path).c_str());
    return false;
  }
  EffectFileParser parser;
  parser.SetTarget(this);
  // The result tells whether any Effect element was found; parser messages are logged whether or
  // not it succeeded.
  bool found = parser.ReadDocument(document);
  if (!parser.Messages().empty())
  {
    LogPrintf(MainLog, "Messages on load effect file %s:\n", EscapeAnsiText(path).c_str());
    for (const std::string &message : parser.Messages())
      LogPrintf(MainLog, "%s\n", EscapeControlCharacters(message).c_str());
  }
  return found;
}
