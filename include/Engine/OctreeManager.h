// OctreeManager.h
//
// The octree of static scene objects. The engine program files no static
// objects, so the frame's octree step never runs; this holds the scene's
// side of it (the static-object list, the enabled switch, the never-static
// list). Building the tree and marking hidden objects belong to the octree
// and occluder work and are not here yet.
#pragma once

#include <vector>

class Scene;
class GeomObject;

class COctreeManager
{
public:
  explicit COctreeManager(Scene *scene) : m_scene(scene), m_enabled(true) {}
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool IsEnabled() const { return m_enabled; }
  size_t GetStaticObjectCount() const { return m_staticObjects.size(); }
  void RemoveObject(GeomObject *object);
  void AddExcludedStaticObject(GeomObject *object) { m_excluded.push_back(object); }
  int GetHiddenCount() const { return 0; }

protected:
  Scene *m_scene;
  bool m_enabled;
  std::vector<GeomObject *> m_staticObjects;
  std::vector<GeomObject *> m_excluded;
};
