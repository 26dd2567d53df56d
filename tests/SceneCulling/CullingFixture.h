// CullingFixture.h: a scene on the recording fake device, loaded from a
// package written in the test's temporary folder, and small mesh builders.
#pragma once

#include "support/GTest.h"
#include "support/FakeDevice.h"

#include <memory>
#include <string>
#include <vector>

#include "Engine/Storage/DiskStorage.h"
#include "Engine/Scene/Scene.h"
#include "FakeDeviceScene.h"
#include "PackageBuilder.h"

class Mesh;

namespace CullingTest
{
  class FakeDeviceScene : public PackageBuilder::SceneOnFakeDevice
  {
  protected:
    void TearDown() override;
    // Writes the package and loads it into a new scene (the first camera is
    // the active one).
    Scene &LoadScene(const ScenePack::Scene &pack);
    // Renders one frame and returns how many meshes reached the device.
    int RenderAndCountDraws();

    std::unique_ptr<Scene> m_scene;
  };

  D3DXMATRIX Identity();
  // A package mesh of the position/normal/texture format.
  ScenePack::Mesh MeshOf(const std::vector<PackageBuilder::Vertex> &vertices,
                         const std::vector<uint16_t> &indices);
  // A mesh without owner or scene; its triangles keep their order.
  Mesh *NewMesh(const std::vector<PackageBuilder::Vertex> &vertices,
                const std::vector<uint16_t> &indices);
}
