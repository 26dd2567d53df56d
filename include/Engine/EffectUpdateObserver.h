// EffectUpdateObserver.h
//
// Materials and the scene hear through this interface when an effect file
// has been reloaded. Every observer registers itself on construction with
// the process-wide observer list and leaves it on destruction.
#pragma once

#include <stddef.h>
#include <vector>

class EffectUpdateObserver
{
public:
  EffectUpdateObserver();
  virtual ~EffectUpdateObserver();
  virtual void OnEffectUpdate(int value) = 0;
};

class EffectUpdateManager
{
public:
  void AddObserver(EffectUpdateObserver *observer);
  // Removes every entry of the observer.
  void RemoveObserver(EffectUpdateObserver *observer);
  // Calls every observer in list order.
  void NotifyObservers(int value);
  size_t GetObserverCount() const { return m_observers.size(); }

protected:
  std::vector<EffectUpdateObserver *> m_observers;
};

// The list that observers join; the effect manager's own once it exists.
EffectUpdateManager *GetEffectUpdateManager();
