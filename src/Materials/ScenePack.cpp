// ScenePack.cpp: registration of the scene schema before the entry point.
#include "Engine/Materials/ScenePack.h"

#include "Engine/Utils/NativeBegin.h"
#include <google/protobuf/generated_message_reflection.h>
#include "Engine/Utils/NativeEnd.h"

D3DCOLORVALUE ColorFromPack(const ScenePack::Color &color)
{
  D3DCOLORVALUE value;
  value.r = color.r();
  value.g = color.g();
  value.b = color.b();
  value.a = color.a();
  return value;
}

void RegisterSceneProto()
{
  static bool s_registered = false;
  if (s_registered)
    return;
  s_registered = true;
  // The library's fatal error when it is older than the generated code wants.
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  // Adds the file descriptor to the generated pool and registers its message
  // types with the factory; default instances are the library's own and are
  // freed by its shutdown.
  static const ::google::protobuf::internal::AddDescriptorsRunner s_descriptors(&descriptor_table_Scene_2eproto);
  (void)s_descriptors;
}

namespace
{
  struct SceneProtoRegistrar
  {
    SceneProtoRegistrar() { RegisterSceneProto(); }
  } s_sceneProtoRegistrar;
}
