// Object.h
//
// The node of the scene tree: a name, a local and a world transform, a
// parent and children, per-frame modifiers, an optional matrix animation
// read from the scene package, billboard behaviour chosen by name, and user
// properties. GeomObject, Light and Camera derive from it. Matrices follow
// the Direct3D row-vector convention: world = local x parent world.
//
// Billboards by name prefix: "bb3..." turns about local z so that local -y
// follows the camera's up axis; "bb_" (set by the scene) turns about local z
// so that local +y faces the camera; "bb2_" replaces the orientation so that
// local +y faces the camera with local z along the camera's up direction.
#pragma once

#include <windows.h>
#include <d3dx9.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Utils/JsonValue.h"

#include "Engine/Utils/FastSqrt.h"
#include "Engine/Scene/ObjectModifier.h"
#include "Engine/Utils/Timer.h"

namespace ScenePack
{
  class ObjectProperties;
  class Matrix;
}
class Camera;

// Copies the first 16 values of a package matrix (row order, _11 to _44);
// a matrix of fewer values gives the identity and a log line naming the
// object.
void MatrixFromPack(float out[16], const ScenePack::Matrix &matrix, const std::string &objectName);

struct MatrixAnimationState
{
  MatrixAnimationState();

  D3DXMATRIX m_blendStartMatrix;
  bool m_playing;
  int m_playCount;
  float m_duration;
  float m_startTime;
  bool m_holdAtStart;
  float m_lastTimerTime;
  CLocalTimer m_timer;
  bool m_animationEnabled;
  bool m_blending;
  float m_blendDuration;
};

struct MatrixAnimationEvent
{
  float time;
  std::function<void(int, class Object *, float)> callback;
  int value;
};

struct MatrixKeyRecord
{
  float time;
  D3DXMATRIX matrix;
};

class alignas(16) Object
{
public:
  explicit Object(const ScenePack::ObjectProperties &pack);
  explicit Object(const char *name);
  Object(const Object &source, const char *name);
  Object &operator=(const Object &source);

  // The kind of object GetType() reports.
  enum
  {
    kTypeGeometry = 0, // GeomObject
    kTypeLight = 1,    // Light
    kTypeCamera = 2,   // Camera
    kTypePlain = 3     // Object itself: a helper or group
  };

  virtual int GetType() { return kTypePlain; }
  virtual bool HasGeometry() { return false; }
  virtual bool HasAlphaMaterial() { return false; }
  virtual void ReservedHook3(void *) {}
  virtual void ReservedHook4(void *) {}
  virtual void ReservedHook5(void *) {}
  virtual void UpdateWorldMatrix(const D3DXMATRIX *parentWorld);
  virtual void UpdateMeshAnimation() {}
  virtual ~Object();
  virtual bool IsVisible() { return true; }
  virtual const D3DXVECTOR3 *GetPosition();
  virtual const D3DXVECTOR3 *GetLocalPosition();
  virtual void Invalidate();
  virtual bool SetDebugDraw(bool enable)
  {
    m_debugDraw = enable;
    return true;
  }
  virtual bool GetDebugDraw() { return m_debugDraw; }

  // Tree and update.
  void AddChild(Object *child);
  void RemoveChild(Object *child);
  void UpdateHierarchy();
  void UpdateAnimation();
  // The world transform until the next update computes it again (the
  // modifiers turn and move it in place each frame); a frozen object is
  // invalidated (with what hangs under it).
  void SetWorldMatrix(const D3DXMATRIX &matrix);
  // The transform relative to the parent; a frozen object is invalidated
  // (with what hangs under it), so that the next update takes it.
  void SetLocalMatrix(const D3DXMATRIX &matrix);
  const D3DXMATRIX &GetLocalMatrix() const { return m_localMatrix; }
  const D3DXMATRIX &GetWorldMatrix() const { return m_worldMatrix; }
  // The translation part of the local transform; invalidates as above.
  void SetLocalPosition(const D3DXVECTOR3 &position);
  void SetName(const std::string &name) { m_name = name; }
  const std::string &GetObjectName() const { return m_name; }
  const std::string &GetParentName() const { return m_parentName; }
  // The name of the parent the package gave, kept when the object hangs
  // elsewhere.
  void SetParentName(const std::string &name) { m_parentName = name; }
  Object *GetParent() const { return m_parent; }
  const std::vector<Object *> &GetChildren() const { return m_children; }
  void SetFrozen(bool frozen) { m_frozen = frozen; }
  bool IsFrozen() const { return m_frozen; }
  void DumpTree(const std::string &indent);
  void ForEachDescendant(const std::function<void(Object *&)> &fn);
  float GetDistanceTo(const D3DXVECTOR3 &point);
  float GetLocalDistanceTo(const D3DXVECTOR3 &point);

  // Modifiers (not owned).
  void AddModifier(ObjectModifier *modifier) { m_modifiers.push_back(modifier); }
  void QueueModifier(ObjectModifier *modifier) { m_queuedModifiers.push_back(modifier); }
  void RemoveModifier(ObjectModifier *modifier);
  int GetModifierCount() const { return (int)m_modifiers.size(); }
  ObjectModifier *GetModifier(int index) const;
  ObjectModifier *FindModifier(const char *name, int counter);

  // Matrix animation.
  void PlayAnimation(uint32_t startMs, uint32_t endMs, float speed, int playCount, bool passDown,
                     bool holdAtStart, float offsetMs);
  void PlayAnimationBlended(uint32_t startMs, uint32_t endMs, float speed, float blendTime,
                            int playCount, bool passDown, bool holdAtStart, float offsetMs);
  void StopAnimation(bool passDown, bool toFirstKey);
  void SetAnimationSpeed(float speed);
  float GetAnimationSpeed() { return m_animation.m_timer.GetSpeed(); }
  void SetAnimationEnabled(bool enabled, bool passDown);
  bool IsAnimationPlaying() const;
  float GetAnimationTime();
  float GetAnimationProgress();
  bool HasMatrixAnimation() const { return m_keys->size() >= 2; }
  int GetKeyCount() const { return (int)m_keys->size(); }
  const MatrixKeyRecord *GetFirstKey() const;
  void AddKey(float timeMs, const D3DXMATRIX &matrix);
  void ClearKeys();
  void SetKeysReversed(bool reversed);
  void MakeKeysUnique();
  void AddAnimationEvent(float time, int value,
                         const std::function<void(int, Object *, float)> &callback);
  void ClearAnimationEvents() { m_events.clear(); }
  uint32_t GetAnimTimeStart() const { return m_animTimeStart; }
  uint32_t GetAnimTimeEnd() const { return m_animTimeEnd; }
  float GetTickDuration() const { return m_tickDuration; }
  const std::vector<int> &GetTickKeys() const { return m_tickKeys; }
  const std::vector<float> &GetKeyTimes() const { return *m_keyTimes; }
  const D3DXMATRIX &GetKey(int index) const { return (*m_keys)[index]; }

  const nlohmann::json &GetUserProperties() const { return m_userProperties.Get(); }

  // Billboard behaviour (see above; the scene sets it by name prefix).
  void SetBillboard(bool billboard) { m_billboard = billboard; }
  void SetBillboardAboutZ(bool aboutZ) { m_billboardAboutZ = aboutZ; }
  bool IsBillboard() const { return m_billboard; }
  bool IsBillboardAboutZ() const { return m_billboardAboutZ; }

  // The camera that billboards turn toward (also read by the noise modifier
  // and the environment and projection maps); the scene publishes its
  // active camera here every frame. Held weakly: null once that camera is
  // destroyed.
  static void SetCurrentCamera(Camera *camera);
  static Camera *GetCurrentCamera();

  // Points at this object while it lives and expires with it. Whatever
  // names an object beyond its owner's reach (the process-wide current
  // camera, applied camera and object being drawn, a scene's active camera,
  // the information overlay's camera) keeps this, not a plain pointer, so
  // that it reads null after the object is gone.
  std::weak_ptr<Object *> GetLiveHandle() const { return m_liveHandle; }
  // The object a handle names, or null once it is destroyed.
  static Object *FromLiveHandle(const std::weak_ptr<Object *> &handle)
  {
    std::shared_ptr<Object *> live = handle.lock();
    return live ? *live : NULL;
  }

  static void LogMatrix(const D3DXMATRIX &matrix);

protected:
  std::vector<Object *> m_children;
  std::string m_name;
  std::vector<ObjectModifier *> m_queuedModifiers;
  Object *m_parent;
  // Set for static objects the octree files (SetFrozen): the world matrix
  // stays as it is until the object is invalidated.
  bool m_frozen;

private:
  D3DXMATRIX m_localMatrix;
  D3DXMATRIX m_worldMatrix;
  MatrixAnimationState m_animation;
  std::vector<ObjectModifier *> m_modifiers;
  std::string m_parentName;
  uint32_t m_animTimeStart;
  uint32_t m_animTimeEnd;
  std::shared_ptr<std::vector<D3DXMATRIX>> m_keys;
  std::shared_ptr<std::vector<float>> m_keyTimes;
  float m_tickDuration;
  std::vector<int> m_tickKeys;
  std::vector<std::pair<int, void (*)()>> m_keyCallbacks;
  bool m_hasChildren;
  bool m_billboard;
  bool m_billboardAboutZ;
  bool m_billboardCameraUp;
  float m_lastEventTime;
  std::vector<MatrixAnimationEvent> m_events;
  bool m_keysReversed;
  bool m_debugDraw;
  CJsonValue m_userProperties;
  // Made by every constructor; a copy gets its own.
  std::shared_ptr<Object *> m_liveHandle;

  void InitDefaults();
  void ApplyBillboard();
  // Axes, name and key path through the debug overlay.
  void DrawDebugGizmo();
  void BuildKeysFromPack(const ScenePack::ObjectProperties &pack);
};

