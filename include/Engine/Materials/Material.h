// Material.h
//
// Material: the drawing recipe of one mesh part: the Direct3D fixed-function
// material (four colours and a specular power), the two-sided and alpha-test
// settings, the texture maps and the effect, technique and passes chosen for
// them (held in its MaterialEffectBinding), the material's effect parameters
// and the free-form JSON user properties from the scene package.
//
// Changes only set a dirty flag; the next use redoes the effect choice:
// selection by the present maps and the name pattern, the diffuse-mix
// switch from the user properties, the compilation of a meta effect for the
// material's static values (shared through the effect manager's cache) and
// the technique choice. A material without a usable technique has no passes.
//
// Render thread only; no locks.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "Engine/Utils/JsonValue.h"

#include "Engine/Effects/EffectUpdateObserver.h"
#include "Engine/Effects/LuaState.h"
#include "Engine/Materials/MaterialEffectBinding.h"
#include "Engine/Utils/TuningControl.h"

namespace ScenePack
{
  class Material;
  class TextureImage;
}
class MaterialTextureCache;
class TuningControl;

struct MaterialParameter
{
  MaterialParameter() : isStatic(false), value(0) {}
  EffectVariablePtr variable; // may be empty: bound lazily by name
  bool isStatic;              // compiled into the meta effect instead of written per pass
  uint32_t value;             // an integer or the bits of a float
};

class Material : public EffectUpdateObserver
{
public:
  typedef std::map<std::string, const ScenePack::TextureImage *> TextureImages;

  Material();
  // The scene loader's constructor. Metadata that is not valid JSON is
  // logged and the material gets no user properties.
  Material(const ScenePack::Material &source, const TextureImages &images, MaterialTextureCache *scene);
  // A copy under another name, with maps and effect of its own.
  Material(const Material &source, const std::string &name);
  ~Material() override;

  void OnEffectUpdate(const std::shared_ptr<Effect> &effect) override;

  std::string GetName() const { return m_name; }
  void SetName(const std::string &name) { m_name = name; }

  // Loads the package's texture maps into the slots.
  void CreateMaps(const ScenePack::Material &source, const TextureImages &images, MaterialTextureCache *scene);

  Technique *GetTechnique();
  int GetPassCount();
  bool NeedsTangents();
  HRESULT ApplyPass(IDirect3DDevice9 *device, int pass);
  void BindParameters();
  void SetParameter(const std::string &name, uint32_t value);
  void UpdateEffect();
  // The Lua budget the material's first UpdateEffect spends from: the one
  // of the load that made it, shared with the other materials of that
  // load, so that together they run the blocks no longer than one effect
  // may. Later updates have budgets of their own.
  void SetLoadBudget(const std::shared_ptr<TLuaBudget> &budget) { m_loadBudget = budget; }
  void DebugPrint();
  // Binds the selected technique's tuning parameters under the prefix
  // (BindMaterialTuning). The material keeps the bindings: they go with it.
  void RegisterTuning(TuningControl &control, const std::string &prefix);
  // Unbinds what was bound under the prefix, or everything.
  void ReleaseTuning(const std::string &prefix) { m_tuningBindings.erase(prefix); }
  void ReleaseTuning() { m_tuningBindings.clear(); }
  bool SelectTechniqueByName(const std::string &name) { return m_binding.SelectTechniqueByName(name); }

  // Steps of UpdateEffect.
  void ApplyDiffuseMix();
  void CompileMetaEffect();

  // Small accessors.
  uint32_t GetAlphaRef() const { return m_alphaRef; }
  void SetAlphaRef(uint32_t value) { m_alphaRef = value; }
  bool IsMapPresent(int slot) const { return m_binding.IsSlotPresent(slot); }
  void SetMapPresent(int slot, bool present);
  void SetEffectPattern(const std::string &pattern);
  void SetAmbientPattern(const std::string &pattern);
  bool IsAdvancedLighting() const { return m_binding.IsAdvancedLighting(); }
  bool IsOmniPass() const { return m_binding.IsAdvancedLighting(); }
  Technique *GetAmbientTechnique();
  uint32_t GetPresentMask() const { return m_binding.GetPresentMask(); }
  bool IsAlpha() const { return m_binding.HasAlphaMaps(); }
  // The channel a slot's map reads; setting resets the map to channel 0.
  int GetMapTexCoordIndex(int slot);
  void SetMapTexCoordIndex(int slot, int channel);
  MaterialEffectBinding &GetBinding() { return m_binding; }
  const std::map<std::string, MaterialParameter> &GetParameters() const { return m_parameters; }
  const MetaVariableMap &GetStaticVariables() const { return m_staticVariables; }
  // Held weakly by tuning handlers: empty once the material is gone.
  std::weak_ptr<Material *> GetLiveHandle() const { return m_liveHandle; }

  D3DMATERIAL9 m_material;
  std::string m_name;
  bool m_twoSided;
  MaterialEffectBinding m_binding;
  std::map<std::string, MaterialParameter> m_parameters;
  MetaVariableMap m_staticVariables;
  bool m_dirty;
  CJsonValue m_userProperties;

private:
  Material(const Material &) = delete;
  Material &operator=(const Material &) = delete;

  // Written through SetAlphaRef.
  uint32_t m_alphaRef;
  std::shared_ptr<Material *> m_liveHandle;
  // Until the first UpdateEffect.
  std::shared_ptr<TLuaBudget> m_loadBudget;
  // The tuning bindings of BindMaterialTuning, by prefix.
  std::map<std::string, TuningControl::TBindings> m_tuningBindings;

  friend void BindMaterialTuning(const Technique &, Material *, TuningControl &, const std::string &);
};

// Binds every tuning parameter name of the technique's variables to the
// leaves prefix + name; a change writes that component into the material's
// technique of the moment. The material keeps the bindings (replacing those
// of an earlier call under the same prefix), so they go with it.
void BindMaterialTuning(const Technique &technique, Material *material, TuningControl &control,
                        const std::string &prefix);

// Writes every generated meta-effect text to "CompiledMetaEffects\<name>.xml"
// (off at start).
void SetDebugCompiledMetaEffects(bool on);
bool GetDebugCompiledMetaEffects();
