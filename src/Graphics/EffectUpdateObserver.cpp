// EffectUpdateObserver.cpp: the observer list of effect reloads.
#include "Engine/EffectUpdateObserver.h"

#include <algorithm>

// The manager is created on the first call and this function never deletes it, so constructors and
// destructors running at any time find it to register with.
EffectUpdateManager *GetEffectUpdateManager()
{
  static EffectUpdateManager *s_manager = new EffectUpdateManager();
  return s_manager;
}

EffectUpdateObserver::EffectUpdateObserver()
{
  // Each observer registers itself on construction and unregisters on destruction, so it is in the
  // list exactly while it is alive.
  GetEffectUpdateManager()->AddObserver(this);
}

EffectUpdateObserver::~EffectUpdateObserver()
{
  GetEffectUpdateManager()->RemoveObserver(this);
}

void EffectUpdateManager::AddObserver(EffectUpdateObserver *observer)
{
  m_observers.push_back(observer);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver *observer)
{
  // Erase-remove drops every entry equal to the pointer, so an observer registered twice is
  // removed entirely.
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                    m_observers.end());
}

void EffectUpdateManager::NotifyObservers(int value)
{
  // The loop walks a snapshot taken before any callback runs, so observers added during the
  // notification are not called this time.
  std::vector<EffectUpdateObserver *> observers = m_observers;
  for (EffectUpdateObserver *observer : observers)
    observer->OnEffectUpdate(value);
}
