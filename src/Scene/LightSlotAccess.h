// LightSlotAccess.h
//
// The scene's light code switches device lights straight on the device and
// keeps the state cache's eight light records in step by hand (the records
// say which slots are on, the count of slots on, and the light set). These
// helpers are the one place that reads and writes those records.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include "Engine/Graphics/StateManager.h"

namespace LightSlots
{
  inline bool IsOn(CStateManager *cache, int slot)
  {
    return cache->IsLightEnabled(slot);
  }

  // LightEnable on the device; on success the record and the count follow.
  inline void Switch(CStateManager *cache, int slot, bool on)
  {
    if (cache->GetDevice() && slot >= 0 && slot < 8)
      cache->LightEnable(slot, on ? TRUE : FALSE);
  }

  // SetLight on the device; on success the record keeps a copy.
  inline void Set(CStateManager *cache, int slot, const D3DLIGHT9 &light)
  {
    if (cache->GetDevice() && slot >= 0 && slot < 8)
      cache->SetLight(slot, &light);
  }
}
