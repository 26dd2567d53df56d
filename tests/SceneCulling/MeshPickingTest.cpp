// Ray queries against meshes: the triangle test, the nearest hit of the
// brute-force path, the triangle tree's shape and its answers under scaled
// and rotated world matrices, and meshes that give no tree.
#include "CullingFixture.h"

#include <math.h>

#include "Engine/Scene/Mesh.h"

using namespace CullingTest;
using PackageBuilder::Vertex;

namespace
{
  const D3DXVECTOR3 P0(-1, -1, 0), P1(1, -1, 0), P2(-1, 1, 0);

  // A quad [-1, 1] x [-1, 1] at height z; triangles (0, 1, 2) and (0, 2, 3)
  // share the diagonal from (-1, -1) to (1, 1).
  std::vector<Vertex> QuadAt(float z)
  {
    return {{-1, -1, z, 0, 0, 1, 0, 0}, {1, -1, z, 0, 0, 1, 1, 0},
            {1, 1, z, 0, 0, 1, 1, 1},   {-1, 1, z, 0, 0, 1, 0, 1}};
  }

  // Some leaf below the node holds the triangle that starts at index first.
  bool SubtreeHolds(const MeshTriangleTree &node, uint32_t first)
  {
    const std::vector<uint32_t> &t = node.GetTriangles();
    for (size_t i = 0; i + 2 < t.size(); i += 3)
      if (t[i] == first)
        return true;
    for (const MeshTriangleTree &child : node.GetChildren())
      if (SubtreeHolds(child, first))
        return true;
    return false;
  }

  void ExpectNear(const D3DXVECTOR3 &expected, const D3DXVECTOR3 &actual)
  {
    EXPECT_NEAR(expected.x, actual.x, 1e-4f);
    EXPECT_NEAR(expected.y, actual.y, 1e-4f);
    EXPECT_NEAR(expected.z, actual.z, 1e-4f);
  }
}

TEST(MeshPicking, RayAgainstOneTriangle)
{
  struct Case
  {
    const char *what;
    D3DXVECTOR3 origin, direction;
    bool hits;
    D3DXVECTOR3 point;
  } cases[] = {
      {"straight down onto the inside", {-0.5f, -0.5f, 5}, {0, 0, -1}, true, {-0.5f, -0.5f, 0}},
      {"the triangle behind the origin still counts", {-0.5f, -0.5f, 5}, {0, 0, 1}, true,
       {-0.5f, -0.5f, 0}},
      {"parallel to the plane", {-0.5f, -0.5f, 0}, {1, 0, 0}, false, {}},
      {"parallel just above the plane", {-2, -0.5f, 0.1f}, {1, 0, 0}, false, {}},
      {"beside the hypotenuse", {0.5f, 0.5f, 5}, {0, 0, -1}, false, {}},
      {"left of the triangle", {-1.5f, 0, 5}, {0, 0, -1}, false, {}},
      {"slanted", {-3, -0.5f, 2}, {1, 0, -1}, true, {-1, -0.5f, 0}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    D3DXVECTOR3 hit(99, 99, 99);
    EXPECT_EQ(c.hits, IntersectRayTriangle(&hit, P0, P1, P2, c.origin, c.direction));
    if (c.hits)
      ExpectNear(c.point, hit);
  }
}

TEST(MeshPicking, BruteForceFindsTheNearestTriangle)
{
  // Two layers: the quad at z = 0 (triangles 0, 1) and at z = 2 (2, 3).
  std::vector<Vertex> vertices = QuadAt(0);
  std::vector<Vertex> upper = QuadAt(2);
  vertices.insert(vertices.end(), upper.begin(), upper.end());
  MeshPtr mesh(NewMesh(vertices, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));

  D3DXVECTOR3 hit;
  uint32_t triangle = 77;
  // From above the upper layer is nearer, from below the lower one.
  ASSERT_TRUE(mesh->IntersectRay(&hit, &triangle, D3DXVECTOR3(0.5f, -0.5f, 5), D3DXVECTOR3(0, 0, -1), Identity()));
  ExpectNear(D3DXVECTOR3(0.5f, -0.5f, 2), hit);
  EXPECT_EQ(2u, triangle);
  ASSERT_TRUE(mesh->IntersectRay(&hit, &triangle, D3DXVECTOR3(-0.5f, 0.5f, -5), D3DXVECTOR3(0, 0, 1), Identity()));
  ExpectNear(D3DXVECTOR3(-0.5f, 0.5f, 0), hit);
  EXPECT_EQ(1u, triangle);

  // On the shared diagonal both triangles of a layer are hit at the same
  // point: the first in index order wins.
  ASSERT_TRUE(mesh->IntersectRay(&hit, &triangle, D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(0, 0, 1), Identity()));
  ExpectNear(D3DXVECTOR3(0, 0, 0), hit);
  EXPECT_EQ(0u, triangle);

  // The world matrix moves the triangles; the record form answers the same.
  MeshRayQuery query;
  query.origin = D3DXVECTOR3(9.5f, 0.5f, 9);
  query.direction = D3DXVECTOR3(0, 0, -1);
  D3DXMatrixTranslation(&query.world, 10, 0, 1);
  ASSERT_TRUE(mesh->IntersectRay(query));
  ExpectNear(D3DXVECTOR3(9.5f, 0.5f, 3), query.hit);
  EXPECT_EQ(3u, query.triangle);

  EXPECT_FALSE(mesh->IntersectRay(&hit, &triangle, D3DXVECTOR3(5, 5, 5), D3DXVECTOR3(0, 0, -1), Identity()));
}

TEST(MeshPicking, MeshesWithoutTrianglesAnswerNoHit)
{
  MeshPtr empty(NewMesh({}, {}));
  MeshPtr collapsed(NewMesh({{0, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 1, 0, 0}}, {0, 1, 2}));
  for (Mesh *mesh : {empty.get(), collapsed.get()})
  {
    D3DXVECTOR3 hit;
    uint32_t triangle = 0;
    EXPECT_FALSE(mesh->IntersectRay(&hit, &triangle, D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(0, 0, -1), Identity()));
    // No tree for them: there is nothing to subdivide.
    mesh->BuildTriangleTree();
    EXPECT_TRUE(mesh->GetTriangleTree().IsEmpty());
    EXPECT_FALSE(mesh->IntersectRay(&hit, &triangle, D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(0, 0, -1), Identity()));
  }
}

TEST(MeshPicking, TreeShapeFollowsTheTriangles)
{
  // One triangle: the root is a leaf holding it, a cube of twice the
  // largest coordinate centred at the origin.
  MeshPtr single(NewMesh({{0.2f, 0.2f, 0.2f, 0, 0, 1, 0, 0}, {0.8f, 0.2f, 0.2f, 0, 0, 1, 0, 0}, {0.2f, 0.8f, 0.8f, 0, 0, 1, 0, 0}}, {0, 1, 2}));
  single->BuildTriangleTree();
  const MeshTriangleTree &leaf = single->GetTriangleTree();
  EXPECT_TRUE(leaf.GetChildren().empty());
  EXPECT_EQ(std::vector<uint32_t>({0, 1, 2}), leaf.GetTriangles());
  EXPECT_FLOAT_EQ(1.6f, leaf.GetSize());

  // Two triangles in opposite octants: eight children, the (+,+,+) child
  // (first) holds one, the (-,-,-) child (seventh) the other.
  std::vector<Vertex> vertices = {{0.2f, 0.2f, 0.2f, 0, 0, 1, 0, 0},    {0.8f, 0.2f, 0.2f, 0, 0, 1, 0, 0},
                                  {0.2f, 0.8f, 0.8f, 0, 0, 1, 0, 0},    {-0.2f, -0.2f, -0.2f, 0, 0, 1, 0, 0},
                                  {-0.8f, -0.2f, -0.2f, 0, 0, 1, 0, 0}, {-0.2f, -0.8f, -0.8f, 0, 0, 1, 0, 0}};
  MeshPtr pair(NewMesh(vertices, {0, 1, 2, 3, 4, 5}));
  pair->BuildTriangleTree();
  const MeshTriangleTree &root = pair->GetTriangleTree();
  ASSERT_EQ(8u, root.GetChildren().size());
  EXPECT_TRUE(root.GetTriangles().empty());
  for (size_t k = 0; k < 8; ++k)
  {
    SCOPED_TRACE(k);
    const MeshTriangleTree &child = root.GetChildren()[k];
    EXPECT_FLOAT_EQ(0.8f, child.GetSize());
    std::vector<uint32_t> expected;
    if (k == 0)
      expected = {0, 1, 2};
    if (k == 6)
      expected = {3, 4, 5};
    EXPECT_EQ(expected, child.GetTriangles());
  }
  ExpectNear(D3DXVECTOR3(0.4f, 0.4f, 0.4f), root.GetChildren()[0].GetCentre());
  ExpectNear(D3DXVECTOR3(-0.4f, -0.4f, -0.4f), root.GetChildren()[6].GetCentre());

  // A triangle across the centre is held by every cube it touches.
  MeshPtr across(NewMesh({{-0.9f, -0.9f, 0, 0, 0, 1, 0, 0}, {0.9f, -0.9f, 0, 0, 0, 1, 0, 0}, {0, 0.9f, 0, 0, 0, 1, 0, 0},
                          {0.5f, 0.5f, 0.5f, 0, 0, 1, 0, 0}, {0.6f, 0.5f, 0.5f, 0, 0, 1, 0, 0}, {0.5f, 0.6f, 0.5f, 0, 0, 1, 0, 0}},
                         {0, 1, 2, 3, 4, 5}));
  across->BuildTriangleTree();
  size_t holding = 0;
  for (const MeshTriangleTree &child : across->GetTriangleTree().GetChildren())
    holding += SubtreeHolds(child, 0) ? 1 : 0;
  EXPECT_EQ(8u, holding);
}

TEST(MeshPicking, TreeAnswersLikeTheTrianglesUnderAnyWorldMatrix)
{
  // A small terrain of 4 x 4 cells, some raised, so that the tree has
  // several levels.
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;
  for (int y = 0; y <= 4; ++y)
    for (int x = 0; x <= 4; ++x)
      vertices.push_back({x - 2.0f, y - 2.0f, ((x * 7 + y * 3) % 5) * 0.2f, 0, 0, 1, 0, 0});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
    {
      uint16_t a = (uint16_t)(y * 5 + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + 6), d = (uint16_t)(a + 5);
      indices.insert(indices.end(), {a, b, c, a, c, d});
    }
  MeshPtr treeMesh(NewMesh(vertices, indices));
  MeshPtr plainMesh(NewMesh(vertices, indices));
  treeMesh->BuildTriangleTree();
  ASSERT_FALSE(treeMesh->GetTriangleTree().GetChildren().empty());

  D3DXMATRIX scale, rotation, move, world;
  D3DXMatrixScaling(&scale, 3.0f, 0.5f, 2.0f);
  D3DXMatrixRotationYawPitchRoll(&rotation, 0.4f, 0.3f, 0.2f);
  D3DXMatrixTranslation(&move, 5, -2, 1);
  world = scale * rotation * move;
  D3DXMATRIX worlds[2] = {Identity(), world};
  for (const D3DXMATRIX &m : worlds)
  {
    for (int i = 0; i < 9; ++i)
    {
      SCOPED_TRACE(i);
      // Slanted down in the mesh's own space, through a point of cell i.
      D3DXVECTOR3 localOrigin(-3.7f + 0.41f * i, 3.3f - 0.33f * i, 10), localTarget(localOrigin.x + 2, localOrigin.y - 2, 0);
      D3DXVECTOR3 origin, target;
      D3DXVec3TransformCoord(&origin, &localOrigin, &m);
      D3DXVec3TransformCoord(&target, &localTarget, &m);
      D3DXVECTOR3 direction = target - origin;
      D3DXVECTOR3 fromTree, plain;
      uint32_t triangle = 0;
      ASSERT_TRUE(plainMesh->IntersectRay(&plain, &triangle, origin, direction, m));
      ASSERT_TRUE(treeMesh->IntersectRay(&fromTree, &triangle, origin, direction, m));
      ExpectNear(plain, fromTree);
    }
  }
}
