// OccluderSet.cpp: occluder rectangles and their per-frame volumes.
#include "Scene/OccluderSet.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Scene/GeometryHelpers.h"

namespace
{
  // The winding of a, b and c decides which side of the plane gets positive PlaneDotPoint values,
  // so Update passes the points in a chosen order.
  D3DXPLANE PlaneFrom(const D3DXVECTOR3 &a, const D3DXVECTOR3 &b, const D3DXVECTOR3 &c)
  {
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    return plane;
  }

  // A plane through three points that lie on one line has no normal; every
  // point would count as behind it.
  bool IsUsablePlane(const D3DXPLANE &plane)
  {
    // A squared normal length of 0.25 or less, or any non-finite value, rejects the plane.
    const float length = plane.a * plane.a + plane.b * plane.b + plane.c * plane.c;
    return isfinite(length) && isfinite(plane.d) && length > 0.25f;
  }

  bool IsFinite(const D3DXVECTOR3 &v)
  {
    return isfinite(v.x) && isfinite(v.y) && isfinite(v.z);
  }
}

OccluderSet::OccluderSet()
  : m_active(false), m_frustumPlanes(NULL), m_eye(0.0f, 0.0f, 0.0f), m_camera(NULL)
{
}

OccluderSet::~OccluderSet()
{
}

// A null object, or one whose first mesh is missing, is ignored.
void OccluderSet::AddOccluder(GeomObject *object)
{
  // An occluder needs a box; an object without geometry hides nothing.
  Mesh *mesh = object ? object->GetMesh(0) : NULL;
  if (!mesh)
    return;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const D3DXVECTOR3 hi = mesh->GetBoundsMax(identity);
  const D3DXVECTOR3 lo = mesh->GetBoundsMin(identity);
  if (!IsFinite(hi) || !IsFinite(lo) || hi.x < lo.x || hi.y < lo.y || hi.z < lo.z)
    return;

  OccluderRecord record = OccluderRecord();
  // The corners are kept in object space, from the first mesh's bounds. Example: lo (0,0,0) and hi
  // (2,1,0) give (0,0,0), (0,1,0), (2,1,0) and (2,0,0).
  record.corners[0] = D3DXVECTOR3(lo.x, lo.y, lo.z);
  record.corners[1] = D3DXVECTOR3(lo.x, hi.y, hi.z);
  record.corners[2] = D3DXVECTOR3(hi.x, hi.y, hi.z);
  record.corners[3] = D3DXVECTOR3(hi.x, lo.y, hi.z);
  record.object = object;
  m_sources.push_back(record);
  // Adding an occluder switches the set back on after Disable.
  m_active = true;
}

void OccluderSet::RemoveOccluder(GeomObject *object)
{
  // Every record for the object is removed from both lists, so no volume keeps its pointer.
  auto sameObject = [object](const OccluderRecord &record) { return record.object == object; };
  m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(), sameObject), m_sources.end());
  m_volumes.erase(std::remove_if(m_volumes.begin(), m_volumes.end(), sameObject), m_volumes.end());
}

void OccluderSet::Disable()
{
  m_active = false;
  // Volumes of an earlier camera would keep hiding meshes as it moves.
  m_volumes.clear();
}

void OccluderSet::Update(Camera *camera)
{
  if (!m_active)
    return;
  // Volumes are rebuilt on each call. Without a camera or frustum planes the list stays empty, and
  // nothing is occluded that frame.
  m_volumes.clear();
  m_camera = camera;
  m_frustumPlanes = Camera::GetCurrentFrustumPlanes();
  if (!camera || !m_frustumPlanes)
    return;
  m_eye = *camera->GetPosition();
  const D3DXVECTOR3 &eye = m_eye;

  for (const OccluderRecord &source : m_sources)
  {
    D3DXVECTOR3 w[4];
    for (int i = 0; i < 4; ++i)
      D3DXVec3TransformCoord(&w[i], &source.corners[i], &source.object->GetWorldMatrix());

    bool inView = true;
    // An occluder is skipped only when all four corners fail the same frustum plane. Corners split
    // across planes keep it.
    for (int p = 0; p < 6 && inView; ++p)
    {
      bool anyInside = false;
      for (int i = 0; i < 4 && !anyInside; ++i)
        anyInside = PlaneDotPoint(m_frustumPlanes[p], w[i]) > 0.0f;
      inView = anyInside;
    }
    if (!inView)
      continue;

    OccluderRecord volume;
    memcpy(volume.corners, w, sizeof(w));
    volume.object = source.object;
    // Whichever side the eye is on, both branches build a plane through the rectangle and one
    // plane through the eye and each edge. The second branch reverses every winding so the planes
    // face the other way.
    const D3DXPLANE facing = PlaneFrom(w[0], w[3], w[1]);
    if (PlaneDotPoint(facing, eye) > 0.0f)
    {
      volume.planes[0] = facing;
      volume.planes[1] = PlaneFrom(eye, w[1], w[0]);
      volume.planes[2] = PlaneFrom(eye, w[3], w[2]);
      volume.planes[3] = PlaneFrom(eye, w[2], w[1]);
      volume.planes[4] = PlaneFrom(eye, w[0], w[3]);
    }
    else
    {
      volume.planes[0] = PlaneFrom(w[0], w[1], w[3]);
      volume.planes[1] = PlaneFrom(eye, w[2], w[3]);
      volume.planes[2] = PlaneFrom(eye, w[0], w[1]);
      volume.planes[3] = PlaneFrom(eye, w[1], w[2]);
      volume.planes[4] = PlaneFrom(eye, w[3], w[0]);
    }
    // A rectangle squashed to a line or a point, or seen exactly along an
    // edge, makes no volume.
    bool usable = true;
    // All five planes must pass, or the occluder adds no volume this frame.
    for (int p = 0; p < 5 && usable; ++p)
      usable = IsUsablePlane(volume.planes[p]);
    if (usable)
      m_volumes.push_back(volume);
  }
}
