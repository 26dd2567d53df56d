// EffectUpdateObserver.h
//
// Materials and the scene hear through this interface when an effect file
// has been reloaded. Every observer registers itself on construction with
// the effect manager (created when there is none) and leaves its list on
// destruction.
#pragma once

#include <stddef.h>
#include <list>
#include <memory>

class Effect;

class EffectUpdateObserver
{
public:
  EffectUpdateObserver();
  virtual ~EffectUpdateObserver();
  // Called once per notification with the reloaded effect.
  virtual void OnEffectUpdate(const std::shared_ptr<Effect> &effect) = 0;
};

class EffectUpdateManager
{
public:
  virtual ~EffectUpdateManager() {}
  // Appends the observer (the same observer may stand in the list twice).
  virtual void AddObserver(EffectUpdateObserver *observer);
  // Removes every entry of the observer.
  virtual void RemoveObserver(EffectUpdateObserver *observer);
  // Calls every observer in list order.
  virtual void NotifyObservers(const std::shared_ptr<Effect> &effect);
  size_t GetObserverCount() const { return m_observers.size(); }

protected:
  std::list<EffectUpdateObserver *> m_observers;
};

// The list that observers join: the effect manager singleton's.
EffectUpdateManager *GetEffectUpdateManager();
