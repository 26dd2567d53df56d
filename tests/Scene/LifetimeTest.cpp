// What points into a scene from outside it: the process-wide current and
// applied camera, the object being drawn, the information overlay's camera,
// a scene's active camera that the scene does not own, and the tuning
// handlers of its lights. Each must read nothing once what it named is
// destroyed (the sanitizer build sees any read of freed memory here).
#include "support/GTest.h"
#include "support/FakeDevice.h"

#include <functional>
#include <memory>
#include <string>

#include "Engine/Scene/Camera.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/ObjectInformation.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/TuningControl.h"
#include "FakeDeviceScene.h"
#include "PackageBuilder.h"

using namespace PackageBuilder;

namespace
{
  class SceneLifetime : public SceneOnFakeDevice
  {
  protected:
    // A quad in front of a camera, lit by one point light.
    std::unique_ptr<Scene> Load()
    {
      static int s_counter = 0;
      ScenePack::Scene pack;
      AddMaterial(pack, "Grey", 0.5f, 0.5f, 0.5f);
      AddQuadObject(pack, "Quad", "", Translation(0, 0, 0), 2.0f, "Grey");
      AddCamera(pack, "Camera01", Translation(0, 0, 10), 0.8f, 1.0f, 1.0f, 100.0f);
      AddPointLight(pack, "Omni 01", Translation(0, 0, 5), 50);
      std::string name = "lifetime" + std::to_string(++s_counter) + ".sss";
      WritePackage(pack, name);
      std::unique_ptr<Scene> scene(new Scene(m_device));
      EXPECT_TRUE(scene->Load(name, nullptr));
      return scene;
    }

  };
}

TEST_F(SceneLifetime, PointersIntoADestroyedSceneReadNull)
{
  struct Case
  {
    const char *what;
    // Names something of the scene (or a camera of its own) and returns the
    // accessor's reading.
    std::function<const void *()> read;
  };
  std::unique_ptr<Scene> scene = Load();
  ASSERT_NE(nullptr, scene->GetActiveCamera());
  // A camera the scene draws through but does not own, as the free camera.
  std::unique_ptr<Camera> free(new Camera("Free"));
  scene->Render();
  ObjectInformationRegistry::Instance()->SetCamera(scene->GetActiveCamera());
  Scene *view = scene.get();
  const Case cases[] = {
    {"current camera", [] { return (const void *)Object::GetCurrentCamera(); }},
    {"applied camera", [] { return (const void *)Camera::GetCurrent(); }},
    {"object drawn", [] { return (const void *)GeomObject::GetCurrentRenderedObject(); }},
    {"overlay camera", [] { return (const void *)ObjectInformationRegistry::Instance()->GetCamera(); }},
  };
  for (const Case &c : cases)
    EXPECT_NE(nullptr, c.read()) << c.what;

  view->SetActiveCamera(free.get());
  EXPECT_EQ(free.get(), view->GetActiveCamera());
  free.reset();
  EXPECT_EQ(nullptr, view->GetActiveCamera());
  // A frame without the camera draws without one.
  view->Render();

  scene.reset();
  for (const Case &c : cases)
    EXPECT_EQ(nullptr, c.read()) << c.what << " after the scene was freed";
}

// Each scene's lights keep their own handlers: a scene going away (as in a
// reload, the new scene bound before the old one is freed) unbinds exactly
// its own, also from a control it was bound to before, and nothing runs on
// its destroyed lights.
TEST_F(SceneLifetime, AFreedSceneUnbindsOnlyItsOwnLights)
{
  std::unique_ptr<Scene> first = Load();
  std::unique_ptr<Scene> second = Load();
  Light *kept = second->FindLight("Omni 01");
  ASSERT_NE(nullptr, kept);

  TuningControl earlier, tuning;
  const std::string range = "Scene.Omni_01.Range";
  first->RegisterTuning(&earlier, "Scene.");
  first->RegisterTuning(&tuning, "Scene.");
  second->RegisterTuning(&tuning, "Scene.");
  EXPECT_EQ(0u, earlier.GetHandlerCount(range));
  EXPECT_EQ(2u, tuning.GetHandlerCount(range));

  first.reset();
  EXPECT_EQ(1u, tuning.GetHandlerCount(range));
  *tuning.GetValue(range) = 7.0f;
  tuning.CallHandlers(range);
  EXPECT_FLOAT_EQ(7.0f, kept->GetShaderRange());
  earlier.CallAllHandlers();
  earlier.SetValue(range, 3.0f);
  tuning.CallAllHandlers();
  tuning.SetValue("Scene.Omni_01.Enable", 0.0f);
  EXPECT_FALSE(kept->IsEnabled());
  EXPECT_FLOAT_EQ(7.0f, kept->GetShaderRange());
}
