// OctreeManager.h
//
// The octree of static scene objects. Build collects the geometry objects
// that never move on their own (no skinned meshes, no billboards, not bones
// of another object, not excluded), freezes them so that they stop updating
// their world matrices, and files their world boxes into a tree of
// axis-aligned boxes: an octree (mode 1), a quadtree split in x and y
// (mode 2) or a single box (any other mode). A record lives in the deepest
// node whose box holds its box whole. Every frame MarkVisible tests the
// nodes against the current frustum and sets the objects of nodes wholly
// outside it hidden (GeomObject::m_octreeHidden), those of nodes wholly
// inside it shown. An object that is invalidated (it moves) leaves the tree
// for good.
//
// Render thread only; no locks.
#pragma once

#include <windows.h>
#include <d3dx9.h>

#include <string>
#include <vector>

class Scene;
class Object;
class GeomObject;

struct OctreeObjectRecord
{
  GeomObject *object;
  D3DXVECTOR3 max;
  D3DXVECTOR3 min;

  // The object's world box; zero, with a log line, for an object without
  // meshes.
  void UpdateBounds();
};

class OctreeNode
{
public:
  OctreeNode();
  ~OctreeNode();

  // With a parent: takes the parent's records that lie wholly inside this
  // node's box. Without: takes all records and their union as its box.
  // Then subdivides by mode down to depth 0.
  void Build(const std::vector<OctreeObjectRecord *> &records, int mode, OctreeNode *parent,
             int depth);
  // Hides and shows the objects of this subtree by the frustum planes.
  void MarkVisible(const D3DXPLANE planes[6]);
  // The frustum test of MarkVisible without marking: sets visible and inside.
  void TestFrustum(const D3DXPLANE planes[6]);
  // Removes the record from this node and every node below (first match
  // per node).
  void RemoveRecord(const OctreeObjectRecord *record);
  void DeleteChildren();

  const D3DXVECTOR3 &GetMax() const { return max; }
  const D3DXVECTOR3 &GetMin() const { return min; }
  void SetMax(const D3DXVECTOR3 &value) { max = value; }
  void SetMin(const D3DXVECTOR3 &value) { min = value; }
  bool IsVisible() const { return visible; }
  bool IsInside() const { return inside; }
  void SetVisible(bool value) { visible = value; }
  void SetInside(bool value) { inside = value; }

  std::vector<OctreeNode *> children;
  std::vector<OctreeObjectRecord *> records;
  std::vector<D3DXVECTOR3> corners;
  D3DXVECTOR3 max;
  D3DXVECTOR3 min;
  bool visible;
  bool inside;

private:
  OctreeNode(const OctreeNode &);
  OctreeNode &operator=(const OctreeNode &);
  void SetCorners();
};

class COctreeManager
{
public:
  explicit COctreeManager(Scene *scene);
  ~COctreeManager();

  void Build(int mode, int depth);
  void Rebuild(int mode, int depth);
  void RemoveObject(GeomObject *object);
  void RemoveObject(Object *object);
  void AddExcludedStaticObject(const std::string &name);
  void AddExcludedStaticObject(GeomObject *object);
  // The per-frame step: clears the hidden flags of the static objects and
  // marks the tree against the current frustum planes.
  void MarkVisible();
  void SetEnabled(bool on);
  bool IsEnabled() const { return m_enabled; }
  int GetHiddenCount() const;
  void SetMeshCulling(bool on);
  void DrawDebug();
  void DrawStatistics();
  void LogStaticObjects();

  size_t GetStaticObjectCount() const { return m_records.size(); }
  const std::vector<OctreeObjectRecord *> &GetRecords() const { return m_records; }
  OctreeNode *GetRoot() const { return m_root; }

  Scene *m_scene;
  std::vector<OctreeObjectRecord *> m_records;
  std::vector<GeomObject *> m_excluded;
  OctreeNode *m_root;
  bool m_enabled;

private:
  COctreeManager(const COctreeManager &);
  COctreeManager &operator=(const COctreeManager &);
  void CollectStaticObjects();
  void BuildTree(int mode, int depth);
};
