// OrvaneClockScene.cpp: the clock's scene bindings and frame step.
#include "OrvaneClockScene.h"

#include <stdio.h>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Materials/Material.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Utils/RandomFloat.h"
#include "Engine/Scene/RotationModifier.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/TuningControl.h"

const char *const COrvaneClockScene::kAdditivePattern = "(Z|Numeral_|bb2_Name|bb2_Date01|Day01).*";

namespace
{
  const float kTwoPi = 6.2831855f;

  // Debug-draw flags of a geometry object: its axes and its name.
  const uint32_t kDebugDrawAxes = 1;
  const uint32_t kDebugDrawName = 8;

  void ForEachGeomObject(Scene *scene, const std::string &pattern, const std::function<void(GeomObject *)> &fn)
  {
    if (!scene)
      return;
    scene->ForEachObjectMatching(pattern, [&fn](Object *object) {
      if (object && object->GetType() == Object::kTypeGeometry)
        fn(static_cast<GeomObject *>(object));
    });
  }
}

COrvaneClockScene::COrvaneClockScene()
  : m_pScene(NULL), m_pTuning(NULL), m_BackgroundParameters(DefaultTextureTransformation()),
    m_bFirstFrame(true), m_fShiftAngle(0.0f), m_bFreeCameraMissingLogged(false)
{
}

COrvaneClockScene::~COrvaneClockScene()
{
  // The modifiers go with this object; the scene, freed after it by the
  // application, is not updated in between.
}

float COrvaneClockScene::Tuning(const std::string &path)
{
  return m_pTuning ? *m_pTuning->GetValue(path) : 0.0f;
}

GeomObject *COrvaneClockScene::FindBound(const std::string &name)
{
  GeomObject *object = m_pScene ? m_pScene->FindGeomObject(name) : NULL;
  if (!object)
    LogPrintf(MainLog, "ERROR: the scene has no geometry object \"%s\"\n", name.c_str());
  return object;
}

void COrvaneClockScene::MakeAdditive(GeomObject *object)
{
  if (!object)
    return;
  object->SetSourceBlendOverride(D3DBLEND_SRCALPHA);
  object->SetDestBlendOverride(D3DBLEND_ONE);
}

void COrvaneClockScene::Bind(Scene *scene, TuningControl *tuning)
{
  BindSceneObjects(scene, tuning);
  BindAlphaObjects();
  BindHands();
  BindSignWheel();
}

void COrvaneClockScene::BindRotatingObjects()
{
  GeomObject *objects[4] = {FindBound("Sun_crown01"), FindBound("Sun_crown02"), FindBound("Moon_crown01"),
                            FindBound("Earth01")};
  for (int i = 0; i < 3; ++i)
    MakeAdditive(objects[i]);
  for (GeomObject *object : objects)
  {
    if (!object)
      continue;
    std::shared_ptr<CRotationModifier> modifier = std::make_shared<CRotationModifier>();
    modifier->SetAxis(ROTATION_AXIS_Z);
    modifier->SetMode(ROTATION_MODE_OBJECT);
    modifier->SetAngle(RandomFloat(0.0f, kTwoPi));
    if (m_pTuning)
    {
      CRotationModifier *target = modifier.get();
      m_TuningBindings.push_back(m_pTuning->AddChangeHandler("Rotation." + object->GetName() + ".Speed",
                                                             [target](float value) { target->SetSpeed(value); }));
    }
    m_Modifiers.push_back(modifier);
    object->AddModifier(modifier.get());
  }
}

void COrvaneClockScene::BindSceneObjects(Scene *scene, TuningControl *tuning)
{
  m_pScene = scene;
  m_pTuning = tuning;
  if (!scene)
    return;
  BindRotatingObjects();
  ForEachGeomObject(scene, kAdditivePattern, MakeAdditive);

  Material *background = scene->FindMaterial("Background 01");
  if (!background)
    LogPrintf(MainLog, "ERROR: the scene has no material \"%s\"\n", "Background 01");
  else if (m_pTuning)
  {
    TextureTransformationParameters *parameters = &m_BackgroundParameters;
    m_TuningBindings.push_back(m_pTuning->AddChangeHandler(
      "Background.TextureAnimation.X",
      [background, parameters](float value) { SetTextureScrollSpeedU(value, background, *parameters); }));
    m_TuningBindings.push_back(m_pTuning->AddChangeHandler(
      "Background.TextureAnimation.Y",
      [background, parameters](float value) { SetTextureScrollSpeedV(value, background, *parameters); }));
  }

  GeomObject *pendulum = FindBound("B_pendium01");
  if (pendulum)
  {
    uint32_t start = pendulum->GetAnimTimeStart();
    uint32_t end = pendulum->GetAnimTimeEnd();
    float speed = ((float)end - (float)start) / 1000.0f * 0.5f;
    pendulum->PlayAnimation(start, end, speed, -1, true, false, 0.0f);
  }
}

void COrvaneClockScene::BindAlphaObjects()
{
  if (!m_pScene || !m_pTuning)
    return;
  TuningControl *tuning = m_pTuning;
  TuningControl::TBindings &bindings = m_TuningBindings;
  ForEachGeomObject(m_pScene, "Z2_.*", [tuning, &bindings](GeomObject *object) {
    bindings.push_back(tuning->AddChangeHandler(
      "Alpha_Z2." + object->GetName(), [object](float value) { SetObjectOpacity(object, OpacityFromTuning(value)); }));
  });
  m_TuningBindings.push_back(
    tuning->AddChangeHandler("Alpha_Z.Selector", [this](float value) { OnAlphaSelectorChanged((int)value); }));
}

void COrvaneClockScene::OnAlphaSelectorChanged(int selector)
{
  if (!m_pScene || !m_pTuning)
    return;
  char set[16];
  snprintf(set, sizeof(set), "%d", selector);
  TuningControl *tuning = m_pTuning;
  // A set bound before keeps its handlers (so edits of both sets reach the
  // objects); binding it again would only pile up copies of them.
  bool bound = !m_BoundAlphaSets.insert(selector).second;
  // Bindings made here while the selector's handler runs are kept like the
  // others.
  std::vector<TuningControl::CBinding> added;
  ForEachGeomObject(m_pScene, "Z_.*", [tuning, &set, bound, &added](GeomObject *object) {
    std::string path = std::string("Alpha_Z.") + set + "." + object->GetName();
    if (bound)
      SetObjectOpacity(object, OpacityFromTuning(*tuning->GetValue(path)));
    else
      added.push_back(
        tuning->AddChangeHandler(path, [object](float value) { SetObjectOpacity(object, OpacityFromTuning(value)); }));
  });
  for (TuningControl::CBinding &binding : added)
    m_TuningBindings.push_back(std::move(binding));
}

void COrvaneClockScene::BindHands()
{
  m_Hands.Clear();
  GeomObject *second = FindBound("Arrow_sec01");
  m_Hands.AddHand(HAND_HOUR, FindBound("Arrow_hour01"));
  m_Hands.AddHand(HAND_MINUTE, FindBound("Arrow_min01"));
  m_Hands.AddHand(HAND_SECOND, second);
  MakeAdditive(second);
}

void COrvaneClockScene::BindSignWheel()
{
  m_SignWheel.BindScene(m_pScene);
  m_SignWheel.BindTuning(m_pTuning);
}

void COrvaneClockScene::DisableBumpMaps(Scene *scene)
{
  LogPrintf(MainLog, "Disable bump \n");
  if (!scene)
    return;
  scene->ForEachGeomObject([](GeomObject *object) {
    for (uint32_t i = 0; i < object->GetPartCount(); ++i)
    {
      Mesh *mesh = object->GetMesh(i);
      if (mesh)
        DisableBumpMap(mesh->GetMaterial());
    }
  });
}

void COrvaneClockScene::SetDebugLabels(bool on)
{
  if (!m_pScene)
    return;
  m_pScene->ForEachGeomObject([on](GeomObject *object) {
    if (on)
      object->SetDebugDrawFlags(kDebugDrawAxes | kDebugDrawName);
    else
      object->ClearDebugDrawFlags(kDebugDrawAxes | kDebugDrawName);
    object->SetDebugDraw(on);
  });
}

void COrvaneClockScene::SetFreeCamera(Camera *camera)
{
  m_FreeCamera = camera ? camera->GetLiveHandle() : std::weak_ptr<Object *>();
}

void COrvaneClockScene::UpdateCamera()
{
  if (!m_pScene)
    return;
  if (Tuning("ControlledCamera.Enable") > 0.0f)
  {
    if (Camera *freeCamera = static_cast<Camera *>(Object::FromLiveHandle(m_FreeCamera)))
    {
      m_pScene->SetActiveCamera(freeCamera);
      freeCamera->SetFieldOfView(Tuning("ControlledCamera.FOV"));
      freeCamera->SetAspectRatio(Tuning("ControlledCamera.AspectRatio"));
      freeCamera->SetFarPlane(Tuning("ControlledCamera.FarPlane"));
      freeCamera->SetNearPlane(Tuning("ControlledCamera.NearPlane"));
      freeCamera->SetExchangeYZ(true);
      return;
    }
    if (!m_bFreeCameraMissingLogged)
    {
      m_bFreeCameraMissingLogged = true;
      LogPrintf(MainLog, "ERROR: no free camera; the scene's cameras stay in use\n");
    }
  }
  if (Camera *wanted = m_pScene->GetCameraByIndex((int)Tuning("CameraNo")))
    m_pScene->SetActiveCamera(wanted);
  if (Camera *active = m_pScene->GetActiveCamera())
    active->SetExchangeYZ(false);
}

float COrvaneClockScene::UpdateFrame(const SYSTEMTIME &time)
{
  if (m_bFirstFrame)
  {
    m_bFirstFrame = false;
    m_fShiftAngle = Tuning("Orvane.ShiftAngle");
  }
  UpdateCamera();
  m_Hands.Update(time);
  m_SignWheel.m_fSignAngleInput = m_fShiftAngle + m_Hands.GetSecondAngle();
  m_SignWheel.Update(time);
  m_Labels.Update(m_pScene, m_pTuning, time);
  return m_SignWheel.m_fFade;
}
