// ObjectInformation.h
//
// The interface through which the object-information overlay inspects
// geometry objects, and the registry of objects that offer it. Objects
// register on construction and leave on destruction.
#pragma once

#include <windows.h>
#include <d3dx9.h>
#include <stdint.h>

#include <string>
#include <vector>

class CObjectInformation
{
public:
  CObjectInformation() : m_informationEnabled(false) {}
  virtual ~CObjectInformation() {}
  virtual const std::string &GetName() = 0;
  virtual uint32_t GetVertexCount() = 0;
  virtual uint32_t GetFaceCount() = 0;
  virtual const D3DXVECTOR3 *GetPosition() = 0;
  virtual bool HitTest(uint32_t x, uint32_t y, float *distance) = 0;
  virtual bool IsVisible() = 0;

  void EnableInformation(bool enable) { m_informationEnabled = enable; }

  static void Register(CObjectInformation *object);
  static void Unregister(CObjectInformation *object);
  static const std::vector<CObjectInformation *> &GetRegistry();

protected:
  bool m_informationEnabled;
};
