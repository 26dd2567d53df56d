// MaterialEffectBinding.cpp: map slots, effect and technique selection,
// pass application and advanced lighting of a material.
#include "Engine/Materials/MaterialEffectBinding.h"

#include <string.h>

#include "Engine/Effects/EffectManager.h"
#include "Engine/Materials/MaterialScene.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Materials/Material.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"

namespace
{
  const char *const kMapTypeNames[MAP_SLOT_COUNT] = {"Diffuse",      "Diffuse2", "Diffuse3", "Bump",
                                                     "Environment",  "Alpha",    "Light",    "DiffuseAlpha",
                                                     "EnvAlpha",     "Projection", "Specular"};
  const char *const kMapSlotNames[MAP_SLOT_COUNT] = {"Diffuse",     "Diffuse2",         "Diffuse3",  "Bump",
                                                     "Environment", "Alpha",            "Light",     "Diffuse",
                                                     "EnvironmentAlpha", "Projection", "Specular"};

  bool s_lightMapsEnabled = true;

  // One log line: "Owner: FAILED to find suitable effect "Pattern" with maps:
  // Diffuse Bump"; kind is "" or "ambient ".
  void LogMissingEffect(const std::string &owner, const char *kind, const std::string &pattern,
                        const std::vector<std::string> &maps)
  {
    LogPrintf(MainLog, "%s: FAILED to find suitable %seffect \"%s\" with maps:", EscapeControlCharacters(owner).c_str(), kind, EscapeControlCharacters(pattern).c_str());
    for (const std::string &map : maps)
      LogPrintf(MainLog, " %s", EscapeControlCharacters(map).c_str());
    LogPrintf(MainLog, "\n");
  }
  float s_multipassDepthBias = 0.001f;

  DWORD FloatBits(float value)
  {
    DWORD bits;
    memcpy(&bits, &value, 4);
    return bits;
  }

  const char *const kLightVariableNames[8] = {"LightPosition",     "LightMaterialDiffuse", "LightMaterialAmbient",
                                              "LightMaterialSpecular", "LightRangeValues", "LightAttenuations",
                                              "LightRange",        "ShaderLightParameters"};
}

int MapId(const std::string &typeName)
{
  for (int i = 0; i < MAP_SLOT_COUNT; ++i)
    if (typeName == kMapTypeNames[i])
      return i;
  return MAP_SLOT_COUNT;
}

const char *MapTypeName(int slot)
{
  return slot >= 0 && slot < MAP_SLOT_COUNT ? kMapTypeNames[slot] : "";
}

const char *MapSlotName(int slot)
{
  return slot >= 0 && slot < MAP_SLOT_COUNT ? kMapSlotNames[slot] : "";
}

void SetLightMapsEnabled(bool enabled) { s_lightMapsEnabled = enabled; }
bool GetLightMapsEnabled() { return s_lightMapsEnabled; }
void SetMultipassDepthBias(float bias) { s_multipassDepthBias = bias; }
float GetMultipassDepthBias() { return s_multipassDepthBias; }

// --- Construction -----------------------------------------------------------------

MaterialEffectBinding::MaterialEffectBinding(Material *owner)
  : m_effectFound(false), m_staticParametersStale(false), m_reportMissingEffect(true),
    m_effectPattern("Basic.*"), m_techniqueIndex(-1), m_device(NULL), m_stateManager(GetStateManager()),
    m_owner(owner), m_timer(1.0f, 0.0f, GetGlobalTimer()), m_environmentAlphaMap(5), m_advancedLighting(false),
    m_ambientPattern("Basic.*"), m_passCount(0), m_techniqueReady(false), m_texCoordChanged(false)
{
  InitSlots();
}

MaterialEffectBinding::MaterialEffectBinding(const MaterialEffectBinding &other)
  : m_timer(other.m_timer)
{
  *this = other;
}

MaterialEffectBinding &MaterialEffectBinding::operator=(const MaterialEffectBinding &other)
{
  if (this == &other)
    return *this;
  m_effect = other.m_effect;
  m_effectFound = other.m_effectFound;
  m_staticParametersStale = other.m_staticParametersStale;
  m_reportMissingEffect = other.m_reportMissingEffect;
  m_effectPattern = other.m_effectPattern;
  m_device = other.m_device;
  m_stateManager = other.m_stateManager;
  m_owner = other.m_owner;
  m_timer = other.m_timer;
  m_slots = other.m_slots;
  m_diffuseMap = other.m_diffuseMap;
  m_diffuse2Map = other.m_diffuse2Map;
  m_diffuse3Map = other.m_diffuse3Map;
  m_alphaMap = other.m_alphaMap;
  m_lightMap = other.m_lightMap;
  m_environmentMap = other.m_environmentMap;
  m_diffuseAlphaMap = other.m_diffuseAlphaMap;
  m_environmentAlphaMap = other.m_environmentAlphaMap;
  m_projectionMap = other.m_projectionMap;
  m_bumpMap = other.m_bumpMap;
  m_specularMap = other.m_specularMap;
  m_semanticNames = other.m_semanticNames;
  m_ambientEffect = other.m_ambientEffect;
  m_ambientPattern = other.m_ambientPattern;
  m_passCount = other.m_passCount;
  m_texCoordChanged = other.m_texCoordChanged;
  m_staticTexCoords = other.m_staticTexCoords;
  m_techniqueName = other.m_techniqueName;
  // Technique pointers and variable bindings refer to the other binding's
  // copies: this one chooses its technique again.
  ForgetTechnique();
  m_ambientTechnique.Clear();
  m_advancedLighting = false;
  InitSlots();
  return *this;
}

MaterialEffectBinding::~MaterialEffectBinding()
{
}

void MaterialEffectBinding::InitSlots()
{
  Map *const maps[MAP_SLOT_COUNT] = {&m_diffuseMap,         &m_diffuse2Map,    &m_diffuse3Map, &m_bumpMap,
                                     &m_environmentMap,     &m_alphaMap,       &m_lightMap,    &m_diffuseAlphaMap,
                                     &m_environmentAlphaMap, &m_projectionMap, &m_specularMap};
  m_slots.resize(MAP_SLOT_COUNT);
  for (int i = 0; i < MAP_SLOT_COUNT; ++i)
  {
    m_slots[i].name = kMapSlotNames[i];
    m_slots[i].map = maps[i];
  }
}

CStateManager *MaterialEffectBinding::States() const
{
  return m_stateManager ? m_stateManager : GetStateManager();
}

void MaterialEffectBinding::ForgetTechnique()
{
  m_techniqueIndex = -1;
  m_techniqueReady = false;
  for (MapSlotVariables &v : m_slotVariables)
    v.Clear();
  m_semanticVariables.clear();
  for (EffectVariablePtr &v : m_lightVariables)
    v.reset();
  m_ambientDiffuseVariables.Clear();
  m_ambientLightVariables.Clear();
  m_ambientEnvironmentVariables.Clear();
  m_ambientBumpVariables.Clear();
  m_ambientEnvironmentAlphaVariables.Clear();
  m_ambientTextureFactor.reset();
}

uint32_t MaterialEffectBinding::GetPresentMask() const
{
  uint32_t mask = 0;
  for (int i = 0; i < MAP_SLOT_COUNT; ++i)
    if (m_slots[i].present)
      mask |= 1u << i;
  return mask;
}

void MaterialEffectBinding::TakeDeviceIfMissing()
{
  if (!m_device)
    m_device = GetStateManager()->GetDevice();
}

void MaterialEffectBinding::Reselect()
{
  TakeDeviceIfMissing();
  SelectEffect();
}

void MaterialEffectBinding::ReplaceEffect(const Effect &effect)
{
  ForgetTechnique();
  m_effect = effect;
}

void MaterialEffectBinding::CompileEffectText()
{
  ForgetTechnique();
  m_effect.CompileGeneratedText();
}

std::vector<std::string> MaterialEffectBinding::PresentSlotNames() const
{
  std::vector<std::string> names;
  for (const MapSlot &slot : m_slots)
    if (slot.present)
      names.push_back(slot.name);
  return names;
}

// --- Effect and technique ---------------------------------------------------------

void MaterialEffectBinding::SelectEffect()
{
  m_advancedLighting = false;
  std::vector<std::string> names = PresentSlotNames();
  std::shared_ptr<Effect> found = EffectManager::Instance(Storage::GetMainStorage())->FindEffect(names, m_effectPattern);
  if (found)
  {
    m_effectFound = true;
    m_staticParametersStale = true;
    ForgetTechnique();
    m_effect = *found;
    if (m_effect.IsMeta())
    {
      // A fresh copy is generated again for this material's values.
      m_effect.GetMetaText().Split();
      m_effect.GetMetaText().ClearOutput();
      m_effect.ClearCompiled();
    }
    m_techniqueName.clear();
  }
  else
  {
    LogMissingEffect(m_owner ? m_owner->GetName() : std::string(), "", m_effectPattern, names);
  }
  m_techniqueReady = false;
}

void MaterialEffectBinding::SelectTechnique()
{
  if (!m_effectFound)
    return;
  CStateManager *states = States();
  states->PushStates();
  if (m_effect.GetTechniqueCount() == 0)
  {
    LogPrintf(MainLog, "Can't find valid technique in selected effect %s\n%s", EscapeControlCharacters(m_effect.GetName()).c_str(), "");
    ForgetTechnique();
    states->PopStates();
    return;
  }
  ForgetTechnique();
  m_techniqueIndex = 0;
  Technique *technique = GetTechnique();

  BuildSlotVariables();
  m_semanticVariables.clear();
  CollectSemanticVariables(*technique, m_semanticVariables);

  if (technique->GetName() == "OmniPass")
  {
    m_advancedLighting = true;
    LookupLightVariables();
    SelectAmbientEffect();
    SceneLights *lights = states->GetLightOwner();
    if (lights && GetMaterialScene().GetLightCount(lights) > 0)
      SetLightVariables(0);
  }
  else
  {
    m_advancedLighting = false;
    m_ambientTechnique.Clear();
    m_ambientDiffuseVariables.Clear();
    m_ambientLightVariables.Clear();
    m_ambientEnvironmentVariables.Clear();
    m_ambientBumpVariables.Clear();
    m_ambientEnvironmentAlphaVariables.Clear();
    m_ambientTextureFactor.reset();
  }

  SetSemanticVariables(0);
  m_passCount = GetPassCount();
  RefreshMapsAndSemantics(0);
  const int techniquePasses = technique->GetPassCount();
  for (int i = 0; i < m_passCount; ++i)
  {
    if (i < techniquePasses)
      technique->ApplyPass(i);
    else
      technique->ApplyPass(-1); // the pre-apply hook only
  }
  m_techniqueReady = true;
  states->PopStates();
}

bool MaterialEffectBinding::SelectTechniqueByName(const std::string &name)
{
  if (!m_effectFound || name == m_techniqueName)
    return false;
  for (int i = 0; i < m_effect.GetTechniqueCount(); ++i)
  {
    Technique &candidate = m_effect.GetTechnique(i);
    if (candidate.GetName() != name)
      continue;
    m_techniqueIndex = i;
    BuildSlotVariables();
    m_semanticVariables.clear();
    CollectSemanticVariables(candidate, m_semanticVariables);
    m_techniqueName = name;
    return true;
  }
  return false;
}

int MaterialEffectBinding::GetPassCount()
{
  Technique *technique = GetTechnique();
  if (!technique)
  {
    m_passCount = 1;
    return m_passCount;
  }
  int count = technique->GetPassCount();
  if (m_advancedLighting)
  {
    CStateManager *states = States();
    count = count * states->GetEnabledLightCount() + m_ambientTechnique.GetPassCount();
  }
  m_passCount = count;
  return count;
}

void MaterialEffectBinding::ApplyPass(int pass)
{
  CStateManager *states = States();
  if (!m_effectFound && m_reportMissingEffect)
  {
    std::string name = GetMaterialScene().GetRenderedObjectName();
    LogMissingEffect(name, "", m_effectPattern, PresentSlotNames());
    m_reportMissingEffect = false;
  }
  Technique *technique = GetTechnique();
  if (!technique)
  {
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    return;
  }
  for (auto &entry : m_staticTexCoords)
  {
    Map *map = GetMap(entry.first);
    int32_t channel = map ? (int32_t)map->GetTexCoordIndex() : 0;
    if (channel != entry.second)
    {
      m_texCoordChanged = true;
      entry.second = channel;
    }
  }
  RefreshMapsAndSemantics(LightIndexForPass(pass));

  if (m_advancedLighting)
  {
    const int ambientPasses = m_ambientTechnique.GetPassCount();
    if (pass < ambientPasses)
      ApplyAmbientPass(states, pass);
    else
    {
      int slot = LightIndexForPass(pass);
      if (slot == -1)
        LogPrintf(MainLog,
                  "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                  EscapeControlCharacters(m_owner ? m_owner->GetName() : std::string()).c_str());
      else
        SetLightVariables(slot);
      int inTechnique = PassIndexInTechnique(pass);
      technique->ApplyPass(inTechnique < technique->GetPassCount() ? inTechnique : -1);
    }
    states->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    states->SetRenderState(D3DRS_DEPTHBIAS, pass == 0 ? 0 : FloatBits(s_multipassDepthBias));
    return;
  }
  technique->ApplyPass(pass >= 0 && pass < technique->GetPassCount() ? pass : -1);
}

// --- Advanced lighting ------------------------------------------------------------

void MaterialEffectBinding::LookupLightVariables()
{
  Technique *technique = GetTechnique();
  if (!technique)
    return;
  for (int i = 0; i < 8; ++i)
    m_lightVariables[i] = technique->GetVariable(kLightVariableNames[i]);
}

void MaterialEffectBinding::SelectAmbientEffect()
{
  std::vector<std::string> names;
  if (m_slots[MAP_DIFFUSE].present || m_slots[MAP_DIFFUSE_ALPHA].present)
    names.push_back("Diffuse");
  if (m_slots[MAP_LIGHT].present)
    names.push_back("Light");
  if (m_slots[MAP_ENVIRONMENT].present)
  {
    names.push_back("Environment");
    if (m_slots[MAP_BUMP].present)
      names.push_back("Bump");
    if (m_slots[MAP_ENV_ALPHA].present)
      names.push_back("EnvironmentAlpha");
  }
  std::shared_ptr<Effect> ambient =
      EffectManager::Instance(Storage::GetMainStorage())->FindEffect(names, m_ambientPattern);
  if (!ambient)
  {
    LogMissingEffect(m_owner ? m_owner->GetName() : std::string(), "ambient ", m_ambientPattern, names);
    return;
  }
  m_ambientEffect = ambient;
  if (ambient->IsMeta())
  {
    CLuaMetaText &text = ambient->GetMetaText();
    text.Split();
    int32_t bump = (int32_t)m_bumpMap.GetTexCoordIndex();
    int32_t light = (int32_t)m_lightMap.GetTexCoordIndex();
    int32_t environmentAlpha = (int32_t)m_environmentAlphaMap.GetTexCoordIndex();
    MetaVariableMap variables;
    variables["BumpTexCoordIndex"] = &bump;
    variables["LightTexCoordIndex"] = &light;
    variables["EnvironmentAlphaTexCoordIndex"] = &environmentAlpha;
    GetEffectLuaContext().logContextName = ambient->GetDescription();
    text.Update(&variables);
    ambient->CompileGeneratedText();
  }
  if (ambient->GetTechniqueCount() > 0)
    m_ambientTechnique = ambient->GetTechnique(0);
  else
    m_ambientTechnique.Clear();
  BindAmbientVariables();
}

void MaterialEffectBinding::BindAmbientVariables()
{
  m_ambientDiffuseVariables.Clear();
  m_ambientLightVariables.Clear();
  m_ambientEnvironmentVariables.Clear();
  m_ambientBumpVariables.Clear();
  m_ambientEnvironmentAlphaVariables.Clear();
  m_ambientTextureFactor.reset();
  if (m_slots[MAP_DIFFUSE_ALPHA].present || m_slots[MAP_DIFFUSE].present)
    m_ambientDiffuseVariables.Bind(m_ambientTechnique, "Diffuse");
  if (m_slots[MAP_LIGHT].present)
    m_ambientLightVariables.Bind(m_ambientTechnique, "Light");
  if (m_ambientTechnique.FindVariable("TextureFactor"))
    m_ambientTextureFactor = m_ambientTechnique.GetVariable("TextureFactor");
  if (m_slots[MAP_ENVIRONMENT].present)
  {
    m_ambientEnvironmentVariables.Bind(m_ambientTechnique, "Environment");
    if (m_slots[MAP_BUMP].present)
      m_ambientBumpVariables.Bind(m_ambientTechnique, "Bump");
    if (m_slots[MAP_ENV_ALPHA].present)
      m_ambientEnvironmentAlphaVariables.Bind(m_ambientTechnique, "EnvironmentAlpha");
  }
  CollectSemanticVariables(m_ambientTechnique, m_semanticVariables);
}

void MaterialEffectBinding::SetLightVariables(int slot)
{
  CStateManager *states = States();
  D3DLIGHT9 light;
  memset(&light, 0, sizeof(light));
  if (slot < 0 || slot >= 8)
    return;
  states->GetLight(slot, &light);
  D3DMATERIAL9 material;
  memset(&material, 0, sizeof(material));
  IDirect3DDevice9 *device = m_device ? m_device : states->GetDevice();
  if (device)
    device->GetMaterial(&material);

  const EffectFloat4 values[6] = {
      EffectFloat4(light.Position.x, light.Position.y, light.Position.z, 0),
      EffectFloat4(material.Ambient.r * light.Ambient.r, material.Ambient.g * light.Ambient.g,
                   material.Ambient.b * light.Ambient.b, material.Ambient.a * light.Ambient.a),
      EffectFloat4(material.Diffuse.r * light.Diffuse.r, material.Diffuse.g * light.Diffuse.g,
                   material.Diffuse.b * light.Diffuse.b, material.Diffuse.a * light.Diffuse.a),
      EffectFloat4(material.Specular.r * light.Specular.r, material.Specular.g * light.Specular.g,
                   material.Specular.b * light.Specular.b, material.Specular.a * light.Specular.a),
      EffectFloat4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.04f / light.Attenuation1),
      EffectFloat4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0)};
  // Variable order: position, diffuse, ambient, specular, range values, attenuations.
  const int targets[6] = {0, 2, 1, 3, 4, 5};
  for (int i = 0; i < 6; ++i)
    if (m_lightVariables[targets[i]])
      m_lightVariables[targets[i]]->SetVector(values[i]);
}

int MaterialEffectBinding::LightIndexForPass(int pass)
{
  Technique *technique = GetTechnique();
  if (!technique)
    return -1;
  const int ambientPasses = m_advancedLighting ? m_ambientTechnique.GetPassCount() : 0;
  const int passes = technique->GetPassCount();
  if (passes <= 0)
    return -1; // a technique without passes lights nothing
  // Truncated toward zero: the ambient passes just before the first light
  // pass still see the first light.
  const int n = (pass - ambientPasses) / passes;
  if (n < 0)
    return -1;
  CStateManager *states = States();
  int seen = 0;
  for (int slot = 0; slot < 8; ++slot)
  {
    if (!states->IsLightEnabled(slot))
      continue;
    if (seen == n)
      return slot;
    ++seen;
  }
  return -1;
}

int MaterialEffectBinding::PassIndexInTechnique(int pass)
{
  Technique *technique = GetTechnique();
  if (!m_advancedLighting || !technique)
    return pass;
  const int ambientPasses = m_ambientTechnique.GetPassCount();
  const int passes = technique->GetPassCount();
  if (pass < ambientPasses || passes <= 0)
    return pass;
  return (pass - ambientPasses) % passes;
}

void MaterialEffectBinding::ApplyAmbientPass(CStateManager *states, int pass)
{
  if (m_diffuseAlphaMap.GetTextureCount() > 0)
    m_ambientDiffuseVariables.Write(m_diffuseAlphaMap, true);
  else if (m_diffuseMap.GetTextureCount() > 0)
    m_ambientDiffuseVariables.Write(m_diffuseMap, true);
  if (m_slots[MAP_LIGHT].present)
    m_ambientLightVariables.Write(m_lightMap, true);
  if (m_slots[MAP_ENVIRONMENT].present)
  {
    m_ambientEnvironmentVariables.Write(m_environmentMap, true);
    if (m_slots[MAP_BUMP].present)
      m_ambientBumpVariables.Write(m_bumpMap, true);
    if (m_slots[MAP_ENV_ALPHA].present)
      m_ambientEnvironmentAlphaVariables.Write(m_environmentAlphaMap, true);
  }
  if (m_ambientTextureFactor)
    m_ambientTextureFactor->SetDWORD(states->GetRenderState(D3DRS_AMBIENT));
  m_ambientTechnique.ApplyPass(pass >= 0 && pass < m_ambientTechnique.GetPassCount() ? pass : -1);
  states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  states->SetRenderState(D3DRS_LIGHTING, FALSE);
}

// --- Meta effects -------------------------------------------------------------------

bool MaterialEffectBinding::BindStaticTexCoord(std::pair<const std::string, const int32_t *> &entry)
{
  for (int i = 0; i < MAP_SLOT_COUNT; ++i)
  {
    if (!m_slots[i].present || m_slots[i].name + "TexCoordIndex" != entry.first)
      continue;
    int32_t &record = m_staticTexCoords[i];
    record = (int32_t)m_slots[i].map->GetTexCoordIndex();
    entry.second = &record;
    return true;
  }
  return false;
}
