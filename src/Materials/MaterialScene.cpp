// MaterialScene.cpp: the installed scene view of the materials.
#include "Engine/Materials/MaterialScene.h"

namespace
{
  // Drawing without a scene: no camera, no lights, no object.
  class NoScene : public MaterialScene
  {
  public:
    MaterialCamera *GetCurrentCamera() override { return nullptr; }
    MaterialCamera *GetAppliedCamera() override { return nullptr; }
    uint32_t GetLightCount(SceneLights *) override { return 0; }
    uint32_t GetActiveLightCount(SceneLights *) override { return 0; }
    MaterialLight *GetActiveLight(SceneLights *, uint32_t) override { return nullptr; }
    std::string GetRenderedObjectName() override { return std::string(); }
  };

  NoScene s_noScene;
  MaterialScene *s_scene = &s_noScene;
}

MaterialScene &GetMaterialScene()
{
  return *s_scene;
}

void SetMaterialScene(MaterialScene *scene)
{
  s_scene = scene ? scene : &s_noScene;
}
