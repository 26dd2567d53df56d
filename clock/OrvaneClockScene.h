// OrvaneClockScene.h
//
// What turns the loaded scene into the clock: the bindings of its named
// objects to the clock's logic and to tuning values (hands, sign wheel,
// turning sun, moon and earth, additive glows, the scrolling background,
// the pendulum, the opacities of constellations and signs), and the frame
// step that sets camera, hands, wheel and labels from the local time. The
// application owns one and drives it; a scene that lacks an object the
// clock binds gets a log line and goes on without that part.
#pragma once

#include <windows.h>

#include <list>
#include <memory>
#include <set>
#include <string>

#include "ClockHands.h"
#include "ClockLabels.h"
#include "ClockMaterials.h"
#include "Engine/Utils/TuningControl.h"
#include "OrvaneControl.h"

class Scene;
class Camera;
class GeomObject;
class CRotationModifier;

class COrvaneClockScene
{
public:
  // The names of the bound objects and patterns.
  static const char *const kAdditivePattern;   // "(Z|Numeral_|bb2_Name|bb2_Date01|Day01).*"

  COrvaneClockScene();
  ~COrvaneClockScene();

  // The bindings, after the scene has loaded (in this order).
  void BindSceneObjects(Scene *scene, TuningControl *tuning);
  void BindAlphaObjects();
  void BindHands();
  void BindSignWheel();
  // All four.
  void Bind(Scene *scene, TuningControl *tuning);

  void BindRotatingObjects();
  void OnAlphaSelectorChanged(int selector);
  // Every material of every geometry part loses its bump map.
  void DisableBumpMaps(Scene *scene);
  // The "Debug.DrawLabels" rule: axes and name of every geometry object.
  void SetDebugLabels(bool on);

  // One frame from a local time: camera, hands, wheel, labels. Returns the
  // frame's fade (1 outside the seconds around a sign change).
  float UpdateFrame(const SYSTEMTIME &time);
  void UpdateCamera();

  // The free camera used while "ControlledCamera.Enable" is above 0 (none:
  // the package cameras stay in use). Held weakly: the free camera is not
  // the clock's and may be replaced.
  void SetFreeCamera(Camera *camera);

  // The label pictures go with the device objects.
  void ReleaseLabels() { m_Labels.Release(); }

  Scene *GetScene() const { return m_pScene; }
  ClockHands &GetHands() { return m_Hands; }
  COrvaneControl &GetSignWheel() { return m_SignWheel; }
  CClockLabels &GetLabels() { return m_Labels; }
  const std::list<std::shared_ptr<CRotationModifier>> &GetModifiers() const { return m_Modifiers; }
  const TextureTransformationParameters &GetBackgroundParameters() const { return m_BackgroundParameters; }

private:
  float Tuning(const std::string &path);
  // The object by exact name; logged when missing.
  GeomObject *FindBound(const std::string &name);
  static void MakeAdditive(GeomObject *object);

  Scene *m_pScene;
  TuningControl *m_pTuning;
  std::list<std::shared_ptr<CRotationModifier>> m_Modifiers;
  TextureTransformationParameters m_BackgroundParameters;
  ClockHands m_Hands;
  COrvaneControl m_SignWheel;
  CClockLabels m_Labels;
  // Opacity sets of the "Z_" objects already bound (each bound once).
  std::set<int> m_BoundAlphaSets;
  std::weak_ptr<Object *> m_FreeCamera;
  bool m_bFirstFrame;
  float m_fShiftAngle;
  bool m_bFreeCameraMissingLogged;
  // The handlers bound to objects of the scene and to this object; they go
  // with it, and the application drops it before the scene it binds.
  TuningControl::TBindings m_TuningBindings;
};
