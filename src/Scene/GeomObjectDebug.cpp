// GeomObjectDebug.cpp: the debug drawing of geometry objects on the debug
// overlay: axes, bounding box, name label and mesh vectors.
#include "Engine/Scene/GeomObject.h"

#include <algorithm>

#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/StateManager.h"

namespace
{
  float g_debugAxisLength = 30.0f;
}

void GeomObject::SetDebugAxisLength(float length)
{
  g_debugAxisLength = length;
}

float GeomObject::GetDebugAxisLength()
{
  return g_debugAxisLength;
}

void GeomObject::DrawDebug(uint32_t partIndex)
{
  CDebugInfo *overlay = CDebugInfo::Instance();
  if ((m_debugDrawFlags & DebugDrawMeshVectors) && partIndex < m_meshes.size())
    m_meshes[partIndex]->DrawDebugVectors();

  const D3DXVECTOR3 position = *GetPosition();
  if (m_debugDrawFlags & DebugDrawAxes)
  {
    D3DXMATRIX rotation = GetWorldMatrix();
    rotation._41 = rotation._42 = rotation._43 = 0.0f;
    const D3DXVECTOR3 units[3] = {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1)};
    const D3DXVECTOR4 colours[3] = {D3DXVECTOR4(1, 0, 0, 1), D3DXVECTOR4(0, 1, 0, 1),
                                    D3DXVECTOR4(0, 0, 1, 1)};
    for (int i = 0; i < 3; ++i)
    {
      D3DXVECTOR3 axis;
      D3DXVec3TransformCoord(&axis, &units[i], &rotation);
      D3DXVec3Normalize(&axis, &axis);
      overlay->AddLine(position, position + axis * g_debugAxisLength, colours[i]);
    }
  }

  IDirect3DDevice9 *device = GetStateManager()->GetDevice();
  if ((m_debugDrawFlags & (DebugDrawName | DebugDrawEdgeName)) && partIndex == 0 && device)
  {
    D3DVIEWPORT9 viewport;
    if (SUCCEEDED(device->GetViewport(&viewport)))
    {
      const int width = (int)viewport.Width, height = (int)viewport.Height;
      D3DXVECTOR3 screen;
      DXUtil::WorldToScreen(&screen, &position);
      // Far-off points do not fit an int; clamp before truncating.
      const int x = (int)std::max(-1.0e9f, std::min(1.0e9f, screen.x));
      const int y = (int)std::max(-1.0e9f, std::min(1.0e9f, screen.y));
      const bool onScreen = x >= 0 && x < width && y >= 0 && y < height && screen.z > 0.0f;
      if (onScreen)
      {
        if (m_debugDrawFlags & DebugDrawName)
          overlay->AddText((uint32_t)x, (uint32_t)y, m_name.c_str(), D3DXVECTOR4(1, 1, 1, 1), false);
      }
      else if ((m_debugDrawFlags & DebugDrawEdgeName) && screen.z > 0.0f)
      {
        const int ex = x > width ? width : std::max(x, 0);
        const int ey = y > height ? height : std::max(y, 0);
        const float alignX = ex + overlay->MeasureText(m_name.c_str()) > width ? 1.0f : 0.0f;
        const float alignY = ey + overlay->GetLineHeight() > height ? 1.0f : 0.0f;
        overlay->AddTextAligned((uint32_t)ex, (uint32_t)ey, alignX, alignY, m_name.c_str(),
                                D3DXVECTOR4(1, 0.7f, 0.7f, 1), false);
      }
    }
  }

  // An object without geometry has no box.
  if ((m_debugDrawFlags & DebugDrawBox) && m_boundsMin.x <= m_boundsMax.x)
  {
    const D3DXVECTOR3 &a = m_boundsMin, &b = m_boundsMax;
    D3DXVECTOR3 corners[8] = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, a.y, a.z),
                              D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z),
                              D3DXVECTOR3(a.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, b.z),
                              D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, b.y, b.z)};
    for (D3DXVECTOR3 &corner : corners)
      D3DXVec3TransformCoord(&corner, &corner, &GetWorldMatrix());
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto &edge : edges)
      overlay->AddLine(corners[edge[0]], corners[edge[1]], D3DXVECTOR4(1, 1, 1, 1));
  }
}
