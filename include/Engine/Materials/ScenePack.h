// ScenePack.h
//
// The scene package's message classes (package ScenePack, generated from
// Scene.proto). Engine code includes them only through this header, which
// hides the Windows macros from the protobuf headers.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include "Engine/Utils/NativeBegin.h"
#include "Scene.pb.h"
#include "Engine/Utils/NativeEnd.h"

// A package colour as lights and materials use it.
D3DCOLORVALUE ColorFromPack(const ScenePack::Color &color);

// Registers the scene schema with the protobuf runtime, after checking that
// the linked library suits the generated code. Runs once, before WinMain,
// from a static initializer; later calls return at once.
void RegisterSceneProto();

// Every program that reads packages links the registration in through this.
namespace ScenePackRegistration
{
  [[maybe_unused]] static const bool s_registered = (RegisterSceneProto(), true);
}
