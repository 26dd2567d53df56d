// ObjectInformation.h
//
// The object-information overlay, a debugging aid for inspecting scene
// objects on screen. Every inspectable object derives from
// CObjectInformation and so joins the process-wide ObjectInformationRegistry
// for its lifetime. A click at a screen point picks the nearest registered
// object under it (repeated clicks at the same point step through the
// objects there, nearest first, and wrap around); the picked geometry object
// gets all its debug-drawing bits, and PrintSelectedObject writes a text
// block about it to the debug overlay. A second event toggles the picked
// object's visibility. The controlled camera orbits around the selection.
//
// Render thread only; the registry is unsynchronised.
#pragma once

#include <windows.h>
#include <d3dx9.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/CachedText.h"

class Camera;
class GeomObject;
class Object;
class Mesh;

class CObjectInformation
{
public:
  // Joins the registry.
  CObjectInformation();
  // Leaves the registry (and the selection, when it is the selected object).
  virtual ~CObjectInformation();
  virtual const std::string &GetName() = 0;
  virtual uint32_t GetVertexCount() = 0;
  virtual uint32_t GetFaceCount() = 0;
  virtual const D3DXVECTOR3 *GetPosition() = 0;
  // Pick through a screen point; distance: signed distance along the pick
  // ray (positive ahead of the eye).
  virtual bool HitTest(uint32_t x, uint32_t y, float *distance) = 0;
  virtual bool IsVisible() = 0;

  void EnableInformation(bool enable) { m_informationEnabled = enable; }
  bool IsInformationEnabled() const { return m_informationEnabled; }

  // Objects whose flag is false are ignored by picking.
  bool m_informationEnabled;

private:
  CObjectInformation(const CObjectInformation &);
  CObjectInformation &operator=(const CObjectInformation &);
};

class ObjectInformationRegistry
{
public:
  enum
  {
    kEventPick = 0,
    kEventToggleVisibility = 1
  };
  // The debug-drawing bits a selected object gets.
  static const uint32_t kSelectedDebugBits = 0x3F;

  // Created on first use; lives until the process ends.
  static ObjectInformationRegistry *Instance();

  void Register(CObjectInformation *object);
  void Unregister(CObjectInformation *object);

  GeomObject *GetSelectedObject() const { return m_selected; }
  void SetSelectedObject(GeomObject *object);
  void SetCamera(Camera *camera);
  void ReloadFont();
  // kEventPick picks at (x, y); kEventToggleVisibility toggles the selected
  // object's visibility; other types do nothing.
  void HandleEvent(int type, uint32_t x, uint32_t y);
  void PrintSelectedObject();

  const std::vector<CObjectInformation *> &GetObjects() const { return m_objects; }
  int32_t GetSelectedIndex() const { return m_selectedIndex; }
  // The camera of the last SetCamera; null once it is destroyed.
  Camera *GetCamera() const;

  BitmapFont m_font;
  CachedText m_text;
  std::vector<CObjectInformation *> m_objects;
  int32_t m_selectedIndex;
  D3DXMATRIX m_cameraView;
  D3DXMATRIX m_cameraProjection;
  uint32_t m_lastClickX;
  uint32_t m_lastClickY;
  GeomObject *m_selected;

private:
  ObjectInformationRegistry();
  // Weak: the registry outlives every scene and its cameras.
  std::weak_ptr<Object *> m_camera;
  void Pick(uint32_t x, uint32_t y);
  void ToggleVisibility();
};

// "r g b a" with two decimals each.
std::string FormatColor(const D3DCOLORVALUE &color);
// The vertex format of a mesh: "S: " and its parts ("POSITION NORMAL
// TEXCOORD0(2) "), then the tangent stream when its material needs one.
std::string FormatVertexFormat(const Mesh &mesh);
