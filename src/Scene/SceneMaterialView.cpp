// SceneMaterialView.cpp: what the materials read of the scene while they
// draw: the current and the applied camera, the state cache's light owner's
// lights and the object being drawn.
#include "Scene/SceneMaterialView.h"

#include "Engine/Materials/MaterialScene.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"

namespace
{
  class SceneMaterialView : public MaterialScene
  {
  public:
    MaterialCamera *GetCurrentCamera() override { return Object::GetCurrentCamera(); }
    MaterialCamera *GetAppliedCamera() override { return Camera::GetCurrent(); }
    uint32_t GetLightCount(SceneLights *owner) override { return owner ? owner->GetLightCount() : 0; }
    uint32_t GetActiveLightCount(SceneLights *owner) override { return owner ? owner->GetActiveLightCount() : 0; }
    MaterialLight *GetActiveLight(SceneLights *owner, uint32_t index) override
    {
      return owner ? owner->GetActiveLight(index) : nullptr;
    }
    std::string GetRenderedObjectName() override
    {
      GeomObject *object = GeomObject::GetCurrentRenderedObject();
      return object ? object->GetObjectName() : std::string();
    }
  };

  SceneMaterialView s_view;
}

void InstallSceneMaterialView()
{
  SetMaterialScene(&s_view);
}
