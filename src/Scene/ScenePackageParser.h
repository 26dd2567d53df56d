// ScenePackageParser.h
//
// Parses a scene package message as the generated parser would, but hands
// each geometry object over the moment it is complete, while the rest of
// the package is still being read: the loader prepares its meshes on other
// threads in the meantime.
#pragma once

#include <functional>

#include "Engine/Utils/NativeBegin.h"
#include <google/protobuf/io/coded_stream.h>
#include "Engine/Utils/NativeEnd.h"

namespace ScenePack
{
  class Scene;
  class GeomObject;
}

// Merges the message read from 'coded' into 'scene' (fields in any order,
// repeated ones appended, unknown ones kept) and calls 'objectParsed' for
// each geometry object in order, once it is complete; the object stays in
// the scene, and from then on belongs to the callback (and the threads it
// hands the object to): the parser reads it no more. False for a damaged
// message; the caller checks ConsumedEntireMessage afterwards, as after
// ParseFromCodedStream, and the required fields (IsInitialized) once every
// handed-over object is released.
bool ParseScenePackage(google::protobuf::io::CodedInputStream &coded, ScenePack::Scene &scene,
                       const std::function<void(ScenePack::GeomObject *)> &objectParsed);
