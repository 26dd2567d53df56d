// MaterialEffectBinding.h
//
// MaterialEffectBinding: the part of a Material that ties it to an effect.
// It owns the material's eleven texture maps (one per slot), chooses the
// effect from the slot names of the present maps and an effect-name pattern
// (the EffectManager decides which file answers), keeps a private copy of
// that effect, picks its technique and applies one pass at a time. Before
// each pass it writes the per-map variables (texture, channel, transform,
// address modes) and the semantic variables (matrices, camera, lights, fog,
// time ...) that the technique declares.
//
// A technique named "OmniPass" switches on advanced lighting: the passes of
// a separate ambient technique first, then every pass of "OmniPass" once per
// enabled light, later passes without depth writes and with a small depth
// bias.
//
// Render thread only; no locks.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Effects/Effect.h"
#include "Engine/Materials/MapClasses.h"
#include "Engine/Utils/Timer.h"

class Material;
class CStateManager;

// Slots by package map-type name.
enum MapIdValue
{
  MAP_DIFFUSE = 0,
  MAP_DIFFUSE2 = 1,
  MAP_DIFFUSE3 = 2,
  MAP_BUMP = 3,
  MAP_ENVIRONMENT = 4,
  MAP_ALPHA = 5,
  MAP_LIGHT = 6,
  MAP_DIFFUSE_ALPHA = 7,
  MAP_ENV_ALPHA = 8,
  MAP_PROJECTION = 9,
  MAP_SPECULAR = 10,
  MAP_SLOT_COUNT = 11
};

// The slot of a package map-type name (exact); 11 for any other name.
int MapId(const std::string &typeName);
// The package map-type name of a slot ("Diffuse" ... "Specular").
const char *MapTypeName(int slot);
// The name effect conditions test for a slot (slot 7 answers to "Diffuse",
// slot 8 to "EnvironmentAlpha").
const char *MapSlotName(int slot);

// Light maps are ignored while this is off (devices with one texture stage).
void SetLightMapsEnabled(bool enabled);
bool GetLightMapsEnabled();
// The depth bias of the per-light passes of advanced lighting (0.001 at start).
void SetMultipassDepthBias(float bias);
float GetMultipassDepthBias();

struct MapSlot
{
  std::string name;
  Map *map;
  bool present;
};

// The variables of one map slot that a technique declares.
struct MapSlotVariables
{
  enum
  {
    kTexture = 1,
    kTexCoordIndex = 2,
    kTransformMatrix = 4,
    kTransformFlags = 8,
    kAddressU = 16,
    kAddressV = 32
  };

  MapSlotVariables() : flags(0) {}

  void Bind(Technique &technique, const std::string &slotName);
  void Clear() { *this = MapSlotVariables(); }
  // Writes what the map shows now; a static map only when it changed, or
  // when forced.
  void Write(Map &map, bool force);

  // Shared with the technique's table: a variable outlives a technique that
  // is replaced under it.
  uint8_t flags;
  EffectVariablePtr textureVariable;
  EffectVariablePtr texCoordIndexVariable;
  EffectVariablePtr transformMatrixVariable;
  EffectVariablePtr transformFlagsVariable;
  EffectVariablePtr addressUVariable;
  EffectVariablePtr addressVVariable;
};

struct SemanticBinding
{
  EffectVariablePtr variable;
  int semanticId;
};

class MaterialEffectBinding
{
public:
  explicit MaterialEffectBinding(Material *owner);
  MaterialEffectBinding(const MaterialEffectBinding &other);
  MaterialEffectBinding &operator=(const MaterialEffectBinding &other);
  ~MaterialEffectBinding();

  void InitSlots();

  void SelectEffect();
  void SelectTechnique();
  bool SelectTechniqueByName(const std::string &name);
  int GetPassCount();
  void ApplyPass(int pass);
  bool HasAlphaMaps() const { return m_slots[MAP_DIFFUSE_ALPHA].present || m_slots[MAP_ALPHA].present; }

  // Semantic and map variables.
  void BuildSlotVariables();
  void RefreshMapsAndSemantics(int lightIndex);
  void CollectSemanticVariables(Technique &technique, std::vector<SemanticBinding> &list);
  void SetSemanticVariables(int lightIndex);

  // Advanced lighting.
  void LookupLightVariables();
  void SelectAmbientEffect();
  void BindAmbientVariables();
  void SetLightVariables(int slot);
  int LightIndexForPass(int pass);
  int PassIndexInTechnique(int pass);
  void ApplyAmbientPass(CStateManager *states, int pass);

  // Per-material meta effects: binds "<Slot>TexCoordIndex" to the channel of
  // a present slot of that name; the entry then points at the recorded channel.
  bool BindStaticTexCoord(std::pair<const std::string, const int32_t *> &entry);

  // Small accessors.
  bool IsSlotPresent(int slot) const { return slot >= 0 && slot < MAP_SLOT_COUNT && m_slots[slot].present; }
  void SetSlotPresent(int slot, bool present)
  {
    if (slot >= 0 && slot < MAP_SLOT_COUNT)
      m_slots[slot].present = present;
  }
  Map *GetMap(int slot) { return slot >= 0 && slot < MAP_SLOT_COUNT ? m_slots[slot].map : NULL; }
  void ResetAnimation(int slot, float fps)
  {
    if (Map *map = GetMap(slot))
      map->ResetAnimation(fps);
  }
  // The chosen technique of the effect copy; null when none is chosen.
  Technique *GetTechnique() { return m_techniqueIndex >= 0 ? &m_effect.GetTechnique(m_techniqueIndex) : NULL; }
  bool IsAdvancedLighting() const { return m_advancedLighting; }
  void SetAdvancedLighting(bool on) { m_advancedLighting = on; }
  const std::shared_ptr<Effect> &GetAmbientEffect() const { return m_ambientEffect; }
  Technique &GetAmbientTechnique() { return m_ambientTechnique; }
  bool IsTechniqueReady() const { return m_techniqueReady; }
  void ClearTechniqueReady() { m_techniqueReady = false; }
  bool IsTexCoordChanged() const { return m_texCoordChanged; }
  void ClearTexCoordChanged() { m_texCoordChanged = false; }
  bool IsStaticParametersStale() const { return m_staticParametersStale; }
  void ClearStaticParametersStale() { m_staticParametersStale = false; }
  void SetEffectPattern(const std::string &pattern) { m_effectPattern = pattern; }
  const std::string &GetEffectPattern() const { return m_effectPattern; }
  void SetAmbientPattern(const std::string &pattern) { m_ambientPattern = pattern; }
  const std::string &GetAmbientPattern() const { return m_ambientPattern; }
  void SetOwner(Material *owner) { m_owner = owner; }
  uint32_t GetPresentMask() const;
  void Reselect();
  void TakeDeviceIfMissing();
  bool IsEffectFound() const { return m_effectFound; }
  // The effect copy. Its techniques change only through the calls below,
  // which drop the chosen technique and every variable bound into it.
  const Effect &GetEffect() const { return m_effect; }
  CLuaMetaText &GetEffectMetaText() { return m_effect.GetMetaText(); }
  void ClearEffectCompiled() { m_effect.ClearCompiled(); }
  // Replaces the effect copy (a compiled meta effect); the technique must
  // be chosen again.
  void ReplaceEffect(const Effect &effect);
  // Reads the meta text's output into the effect copy's techniques; the
  // technique must be chosen again.
  void CompileEffectText();
  const std::vector<SemanticBinding> &GetSemanticVariables() const { return m_semanticVariables; }
  const std::vector<MapSlotVariables> &GetSlotVariables() const { return m_slotVariables; }
  const std::map<int, int32_t> &GetStaticTexCoords() const { return m_staticTexCoords; }
  int GetStoredPassCount() const { return m_passCount; }

  // The state cache's normalization cube map, filled on first use; null when
  // it could not be made (never retried).
  static IDirect3DCubeTexture9 *GetNormalizationCubeMap();

private:
  // Drops the technique and every variable bound into it.
  void ForgetTechnique();
  // The state cache this binding works with.
  CStateManager *States() const;
  std::vector<std::string> PresentSlotNames() const;
  void WriteSemantic(const SemanticBinding &binding, int lightIndex);
  void WriteMapSemantic(EffectVariable *variable, int semanticId);

  Effect m_effect;
  bool m_effectFound;
  bool m_staticParametersStale;
  bool m_reportMissingEffect;
  std::string m_effectPattern;
  // Index of the chosen technique in m_effect; -1: none.
  int m_techniqueIndex;
  IDirect3DDevice9 *m_device;
  CStateManager *m_stateManager;
  Material *m_owner;
  CLocalTimer m_timer;
  std::vector<MapSlot> m_slots;
  DiffuseMap m_diffuseMap;
  DiffuseMap m_diffuse2Map;
  DiffuseMap m_diffuse3Map;
  AlphaMap m_alphaMap;
  LightMap m_lightMap;
  EnvironmentMap m_environmentMap;
  DiffuseAlphaMap m_diffuseAlphaMap;
  AlphaMap m_environmentAlphaMap;
  ProjectionMap m_projectionMap;
  DiffuseMap m_bumpMap;
  EnvironmentMap m_specularMap;
  std::vector<MapSlotVariables> m_slotVariables;
  std::vector<SemanticBinding> m_semanticVariables;
  std::map<std::string, int> m_semanticNames;
  bool m_advancedLighting;
  std::shared_ptr<Effect> m_ambientEffect;
  Technique m_ambientTechnique;
  EffectVariablePtr m_lightVariables[8];
  MapSlotVariables m_ambientDiffuseVariables;
  MapSlotVariables m_ambientLightVariables;
  EffectVariablePtr m_ambientTextureFactor;
  MapSlotVariables m_ambientEnvironmentVariables;
  MapSlotVariables m_ambientBumpVariables;
  MapSlotVariables m_ambientEnvironmentAlphaVariables;
  std::string m_ambientPattern;
  std::vector<EffectFloat4> m_buffers[8];
  int m_passCount;
  bool m_techniqueReady;
  bool m_texCoordChanged;
  std::map<int, int32_t> m_staticTexCoords;
  std::string m_techniqueName;
};
