// ObjectModifier.h
//
// A per-frame modifier of one scene object. Objects keep plain pointers to
// their modifiers and run Update once a frame from Object::UpdateHierarchy;
// the scene graph never deletes a modifier.
#pragma once

class Object;

class ObjectModifier
{
public:
  virtual void Update(Object *object) = 0;
  virtual const char *GetName() { return "Undefined"; }
  virtual ~ObjectModifier() {}
};
