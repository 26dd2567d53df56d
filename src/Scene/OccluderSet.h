// OccluderSet.h
//
// The scene's occluders: every scene object whose name contains "Occluder"
// is an invisible rectangle (the x-y face of its first mesh's box in its own
// space). Once a frame the set builds, for every occluder in view, a volume
// of five planes: the rectangle's plane and four planes through the eye and
// its edges. The space hidden behind the rectangle, seen from the eye, is
// where all five planes give values <= 0; a mesh whose eight box corners
// all lie there for one volume is not drawn (Mesh::IsOccluded).
#pragma once

#include <windows.h>
#include <d3dx9.h>

#include <vector>

class GeomObject;
class Camera;

struct OccluderRecord
{
  D3DXVECTOR3 corners[4];
  GeomObject *object; // not owned
  D3DXPLANE planes[5];
};

class OccluderSet
{
public:
  OccluderSet();
  ~OccluderSet();

  void AddOccluder(GeomObject *object);
  // Forgets an object that leaves the scene.
  void RemoveOccluder(GeomObject *object);
  // Rebuilds the volumes for this camera and the current frustum planes.
  void Update(Camera *camera);
  void Enable() { m_active = true; }
  // Also drops the volumes: a switched-off set hides nothing.
  void Disable();
  bool IsActive() const { return m_active && m_camera != NULL; }
  Camera *GetCamera() const { return m_camera; }

  const std::vector<OccluderRecord> &GetVolumes() const { return m_volumes; }
  const std::vector<OccluderRecord> &GetSources() const { return m_sources; }
  size_t GetVolumeCount() const { return m_volumes.size(); }
  // The five planes of a volume.
  const D3DXPLANE *GetVolume(size_t i) const { return m_volumes[i].planes; }

  std::vector<OccluderRecord> m_sources;
  std::vector<OccluderRecord> m_volumes;
  bool m_active;
  const D3DXPLANE *m_frustumPlanes;
  D3DXVECTOR3 m_eye;
  Camera *m_camera;
};
