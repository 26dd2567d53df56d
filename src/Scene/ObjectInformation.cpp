// ObjectInformation.cpp: the registry of inspectable objects.
#include "Engine/ObjectInformation.h"

#include <algorithm>

#include "Engine/OctreeManager.h"

namespace
{
  std::vector<CObjectInformation *> &Registry()
  {
    static std::vector<CObjectInformation *> s_registry;
    return s_registry;
  }
}

void CObjectInformation::Register(CObjectInformation *object)
{
  Registry().push_back(object);
}

void CObjectInformation::Unregister(CObjectInformation *object)
{
  std::vector<CObjectInformation *> &registry = Registry();
  auto it = std::find(registry.begin(), registry.end(), object);
  if (it != registry.end())
    registry.erase(it);
}

const std::vector<CObjectInformation *> &CObjectInformation::GetRegistry()
{
  return Registry();
}

void COctreeManager::RemoveObject(GeomObject *object)
{
  auto it = std::find(m_staticObjects.begin(), m_staticObjects.end(), object);
  if (it != m_staticObjects.end())
    m_staticObjects.erase(it);
}
