// ObjectInformation.cpp: the registry of inspectable objects, picking by
// screen point, the visibility toggle and the text block of the selection.
#include "Engine/Scene/ObjectInformation.h"
#include "Engine/Utils/TextFormat.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "Engine/Scene/Camera.h"
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Materials/Material.h"
#include "Engine/Scene/Mesh.h"
#include "Scene/MaterialTechniqueAccess.h"

namespace
{
  const char *kRegistryFontFile = "NewFont.fnt";

  // The letters of the map slots in the "maps:" list.
  const char *const kMapLetters[MAP_SLOT_COUNT] = {"D", "D", "D", "B", "E", "A",
                                                   "L", "Da", "Ea", "P", "S"};

  // Returns an empty name for a mesh without a material, so the "effect:" line is still printed,
  // just with nothing after the colon.
  std::string EffectNameOf(Material *material)
  {
    return material ? GetSelectedEffectName(material) : std::string();
  }
}

// ---------------------------------------------------------------------------
// CObjectInformation

CObjectInformation::CObjectInformation() : m_informationEnabled(true)
{
  // Objects join the list in construction order, and Pick uses that order to break ties between
  // hits at equal distance.
  ObjectInformationRegistry::Instance()->Register(this);
}

CObjectInformation::~CObjectInformation()
{
  // Unregister also shifts the pick index and drops the selection if it is this object, so neither
  // refers to it after destruction.
  ObjectInformationRegistry::Instance()->Unregister(this);
}

// ---------------------------------------------------------------------------
// ObjectInformationRegistry

ObjectInformationRegistry *ObjectInformationRegistry::Instance()
{
  // Never destroyed: objects that outlive static destruction still leave it.
  static ObjectInformationRegistry *s_instance = new ObjectInformationRegistry();
  return s_instance;
}

// An index of -1 matches no hit, so the first Pick after construction selects the nearest hit.
ObjectInformationRegistry::ObjectInformationRegistry()
  : m_selectedIndex(-1), m_lastClickX(0), m_lastClickY(0), m_selected(NULL)
{
  // Both matrices stay identity until SetCamera copies the camera's matrices.
  D3DXMatrixIdentity(&m_cameraView);
  D3DXMatrixIdentity(&m_cameraProjection);
  m_font.LoadFromFile(kRegistryFontFile);
  m_text.SetFont(&m_font);
}

// Duplicates are not checked: registering an object twice keeps two entries, and Unregister erases
// only the first one it finds.
void ObjectInformationRegistry::Register(CObjectInformation *object)
{
  m_objects.push_back(object);
}

void ObjectInformationRegistry::Unregister(CObjectInformation *object)
{
  auto it = std::find(m_objects.begin(), m_objects.end(), object);
  if (it != m_objects.end())
  {
    // The index is taken before erase, which invalidates the iterator. Example: if index 3 is
    // selected and index 1 is erased, the selection becomes index 2, which is still the same
    // object.
    int32_t index = (int32_t)(it - m_objects.begin());
    m_objects.erase(it);
    // Keep the pick cycle on the same objects.
    if (index == m_selectedIndex)
      m_selectedIndex = -1;
    else if (index < m_selectedIndex)
      --m_selectedIndex;
  }
  // A destroyed object cannot stay selected: the camera and the text block
  // would read it after it is gone.
  if (m_selected && static_cast<CObjectInformation *>(m_selected) == object)
    m_selected = NULL;
}

// The old selection loses the debug bits before the switch, so only the new object shows them.
// Passing NULL just clears the selection.
void ObjectInformationRegistry::SetSelectedObject(GeomObject *object)
{
  if (m_selected)
    m_selected->ClearDebugDrawFlags(kSelectedDebugBits);
  m_selected = object;
  if (m_selected)
    m_selected->SetDebugDrawFlags(kSelectedDebugBits);
}

// A null camera is ignored and the previous one is kept. The camera is stored as a live handle and
// resolved again on each GetCamera call. The matrices are copied now and do not follow later
// camera moves.
void ObjectInformationRegistry::SetCamera(Camera *camera)
{
  if (!camera)
    return;
  m_camera = camera->GetLiveHandle();
  m_cameraView = camera->GetViewMatrix();
  m_cameraProjection = camera->GetProjectionMatrix();
}

Camera *ObjectInformationRegistry::GetCamera() const
{
  // Only cameras are set.
  return static_cast<Camera *>(Object::FromLiveHandle(m_camera));
}

void ObjectInformationRegistry::ReloadFont()
{
  m_font.LoadFromFile(kRegistryFontFile);
  m_text.SetFont(&m_font);
}

// Any other event type is ignored, and x and y are only used for picking.
void ObjectInformationRegistry::HandleEvent(int type, uint32_t x, uint32_t y)
{
  if (type == kEventPick)
    Pick(x, y);
  else if (type == kEventToggleVisibility)
    ToggleVisibility();
}

void ObjectInformationRegistry::Pick(uint32_t x, uint32_t y)
{
  // A click at a new point starts the cycle again, whether or not it hits.
  if (x != m_lastClickX || y != m_lastClickY)
    m_selectedIndex = -1;

  // Hits ahead of the eye, nearest first; equal distances keep the order
  // of registration.
  std::multimap<float, int32_t> hits;
  for (size_t i = 0; i < m_objects.size(); ++i)
  {
    CObjectInformation *object = m_objects[i];
    float distance = 0.0f;
    // Objects with information disabled, and hits at or behind the eye (distance <= 0), are never
    // candidates.
    if (object->m_informationEnabled && object->HitTest(x, y, &distance) && distance > 0.0f)
      hits.insert(std::make_pair(distance, (int32_t)i));
  }
  // A click that hits nothing keeps the selection.
  if (hits.empty())
    return;

  // The pick moves to the hit after the current index and wraps to the nearest. Example: hits at 2
  // (index 5), 4 (index 1) and 7 (index 3) are picked in the order 5, 1, 3, 5 by repeated clicks
  // at one point.
  auto next = hits.begin();
  for (auto it = hits.begin(); it != hits.end(); ++it)
  {
    if (it->second == m_selectedIndex)
    {
      ++it;
      next = it != hits.end() ? it : hits.begin();
      break;
    }
  }
  m_selectedIndex = next->second;
  if (m_selectedIndex < 0 || (size_t)m_selectedIndex >= m_objects.size())
    return;

  CObjectInformation *candidate = m_objects[m_selectedIndex];
  // Picking the object that is already selected deselects it. With a single hit, repeated clicks
  // therefore switch between selected and unselected, because the index stays on that object.
  if (m_selected && static_cast<CObjectInformation *>(m_selected) == candidate)
  {
    m_selected->ClearDebugDrawFlags(kSelectedDebugBits);
    m_selected = NULL;
    return;
  }
  // A candidate that is not a GeomObject casts to NULL, which clears the selection.
  SetSelectedObject(dynamic_cast<GeomObject *>(candidate));
  // The click point is only stored after a new selection, not after a miss or a deselect.
  m_lastClickX = x;
  m_lastClickY = y;
}

void ObjectInformationRegistry::ToggleVisibility()
{
  if (!m_selected)
    return;
  // With no selection, nothing happens.
  m_selected->SetVisible(!m_selected->IsVisible(), true);
}

void ObjectInformationRegistry::PrintSelectedObject()
{
  if (!m_selected)
    return;
  // Every line goes through the CDebugInfo overlay; m_text is cleared here but not written.
  m_text.Clear();
  CDebugInfo *overlay = CDebugInfo::Instance();
  GeomObject *object = m_selected;

  overlay->Printf("Object: %s", object->GetName().c_str());
  const D3DXVECTOR3 *position = object->GetPosition();
  overlay->Printf("Position: %f, %f, %f", position->x, position->y, position->z);
  overlay->Printf("Animation time: %f", object->GetAnimationTime());
  if (Camera *camera = GetCamera())
  {
    // Example: camera at (0,0,10) and object at (0,0,4) gives an offset of length 6.
    D3DXVECTOR3 offset = *camera->GetPosition() - *position;
    overlay->Printf("Distance from camera: %f", D3DXVec3Length(&offset));
  }
  if (object->GetParent())
    overlay->Printf("Parent: %s", object->GetParent()->GetObjectName().c_str());
  overlay->Printf("Visible: %s", object->IsVisible() ? "true" : "false");

  // Each mesh gets one bracketed block. The material parts appear only when the mesh has a
  // material.
  for (uint32_t i = 0; i < (uint32_t)object->GetMeshes().size(); ++i)
  {
    const Mesh &mesh = *object->GetMeshes()[i];
    Material *material = mesh.GetMaterial();
    std::string line = FormatText("Mesh %u: [faces: %u   vertices: %u", i, mesh.GetTriangleCount(),
                              mesh.GetFullVertexCount());
    if (material)
    {
      line += "   material: " + material->GetName();
      line += "   maps: ";
      // Slots index kMapLetters directly, and each present map adds its letter and a space.
      // Example: with slots 0 and 3 present the line ends "maps: D B ".
      for (int slot = 0; slot < MAP_SLOT_COUNT; ++slot)
        if (material->IsMapPresent(slot))
          line += std::string(kMapLetters[slot]) + " ";
    }
    overlay->Printf("%s", line.c_str());
    overlay->Printf("   effect: %s", EffectNameOf(material).c_str());
    overlay->Printf("   format: %s\n", FormatVertexFormat(mesh).c_str());
    if (material)
    {
      overlay->Printf("   material props: (D %s, A %s, S %s)",
                      FormatColor(material->m_material.Diffuse).c_str(),
                      FormatColor(material->m_material.Ambient).c_str(),
                      FormatColor(material->m_material.Specular).c_str());
      // A null JSON value is skipped. Otherwise dump() prints the metadata on a single line.
      if (!material->m_userProperties.Get().is_null())
        overlay->Printf("   metadata: %s", material->m_userProperties.Get().dump().c_str());
    }
    overlay->Printf("]");
  }
}

// ---------------------------------------------------------------------------
// Formatting

std::string FormatColor(const D3DCOLORVALUE &color)
{
  // Example: (1, 0.5, 0, 1) prints as "1.00 0.50 0.00 1.00".
  return FormatText("%.2f %.2f %.2f %.2f", color.r, color.g, color.b, color.a);
}

std::string FormatVertexFormat(const Mesh &mesh)
{
  const DWORD fvf = mesh.GetFVF();
  std::string text = "S: ";
  // One position name is chosen from the masked bits. Any combination not listed adds nothing.
  switch (fvf & 0x400E)
  {
  case 0x002: text += "POSITION "; break;
  case 0x004: text += "POSITION_RHW "; break;
  case 0x006: text += "POSITION_B1 "; break;
  case 0x008: text += "POSITION_B2 "; break;
  case 0x00A: text += "POSITION_B3 "; break;
  case 0x00C: text += "POSITION_B4 "; break;
  case 0x00E: text += "POSITION_B5 "; break;
  case 0x4002: text += "POSITION_W "; break;
  default: break;
  }
  if (fvf & 0x10)
    text += "NORMAL ";
  if (fvf & 0x40)
    text += "COLOR0 ";
  if (fvf & 0x80)
    text += "COLOR1 ";
  // The set count comes from bits 8–11, and each set's size from its own two-bit field starting at
  // bit 16. Example: with 2 sets, a value of 0 in bits 16–17 and 1 in bits 18–19 gives
  // "TEXCOORD0(2) TEXCOORD1(3) ".
  const int sets = (int)((fvf >> 8) & 0xF);
  static const char *const kSizes[4] = {"(2) ", "(3) ", "(4) ", "(1) "};
  for (int i = 0; i < sets; ++i)
    text += FormatText("TEXCOORD%i", i) + kSizes[(fvf >> (16 + 2 * i)) & 3];
  Material *material = mesh.GetMaterial();
  // Tangent and skinning data are listed as extra streams, each with its own "S:" prefix.
  if (material && material->NeedsTangents())
    text += " S: TANGENT BINORMAL ";
  if (mesh.GetHardwareSkinning())
    text += " S: TEXCOORD0(3) BLENDINDICES ";
  return text;
}
