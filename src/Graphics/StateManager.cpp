// StateManager.cpp: the state cache itself: the instance, the attachment to a
// device, the three cached state families with their levels, and the
// consistency check against the device.
#include "Engine/Graphics/StateManager.h"

#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Utils/Log.h"
#include "StateTables.h"

#include <stdlib.h>
#include <string.h>
#include <memory>
#include <string>

namespace
{
  // GetStateManager creates the cache on first use, PeekStateManager never creates it, and
  // SetStateManager deletes the held one and takes ownership of the new pointer unless it is the
  // same one.
  std::unique_ptr<CStateManager> s_pStateManager;
  // One caps buffer shared by every caller of GetDeviceCaps.
  D3DCAPS9 s_DeviceCaps;
}

CStateManager *GetStateManager()
{
  if (!s_pStateManager)
    s_pStateManager.reset(new CStateManager());
  return s_pStateManager.get();
}

CStateManager *PeekStateManager()
{
  return s_pStateManager.get();
}

void SetStateManager(CStateManager *instance)
{
  if (s_pStateManager.get() == instance)
    return;
  s_pStateManager.reset(instance);
}

// ---------------------------------------------------------------------------

CStateManager::CStateManager()
  : m_pDevice(NULL),
    m_nLevel(0),
    m_nRefusedPushes(0),
    m_fProjectionDepthOffset(0.0f),
    m_nEnabledLightCount(0),
    m_pLightOwner(NULL),
    m_bClipPlaneDirty(true),
    m_bWorldPlaneOnDevice(true),
    m_pSharedCubeTexture(NULL),
    m_bSharedCubeTextureFailed(false)
{
  // Every cached value starts at zero and unknown, with no changes or saves at any level, until
  // SetDevice fills in the defaults.
  memset(m_TextureStageValues, 0, sizeof(m_TextureStageValues));
  memset(m_TextureStageKnown, 0, sizeof(m_TextureStageKnown));
  memset(m_TextureStageChanged, 0, sizeof(m_TextureStageChanged));
  memset(m_TextureStageSaveCount, 0, sizeof(m_TextureStageSaveCount));
  memset(m_SamplerValues, 0, sizeof(m_SamplerValues));
  memset(m_SamplerKnown, 0, sizeof(m_SamplerKnown));
  memset(m_SamplerChanged, 0, sizeof(m_SamplerChanged));
  memset(m_SamplerSaveCount, 0, sizeof(m_SamplerSaveCount));
  memset(m_RenderValues, 0, sizeof(m_RenderValues));
  memset(m_RenderKnown, 0, sizeof(m_RenderKnown));
  memset(m_RenderChanged, 0, sizeof(m_RenderChanged));
  memset(m_RenderSaveCount, 0, sizeof(m_RenderSaveCount));
  memset(&m_Memory, 0, sizeof(m_Memory));

  // Transforms start as identities and the planes as zero planes.
  for (int i = 0; i < kTransformCount; ++i)
  {
    memset(&m_Transforms[i], 0, sizeof(D3DMATRIX));
    m_Transforms[i]._11 = m_Transforms[i]._22 = m_Transforms[i]._33 = m_Transforms[i]._44 = 1.0f;
  }
  m_ClipSpacePlane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
  m_WorldSpacePlane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);

  for (DWORD i = 0; i < kLightSlots; ++i)
  {
    // Each light slot starts zeroed except its type, which is set to point.
    memset(&m_Lights[i], 0, sizeof(TLightSlot));
    m_Lights[i].light.Type = D3DLIGHT_POINT;
  }
}

CStateManager::~CStateManager()
{
  // The device objects, buffers, lights and the device belong to others.
  // The shared cube texture is the cache's own.
  if (m_pSharedCubeTexture)
    m_pSharedCubeTexture->Release();
}

const D3DCAPS9 *CStateManager::GetDeviceCaps()
{
  // Each call overwrites the same static buffer, so a pointer returned earlier sees the new
  // contents; with no device the caps are all zero.
  memset(&s_DeviceCaps, 0, sizeof(s_DeviceCaps));
  if (m_pDevice)
    m_pDevice->GetDeviceCaps(&s_DeviceCaps);
  return &s_DeviceCaps;
}

void CStateManager::SetDevice(IDirect3DDevice9 *device)
{
  // Only values and known flags are reset here; the current level, its saves and its changed flags
  // stay as they are.
  m_pDevice = device;

  // Everything the table below does not name is unsure: the device has just
  // been created or reset, so whatever the cache held before means nothing.
  // Such states hold the device's documented defaults but are always sent on
  // their next set.
  memset(m_RenderKnown, 0, sizeof(m_RenderKnown));
  memset(m_TextureStageKnown, 0, sizeof(m_TextureStageKnown));
  memset(m_SamplerKnown, 0, sizeof(m_SamplerKnown));

  for (const StateTables::TRenderDefault &entry : StateTables::kUnlistedRenderDefaults)
    m_RenderValues[entry.state] = entry.value;

  // These entries come after the unlisted defaults, so they win for any state in both, and each
  // entry chooses whether its state counts as sure.
  for (const StateTables::TRenderState &entry : StateTables::kRenderStates)
  {
    m_RenderValues[entry.state] = entry.resetValue;
    m_RenderKnown[entry.state] = entry.resetKnown ? 1 : 0;
  }

  for (DWORD stage = 0; stage < kStageCount; ++stage)
  {
    DWORD *values = &m_TextureStageValues[stage * kStageTypeCount];
    BYTE *known = &m_TextureStageKnown[stage * kStageTypeCount];
    for (const StateTables::TStageState &entry : StateTables::kTextureStageStates)
    {
      DWORD value = entry.resetValue;
      // Stage 0 keeps the table's color and alpha operation, later stages start disabled, and each
      // stage's coordinate index is its own number, e.g. stage 3 reads coordinate set 3.
      if (entry.type == D3DTSS_COLOROP || entry.type == D3DTSS_ALPHAOP)
        value = stage == 0 ? entry.resetValue : (DWORD)D3DTOP_DISABLE;
      else if (entry.type == D3DTSS_TEXCOORDINDEX)
        value = stage;
      values[entry.type] = value;
      known[entry.type] = 1;
    }
    // D3DTSS_CONSTANT is zeroed after the table loop; its known flag is set only if the table
    // lists it.
    values[D3DTSS_CONSTANT] = 0;

    DWORD *samplerValues = &m_SamplerValues[stage * kSamplerTypeCount];
    BYTE *samplerKnown = &m_SamplerKnown[stage * kSamplerTypeCount];
    for (const StateTables::TSamplerDefault &entry : StateTables::kSamplerDefaults)
    {
      samplerValues[entry.type] = entry.value;
      samplerKnown[entry.type] = entry.resetKnown ? 1 : 0;
    }
  }
}

// ---------------------------------------------------------------------------
// The three families follow one rule: a state beyond the cache goes to the
// device as it is; an equal, sure value is skipped; the first change of a
// state at a level saves the value it had; the device is called and its
// answer not examined; the new value is cached.

bool CStateManager::ChangeState(const TStateFamily &family, DWORD stage, DWORD type, DWORD value)
{
  // States outside the cache arrays return true whenever a device is attached, so the caller
  // forwards them without caching or saving.
  if (stage >= family.stageCount || type >= family.typeCount)
    return m_pDevice != nullptr;
  // Values are stored flat per family: the render family has one stage, so x is the state number
  // itself; for stages and samplers x is stage times the per-stage type count plus type.
  const DWORD x = stage * family.typeCount + type;
  if (value == family.values[x] && family.known[x])
    return false;
  // Without a device nothing is cached or saved, so the value is not remembered.
  if (!m_pDevice)
    return false;
  // Only the first change at a level records the old value, so later changes at that level keep
  // the value from before the push: at level 1, setting a state from 1 to 2 and then 3 saves only
  // 1.
  if (!family.changed[x])
  {
    family.changed[x] = 1;
    TStageSave &save = family.saves[(*family.saveCount)++];
    save.stage = stage;
    save.type = type;
    save.value = family.values[x];
  }
  family.values[x] = value;
  family.known[x] = 1;
  return true;
}

void CStateManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
  // The family is built fresh on each call from the arrays of the current level, so the save goes
  // to whichever level is open.
  const TStateFamily family = {1,
                               kRenderStateCount,
                               m_RenderValues,
                               m_RenderKnown,
                               m_RenderChanged[m_nLevel],
                               m_RenderSaves[m_nLevel],
                               &m_RenderSaveCount[m_nLevel]};
  if (ChangeState(family, 0, (DWORD)state, value))
    m_pDevice->SetRenderState(state, value);
}

void CStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
  const TStateFamily family = {kStageCount,
                               kStageTypeCount,
                               m_TextureStageValues,
                               m_TextureStageKnown,
                               m_TextureStageChanged[m_nLevel],
                               m_TextureStageSaves[m_nLevel],
                               &m_TextureStageSaveCount[m_nLevel]};
  if (ChangeState(family, stage, (DWORD)type, value))
    m_pDevice->SetTextureStageState(stage, type, value);
}

void CStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
  // Vertex-texture and displacement samplers (D3DDMAPSAMPLER, D3DVERTEXTEXTURESAMPLERn)
  // are beyond the cache.
  const TStateFamily family = {kStageCount,
                               kSamplerTypeCount,
                               m_SamplerValues,
                               m_SamplerKnown,
                               m_SamplerChanged[m_nLevel],
                               m_SamplerSaves[m_nLevel],
                               &m_SamplerSaveCount[m_nLevel]};
  if (ChangeState(family, sampler, (DWORD)type, value))
    m_pDevice->SetSamplerState(sampler, type, value);
}

DWORD CStateManager::GetRenderState(D3DRENDERSTATETYPE state) const
{
  // The getters return the cached value, which may be an unsure default, and 0 for anything out of
  // range; the device is not asked.
  return (DWORD)state < kRenderStateCount ? m_RenderValues[state] : 0;
}

DWORD CStateManager::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
  if (stage >= kStageCount || (DWORD)type >= kStageTypeCount)
    return 0;
  return m_TextureStageValues[stage * kStageTypeCount + type];
}

DWORD CStateManager::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
  if (sampler >= kStageCount || (DWORD)type >= kSamplerTypeCount)
    return 0;
  return m_SamplerValues[sampler * kSamplerTypeCount + type];
}

// ---------------------------------------------------------------------------

void CStateManager::PushStates()
{
  // Levels run from 0 to kLevelCount - 1; a push at the deepest level is counted in
  // m_nRefusedPushes instead of opening a level.
  if (m_nLevel >= kLevelCount - 1)
  {
    // Deeper than the arrays: the changes of this level stay recorded at the
    // deepest one, and the matching pop is refused as well.
    ++m_nRefusedPushes;
    LogPrintf(MainLog, "ERROR: state levels nested deeper than %d, push ignored\n", kLevelCount - 1);
    return;
  }
  ++m_nLevel;
  // A new level starts with no changed flags and no saves, so its first change of each state is
  // recorded.
  memset(m_RenderChanged[m_nLevel], 0, sizeof(m_RenderChanged[m_nLevel]));
  m_RenderSaveCount[m_nLevel] = 0;
  memset(m_TextureStageChanged[m_nLevel], 0, sizeof(m_TextureStageChanged[m_nLevel]));
  m_TextureStageSaveCount[m_nLevel] = 0;
  memset(m_SamplerChanged[m_nLevel], 0, sizeof(m_SamplerChanged[m_nLevel]));
  m_SamplerSaveCount[m_nLevel] = 0;
}

void CStateManager::PopStates()
{
  // Refused pushes are matched first, so pops pair with pushes in reverse order.
  if (m_nRefusedPushes > 0)
  {
    --m_nRefusedPushes;
    return;
  }
  if (m_nLevel == 0)
  {
    LogPrintf(MainLog, "ERROR: state level popped without a push, ignored\n");
    return;
  }

  const int level = m_nLevel;
  // Saves are replayed with a device call only where the cached value differs: a state saved as 1
  // and now 3 sends 1, while one already back at 1 is skipped. Known flags stay set.
  for (uint32_t i = 0; i < m_RenderSaveCount[level]; ++i)
  {
    const TStageSave &save = m_RenderSaves[level][i];
    if (m_RenderValues[save.type] != save.value)
    {
      if (m_pDevice)
        m_pDevice->SetRenderState((D3DRENDERSTATETYPE)save.type, save.value);
      m_RenderValues[save.type] = save.value;
    }
  }
  for (uint32_t i = 0; i < m_TextureStageSaveCount[level]; ++i)
  {
    const TStageSave &save = m_TextureStageSaves[level][i];
    const DWORD x = save.stage * kStageTypeCount + save.type;
    if (m_TextureStageValues[x] != save.value)
    {
      if (m_pDevice)
        m_pDevice->SetTextureStageState(save.stage, (D3DTEXTURESTAGESTATETYPE)save.type, save.value);
      m_TextureStageValues[x] = save.value;
    }
  }
  for (uint32_t i = 0; i < m_SamplerSaveCount[level]; ++i)
  {
    const TStageSave &save = m_SamplerSaves[level][i];
    const DWORD x = save.stage * kSamplerTypeCount + save.type;
    if (m_SamplerValues[x] != save.value)
    {
      if (m_pDevice)
        m_pDevice->SetSamplerState(save.stage, (D3DSAMPLERSTATETYPE)save.type, save.value);
      m_SamplerValues[x] = save.value;
    }
  }
  // The changed flags of the popped level are cleared by the next push that reaches it.
  m_nLevel = level - 1;
}

// ---------------------------------------------------------------------------

namespace
{
  float VerifyRandomFloat()
  {
    // Masks to 15 bits, the least rand guarantees, giving 0.0 to 1.0 inclusive.
    return (float)(rand() & 0x7FFF) / 32767.0f;
  }

  DWORD FloatBits(float value)
  {
    // memcpy moves the float's bit pattern into the DWORD that float states are passed as.
    DWORD bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
  }

  DWORD RandomValue(StateTables::ValueRange range, DWORD maximum)
  {
    switch (range)
    {
    case StateTables::kFloat:
      return FloatBits(VerifyRandomFloat());
    case StateTables::kAny:
      // Two 16-bit pieces fill all 32 bits.
      return ((DWORD)(rand() & 0xFFFF) << 16) | (DWORD)(rand() & 0xFFFF);
    case StateTables::kRange:
    default:
      // Yields 0 to maximum, e.g. maximum 3 gives 0, 1, 2 or 3.
      return (DWORD)(rand() % (maximum + 1));
    }
  }
}

void CStateManager::VerifyStates(int passes, int changesPerPass)
{
  // Sets random table states, reads each back from the device and logs where it differs from the
  // cache, while pushing and popping levels at random to exercise the saves.
  if (!m_pDevice)
    return;
  const size_t renderCount = sizeof(StateTables::kRenderStates) / sizeof(StateTables::kRenderStates[0]);
  const size_t stageCount = sizeof(StateTables::kTextureStageStates) / sizeof(StateTables::kTextureStageStates[0]);
  int openPushes = 0;

  for (int pass = 0; pass < passes; ++pass)
  {
    for (int change = 0; change < changesPerPass; ++change)
    {
      if (rand() & 1)
      {
        const StateTables::TStageState &entry = StateTables::kTextureStageStates[rand() % stageCount];
        // Only stages 0 to 3 are tried.
        const DWORD stage = (DWORD)(rand() % 4);
        SetTextureStageState(stage, entry.type, RandomValue(entry.range, entry.maximum));
        DWORD deviceValue = 0;
        m_pDevice->GetTextureStageState(stage, entry.type, &deviceValue);
        const DWORD cached = GetTextureStageState(stage, entry.type);
        if (deviceValue != cached)
        {
          char managerText[16], deviceText[16];
          // Both values print as signed integers, so float states show their bit patterns.
          snprintf(managerText, sizeof(managerText), "%i", (int)cached);
          snprintf(deviceText, sizeof(deviceText), "%i", (int)deviceValue);
          LogPrintf(MainLog,
                    "Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %s; DeviceValue: %s)\n",
                    (unsigned)stage, entry.name, managerText, deviceText);
        }
      }
      else
      {
        const StateTables::TRenderState &entry = StateTables::kRenderStates[rand() % renderCount];
        SetRenderState(entry.state, RandomValue(entry.range, entry.maximum));
        DWORD deviceValue = 0;
        m_pDevice->GetRenderState(entry.state, &deviceValue);
        const DWORD cached = GetRenderState(entry.state);
        if (deviceValue != cached)
        {
          char managerText[16], deviceText[16];
          snprintf(managerText, sizeof(managerText), "%i", (int)cached);
          snprintf(deviceText, sizeof(deviceText), "%i", (int)deviceValue);
          LogPrintf(MainLog, "Error: RenderState values not equal(State: %s; ManagerValue: %s; DeviceValue: %s)\n",
                    entry.name, managerText, deviceText);
        }
      }
    }

    // About one pass in ten changes the level, half the time up, with at most 9 open, and half the
    // time down when any are open.
    if (rand() % 10 == 0)
    {
      if (rand() & 1)
      {
        if (openPushes < 9)
        {
          PushStates();
          ++openPushes;
        }
      }
      else if (openPushes > 0)
      {
        PopStates();
        --openPushes;
      }
    }
  }
  // Leave the cache at the level it was found at.
  while (openPushes-- > 0)
    PopStates();
}
