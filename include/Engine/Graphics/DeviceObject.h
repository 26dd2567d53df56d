// DeviceObject.h
//
// CDeviceObject: base of everything that holds Direct3D resources in the
// default pool (render-target textures, depth surfaces, dynamic buffers).
// Each object is entered in the state cache's registry from its base
// construction to its base destruction; before the device is reset, every
// registered object releases those resources (OnDeviceLost) and creates them
// again lazily, on its next use.
#pragma once

class CDeviceObject
{
public:
  CDeviceObject();
  virtual ~CDeviceObject();

  // Release every default-pool resource and clear the pointers to them.
  virtual void OnDeviceLost() = 0;

private:
  CDeviceObject(const CDeviceObject &);
  CDeviceObject &operator=(const CDeviceObject &);
};
