// CullingFixture.cpp: the shared scene fixture of the culling tests.
#include "CullingFixture.h"

#include "Engine/Scene/Mesh.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"

namespace CullingTest
{
  // The base class's TearDown runs last, after the scene has been released.
  void FakeDeviceScene::TearDown()
  {
    // The scene goes before the device and the storage it was made with.
    m_scene.reset();
    PackageBuilder::SceneOnFakeDevice::TearDown();
  }

  Scene &FakeDeviceScene::LoadScene(const ScenePack::Scene &pack)
  {
    // The counter persists across tests, so each load gets its own file name: the first is
    // "culling1.sss", the second "culling2.sss".
    static int s_counter = 0;
    std::string name = "culling" + std::to_string(++s_counter) + ".sss";
    PackageBuilder::WritePackage(pack, name);
    m_scene.reset(new Scene(m_device));
    // A failed load is only recorded as a test failure, so the test goes on and still receives the
    // scene.
    EXPECT_TRUE(m_scene->Load(name, nullptr));
    return *m_scene;
  }

  int FakeDeviceScene::RenderAndCountDraws()
  {
    // Calls from earlier frames or from loading are dropped, so the count covers this one frame.
    m_device->ClearCalls();
    m_scene->Render();
    return m_device->Count("DrawIndexedPrimitive");
  }

  D3DXMATRIX Identity()
  {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }

  ScenePack::Mesh MeshOf(const std::vector<PackageBuilder::Vertex> &vertices,
                         const std::vector<uint16_t> &indices)
  {
    ScenePack::Mesh mesh;
    mesh.set_materialname("Missing");
    mesh.set_vertexformat(PackageBuilder::kVertexFormat);
    mesh.set_numvertices((int)vertices.size());
    mesh.set_vertices(vertices.data(), vertices.size() * sizeof(PackageBuilder::Vertex));
    mesh.set_numindices((int)indices.size());
    // The size is in bytes, at two bytes per 16-bit index.
    mesh.set_indices(indices.data(), indices.size() * 2);
    return mesh;
  }

  Mesh *NewMesh(const std::vector<PackageBuilder::Vertex> &vertices,
                const std::vector<uint16_t> &indices)
  {
    // The caller owns the returned mesh; the tests wrap it in a MeshPtr.
    return new Mesh(MeshOf(vertices, indices), nullptr, nullptr, 0, false);
  }
}
