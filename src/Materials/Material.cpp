// Material.cpp: package materials, their parameters, the effect choice on
// change, the diffuse-mix switch and the per-material meta effects.
#include "Engine/Materials/Material.h"

#include <limits.h>
#include <string.h>

#include <algorithm>
#include <vector>
#include <nlohmann/json.hpp>

#include "Engine/Effects/EffectManager.h"
#include "Engine/Utils/IntRange.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/TuningControl.h"
#include "Engine/Materials/ScenePack.h"

namespace
{
  bool s_debugCompiledMetaEffects = false;

  // Blend modes of the diffuse mix and the values the effects receive.
  const std::map<std::string, uint32_t> &DiffuseMixModes()
  {
    static const std::map<std::string, uint32_t> modes = {
        {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5}};
    return modes;
  }

  void WriteCompiledMetaEffect(const std::string &name, const std::string &text)
  {
    // Creates the folder relative to the current working directory. Any failure, including a
    // folder that already exists, is ignored; a folder that cannot be made shows up only as
    // CreateFileA failing below.
    CreateDirectoryA("CompiledMetaEffects", NULL);
    // The name comes from the effect text: it never leaves the folder.
    std::string fileName = name;
    // Each control byte and each character Windows forbids in file names becomes '_'. For example,
    // "a/b:c" is written as "a_b_c.xml".
    for (char &c : fileName)
      if ((unsigned char)c < 32 || strchr("<>:\"/\\|?*", c))
        c = '_';
    std::string path = "CompiledMetaEffects\\" + fileName + ".xml";
    // CREATE_ALWAYS truncates an existing file, so each dump replaces the previous one for that
    // effect name. Two names that become the same after the replacement above share one file.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return;
    DWORD written = 0;
    // Empty text leaves an empty file. The count of bytes written is not checked.
    if (!text.empty())
      WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL);
    CloseHandle(file);
  }
}

void SetDebugCompiledMetaEffects(bool on)
{
  // Read by CompileMetaEffect after each run of a meta effect's text. It is process-wide, so it
  // applies to every material.
  s_debugCompiledMetaEffects = on;
}

bool GetDebugCompiledMetaEffects()
{
  return s_debugCompiledMetaEffects;
}

// --- Construction ---------------------------------------------------------------

Material::Material()
  : m_twoSided(true), m_binding(this), m_dirty(true), m_alphaRef(0),
    m_liveHandle(std::make_shared<Material *>(this))
{
  // Zeroes every color and the power first, then makes diffuse and ambient opaque white. Specular
  // and emissive stay black.
  memset(&m_material, 0, sizeof(m_material));
  m_material.Diffuse.r = m_material.Diffuse.g = m_material.Diffuse.b = m_material.Diffuse.a = 1.0f;
  m_material.Ambient = m_material.Diffuse;
}

Material::Material(const ScenePack::Material &source, const TextureImages &images, MaterialTextureCache *scene)
  : m_twoSided(false), m_binding(this), m_dirty(true), m_alphaRef(0),
    m_liveHandle(std::make_shared<Material *>(this))
{
  // Colors and power missing from the package stay zero because of this memset.
  memset(&m_material, 0, sizeof(m_material));
  m_name = source.name();
  m_material.Ambient = ColorFromPack(source.ambient());
  m_material.Diffuse = ColorFromPack(source.diffuse());
  m_material.Specular = ColorFromPack(source.specular());
  m_material.Emissive = ColorFromPack(source.emissive());
  m_material.Power = source.power();
  if (source.has_metadata())
  {
    // A damaged package keeps loading: the material just has no properties.
    m_userProperties.Get() = nlohmann::json::parse(source.metadata(), nullptr, false, false);
    // Parsing with exceptions off yields a discarded value instead of throwing. Replacing it with
    // null lets ApplyDiffuseMix's is_object check skip the material later.
    if (m_userProperties.Get().is_discarded())
    {
      LogPrintf(MainLog, "ERROR: malformed metadata of material \"%s\" ignored\n", EscapeControlCharacters(m_name).c_str());
      m_userProperties.Get() = nullptr;
    }
  }
  // Without an alpharef the reference is 0. ApplyPass hands this value to D3DRS_ALPHAREF.
  m_alphaRef = source.has_alpharef() ? (uint32_t)source.alpharef() : 0;
  m_twoSided = source.has_twosided() ? source.twosided() : false;
  // Maps load after the colors and flags. m_dirty makes the first GetTechnique, GetPassCount or
  // ApplyPass run UpdateEffect.
  CreateMaps(source, images, scene);
  m_dirty = true;
}

// The copy gets its own live handle, so tuning handlers bound to the source never reach it. It
// shares the source's load budget pointer, so its first UpdateEffect spends from the same load
// count.
Material::Material(const Material &source, const std::string &name)
  : m_material(source.m_material), m_name(source.m_name), m_twoSided(source.m_twoSided),
    m_binding(source.m_binding), m_parameters(source.m_parameters), m_dirty(source.m_dirty),
    m_userProperties(source.m_userProperties), m_alphaRef(source.m_alphaRef),
    m_liveHandle(std::make_shared<Material *>(this)), m_loadBudget(source.m_loadBudget)
{
  // Static variables point into the source's parameters: rebuilt on the
  // next compilation. The parameters' variables belong to the source's
  // technique: bound again to this material's own.
  for (auto &entry : m_parameters)
    entry.second.variable.reset();
  // The copied binding still names the source as owner. It is pointed at this object before the
  // effect is chosen again and the slots are set up.
  m_binding.SetOwner(this);
  m_binding.TakeDeviceIfMissing();
  m_binding.SelectEffect();
  m_binding.InitSlots();
  // Replaces the source's name copied in the initializer list.
  m_name = name;
  m_dirty = true;
}

Material::~Material()
{
}

// --- Maps -----------------------------------------------------------------------

void Material::CreateMaps(const ScenePack::Material &source, const TextureImages &images, MaterialTextureCache *scene)
{
  MaterialEffectBinding &b = m_binding;
  // Entries are handled in package order, and that order matters for MAP_ALPHA below. A later
  // entry with the same id sets that slot's flag again.
  for (int i = 0; i < source.texturemap_size(); ++i)
  {
    const ScenePack::TextureMap &entry = source.texturemap(i);
    const int id = MapId(entry.typename_());
    switch (id)
    {
    case MAP_DIFFUSE:
    case MAP_DIFFUSE2:
    case MAP_DIFFUSE3:
    case MAP_BUMP:
    case MAP_ENV_ALPHA:
    {
      Map *map = b.GetMap(id);
      map->LoadTextures(entry, images, scene, std::string());
      // A slot counts as present only when at least one texture loaded.
      b.SetSlotPresent(id, map->GetTextureCount() >= 1);
      break;
    }
    case MAP_ENVIRONMENT:
    {
      Map *map = b.GetMap(id);
      map->LoadTextures(entry, images, scene, std::string());
      // An environment map also counts when it holds a current texture, even with a texture count
      // of zero.
      b.SetSlotPresent(id, map->GetTextureCount() >= 1 || map->GetCurrentTexture() != NULL);
      break;
    }
    case MAP_ALPHA:
    {
      Map *diffuse = b.GetMap(MAP_DIFFUSE);
      // The alpha entry merges with the diffuse map only when a diffuse entry came earlier and its
      // address-mode bits include the value 2. Otherwise the alpha entry fills its own slot.
      if (b.IsSlotPresent(MAP_DIFFUSE) && (diffuse->GetAddressModeBits() & 2))
      {
        DiffuseAlphaMap *combined = static_cast<DiffuseAlphaMap *>(b.GetMap(MAP_DIFFUSE_ALPHA));
        combined->LoadFrom(entry, images, scene, static_cast<DiffuseMap *>(diffuse));
        // The diffuse slot gives way only to a combined map that exists.
        if (combined->GetTextureCount() >= 1)
        {
          // If the combined map loads nothing, the diffuse slot stays and the alpha entry is
          // dropped, because the alpha slot is not loaded in this branch.
          b.SetSlotPresent(MAP_DIFFUSE, false);
          b.SetSlotPresent(MAP_DIFFUSE_ALPHA, true);
        }
      }
      else
      {
        Map *alpha = b.GetMap(MAP_ALPHA);
        alpha->LoadTextures(entry, images, scene, std::string());
        b.SetSlotPresent(MAP_ALPHA, alpha->GetTextureCount() >= 1);
      }
      break;
    }
    case MAP_LIGHT:
      // With light maps disabled, the entry is skipped and the slot flag is left as it was.
      if (GetLightMapsEnabled())
      {
        Map *light = b.GetMap(MAP_LIGHT);
        light->LoadTextures(entry, images, scene, std::string());
        b.SetSlotPresent(MAP_LIGHT, light->GetTextureCount() >= 1);
      }
      break;
    case MAP_DIFFUSE_ALPHA:
    {
      DiffuseAlphaMap *combined = static_cast<DiffuseAlphaMap *>(b.GetMap(MAP_DIFFUSE_ALPHA));
      // Without a diffuse map, the combined map is built from this entry alone.
      combined->LoadFrom(entry, images, scene, NULL);
      b.SetSlotPresent(MAP_DIFFUSE_ALPHA, combined->GetTextureCount() >= 1);
      break;
    }
    default:
      // An unknown type name is logged and skipped; the remaining entries still load.
      LogPrintf(MainLog, "ERROR: material %s, unknown map id %s\n", EscapeControlCharacters(source.name()).c_str(),
                EscapeControlCharacters(entry.typename_()).c_str());
      break;
    }
  }
}

int Material::GetMapTexCoordIndex(int slot)
{
  Map *map = m_binding.GetMap(slot);
  // A slot without a map reports channel 0.
  return map ? (int)map->GetTexCoordIndex() : 0;
}

void Material::SetMapTexCoordIndex(int slot, int channel)
{
  if (Map *map = m_binding.GetMap(slot))
    map->ResetTexCoordIndex((uint32_t)channel);
}

void Material::SetMapPresent(int slot, bool present)
{
  // Out-of-range slots and unchanged flags return without marking dirty, so repeated calls cause
  // no recompilation.
  if (slot < 0 || slot >= MAP_SLOT_COUNT || m_binding.IsSlotPresent(slot) == present)
    return;
  m_binding.SetSlotPresent(slot, present);
  m_dirty = true;
}

void Material::SetEffectPattern(const std::string &pattern)
{
  // The pattern takes effect at the next UpdateEffect, which m_dirty triggers.
  m_binding.SetEffectPattern(pattern);
  m_dirty = true;
}

void Material::SetAmbientPattern(const std::string &pattern)
{
  m_binding.SetAmbientPattern(pattern);
  m_dirty = true;
}

Technique *Material::GetAmbientTechnique()
{
  if (m_dirty)
    UpdateEffect();
  // Returns NULL rather than a technique that is not ready.
  return m_binding.IsTechniqueReady() ? &m_binding.GetAmbientTechnique() : NULL;
}

// --- Effect choice ----------------------------------------------------------------

void Material::OnEffectUpdate(const std::shared_ptr<Effect> &effect)
{
  if (!effect)
    return;
  const std::string name = effect->GetName();
  const std::shared_ptr<Effect> &ambient = m_binding.GetAmbientEffect();
  const std::string ambientName = ambient ? ambient->GetName() : std::string();
  // Only an effect whose name matches this material's main or ambient effect concerns it.
  if (name != m_binding.GetEffect().GetName() && name != ambientName)
    return;
  m_dirty = true;
  // Cached variables belong to the replaced effect's technique. Resetting them makes
  // BindParameters look them up again.
  for (auto &entry : m_parameters)
    entry.second.variable.reset();
}

void Material::UpdateEffect()
{
  // The first update belongs to the load: its runs (the meta effect's and
  // an ambient meta effect's) spend from the count of the whole load.
  std::shared_ptr<TLuaBudget> loadBudget;
  // Swapping empties m_loadBudget, so only the first update after the load spends from it. Later
  // updates pass NULL to CLuaRunBudget.
  loadBudget.swap(m_loadBudget);
  CLuaRunBudget budget(loadBudget ? EffectManager::Instance(Storage::GetMainStorage())->GetLuaState() : NULL,
                       loadBudget.get());
  m_binding.TakeDeviceIfMissing();
  m_binding.SelectEffect();
  // Order matters here. The diffuse mix may switch the effect and mark parameters static before
  // the meta effect compiles with them. A technique is then selected only if compilation left none
  // ready.
  ApplyDiffuseMix();
  CompileMetaEffect();
  if (!m_binding.IsTechniqueReady())
    m_binding.SelectTechnique();
  // Cleared even when no technique is ready. Until something marks the material dirty again, the
  // getters return NULL or 0.
  m_dirty = false;
}

Technique *Material::GetTechnique()
{
  if (m_dirty)
    UpdateEffect();
  return m_binding.IsTechniqueReady() ? m_binding.GetTechnique() : NULL;
}

int Material::GetPassCount()
{
  if (m_dirty)
    UpdateEffect();
  return m_binding.IsTechniqueReady() ? m_binding.GetPassCount() : 0;
}

bool Material::NeedsTangents()
{
  // Unlike the other getters, this one does not run UpdateEffect. It answers false when the
  // binding has no technique.
  Technique *technique = m_binding.GetTechnique();
  return technique && technique->NeedsTangents();
}

HRESULT Material::ApplyPass(IDirect3DDevice9 *device, int pass)
{
  if (m_dirty)
    UpdateEffect();
  if (!m_binding.IsTechniqueReady())
    return E_FAIL;
  // With a null device the material colors are skipped, but the state manager still receives the
  // render states.
  if (device)
    device->SetMaterial(&m_material);
  CStateManager *states = GetStateManager();
  states->SetRenderState(D3DRS_ALPHAREF, m_alphaRef);
  // Two-sided materials disable culling; all others cull counter-clockwise faces.
  states->SetRenderState(D3DRS_CULLMODE, m_twoSided ? D3DCULL_NONE : D3DCULL_CCW);
  BindParameters();
  m_binding.ApplyPass(pass);
  // The pass just applied used the old texture coordinates. Clearing the meta output and marking
  // dirty makes the next call recompile the meta effect.
  if (m_binding.IsTexCoordChanged())
  {
    m_binding.ClearTexCoordChanged();
    m_binding.GetEffectMetaText().ClearOutput();
    m_dirty = true;
  }
  // Equals S_OK; E_FAIL is the only other result.
  return 0;
}

void Material::BindParameters()
{
  // The effect choice may drop parameters: it runs before the walk.
  if (m_dirty)
  {
    // A dirty material is updated here only when some parameter lacks a variable. If every
    // parameter has one, the walk runs on the current technique.
    for (const auto &entry : m_parameters)
      if (!entry.second.variable)
      {
        UpdateEffect();
        break;
      }
  }
  Technique *technique = m_binding.IsTechniqueReady() ? m_binding.GetTechnique() : NULL;
  for (auto &entry : m_parameters)
  {
    MaterialParameter &p = entry.second;
    // A static value is compiled into the effect text; a technique variable
    // of the same name belongs to someone else (a map's channel, say).
    if (p.isStatic)
      continue;
    // Variables are looked up lazily by parameter name and cached until the effect changes.
    if (!p.variable && technique)
      p.variable = technique->GetVariable(entry.first);
    // Only DWORD or untyped variables receive the value; variables of any other type are left
    // alone.
    if (p.variable && (p.variable->GetType() == TVUndefined || p.variable->GetType() == TVDWORD))
      p.variable->SetDWORD(p.value);
  }
}

void Material::SetParameter(const std::string &name, uint32_t value)
{
  // Creates an entry for a name not seen before.
  MaterialParameter &p = m_parameters[name];
  const uint32_t previous = p.value;
  p.value = value;
  // Only a changed static value marks the material dirty, because it is compiled into the effect
  // text. Non-static values reach the technique at the next BindParameters.
  if (p.isStatic && previous != value)
  {
    m_dirty = true;
    // A private variable keeps the static value out of the technique.
    if (!p.variable)
      p.variable = std::make_shared<EffectVariable>(std::string(), std::string());
  }
}

void Material::ApplyDiffuseMix()
{
  nlohmann::json &properties = m_userProperties.Get();
  if (!properties.is_object() || !properties.contains("diffuseMixMode"))
    return;
  // Any effect whose name lacks "MatDiffMix" is swapped for one matching "MatDiffMix.*".
  if (m_binding.GetEffect().GetName().find("MatDiffMix") == std::string::npos)
  {
    m_binding.SetEffectPattern("MatDiffMix.*");
    m_binding.TakeDeviceIfMissing();
    m_binding.SelectEffect();
  }
  // Both names are marked static before SetParameter, so their values are treated as compiled into
  // the effect text.
  m_parameters["MatDiffMixType"].isStatic = true;
  m_parameters["MatDiffMixIndex"].isStatic = true;

  // Values of the wrong JSON type are package faults: logged, with the
  // defaults used, so that the frame goes on.
  uint32_t mode = 1;
  try
  {
    // A non-string value makes get throw a type_error, which the catch below logs; the mode then
    // stays 1 (MULTIPLY).
    const std::string text = properties["diffuseMixMode"].get<std::string>();
    auto found = DiffuseMixModes().find(text);
    if (found != DiffuseMixModes().end())
      mode = found->second;
    else
      LogPrintf(MainLog, "Error: Unknown color mix mode: %s in material %s.\n", EscapeControlCharacters(text).c_str(), EscapeControlCharacters(m_name).c_str());
  }
  catch (const nlohmann::json::exception &e)
  {
    LogPrintf(MainLog, "Error: material %s: diffuseMixMode: %s\n", EscapeControlCharacters(m_name).c_str(), EscapeControlCharacters(e.what()).c_str());
  }
  SetParameter("MatDiffMixType", mode);

  int32_t index = 0;
  if (properties.contains("diffuseMixIndex"))
  {
    const nlohmann::json &value = properties["diffuseMixIndex"];
    bool held = false;
    // A bool gives 0 or 1. An unsigned value above LLONG_MAX is clamped to LLONG_MAX before
    // HoldToInt. Strings, null, arrays and objects are logged and leave 0.
    if (value.is_boolean())
      index = value.get<bool>() ? 1 : 0;
    else if (value.is_number_unsigned())
      index = HoldToInt(value.get<uint64_t>() > (uint64_t)LLONG_MAX ? LLONG_MAX : (long long)value.get<uint64_t>(), &held);
    else if (value.is_number_integer())
      index = HoldToInt(value.get<int64_t>(), &held);
    else if (value.is_number_float())
      index = TruncateToInt(value.get<double>(), &held);
    else
      LogPrintf(MainLog, "Error: material %s: diffuseMixIndex: type must be number, but is %s\n", EscapeControlCharacters(m_name).c_str(),
                value.type_name());
    // The conversion helpers set held, which logs both the value found and the integer used.
    if (held)
      LogPrintf(MainLog, "Error: material %s: diffuseMixIndex: %s is past the range of an integer; it is read as %i\n",
                EscapeControlCharacters(m_name).c_str(), EscapeControlCharacters(value.dump()).c_str(), (int)index);
  }
  // A negative index keeps its bit pattern; for example, -1 becomes 4294967295.
  SetParameter("MatDiffMixIndex", (uint32_t)index);
}

void Material::CompileMetaEffect()
{
  const Effect &effect = m_binding.GetEffect();
  if (!effect.IsMeta())
  {
    // A non-meta effect drops every parameter, including values set through SetParameter.
    m_parameters.clear();
    return;
  }
  if (m_binding.IsStaticParametersStale())
  {
    // Stale static bindings are emptied so that the runs below rebuild them from scratch.
    m_staticVariables.clear();
    for (auto &entry : m_parameters)
      entry.second.isStatic = false;
    m_binding.ClearStaticParametersStale();
  }
  CLuaMetaText &text = m_binding.GetEffectMetaText();
  if (!text.IsUpToDate())
  {
    m_binding.ClearEffectCompiled();
    // Each run can only add names; a block that asks for new names on every
    // run is cut off. All the runs share one budget of the Lua state: a
    // block that works long and asks for one more name each time gets the
    // time of one run, not of 32.
    const int kMaxRuns = 32;
    CLuaRunBudget budget(text.GetLuaState());
    for (int run = 0;; ++run)
    {
      if (run == kMaxRuns)
      {
        LogPrintf(MainLog, "Error: meta effect %s keeps reading new static variables\n", EscapeControlCharacters(effect.GetName()).c_str());
        break;
      }
      GetEffectLuaContext().logContextName = effect.GetDescription();
      // Each run returns the names its text read but could not resolve.
      CLuaMetaText::TResult result = text.Update(&m_staticVariables);
      if (text.WasStopped())
        break;
      const std::set<std::string> names = result.unresolved;
      bool added = false;
      for (const std::string &name : names)
      {
        MaterialParameter &p = m_parameters[name];
        p.isStatic = true;
        // Each name is bound either to a texture-coordinate channel, when the binding takes it, or
        // to the parameter's own value.
        auto inserted = m_staticVariables.insert(std::make_pair(name, (const int32_t *)NULL));
        // For example, if run 1 asks for A and B, both are added and another run follows. If run 2
        // asks only for A, nothing is added and the loop ends.
        added = added || inserted.second;
        if (!m_binding.BindStaticTexCoord(*inserted.first))
          inserted.first->second = reinterpret_cast<const int32_t *>(&p.value);
      }
      // A block that keeps asking for names it already has would never end.
      if (names.empty() || !added)
        break;
    }
    // The dump also follows a stopped run or a cut-off loop.
    if (s_debugCompiledMetaEffects)
      WriteCompiledMetaEffect(effect.GetName(), text.GetOutput());
  }
  if (effect.IsCompiled())
    return;

  // The key is the effect description plus the values of the bound static variables. Two materials
  // with the same effect and, say, equal MatDiffMixType and MatDiffMixIndex share one compiled
  // effect.
  CompiledEffectKey key;
  key.effectDescription = effect.GetDescription();
  for (const auto &entry : m_staticVariables)
    if (entry.second)
      key.staticValues[entry.first] = *entry.second;
  EffectManager *manager = EffectManager::Instance(Storage::GetMainStorage());
  // A cache hit replaces this binding's effect. On a miss, the text is compiled and the effect
  // registered under the key.
  if (Effect *cached = manager->FindCompiledEffect(key))
    m_binding.ReplaceEffect(*cached);
  else
  {
    m_binding.CompileEffectText();
    manager->AddCompiledEffect(key, effect);
  }
  // Forces UpdateEffect to select a technique on the new effect.
  m_binding.ClearTechniqueReady();
}

void Material::DebugPrint()
{
  LogPrintf(MainLog, "Material: %s\n", EscapeControlCharacters(m_name).c_str());
  std::vector<std::string> names;
  for (int i = 0; i < MAP_SLOT_COUNT; ++i)
    if (m_binding.IsSlotPresent(i))
      names.push_back(MapTypeName(i));
  // Names are sorted so the line does not depend on slot order.
  std::sort(names.begin(), names.end());
  std::string line = "Maps: ";
  for (size_t i = 0; i < names.size(); ++i)
    line += (i ? ", " : "") + names[i];
  LogPrintf(MainLog, "%s\n", line.c_str());
}

void Material::RegisterTuning(TuningControl &control, const std::string &prefix)
{
  if (m_dirty)
    UpdateEffect();
  // Nothing is bound while no technique is ready.
  if (m_binding.IsTechniqueReady() && m_binding.GetTechnique())
    BindMaterialTuning(*m_binding.GetTechnique(), this, control, prefix);
}

void BindMaterialTuning(const Technique &technique, Material *material, TuningControl &control,
                        const std::string &prefix)
{
  if (!material)
    return;
  // A weak handle keeps the handlers from holding the material alive. Once every owner of the
  // handle is gone, lock fails and the handler returns NULL.
  std::weak_ptr<Material *> handle = material->GetLiveHandle();
  // The old handlers go first: a parameter the technique no longer names
  // stops driving the material.
  material->m_tuningBindings.erase(prefix);
  material->m_tuningBindings[prefix] = BindTechniqueTuning(technique,
                      [handle]() -> Technique * {
                        std::shared_ptr<Material *> live = handle.lock();
                        if (!live)
                          return NULL;
                        Material *m = *live;
                        // The handler brings the material up to date first, so tuning always
                        // reaches its current technique. That technique may still be NULL.
                        if (m->m_dirty)
                          m->UpdateEffect();
                        return m->GetBinding().GetTechnique();
                      },
                      control, prefix);
}
