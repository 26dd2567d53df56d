// Object.cpp: scene-tree nodes, matrix animation, billboards, modifiers.
#include "Engine/Scene/Object.h"

#include <math.h>
#include <string.h>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Materials/ScenePack.h"

namespace
{
  // Holds only a weak reference to the current camera's live handle, so it does not keep the
  // camera or its handle alive.
  std::weak_ptr<Object *> g_currentCamera;

  // A tick grid longer than this comes only from broken key times.
  const size_t kMaxTicks = 1u << 20;

  // Rounds halves away from zero: 2.5 gives 3, -2.5 gives -3 and 2.4 gives 2.
  float RoundHalfAway(double value)
  {
    return (float)(value < 0 ? -floor(-value + 0.5) : floor(value + 0.5));
  }

  D3DXMATRIX Identity()
  {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }
}

// Copies the first 16 values into out in D3DXMATRIX order. A shorter list logs an error and yields
// the identity; values past 16 are ignored.
void MatrixFromPack(float out[16], const ScenePack::Matrix &matrix, const std::string &objectName)
{
  if (matrix.values_size() < 16)
  {
    LogPrintf(MainLog, "ERROR: matrix of object \"%s\" with %d values instead of 16, identity used\n",
              EscapeControlCharacters(objectName).c_str(), matrix.values_size());
    D3DXMATRIX identity = Identity();
    memcpy(out, (const float *)identity, sizeof(float) * 16);
    return;
  }
  for (int i = 0; i < 16; ++i)
    out[i] = matrix.values(i);
}

void Object::SetCurrentCamera(Camera *camera)
{
  // A null camera clears the published camera.
  g_currentCamera = camera ? camera->GetLiveHandle() : std::weak_ptr<Object *>();
}

Camera *Object::GetCurrentCamera()
{
  // Only cameras are published.
  return static_cast<Camera *>(FromLiveHandle(g_currentCamera));
}

// The state starts stopped, with animation enabled and an identity blend start.
MatrixAnimationState::MatrixAnimationState()
  : m_playing(false), m_playCount(0), m_duration(0.0f), m_startTime(0.0f), m_holdAtStart(false),
    m_lastTimerTime(0.0f), m_timer(1.0f, 0.0f, GetGlobalTimer()), m_animationEnabled(true),
    m_blending(false), m_blendDuration(0.0f)
{
  D3DXMatrixIdentity(&m_blendStartMatrix);
}

// Shared by every constructor. The object owns its live handle, so weak copies of the handle
// expire with it. Keys and key times start as fresh shared vectors, which copies of this object
// will share.
void Object::InitDefaults()
{
  m_liveHandle = std::make_shared<Object *>(this);
  D3DXMatrixIdentity(&m_localMatrix);
  D3DXMatrixIdentity(&m_worldMatrix);
  m_frozen = false;
  m_parent = NULL;
  m_animTimeStart = 0;
  m_animTimeEnd = 0;
  m_keys = std::make_shared<std::vector<D3DXMATRIX>>();
  m_keyTimes = std::make_shared<std::vector<float>>();
  m_tickDuration = 0.0f;
  m_hasChildren = false;
  m_billboard = false;
  m_billboardAboutZ = false;
  m_billboardCameraUp = false;
  m_lastEventTime = 0.0f;
  m_keysReversed = false;
  m_debugDraw = false;
}

// Packed objects default to turning about z once made billboards. Only names beginning with bb3
// become billboards here, and they use camera-up mode.
Object::Object(const ScenePack::ObjectProperties &pack)
{
  InitDefaults();
  m_billboardAboutZ = true;
  m_name = pack.name();
  m_parentName = pack.has_parentname() ? pack.parentname() : std::string();
  if (m_name.compare(0, 3, "bb3") == 0)
  {
    m_billboard = true;
    m_billboardCameraUp = true;
  }
  // The end time also sets the tick length in BuildKeysFromPack.
  m_animTimeStart = (uint32_t)pack.animtimestart();
  m_animTimeEnd = (uint32_t)pack.animtimeend();
  BuildKeysFromPack(pack);
  if (pack.has_metadata())
  {
    // A malformed text is a fault of the package, not of the program: the
    // object loads without user properties.
    m_userProperties.Get() = nlohmann::json::parse(pack.metadata(), nullptr, false);
    // With exceptions off, parse returns a discarded value on bad input; that value is replaced by
    // null.
    if (m_userProperties.Get().is_discarded())
    {
      LogPrintf(MainLog, "ERROR: malformed metadata of object \"%s\" ignored\n", EscapeControlCharacters(m_name).c_str());
      m_userProperties.Get() = nullptr;
    }
  }
}

// Loads the keys and builds a tick grid. m_tickKeys maps each tick to the last key at or before
// it, and key times are rebuilt from the grid in seconds. Example: key times 0, 100 and 300 with
// end 300 give step 100, ticks 1 and 2, four ticks of 100 ms, m_tickKeys [0, 1, 1, 2] and key
// times 0, 0.1 and 0.3.
void Object::BuildKeysFromPack(const ScenePack::ObjectProperties &pack)
{
  int n = pack.matrixframe_size();
  // Tick 0 maps to key 0 even with no keys, so the grid is never empty.
  m_tickKeys.assign(1, 0);
  if (n < 1)
    return;
  m_keys->resize(n);
  m_keyTimes->assign(n, 0.0f);
  MatrixFromPack((float *)&(*m_keys)[0], pack.matrixframe(0).matrix(), m_name);
  m_localMatrix = (*m_keys)[0];
  if (n == 1)
    return;

  // The smallest gap between consecutive key times sets the step. Differences taken in int64_t
  // keep a backward step negative.
  int64_t smallest = INT64_MAX;
  for (int i = 1; i < n; ++i)
    smallest = std::min(smallest, (int64_t)pack.matrixframe(i).time() -
                                      (int64_t)pack.matrixframe(i - 1).time());
  // A smallest gap of 32 to 34 uses the step 33.333332, so spans of 33, 34 and 33 each round to
  // one tick.
  double step = (smallest >= 32 && smallest <= 34) ? 33.333332f : (double)smallest;
  std::vector<int> ticks(n, 0);
  size_t count = 1;
  if (smallest > 0)
  {
    // Counting stops once the grid passes kMaxTicks, so a huge gap cannot size a huge grid.
    for (int i = 1; i < n && count <= kMaxTicks; ++i)
    {
      double span = (double)pack.matrixframe(i).time() - (double)pack.matrixframe(i - 1).time();
      ticks[i] = (int)RoundHalfAway(span / step);
      count += ticks[i];
    }
  }
  // Repeated, decreasing or overly spread times keep only the first key, which already sits in the
  // local matrix.
  if (smallest <= 0 || count > kMaxTicks)
  {
    LogPrintf(MainLog, "ERROR: key times of object \"%s\" do not increase, not animated\n",
              EscapeControlCharacters(m_name).c_str());
    m_keys->resize(1);
    m_keyTimes->resize(1);
    return;
  }

  m_tickKeys.assign(count, 0);
  // Only a gap of exactly 33 keeps the step as the tick length. Otherwise the end time is spread
  // over count - 1 ticks.
  if (smallest == 33)
    m_tickDuration = (float)step;
  else
    m_tickDuration = count > 1 ? (float)m_animTimeEnd / (float)(count - 1) : 0.0f;

  size_t position = 1;
  double running = m_tickDuration;
  for (int i = 1; i < n; ++i)
  {
    // Ticks between two keys map to the earlier key; each key then takes the tick at the end of
    // its span.
    for (int j = 0; j < ticks[i] - 1 && position < count; ++j)
    {
      m_tickKeys[position++] = i - 1;
      running += m_tickDuration;
    }
    if (position < count)
      m_tickKeys[position] = i;
    MatrixFromPack((float *)&(*m_keys)[i], pack.matrixframe(i).matrix(), m_name);
    (*m_keyTimes)[i] = RoundHalfAway(running) * 0.001f;
    running += m_tickDuration;
    ++position;
  }
}

// A null name gives an empty one.
Object::Object(const char *name)
{
  InitDefaults();
  m_name = name ? name : "";
}

// Copies source, then takes the new name, drops children and modifiers, and attaches itself under
// source's parent as a sibling of source. The copy shares source's key arrays until
// MakeKeysUnique, and it keeps its own live handle from InitDefaults.
Object::Object(const Object &source, const char *name)
{
  InitDefaults();
  *this = source;
  m_name = name ? name : "";
  m_children.clear();
  m_hasChildren = false;
  m_modifiers.clear();
  m_parent = NULL;
  if (source.m_parent)
    source.m_parent->AddChild(this);
}

// The live handle is not copied, so each object keeps its own. Keys and key times are shared
// pointers and stay shared after the copy.
Object &Object::operator=(const Object &source)
{
  m_localMatrix = source.m_localMatrix;
  m_worldMatrix = source.m_worldMatrix;
  m_animation = source.m_animation;
  m_children = source.m_children;
  m_frozen = source.m_frozen;
  m_name = source.m_name;
  m_modifiers = source.m_modifiers;
  m_queuedModifiers = source.m_queuedModifiers;
  m_parent = source.m_parent;
  m_parentName = source.m_parentName;
  m_animTimeStart = source.m_animTimeStart;
  m_animTimeEnd = source.m_animTimeEnd;
  m_keys = source.m_keys;
  m_keyTimes = source.m_keyTimes;
  m_tickDuration = source.m_tickDuration;
  m_tickKeys = source.m_tickKeys;
  m_keyCallbacks = source.m_keyCallbacks;
  m_hasChildren = source.m_hasChildren;
  m_billboard = source.m_billboard;
  m_billboardAboutZ = source.m_billboardAboutZ;
  m_billboardCameraUp = source.m_billboardCameraUp;
  m_lastEventTime = source.m_lastEventTime;
  m_events = source.m_events;
  m_keysReversed = source.m_keysReversed;
  m_debugDraw = source.m_debugDraw;
  m_userProperties = source.m_userProperties;
  return *this;
}

Object::~Object()
{
}

// Points at the translation row of the world matrix, so it follows later updates for as long as
// the object lives.
const D3DXVECTOR3 *Object::GetPosition()
{
  return (const D3DXVECTOR3 *)&m_worldMatrix._41;
}

const D3DXVECTOR3 *Object::GetLocalPosition()
{
  return (const D3DXVECTOR3 *)&m_localMatrix._41;
}

// Clears the frozen flag through the whole subtree, so the next parent pass recomputes every world
// matrix.
void Object::Invalidate()
{
  m_frozen = false;
  for (Object *child : m_children)
    child->Invalidate();
}

// Moves child under this object after taking it out of its old parent's list, so re-adding an
// existing child moves it to the end. Null, this object and any of its ancestors are refused.
void Object::AddChild(Object *child)
{
  if (!child || child == this)
    return;
  // A child that already holds this object above it would close a loop.
  for (Object *up = m_parent; up; up = up->m_parent)
    if (up == child)
      return;
  if (child->m_parent)
  {
    Object *old = child->m_parent;
    auto it = std::find(old->m_children.begin(), old->m_children.end(), child);
    if (it != old->m_children.end())
      old->m_children.erase(it);
    old->m_hasChildren = !old->m_children.empty();
  }
  m_hasChildren = true;
  child->m_parent = this;
  child->m_parentName = m_name;
  m_children.push_back(child);
}

void Object::RemoveChild(Object *child)
{
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it != m_children.end())
    m_children.erase(it);
  m_hasChildren = !m_children.empty();
}

// Runs this object's modifiers, then for each child updates mesh animation, computes the child's
// world matrix from this one and recurses. This object's own world matrix was set earlier by its
// parent, so modifiers that change it also move the children.
void Object::UpdateHierarchy()
{
  if (m_debugDraw)
    DrawDebugGizmo();
  for (ObjectModifier *modifier : m_modifiers)
    modifier->Update(this);
  // Modifiers queued during the loop join only after it, so the list is not changed while it is
  // being iterated; they first run on the next update.
  if (!m_queuedModifiers.empty())
  {
    m_modifiers.insert(m_modifiers.end(), m_queuedModifiers.begin(), m_queuedModifiers.end());
    m_queuedModifiers.clear();
  }
  if (!m_hasChildren)
    return;
  for (Object *child : m_children)
  {
    child->UpdateMeshAnimation();
    child->UpdateWorldMatrix(&m_worldMatrix);
    child->UpdateHierarchy();
  }
}

// Draws three axis arrows ten units long from the normalised rows of the world matrix, then the
// name, then the key path through the parent's world matrix.
void Object::DrawDebugGizmo()
{
  CDebugInfo *overlay = CDebugInfo::Instance();
  D3DXVECTOR3 position = *Object::GetPosition();
  const D3DXVECTOR4 colours[3] = {D3DXVECTOR4(1, 0, 0, 1), D3DXVECTOR4(0, 1, 0, 1),
                                  D3DXVECTOR4(0, 0, 1, 1)};
  for (int axis = 0; axis < 3; ++axis)
  {
    D3DXVECTOR3 direction(m_worldMatrix.m[axis][0], m_worldMatrix.m[axis][1],
                          m_worldMatrix.m[axis][2]);
    D3DXVec3Normalize(&direction, &direction);
    overlay->AddArrow(position, position + direction * 10.0f, colours[axis]);
  }

  // The name at the object's place, or at the screen edge on its side.
  IDirect3DDevice9 *device = GetStateManager()->GetDevice();
  // Without a device the viewport stays zero-sized, so the name always goes to the screen edge.
  D3DVIEWPORT9 viewport = {0, 0, 0, 0, 0.0f, 1.0f};
  if (device)
    device->GetViewport(&viewport);
  D3DXVECTOR3 screen;
  DXUtil::WorldToScreen(&screen, &position);
  if (screen.z > 0 && screen.x >= 0 && screen.y >= 0 && screen.x < viewport.Width &&
      screen.y < viewport.Height)
    overlay->AddText((uint32_t)screen.x, (uint32_t)screen.y, m_name.c_str(),
                     D3DXVECTOR4(1, 1, 1, 1), false);
  else if (Camera *camera = Camera::GetCurrent())
  {
    // A point 1000 units along the direction to the object shows which side of the screen the
    // object lies on.
    D3DXVECTOR3 eye = *camera->GetPosition(), direction = position - eye;
    D3DXVec3Normalize(&direction, &direction);
    D3DXVECTOR3 distant = eye + direction * 1000.0f;
    DXUtil::WorldToScreen(&screen, &distant);
    float width = (float)overlay->MeasureText(m_name.c_str());
    bool right = screen.x > viewport.Width / 2.0f;
    if (screen.z <= 0)
      right = !right; // behind the camera the sides swap
    float x = right ? (float)viewport.Width - width : 0.0f;
    float y = std::min(std::max(screen.y, 0.0f), (float)viewport.Height);
    overlay->AddText((uint32_t)std::max(x, 0.0f), (uint32_t)y, m_name.c_str(),
                     D3DXVECTOR4(1, 0.7f, 0.7f, 1), false);
  }

  // The animation path through the keys.
  if (m_keys->size() >= 2)
  {
    // Keys are local matrices, so each goes through the parent's world matrix. The path starts at
    // the present position.
    D3DXMATRIX parent;
    D3DXMatrixIdentity(&parent);
    if (m_parent)
      parent = m_parent->m_worldMatrix;
    D3DXVECTOR3 from = position;
    for (const D3DXMATRIX &key : *m_keys)
    {
      D3DXMATRIX world;
      D3DXMatrixMultiply(&world, &key, &parent);
      D3DXVECTOR3 to(world._41, world._42, world._43);
      overlay->AddLine(from, to, D3DXVECTOR4(1, 1, 1, 0.5f));
      from = to;
    }
  }
}

// A frozen object keeps its world matrix. Otherwise animation sets the local matrix, world = local
// x parent world in D3DX row order, and a billboard then replaces the orientation.
void Object::UpdateWorldMatrix(const D3DXMATRIX *parentWorld)
{
  if (m_frozen)
    return;
  UpdateAnimation();
  D3DXMatrixMultiply(&m_worldMatrix, &m_localMatrix, parentWorld);
  if (m_billboard && GetCurrentCamera())
    ApplyBillboard();
}

// Called only when a current camera exists. Camera-up mode turns the object about its local z to
// follow the camera's up direction. About-Z mode turns local y towards the camera within the xy
// plane. The remaining mode faces the camera on all axes.
void Object::ApplyBillboard()
{
  Camera *camera = GetCurrentCamera();
  D3DXVECTOR3 c(camera->m_worldMatrix._41, camera->m_worldMatrix._42, camera->m_worldMatrix._43);
  const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
  D3DXMATRIX r;
  D3DXMatrixIdentity(&r);
  if (m_billboardCameraUp)
  {
    D3DXMATRIX inverse;
    // A singular world matrix has no inverse; the billboard is then skipped and the world matrix
    // stays as computed.
    if (!D3DXMatrixInverse(&inverse, NULL, &m_worldMatrix))
      return;
    float length = D3DXVec3Length(&c);
    // The view matrix is refreshed first, so its second column, the camera's up direction in world
    // space, is current.
    camera->UpdateViewMatrix();
    const D3DXMATRIX &view = camera->GetViewMatrix();
    D3DXVECTOR3 up(view._12, view._22, view._32);
    // The camera position and a point along up, at a distance equal to the camera's distance from
    // the origin, are taken into object space. Their difference gives the up direction there.
    D3DXVECTOR3 tip = c + up * length, a, b, u;
    D3DXVec3TransformCoord(&a, &tip, &inverse);
    D3DXVec3TransformCoord(&b, &c, &inverse);
    u = a - b;
    D3DXVec3Normalize(&u, &u);
    D3DXVECTOR3 axisA(-u.y, u.x, 0.0f), axisB;
    D3DXVec3Normalize(&axisA, &axisA);
    axisB = D3DXVECTOR3(-axisA.y, axisA.x, 0.0f);
    D3DXVec3Normalize(&axisB, &axisB);
    r._11 = axisA.x; r._12 = axisA.y; r._13 = axisA.z;
    r._21 = axisB.x; r._22 = axisB.y; r._23 = axisB.z;
    D3DXMatrixMultiply(&m_worldMatrix, &r, &m_worldMatrix);
  }
  else if (m_billboardAboutZ)
  {
    D3DXMATRIX inverse, cameraLocal;
    if (!D3DXMatrixInverse(&inverse, NULL, &m_worldMatrix))
      return;
    D3DXMatrixMultiply(&cameraLocal, &camera->m_worldMatrix, &inverse);
    // Example: a camera at local (0,5) gives y = (0,1,0) and x = (1,0,0), the identity; a camera
    // at (5,0) gives y = (1,0,0) and x = (0,-1,0).
    D3DXVECTOR3 y(cameraLocal._41, cameraLocal._42, 0.0f);
    D3DXVECTOR3 x(cameraLocal._42, -cameraLocal._41, 0.0f);
    D3DXVec3Normalize(&y, &y);
    D3DXVec3Normalize(&x, &x);
    r._11 = x.x; r._12 = x.y; r._13 = x.z;
    r._21 = y.x; r._22 = y.y; r._23 = y.z;
    D3DXMatrixMultiply(&m_worldMatrix, &r, &m_worldMatrix);
  }
  else
  {
    // Builds right, forward and up rows facing the camera, then rebuilds world as rotation x scale
    // x translation. The scale lengths and the translation come from the previous world matrix.
    D3DXVECTOR3 position(m_worldMatrix._41, m_worldMatrix._42, m_worldMatrix._43);
    D3DXVECTOR3 f = c - position, right, n;
    D3DXVec3Normalize(&f, &f);
    D3DXVECTOR3 up = camera->GetUpVector();
    D3DXVec3Cross(&right, &f, &up);
    D3DXVec3Normalize(&right, &right);
    D3DXVec3Cross(&n, &right, &f);
    D3DXVec3Normalize(&n, &n);
    D3DXMATRIX rb, s, t;
    D3DXMatrixIdentity(&rb);
    rb._11 = right.x; rb._12 = right.y; rb._13 = right.z;
    rb._21 = f.x; rb._22 = f.y; rb._23 = f.z;
    rb._31 = n.x; rb._32 = n.y; rb._33 = n.z;
    const D3DXMATRIX &w = m_worldMatrix;
    float sx = sqrtf(w._11 * w._11 + w._21 * w._21 + w._31 * w._31);
    float sy = sqrtf(w._12 * w._12 + w._22 * w._22 + w._32 * w._32);
    float sz = sqrtf(w._13 * w._13 + w._23 * w._23 + w._33 * w._33);
    D3DXMatrixScaling(&s, sx, sy, sz);
    D3DXMatrixTranslation(&t, w._41, w._42, w._43);
    D3DXMATRIX rs;
    D3DXMatrixMultiply(&rs, &rb, &s);
    D3DXMatrixMultiply(&m_worldMatrix, &rs, &t);
  }
}

// Works in order: skip when stopped or when the timer has not moved; finish a blend; wrap the time
// into the play range and stop after the play count; fire events crossed since the last call; then
// set the local matrix from the tick grid, either interpolated within a key span or blended from
// the captured start matrix.
void Object::UpdateAnimation()
{
  MatrixAnimationState &anim = m_animation;
  if (!anim.m_playing || m_keys->empty())
    return;
  float t = (float)anim.m_timer.GetTime();
  // An unchanged timer returns early, so events fire once per time step.
  if (fabsf(t - anim.m_lastTimerTime) <= 0.00001f)
    return;
  anim.m_lastTimerTime = t;

  if (anim.m_blending && t > anim.m_blendDuration)
  {
    // Rewinds by the blend duration so playback starts at 0 when the blend ends. Example: a 0.5 s
    // blend at t = 0.7 s restarts at 0.2 s.
    anim.m_timer.SetTime(t - anim.m_blendDuration);
    anim.m_blending = false;
    anim.m_blendDuration = 0.0f;
    D3DXMatrixIdentity(&anim.m_blendStartMatrix);
    t = anim.m_lastTimerTime = (float)anim.m_timer.GetTime();
  }

  float s = 0.0f;
  if (!anim.m_blending)
  {
    // Wraps the time into the range. fmodf keeps the sign, so duration 2 and t = -0.5 give -0.5,
    // then 1.5.
    s = fmodf(t, anim.m_duration);
    if (s < 0)
      s += anim.m_duration;
    // A play count of -1 loops without end. Otherwise, with count 2 and duration 1, t = 2.1 stops
    // playback and sets the position to the range end, or to its start with holdAtStart.
    if (anim.m_playCount != -1 && floorf(t / anim.m_duration) >= (float)anim.m_playCount)
    {
      anim.m_playing = false;
      s = anim.m_holdAtStart ? 0.0f : anim.m_duration;
    }
  }
  float a = anim.m_startTime + s;

  float q = m_lastEventTime;
  for (const MatrixAnimationEvent &event : m_events)
  {
    if (event.time < anim.m_startTime || event.time > anim.m_startTime + anim.m_duration)
      continue;
    // Going forward, events in (q, a] fire. After a wrap (a < q), events after q or at or before a
    // fire. An exact hit always fires. Example in range 0..2: q = 1.8 and a = 0.3 fire the events
    // at 1.9 and 0.2 but not the one at 1.0.
    bool fire = (a > q && q < event.time && event.time <= a) ||
                (a < q && (event.time > q || event.time <= a)) || event.time == a;
    if (fire)
      event.callback(event.value, this, a);
  }
  m_lastEventTime = a;

  const std::vector<D3DXMATRIX> &keys = *m_keys;
  const std::vector<float> &times = *m_keyTimes;
  int last = (int)keys.size() - 1;
  // Past the end time, or without a tick grid, the last key holds.
  if (a >= (float)m_animTimeEnd / 1000.0f || m_tickDuration <= 0.0f || m_tickKeys.empty())
  {
    m_localMatrix = keys[last];
    return;
  }
  // a in milliseconds over the tick length gives the tick. With 100 ms ticks and grid [0, 1, 1,
  // 2], a = 0.15 s is tick 1 and key 1.
  double tickPosition = (double)a * 1000.0 / m_tickDuration;
  size_t tick = tickPosition <= 0 ? 0 : (size_t)tickPosition;
  tick = std::min(tick, m_tickKeys.size() - 1);
  int k = std::min(std::max(m_tickKeys[tick], 0), last);
  if (k == last)
    m_localMatrix = keys[last];
  else if (!anim.m_blending)
  {
    float span = (k + 1 < (int)times.size() ? times[k + 1] : times[k]) - times[k];
    // The fraction through the key span; all 16 entries are blended with it one by one. Key times
    // 0.1 and 0.3 with a = 0.15 give w = 0.25.
    float w = span > 0 ? (a - times[k]) / span : 1.0f;
    for (int e = 0; e < 16; ++e)
      ((float *)m_localMatrix)[e] =
          ((const float *)keys[k])[e] * (1.0f - w) + ((const float *)keys[k + 1])[e] * w;
  }
  else
  {
    // During a blend the weight is the timer's time over the blend duration, moving from the
    // captured matrix towards key k + 1.
    float w = anim.m_blendDuration > 0 ? t / anim.m_blendDuration : 1.0f;
    w = std::min(std::max(w, 0.0f), 1.0f);
    for (int e = 0; e < 16; ++e)
      ((float *)m_localMatrix)[e] = ((const float *)anim.m_blendStartMatrix)[e] * (1.0f - w) +
                                    ((const float *)keys[k + 1])[e] * w;
  }
  // Key callbacks run on every update while k is the current key, not just when k is first
  // reached.
  for (auto &callback : m_keyCallbacks)
    if (callback.first == k && callback.second)
      callback.second();
}

// Sets play range, speed, count and offset, in seconds, for an object with at least two keys and
// an increasing range. Children with animation enabled get the same call, and a frozen object is
// unfrozen with its subtree.
void Object::PlayAnimation(uint32_t startMs, uint32_t endMs, float speed, int playCount,
                           bool passDown, bool holdAtStart, float offsetMs)
{
  // A reversed range is refused; the request still goes down to the children.
  if (m_keys->size() >= 2 && startMs < endMs)
  {
    MatrixAnimationState &anim = m_animation;
    anim.m_playCount = playCount;
    anim.m_startTime = startMs / 1000.0f;
    anim.m_duration = (float)(endMs - startMs) / 1000.0f;
    anim.m_timer.SetSpeed(speed);
    anim.m_playing = true;
    anim.m_timer.SetTime(offsetMs / 1000.0f);
    anim.m_holdAtStart = holdAtStart;
    // Events are measured from the range start, so the first update fires those after the start up
    // to the present time.
    m_lastEventTime = anim.m_startTime;
    anim.m_blending = false;
    anim.m_blendDuration = 0.0f;
  }
  if (passDown)
    for (Object *child : m_children)
      if (child->m_animation.m_animationEnabled)
        child->PlayAnimation(startMs, endMs, speed, playCount, true, holdAtStart, offsetMs);
  if (m_frozen)
    Invalidate();
}

void Object::PlayAnimationBlended(uint32_t startMs, uint32_t endMs, float speed, float blendTime,
                                  int playCount, bool passDown, bool holdAtStart, float offsetMs)
{
  // A blend time under 5 ms plays without blending.
  if (blendTime < 0.005f)
  {
    PlayAnimation(startMs, endMs, speed, playCount, passDown, holdAtStart, offsetMs);
    return;
  }
  if (m_keys->size() >= 2 && startMs < endMs)
  {
    PlayAnimation(startMs, endMs, speed, playCount, false, holdAtStart, offsetMs);
    // PlayAnimation leaves the local matrix alone, so this captures the pose at the moment of the
    // call as the blend start.
    m_animation.m_blendStartMatrix = m_localMatrix;
    m_animation.m_blending = true;
    m_animation.m_blendDuration = blendTime;
  }
  if (passDown)
    for (Object *child : m_children)
      if (child->m_animation.m_animationEnabled)
        child->PlayAnimationBlended(startMs, endMs, speed, blendTime, playCount, true,
                                    holdAtStart, offsetMs);
  if (m_frozen)
    Invalidate();
}

// Children receive the stop whether their animation is enabled or not.
void Object::StopAnimation(bool passDown, bool toFirstKey)
{
  if (m_keys->size() >= 2)
  {
    if (toFirstKey)
    {
      m_localMatrix = (*m_keys)[0];
      if (m_frozen)
        Invalidate();
    }
    m_animation.m_playing = false;
  }
  if (passDown)
    for (Object *child : m_children)
      child->StopAnimation(true, toFirstKey);
}

// The speed passes to every descendant regardless of its enabled flag.
void Object::SetAnimationSpeed(float speed)
{
  m_animation.m_timer.SetSpeed(speed);
  for (Object *child : m_children)
    child->SetAnimationSpeed(speed);
}

void Object::SetAnimationEnabled(bool enabled, bool passDown)
{
  m_animation.m_animationEnabled = enabled;
  if (passDown)
    for (Object *child : m_children)
      child->SetAnimationEnabled(enabled, true);
}

// True when this object or any descendant is playing.
bool Object::IsAnimationPlaying() const
{
  if (m_animation.m_playing)
    return true;
  for (Object *child : m_children)
    if (child->IsAnimationPlaying())
      return true;
  return false;
}

// Position within the range plus the range start, in milliseconds.
float Object::GetAnimationTime()
{
  if (!m_animation.m_playing || m_animation.m_duration == 0.0f)
    return 0.0f;
  return (fmodf((float)m_animation.m_timer.GetTime(), m_animation.m_duration) +
          m_animation.m_startTime) * 1000.0f;
}

float Object::GetAnimationProgress()
{
  if (!m_animation.m_playing || m_animation.m_duration == 0.0f)
    return 0.0f;
  float p = fmodf((float)m_animation.m_timer.GetTime(), m_animation.m_duration) /
            m_animation.m_duration;
  return std::min(std::max(p, 0.0f), 1.0f);
}

// Returns one static record shared by all objects, which the next call overwrites.
const MatrixKeyRecord *Object::GetFirstKey() const
{
  static MatrixKeyRecord record;
  if (m_keys->empty())
  {
    record.time = 0.0f;
    D3DXMatrixIdentity(&record.matrix);
  }
  else
  {
    record.time = m_keyTimes->empty() ? 0.0f : (*m_keyTimes)[0];
    record.matrix = (*m_keys)[0];
  }
  return &record;
}

// Appends to arrays that may be shared with copies. The tick grid is not rebuilt.
void Object::AddKey(float timeMs, const D3DXMATRIX &matrix)
{
  m_keys->push_back(matrix);
  m_keyTimes->push_back(timeMs / 1000.0f);
}

void Object::ClearKeys()
{
  m_keys->clear();
  m_keysReversed = false;
}

void Object::SetKeysReversed(bool reversed)
{
  if (reversed != m_keysReversed)
  {
    std::reverse(m_keys->begin(), m_keys->end());
    std::vector<float> &times = *m_keyTimes;
    float last = times.empty() ? 0.0f : times.back();
    std::reverse(times.begin(), times.end());
    for (float &t : times)
      t = last - t;
  }
  m_keysReversed = reversed;
}

// Gives this object its own copies of keys and key times, so AddKey and SetKeysReversed stop
// affecting the objects it shares them with.
void Object::MakeKeysUnique()
{
  m_keys = std::make_shared<std::vector<D3DXMATRIX>>(*m_keys);
  m_keyTimes = std::make_shared<std::vector<float>>(*m_keyTimes);
}

void Object::AddAnimationEvent(float time, int value,
                               const std::function<void(int, Object *, float)> &callback)
{
  MatrixAnimationEvent event;
  event.time = time;
  event.callback = callback;
  event.value = value;
  m_events.push_back(event);
}

// Only the list entry is removed; the modifier is not deleted.
void Object::RemoveModifier(ObjectModifier *modifier)
{
  auto it = std::find(m_modifiers.begin(), m_modifiers.end(), modifier);
  if (it != m_modifiers.end())
    m_modifiers.erase(it);
}

ObjectModifier *Object::GetModifier(int index) const
{
  if (index < 0 || index >= (int)m_modifiers.size())
    return NULL;
  return m_modifiers[index];
}

// Names are compared exactly, and a counter of 0 returns the first match.
ObjectModifier *Object::FindModifier(const char *name, int counter)
{
  for (ObjectModifier *modifier : m_modifiers)
  {
    if (strcmp(modifier->GetName(), name) != 0)
      continue;
    if (counter == 0)
      return modifier;
    ++counter;
  }
  return NULL;
}

// The next parent pass recomputes the world matrix from the local one unless the object is frozen,
// and Invalidate clears frozen. Modifiers call this after that pass, so their change lasts until
// the next update.
void Object::SetWorldMatrix(const D3DXMATRIX &matrix)
{
  m_worldMatrix = matrix;
  if (m_frozen)
    Invalidate();
}

void Object::SetLocalMatrix(const D3DXMATRIX &matrix)
{
  m_localMatrix = matrix;
  if (m_frozen)
    Invalidate();
}

void Object::SetLocalPosition(const D3DXVECTOR3 &position)
{
  m_localMatrix._41 = position.x;
  m_localMatrix._42 = position.y;
  m_localMatrix._43 = position.z;
  if (m_frozen)
    Invalidate();
}

void Object::DumpTree(const std::string &indent)
{
  LogPrintf(MainLog, "%s%s\n", indent.c_str(), EscapeControlCharacters(m_name).c_str());
  for (Object *child : m_children)
    child->DumpTree(indent + "\t");
}

// Visits the direct children first, then recurses into each. With A holding B and C, and B holding
// D, the order is B, C, D. fn gets a reference to a local copy, so reassigning it leaves the tree
// unchanged.
void Object::ForEachDescendant(const std::function<void(Object *&)> &fn)
{
  for (Object *child : m_children)
  {
    Object *node = child;
    fn(node);
  }
  for (Object *child : m_children)
    child->ForEachDescendant(fn);
}

float Object::GetDistanceTo(const D3DXVECTOR3 &point)
{
  D3DXVECTOR3 d = *GetPosition() - point;
  return FastSqrt(D3DXVec3Dot(&d, &d));
}

float Object::GetLocalDistanceTo(const D3DXVECTOR3 &point)
{
  D3DXVECTOR3 d = *GetLocalPosition() - point;
  return FastSqrt(D3DXVec3Dot(&d, &d));
}

// Writes one log line per matrix row.
void Object::LogMatrix(const D3DXMATRIX &m)
{
  for (int row = 0; row < 4; ++row)
    LogPrintf(MainLog, "%f %f %f %f\n", m.m[row][0], m.m[row][1], m.m[row][2], m.m[row][3]);
}

