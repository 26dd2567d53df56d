// OctreeManager.cpp: static-object records, the box tree and its per-frame
// frustum marking.
#include "Scene/OctreeManager.h"

#include <float.h>

#include <algorithm>

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Scene/GeomObject.h"
#include "Scene/GeometryHelpers.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Scene/Scene.h"

namespace
{
  void AddBoxLines(const D3DXVECTOR3 &lo, const D3DXVECTOR3 &hi, const D3DXVECTOR4 &colour)
  {
    D3DXVECTOR3 c[8];
    for (int i = 0; i < 8; ++i)
      c[i] = D3DXVECTOR3((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
    CDebugInfo *overlay = CDebugInfo::Instance();
    for (int i = 0; i < 8; ++i)
      for (int bit = 1; bit < 8; bit <<= 1)
        if (!(i & bit))
          overlay->AddLine(c[i], c[i | bit], colour);
  }

  bool BoxHolds(const OctreeNode &node, const OctreeObjectRecord &record)
  {
    return node.max.x >= record.max.x && node.max.y >= record.max.y && node.max.z >= record.max.z &&
           record.min.x >= node.min.x && record.min.y >= node.min.y && record.min.z >= node.min.z;
  }
}

// ---------------------------------------------------------------------------
// OctreeObjectRecord

void OctreeObjectRecord::UpdateBounds()
{
  if (object->GetMeshes().empty())
  {
    LogPrintf(MainLog,
              "Error while updating bounding points for static object %s, object doesn't "
              "contain meshes.\n",
              EscapeControlCharacters(object->GetObjectName()).c_str());
    max = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    min = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return;
  }
  max = object->GetWorldBoundsMax(false);
  min = object->GetWorldBoundsMin(false);
}

// ---------------------------------------------------------------------------
// OctreeNode

OctreeNode::OctreeNode()
  : corners(8, D3DXVECTOR3(0.0f, 0.0f, 0.0f)), max(0.0f, 0.0f, 0.0f), min(0.0f, 0.0f, 0.0f),
    visible(true), inside(false)
{
}

OctreeNode::~OctreeNode()
{
  DeleteChildren();
}

void OctreeNode::DeleteChildren()
{
  for (OctreeNode *child : children)
    delete child;
  children.clear();
}

void OctreeNode::SetCorners()
{
  corners.resize(8);
  corners[0] = D3DXVECTOR3(min.x, min.y, min.z);
  corners[1] = D3DXVECTOR3(max.x, max.y, max.z);
  corners[2] = D3DXVECTOR3(min.x, min.y, max.z);
  corners[3] = D3DXVECTOR3(min.x, max.y, max.z);
  corners[4] = D3DXVECTOR3(max.x, min.y, max.z);
  corners[5] = D3DXVECTOR3(max.x, min.y, min.z);
  corners[6] = D3DXVECTOR3(max.x, max.y, min.z);
  corners[7] = D3DXVECTOR3(min.x, max.y, min.z);
}

void OctreeNode::Build(const std::vector<OctreeObjectRecord *> &source, int mode,
                       OctreeNode *parent, int depth)
{
  DeleteChildren();
  records.clear();
  if (parent)
  {
    for (OctreeObjectRecord *record : source)
      if (BoxHolds(*this, *record))
        records.push_back(record);
  }
  else
  {
    records = source;
    max = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    min = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    for (OctreeObjectRecord *record : records)
    {
      D3DXVec3Maximize(&max, &max, &record->max);
      D3DXVec3Minimize(&min, &min, &record->min);
    }
  }
  SetCorners();

  // A depth below zero is taken as zero: nothing below it is subdivided.
  if (depth <= 0)
    return;
  int count = mode == 1 ? 8 : mode == 2 ? 4 : 0;
  const D3DXVECTOR3 c = (max + min) * 0.5f;
  for (int k = 0; k < count; ++k)
  {
    OctreeNode *child = new OctreeNode();
    const bool xHigh = (k & 1) != 0;
    const bool yLow = (k & 2) != 0;
    child->min.x = xHigh ? c.x : min.x;
    child->max.x = xHigh ? max.x : c.x;
    child->min.y = yLow ? min.y : c.y;
    child->max.y = yLow ? c.y : max.y;
    if (mode == 1)
    {
      const bool zLow = (k & 4) != 0;
      child->min.z = zLow ? min.z : c.z;
      child->max.z = zLow ? c.z : max.z;
    }
    else
    {
      child->min.z = min.z;
      child->max.z = max.z;
    }
    children.push_back(child);
    child->Build(records, mode, this, depth - 1);
  }
}

void OctreeNode::TestFrustum(const D3DXPLANE planes[6])
{
  visible = true;
  inside = false;
  int count = 0;
  for (int p = 0; p < 6; ++p)
  {
    bool anyInside = false;
    for (const D3DXVECTOR3 &corner : corners)
      if (PlaneDotPoint(planes[p], corner) > 0.0f)
      {
        ++count;
        anyInside = true;
      }
    if (!anyInside)
    {
      visible = false;
      break;
    }
  }
  if (count == 48)
    inside = true;
}

void OctreeNode::MarkVisible(const D3DXPLANE planes[6])
{
  if (records.empty())
    return;
  TestFrustum(planes);
  if (visible && !inside)
  {
    for (OctreeNode *child : children)
      child->MarkVisible(planes);
    return;
  }
  for (OctreeObjectRecord *record : records)
    record->object->SetOctreeHidden(!visible);
}

void OctreeNode::RemoveRecord(const OctreeObjectRecord *record)
{
  auto it = std::find(records.begin(), records.end(), record);
  if (it != records.end())
    records.erase(it);
  for (OctreeNode *child : children)
    child->RemoveRecord(record);
}

// ---------------------------------------------------------------------------
// COctreeManager

COctreeManager::COctreeManager(Scene *scene)
  : m_scene(scene), m_root(new OctreeNode()), m_enabled(true)
{
}

COctreeManager::~COctreeManager()
{
  for (OctreeObjectRecord *record : m_records)
    delete record;
  m_records.clear();
  m_excluded.clear();
  delete m_root;
}

void COctreeManager::CollectStaticObjects()
{
  std::vector<GeomObject *> bones;
  std::vector<GeomObject *> objects;
  m_scene->ForEachGeomObject([&](GeomObject *object) { objects.push_back(object); });
  for (GeomObject *object : objects)
  {
    object->SetOctree(this);
    if (object->GetMeshes().empty() || object->IsBillboard())
      continue;

    bool skinned = false;
    for (const MeshPtr &mesh : object->GetMeshes())
    {
      for (size_t b = 0; b < mesh->GetBoneCount(); ++b)
      {
        skinned = true;
        GeomObject *bone = m_scene->FindGeomObject(mesh->GetBone(b).name);
        if (bone && std::find(bones.begin(), bones.end(), bone) == bones.end())
          bones.push_back(bone);
      }
    }
    if (skinned)
      continue;
    if (std::find(m_excluded.begin(), m_excluded.end(), object) != m_excluded.end())
      continue;
    object->SetFrozen(true);
    // A second build files every object once.
    bool filed = false;
    for (OctreeObjectRecord *record : m_records)
      filed = filed || record->object == object;
    if (filed)
      continue;
    OctreeObjectRecord *record = new OctreeObjectRecord();
    record->object = object;
    record->max = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    record->min = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    m_records.push_back(record);
  }

  // Objects that move skinned meshes are never static.
  for (GeomObject *bone : bones)
    bone->Invalidate();

  // An object stays frozen only when its whole chain up to the root is:
  // the first object that is not frozen on every path down from the root
  // thaws its subtree.
  std::vector<Object *> pending(m_scene->GetRoot()->GetChildren().begin(),
                                m_scene->GetRoot()->GetChildren().end());
  while (!pending.empty())
  {
    Object *object = pending.back();
    pending.pop_back();
    if (!object->IsFrozen())
      object->Invalidate();
    else
      pending.insert(pending.end(), object->GetChildren().begin(), object->GetChildren().end());
  }
}

void COctreeManager::BuildTree(int mode, int depth)
{
  for (OctreeObjectRecord *record : m_records)
    record->UpdateBounds();
  m_root->Build(m_records, mode, NULL, depth);
}

void COctreeManager::Build(int mode, int depth)
{
  CollectStaticObjects();
  BuildTree(mode, depth);
}

void COctreeManager::Rebuild(int mode, int depth)
{
  BuildTree(mode, depth);
}

void COctreeManager::RemoveObject(GeomObject *object)
{
  for (auto it = m_records.begin(); it != m_records.end(); ++it)
  {
    if ((*it)->object != object)
      continue;
    OctreeObjectRecord *record = *it;
    m_root->RemoveRecord(record);
    m_records.erase(it);
    delete record;
    object->SetOctreeHidden(false);
    return;
  }
}

void COctreeManager::RemoveObject(Object *object)
{
  if (object && object->GetType() == Object::kTypeGeometry)
    RemoveObject(static_cast<GeomObject *>(object));
}

void COctreeManager::AddExcludedStaticObject(const std::string &name)
{
  GeomObject *object = m_scene ? m_scene->FindGeomObject(name) : NULL;
  if (!object)
  {
    LogPrintf(MainLog, "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
              EscapeControlCharacters(name).c_str());
    return;
  }
  AddExcludedStaticObject(object);
}

void COctreeManager::AddExcludedStaticObject(GeomObject *object)
{
  m_excluded.push_back(object);
}

void COctreeManager::MarkVisible()
{
  if (m_records.empty() || !m_enabled)
    return;
  for (OctreeObjectRecord *record : m_records)
    record->object->SetOctreeHidden(false);
  m_root->MarkVisible(Camera::GetCurrentFrustumPlanes());
}

void COctreeManager::SetEnabled(bool on)
{
  if (m_enabled && !on)
    for (OctreeObjectRecord *record : m_records)
      record->object->SetOctreeHidden(false);
  m_enabled = on;
}

int COctreeManager::GetHiddenCount() const
{
  int count = 0;
  for (const OctreeObjectRecord *record : m_records)
    if (record->object->IsOctreeHidden())
      ++count;
  return count;
}

void COctreeManager::SetMeshCulling(bool on)
{
  for (OctreeObjectRecord *record : m_records)
    for (const MeshPtr &mesh : record->object->GetMeshes())
      mesh->SetCullEnabled(on);
}

void COctreeManager::DrawDebug()
{
  DrawStatistics();
  const D3DXVECTOR4 red(1.0f, 0.0f, 0.0f, 1.0f), white(1.0f, 1.0f, 1.0f, 1.0f);
  std::vector<const OctreeNode *> pending(1, m_root);
  while (!pending.empty())
  {
    const OctreeNode *node = pending.back();
    pending.pop_back();
    if (node->children.empty() && node->records.empty())
      AddBoxLines(node->min, node->max, red);
    pending.insert(pending.end(), node->children.begin(), node->children.end());
  }
  for (const OctreeObjectRecord *record : m_records)
    AddBoxLines(record->min, record->max, white);
}

void COctreeManager::DrawStatistics()
{
  const D3DXVECTOR4 white(1.0f, 1.0f, 1.0f, 1.0f);
  char text[128];
  snprintf(text, sizeof(text), "Total object count: %zu", m_records.size());
  CDebugInfo::Instance()->AddText(200, 100, text, white, false);
  snprintf(text, sizeof(text), "Cctree occluded count: %d", GetHiddenCount());
  CDebugInfo::Instance()->AddText(200, 120, text, white, false);
}

void COctreeManager::LogStaticObjects()
{
  LogPrintf(MainLog, "==================================================\n");
  LogPrintf(MainLog, "= Scene static objects (%d)\n", (int)m_records.size());
  int number = 1;
  for (const OctreeObjectRecord *record : m_records)
    LogPrintf(MainLog, "(% 4i) Static object: \"%s\"\n", number++,
              EscapeControlCharacters(record->object->GetObjectName()).c_str());
  LogPrintf(MainLog, "==================================================\n");
}
