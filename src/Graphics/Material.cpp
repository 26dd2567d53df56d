// Material.cpp: package materials and their fixed-function drawing pass.
#include "Engine/Material.h"

#include <d3dx9.h>
#include <string.h>

#include <vector>

#include "Engine/Log.h"
#include "Engine/Scene.h"
#include "Engine/StateManager.h"
#include "Engine/Storage.h"
#include "Scene/ScenePack.h"

namespace
{
  // A name's index here is its slot number, so the order must match the slot constants such as
  // MAP_DIFFUSE and MAP_DIFFUSE_ALPHA that ApplyPass indexes with.
  const char *const kMapTypeNames[MAP_SLOT_COUNT] = {
      "Diffuse", "Diffuse2", "Diffuse3", "Bump", "Environment", "Alpha",
      "Light", "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};

  // Copies the pack colour into D3D's float RGBA, channel for channel.
  D3DCOLORVALUE Color(const ScenePack::Color &c)
  {
    D3DCOLORVALUE v = {c.r(), c.g(), c.b(), c.a()};
    return v;
  }
}

// Exact, case-sensitive comparison: "Bump" gives 3, while "bump" or any unknown name gives
// MAP_SLOT_COUNT, which callers treat as no slot.
int MapId(const std::string &typeName)
{
  for (int i = 0; i < MAP_SLOT_COUNT; ++i)
    if (typeName == kMapTypeNames[i])
      return i;
  return MAP_SLOT_COUNT;
}

// White diffuse and ambient, every other colour and the power zero, two-sided, no maps.
Material::Material()
  : m_name(), m_twoSided(true), m_alphaRef(0), m_dirty(true), m_hasFixedPassCount(false),
    m_fixedPassCount(0)
{
  memset(&m_material, 0, sizeof(m_material));
  m_material.Diffuse.r = m_material.Diffuse.g = m_material.Diffuse.b = m_material.Diffuse.a = 1.0f;
  m_material.Ambient = m_material.Diffuse;
}

// Unlike the default constructor, a material from the pack is one-sided unless the pack says
// otherwise, and its colours start from zero before the pack's are copied.
Material::Material(const ScenePack::Material &source, const TextureImages &images, Scene *scene)
  : m_twoSided(false), m_alphaRef(0), m_dirty(true), m_hasFixedPassCount(false),
    m_fixedPassCount(0)
{
  memset(&m_material, 0, sizeof(m_material));
  m_name = source.name();
  m_material.Ambient = Color(source.ambient());
  m_material.Diffuse = Color(source.diffuse());
  m_material.Specular = Color(source.specular());
  m_material.Emissive = Color(source.emissive());
  m_material.Power = source.power();
  if (source.has_metadata())
  {
    // With exceptions off, malformed text yields a discarded value instead of throwing; it is
    // replaced by null so later reads find no properties.
    m_userProperties = nlohmann::json::parse(source.metadata(), nullptr, false);
    if (m_userProperties.is_discarded())
    {
      LogPrintf(MainLog, "ERROR: malformed metadata of material \"%s\" ignored\n", m_name.c_str());
      m_userProperties = nullptr;
    }
  }
  m_alphaRef = source.has_alpharef() ? (uint32_t)source.alpharef() : 0;
  m_twoSided = source.has_twosided() ? source.twosided() : false;
  for (int i = 0; i < source.texturemap_size(); ++i)
  {
    const ScenePack::TextureMap &map = source.texturemap(i);
    int slot = MapId(map.typename_());
    // Maps of an unknown type are skipped without a message.
    if (slot >= MAP_SLOT_COUNT)
      continue;
    m_slots[slot].present = true;
    // Only the low 16 bits of the channel are kept.
    m_slots[slot].texCoordChannel = map.texcoordchannel() & 0xFFFF;
    // Only the first texture named by a map is loaded.
    if (map.texture_size() > 0)
      LoadMapTexture(slot, map.texture(0), images, scene);
  }
}

// Each shared texture gets its own AddRef so that both materials' destructors can Release it; a
// fixed pass count is not copied.
Material::Material(const Material &source, const std::string &name)
  : m_material(source.m_material), m_name(name), m_twoSided(source.m_twoSided),
    m_alphaRef(source.m_alphaRef), m_dirty(true), m_hasFixedPassCount(false),
    m_fixedPassCount(0), m_userProperties(source.m_userProperties)
{
  for (int i = 0; i < MAP_SLOT_COUNT; ++i)
  {
    m_slots[i] = source.m_slots[i];
    if (m_slots[i].texture)
      m_slots[i].texture->AddRef();
  }
}

Material::~Material()
{
  for (int i = 0; i < MAP_SLOT_COUNT; ++i)
    if (m_slots[i].texture)
      m_slots[i].texture->Release();
}

// Lookup order: the scene's cache by name and slot, then the images embedded in the pack, then the
// main storage; with no device, only the scene is searched.
void Material::LoadMapTexture(int slot, const std::string &textureName,
                              const TextureImages &images, Scene *scene)
{
  IDirect3DTexture9 *texture = scene ? scene->FindTexture(textureName, slot) : NULL;
  if (!texture)
  {
    // Created through the state cache, which counts the bytes it loads.
    CStateManager *cache = GetStateManager();
    if (cache->GetDevice())
    {
      auto image = images.find(textureName);
      if (image != images.end())
      {
        const std::string &data = image->second->data();
        cache->CreateTextureFromFileInMemory(data.data(), (UINT)data.size(), &texture);
      }
      if (!texture)
      {
        Storage::IStorage *storage = Storage::GetMainStorage();
        Storage::IStorageFile *file = storage ? storage->OpenFile(textureName.c_str()) : NULL;
        if (file)
        {
          int size = file->GetSize();
          if (size > 0)
          {
            std::vector<char> bytes(size);
            file->Read(bytes.data(), size);
            cache->CreateTextureFromFileInMemory(bytes.data(), (UINT)size, &texture);
          }
          storage->CloseFile(file);
        }
      }
    }
    if (!texture)
    {
      LogPrintf(MainLog, "FAILED to find and load texture: %s\n", textureName.c_str());
      return;
    }
    // With a scene, the scene's cache keeps the reference from creation and the AddRef below gives
    // the material its own; without one, the creation reference passes straight to the material.
    if (scene)
      scene->AddTexture(textureName, slot, texture); // the cache keeps the creation's reference
    else
    {
      m_slots[slot].texture = texture;
      return;
    }
  }
  // Reached for a texture found in the scene or just added to it, so the material's Release in the
  // destructor balances this AddRef.
  texture->AddRef();
  m_slots[slot].texture = texture;
}

void Material::OnEffectUpdate(const std::shared_ptr<Effect> &)
{
}

// Nothing is rebuilt here; only the dirty flag is cleared.
void Material::UpdateEffect()
{
  m_dirty = false;
}

int Material::GetPassCount()
{
  if (m_dirty)
    UpdateEffect();
  // One pass unless a fixed count has been set.
  return m_hasFixedPassCount ? m_fixedPassCount : 1;
}

bool Material::NeedsTangents()
{
  return false;
}

bool Material::IsMapPresent(int slot) const
{
  // Out-of-range slots read as absent here, as channel 0 and a null texture below, and are ignored
  // by the setter.
  return slot >= 0 && slot < MAP_SLOT_COUNT && m_slots[slot].present;
}

int Material::GetMapTexCoordIndex(int slot) const
{
  return slot >= 0 && slot < MAP_SLOT_COUNT ? m_slots[slot].texCoordChannel : 0;
}

void Material::SetMapTexCoordIndex(int slot, int channel)
{
  if (slot < 0 || slot >= MAP_SLOT_COUNT)
    return;
  m_slots[slot].texCoordChannel = channel;
  m_slots[slot].changed = true;
}

IDirect3DTexture9 *Material::GetMapTexture(int slot) const
{
  return slot >= 0 && slot < MAP_SLOT_COUNT ? m_slots[slot].texture : NULL;
}

// The pass index is ignored; the method returns 0 (S_OK).
HRESULT Material::ApplyPass(IDirect3DDevice9 *device, int /*pass*/)
{
  if (m_dirty)
    UpdateEffect();
  CStateManager *cache = GetStateManager();
  device->SetMaterial(&m_material);
  cache->SetRenderState(D3DRS_ALPHAREF, m_alphaRef);
  // Two-sided turns culling off; otherwise counter-clockwise faces are culled.
  cache->SetRenderState(D3DRS_CULLMODE, m_twoSided ? D3DCULL_NONE : D3DCULL_CCW);

  // Fixed-function fallback: the diffuse texture (or the combined diffuse
  // and alpha one) on stage 0 modulated by the lit colour.
  IDirect3DTexture9 *texture = m_slots[MAP_DIFFUSE_ALPHA].texture
                                   ? m_slots[MAP_DIFFUSE_ALPHA].texture
                                   : m_slots[MAP_DIFFUSE].texture;
  // The channel follows whichever texture was chosen.
  int channel = m_slots[MAP_DIFFUSE_ALPHA].texture ? m_slots[MAP_DIFFUSE_ALPHA].texCoordChannel
                                                   : m_slots[MAP_DIFFUSE].texCoordChannel;
  // Binding null clears any texture a previous draw left on stage 0.
  device->SetTexture(0, texture);
  if (texture)
  {
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, channel);
  }
  else
  {
    // Without a texture, stage 0 passes the lit colour and alpha through unchanged.
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  }
  // Disabling stage 1 ends the cascade after stage 0, so stages set by other draws add nothing.
  cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  return 0;
}
