// The octree of static objects: the node boxes and where records are
// filed, the frustum marking of nodes, and on a loaded scene the objects
// taken as static, hidden, frozen and released again.
#include "CullingFixture.h"

#include <functional>
#include <memory>

#include "Engine/Scene/GeomObject.h"
#include "Scene/OctreeManager.h"

using namespace CullingTest;
using namespace PackageBuilder;

namespace
{
  // Planes of the box [lo, hi] with the inside positive.
  void BoxPlanes(const D3DXVECTOR3 &lo, const D3DXVECTOR3 &hi, D3DXPLANE planes[6])
  {
    planes[0] = D3DXPLANE(1, 0, 0, -lo.x);
    planes[1] = D3DXPLANE(-1, 0, 0, hi.x);
    planes[2] = D3DXPLANE(0, 1, 0, -lo.y);
    planes[3] = D3DXPLANE(0, -1, 0, hi.y);
    planes[4] = D3DXPLANE(0, 0, 1, -lo.z);
    planes[5] = D3DXPLANE(0, 0, -1, hi.z);
  }

  struct Filed
  {
    std::unique_ptr<GeomObject> object;
    OctreeObjectRecord record;
  };

  std::vector<OctreeObjectRecord *> File(std::vector<Filed> &items)
  {
    std::vector<OctreeObjectRecord *> records;
    for (Filed &item : items)
    {
      item.record.object = item.object.get();
      records.push_back(&item.record);
    }
    return records;
  }

  Filed Item(const char *name, D3DXVECTOR3 lo, D3DXVECTOR3 hi)
  {
    Filed item;
    item.object.reset(new GeomObject(name));
    item.record.min = lo;
    item.record.max = hi;
    return item;
  }
}

TEST(Octree, NodesSubdivideByModeAndDepth)
{
  std::vector<Filed> items;
  items.push_back(Item("A", {-8, -8, -8}, {-6, -6, -6}));
  items.push_back(Item("B", {6, 6, 6}, {8, 8, 8}));
  items.push_back(Item("Centre", {-1, -1, -1}, {1, 1, 1}));
  std::vector<OctreeObjectRecord *> records = File(items);

  struct Case
  {
    int mode, depth;
    size_t rootChildren;
  } cases[] = {{1, 0, 0}, {3, 5, 0}, {1, -4, 0}, {1, 1, 8}, {2, 1, 4}, {1, 3, 8}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " depth " << c.depth);
    OctreeNode root;
    root.Build(records, c.mode, nullptr, c.depth);
    EXPECT_EQ(c.rootChildren, root.children.size());
    EXPECT_EQ(3u, root.records.size());
    EXPECT_EQ(D3DXVECTOR3(8, 8, 8), root.max);
    EXPECT_EQ(D3DXVECTOR3(-8, -8, -8), root.min);
    ASSERT_EQ(8u, root.corners.size());
    EXPECT_EQ(D3DXVECTOR3(-8, -8, 8), root.corners[2]);
    EXPECT_EQ(D3DXVECTOR3(8, 8, -8), root.corners[6]);
  }

  // Octree children: 0 is (x low, y high, z high), 7 (x high, y low, z low).
  OctreeNode octree;
  octree.Build(records, 1, nullptr, 2);
  EXPECT_EQ(D3DXVECTOR3(-8, 0, 0), octree.children[0]->min);
  EXPECT_EQ(D3DXVECTOR3(0, 8, 8), octree.children[0]->max);
  EXPECT_EQ(D3DXVECTOR3(0, -8, -8), octree.children[7]->min);
  // A lies in child 6 (all low), B in child 1 (all high); the record across
  // the centre stays in the root only.
  EXPECT_EQ(std::vector<OctreeObjectRecord *>({records[0]}), octree.children[6]->records);
  EXPECT_EQ(std::vector<OctreeObjectRecord *>({records[1]}), octree.children[1]->records);
  for (OctreeNode *child : octree.children)
    for (OctreeObjectRecord *record : child->records)
      EXPECT_NE(records[2], record);

  // Quadtree children span the whole height.
  OctreeNode quadtree;
  quadtree.Build(records, 2, nullptr, 1);
  EXPECT_EQ(D3DXVECTOR3(0, -8, -8), quadtree.children[3]->min);
  EXPECT_EQ(D3DXVECTOR3(8, 0, 8), quadtree.children[3]->max);

  // Removing a record takes it out of every node.
  octree.RemoveRecord(records[0]);
  EXPECT_EQ(2u, octree.records.size());
  EXPECT_TRUE(octree.children[6]->records.empty());
}

TEST(Octree, MarkingFollowsTheFrustum)
{
  std::vector<Filed> items;
  items.push_back(Item("A", {-8, -8, -8}, {-6, -6, -6}));
  items.push_back(Item("B", {6, 6, 6}, {8, 8, 8}));
  items.push_back(Item("Centre", {-1, -1, -1}, {1, 1, 1}));
  std::vector<OctreeObjectRecord *> records = File(items);
  OctreeNode root;
  root.Build(records, 1, nullptr, 2);

  // A frustum around B only: the root crosses it, A's octant lies outside,
  // B's octant crosses too and B's own subnode is inside.
  D3DXPLANE planes[6];
  BoxPlanes(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(9, 9, 9), planes);
  root.MarkVisible(planes);
  EXPECT_TRUE(items[0].object->IsOctreeHidden());
  EXPECT_FALSE(items[1].object->IsOctreeHidden());
  EXPECT_FALSE(items[2].object->IsOctreeHidden()) << "a record across the centre is never hidden";

  // A node that only touches a plane from outside is not visible.
  OctreeNode touching;
  touching.max = D3DXVECTOR3(1, 1, 1);
  touching.min = D3DXVECTOR3(0, 0, 0);
  std::vector<Filed> one;
  one.push_back(Item("Edge", {0, 0, 0}, {1, 1, 1}));
  touching.Build(File(one), 0, nullptr, 0);
  BoxPlanes(D3DXVECTOR3(-5, -5, -5), D3DXVECTOR3(0, 5, 5), planes);
  touching.TestFrustum(planes);
  EXPECT_FALSE(touching.IsVisible());
  BoxPlanes(D3DXVECTOR3(-5, -5, -5), D3DXVECTOR3(5, 5, 5), planes);
  touching.TestFrustum(planes);
  EXPECT_TRUE(touching.IsVisible());
  EXPECT_TRUE(touching.IsInside());
}

TEST_F(FakeDeviceScene, StaticObjectsAreFrozenHiddenAndReleased)
{
  ScenePack::Scene pack;
  AddMaterial(pack, "White", 1, 1, 1);
  AddCamera(pack, "Camera01", Translation(0, 0, 10), 1.5f, 1.0f, 1.0f, 100.0f);
  AddQuadObject(pack, "Near", "", Identity(), 1, "White");
  AddQuadObject(pack, "Far", "", Translation(200, 50, 0), 1, "White");
  AddQuadObject(pack, "bb_Sign", "Near", Translation(1, 0, 0), 1, "White");
  AddQuadObject(pack, "Plate", "bb_Sign", Translation(0, 1, 0), 1, "White");
  Scene &scene = LoadScene(pack);
  scene.AddExcludedStaticObject("NoSuchObject");

  scene.BuildOctree(1, 3);
  COctreeManager *octree = scene.GetOctree();
  ASSERT_EQ(2u, octree->GetStaticObjectCount());
  GeomObject *nearObject = scene.FindGeomObject("Near");
  GeomObject *farObject = scene.FindGeomObject("Far");
  EXPECT_TRUE(nearObject->IsFrozen());
  EXPECT_TRUE(farObject->IsFrozen());
  // The billboard turns, so what hangs below it cannot stay frozen.
  EXPECT_FALSE(scene.FindGeomObject("bb_Sign")->IsFrozen());
  EXPECT_FALSE(scene.FindGeomObject("Plate")->IsFrozen());

  scene.Render();
  EXPECT_TRUE(farObject->IsOctreeHidden());
  EXPECT_FALSE(nearObject->IsOctreeHidden());
  EXPECT_EQ(1, scene.GetOctreeHiddenCount());

  // Building again files every object once.
  scene.BuildOctree(1, 3);
  EXPECT_EQ(2u, octree->GetStaticObjectCount());

  // Switching the octree off shows everything.
  scene.SetOctreeEnabled(false);
  EXPECT_FALSE(farObject->IsOctreeHidden());
  scene.SetOctreeEnabled(true);
  scene.Render();
  EXPECT_TRUE(farObject->IsOctreeHidden());

  // An object that moves leaves the tree for good and is shown again;
  // invalidating it once more finds nothing to remove.
  farObject->Invalidate();
  EXPECT_EQ(1u, octree->GetStaticObjectCount());
  EXPECT_FALSE(farObject->IsOctreeHidden());
  EXPECT_FALSE(farObject->IsFrozen());
  farObject->Invalidate();
  EXPECT_EQ(1u, octree->GetStaticObjectCount());

  // An excluded object is never static.
  scene.AddExcludedStaticObject(nearObject);
  nearObject->Invalidate();
  scene.BuildOctree(1, 3);
  EXPECT_EQ(1u, octree->GetStaticObjectCount()) << "only Far, static again";
  EXPECT_FALSE(nearObject->IsFrozen());

  // An object that leaves the scene leaves the tree.
  std::unique_ptr<Object> removed = scene.RemoveObject(farObject);
  EXPECT_EQ(farObject, removed.get());
  EXPECT_EQ(0u, octree->GetStaticObjectCount());
  farObject->GetParent()->RemoveChild(farObject);
  removed.reset();
  scene.Render();
}

// Every way of moving a frozen object thaws it and what hangs below it: they
// leave the static list (a frozen object's world matrix is no longer
// updated, and the tree would hide it by its old box) and are shown again.
TEST_F(FakeDeviceScene, EveryMoveOfAFrozenObjectLeavesTheStaticList)
{
  ScenePack::Scene pack;
  AddMaterial(pack, "White", 1, 1, 1);
  AddCamera(pack, "Camera01", Translation(0, 0, 10), 1.5f, 1.0f, 1.0f, 100.0f);
  AddQuadObject(pack, "Near", "", Identity(), 1, "White");
  AddQuadObject(pack, "Far", "", Translation(200, 50, 0), 1, "White");
  AddQuadObject(pack, "FarChild", "Far", Translation(0, 1, 0), 1, "White");
  Scene &scene = LoadScene(pack);
  GeomObject *farObject = scene.FindGeomObject("Far");
  GeomObject *child = scene.FindGeomObject("FarChild");
  ASSERT_TRUE(farObject && child);

  struct Case
  {
    const char *name;
    std::function<void(Object &)> move;
  } cases[] = {
    {"Invalidate", [](Object &object) { object.Invalidate(); }},
    {"SetLocalMatrix", [](Object &object) { object.SetLocalMatrix(Translation(0, 0, 0)); }},
    {"SetWorldMatrix", [](Object &object) { object.SetWorldMatrix(Translation(0, 0, 0)); }},
    {"SetLocalPosition", [](Object &object) { object.SetLocalPosition(D3DXVECTOR3(0, 0, 0)); }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // Back where the camera does not see them, frozen and hidden.
    farObject->SetLocalMatrix(Translation(200, 50, 0));
    scene.Render();
    scene.BuildOctree(1, 3);
    COctreeManager *octree = scene.GetOctree();
    ASSERT_EQ(3u, octree->GetStaticObjectCount());
    scene.Render();
    ASSERT_TRUE(farObject->IsFrozen() && child->IsFrozen());
    ASSERT_TRUE(farObject->IsOctreeHidden() && child->IsOctreeHidden());

    c.move(*farObject);
    EXPECT_EQ(1u, octree->GetStaticObjectCount()) << "only Near stays static";
    EXPECT_FALSE(farObject->IsFrozen());
    EXPECT_FALSE(child->IsFrozen());
    EXPECT_FALSE(farObject->IsOctreeHidden());
    EXPECT_FALSE(child->IsOctreeHidden());
  }
}
