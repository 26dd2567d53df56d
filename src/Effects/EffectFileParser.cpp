// EffectFileParser.cpp: the effect-file reader's document level: effects,
// conditions, techniques, passes and stages.
#include "Effects/EffectFileParser.h"

#include "Engine/Utils/XmlNesting.h"
#include "Effects/EffectFileText.h"

#include <tinyxml.h>

using namespace EffectFileText;

EffectFileParser::EffectFileParser()
  : m_target(NULL), m_passIndex(0), m_nextVertexRegister(0), m_nextPixelRegister(0), m_streamNumber(0),
    m_streamOffset(0), m_selectorEqual(0), m_selectorDefault(-1)
{
}

EffectFileParser::~EffectFileParser()
{
  // The named shader maps hold objects kept across passes; each non-null declaration, vertex
  // shader and pixel shader is released once here.
  for (std::map<std::string, TNamedVertexShader>::value_type &entry : m_namedVertexShaders)
  {
    if (entry.second.declaration)
      entry.second.declaration->Release();
    if (entry.second.shader)
      entry.second.shader->Release();
  }
  for (std::map<std::string, IDirect3DPixelShader9 *>::value_type &entry : m_namedPixelShaders)
    if (entry.second)
      entry.second->Release();
}

bool EffectFileParser::ParseText(const char *text, size_t length, Effect *effect)
{
  // The XML library reads a zero-terminated text; the length bounds it.
  std::string copy = PaddedXmlText(text, length);
  // A failed nesting check returns false before m_target is set or anything is parsed.
  if (!CheckXmlNesting(copy.c_str(), effect ? effect->GetDescription().c_str() : "effect text"))
    return false;
  // m_target is set only for this parse and reset afterwards, so a later ReadDocument without a
  // new target returns false.
  m_target = effect;
  TiXmlDocument document;
  document.Parse(copy.c_str());
  bool found = ReadDocument(document);
  m_target = NULL;
  return found;
}

bool EffectFileParser::ReadDocument(const TiXmlDocument &document)
{
  // Messages from an earlier read are cleared first, even when there is no target.
  m_messages.clear();
  if (!m_target)
    return false;
  bool found = false;
  // Only top-level elements named Effect are read; several of them all write into the same target,
  // and the result is true if at least one was seen.
  for (const TiXmlElement *element = document.FirstChildElement(); element;
       element = element->NextSiblingElement())
  {
    if (IsNamed(element, "Effect"))
    {
      found = true;
      ReadEffect(element);
    }
  }
  return found;
}

std::string EffectFileParser::ReadElementText(const TiXmlNode *element)
{
  if (!element)
    return std::string();
  // Text is returned only when the first child is a text node; an element whose first child is a
  // comment or another element gives an empty string.
  const TiXmlNode *child = element->FirstChild();
  if (!child)
    return std::string();
  const TiXmlText *text = child->ToText();
  return text ? text->ValueStr() : std::string();
}

void EffectFileParser::ReadConditionTextures(const TiXmlElement *condition)
{
  if (!condition || !m_target)
    return;
  for (const TiXmlElement *element = condition->FirstChildElement(); element;
       element = element->NextSiblingElement())
  {
    if (!IsNamed(element, "Texture"))
      continue;
    std::string text = ReadElementText(element);
    // Texture elements with no text add no condition.
    if (text.empty())
      continue;
    m_target->AddCondition(text, AttributeText(element, "Type"));
  }
}

void EffectFileParser::ReadEffect(const TiXmlElement *effect)
{
  // Children are handled in document order, so a later Name replaces an earlier one.
  for (const TiXmlElement *element = effect->FirstChildElement(); element; element = element->NextSiblingElement())
  {
    if (IsNamed(element, "Name"))
      m_target->SetName(ReadElementText(element));
    else if (IsNamed(element, "Condition"))
      ReadConditionTextures(element);
    else if (IsNamed(element, "Technique"))
      ReadTechnique(element);
  }
}

void EffectFileParser::ReadTechnique(const TiXmlElement *technique)
{
  // m_technique and m_passIndex are members reused for every technique, so they are reset before
  // reading.
  m_technique.Clear();
  m_technique.SetEffectName(m_target->GetName());
  m_passIndex = 0;
  try
  {
    for (const TiXmlElement *element = technique->FirstChildElement(); element;
         element = element->NextSiblingElement())
    {
      if (IsNamed(element, "Name"))
        m_technique.SetName(ReadElementText(element));
      else if (IsNamed(element, "Pass"))
      {
        // A disabled pass is neither added nor counted, so m_passIndex numbers only kept passes:
        // of three passes with the second disabled, the first and third get indices 0 and 1.
        if (ReadPass(element))
        {
          m_technique.AddPass(m_pass);
          ++m_passIndex;
        }
      }
      else if (IsNamed(element, "Disabled"))
      {
        // A Disabled element drops the whole technique, including passes already read.
        m_pass.Clear();
        m_technique.Clear();
        return;
      }
    }
  }
  catch (const ErrorShaderLoading &)
  {
    // The message is recorded; the technique is left out.
    m_pass.Clear();
    m_technique.Clear();
    return;
  }
  // AddTechnique stores a copy, so clearing the member afterwards leaves the stored technique
  // intact.
  m_target->AddTechnique(m_technique);
  m_pass.Clear();
  m_technique.Clear();
}

bool EffectFileParser::ReadPass(const TiXmlElement *pass)
{
  // Per-pass constants and samplers are emptied and both register counters start again at 0.
  m_pass.Clear();
  m_vertexConstants.clear();
  m_pixelConstants.clear();
  m_samplers.clear();
  m_nextVertexRegister = 0;
  m_nextPixelRegister = 0;
  // Stage numbers count only Stage elements, in order: the third Stage child gets 2 whatever other
  // elements sit between.
  uint32_t stageNumber = 0;
  for (const TiXmlElement *element = pass->FirstChildElement(); element; element = element->NextSiblingElement())
  {
    if (IsNamed(element, "Stage"))
      ReadStage(element, stageNumber++);
    else if (IsNamed(element, "RenderState"))
      ReadRenderState(element);
    else if (IsNamed(element, "Transform"))
      ReadTransform(element);
    else if (IsNamed(element, "VertexShaderConstant"))
      ReadShaderConstant(element, true);
    else if (IsNamed(element, "PixelShaderConstant"))
      ReadShaderConstant(element, false);
    else if (IsNamed(element, "VertexShader"))
      ReadVertexShader(element);
    else if (IsNamed(element, "PixelShader"))
      ReadPixelShader(element);
    else if (IsNamed(element, "Disabled"))
    {
      // A Disabled element discards everything the pass has read so far and makes ReadTechnique
      // skip the pass.
      m_pass.Clear();
      return false;
    }
  }
  return true;
}

void EffectFileParser::ReadStage(const TiXmlElement *stage, uint32_t stageNumber)
{
  // A Disabled element stops reading the stage's later children but keeps what was already read.
  for (const TiXmlElement *element = stage->FirstChildElement(); element; element = element->NextSiblingElement())
  {
    if (IsNamed(element, "TextureStageState"))
      ReadTextureStageState(element, stageNumber);
    else if (IsNamed(element, "Texture"))
      ReadTexture(element, stageNumber);
    else if (IsNamed(element, "SamplerState"))
      ReadSamplerState(element, stageNumber);
    else if (IsNamed(element, "Disabled"))
      return;
  }
}

EffectVariablePtr EffectFileParser::BindReference(const std::string &name, const std::string params[4])
{
  // Without params, the four extra arguments are empty strings from kNone.
  static const std::string kNone[4];
  const std::string *p = params ? params : kNone;
  // The use is registered under the current pass index, then the variable is looked up by name in
  // the technique.
  m_technique.RegisterVariableUse(name, m_passIndex, p[0], p[1], p[2], p[3]);
  return m_technique.GetVariable(name);
}
