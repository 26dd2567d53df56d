// OccluderSet.h
//
// The scene's occluders: objects whose boxes hide what lies behind them.
// Each frame the set turns its occluders into volumes of five planes seen
// from the camera; a mesh whose box corners lie inside one volume is not
// drawn. This holds the list and the volumes the meshes test against; the
// volume building belongs to the octree and occluder work and is not here
// yet, so the set has no volumes and hides nothing.
#pragma once

#include <windows.h>
#include <d3dx9.h>

#include <vector>

class GeomObject;
class Camera;

class OccluderSet
{
public:
  OccluderSet() : m_enabled(true) {}
  void AddOccluder(GeomObject *object) { m_occluders.push_back(object); }
  void Update(Camera *camera) {}
  void Enable() { m_enabled = true; }
  void Disable() { m_enabled = false; }
  size_t GetOccluderCount() const { return m_occluders.size(); }
  GeomObject *GetOccluder(size_t i) const { return m_occluders[i]; }
  size_t GetVolumeCount() const { return m_enabled ? m_volumes.size() / 5 : 0; }
  const D3DXPLANE *GetVolume(size_t i) const { return &m_volumes[i * 5]; }

protected:
  bool m_enabled;
  std::vector<GeomObject *> m_occluders;
  std::vector<D3DXPLANE> m_volumes; // five planes per occluder volume
};
