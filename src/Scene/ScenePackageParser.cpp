// ScenePackageParser.cpp: a scene package parsed field by field.
#include "Scene/ScenePackageParser.h"

#include <string>

#include "Engine/Materials/ScenePack.h"

#include "Engine/Utils/NativeBegin.h"
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>
#include "Engine/Utils/NativeEnd.h"

namespace
{
  using google::protobuf::MessageLite;
  using google::protobuf::io::CodedInputStream;
  using google::protobuf::io::CodedOutputStream;
  using google::protobuf::internal::WireFormatLite;

  // Merges the length-delimited message at the stream's position. The
  // message must fill its whole length: data that ends before then looks
  // to the nested parse like a clean end after its last complete field
  // (and over an array the pushed limit is cut to the array's end).
  bool MergeNested(CodedInputStream &coded, MessageLite *message)
  {
    int length = 0;
    if (!coded.ReadVarintSizeAsInt(&length))
      return false;
    std::pair<CodedInputStream::Limit, int> limit = coded.IncrementRecursionDepthAndPushLimit(length);
    if (limit.second < 0 || coded.BytesUntilLimit() != length ||
        !message->MergePartialFromCodedStream(&coded) || !coded.ConsumedEntireMessage() ||
        coded.BytesUntilLimit() != 0)
      return false;
    return coded.DecrementRecursionDepthAndPopLimit(limit.first);
  }
}

bool ParseScenePackage(CodedInputStream &coded, ScenePack::Scene &scene,
                       const std::function<void(ScenePack::GeomObject *)> &objectParsed)
{
  // The repeated messages are parsed in place; every other field (and one
  // of a known number with another wire type, which the generated parser
  // keeps as unknown) is collected as it stands and merged through the
  // generated parser at the end.
  std::string others;
  {
    google::protobuf::io::StringOutputStream othersStream(&others);
    CodedOutputStream othersOut(&othersStream);
    for (;;)
    {
      const uint32_t tag = coded.ReadTag();
      if (tag == 0)
        break;
      MessageLite *message = NULL;
      ScenePack::GeomObject *object = NULL;
      if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED)
      {
        switch (WireFormatLite::GetTagFieldNumber(tag))
        {
        case ScenePack::Scene::kTextureImageFieldNumber:
          message = scene.add_textureimage();
          break;
        case ScenePack::Scene::kMaterialFieldNumber:
          message = scene.add_material();
          break;
        case ScenePack::Scene::kGeomObjectFieldNumber:
          message = object = scene.add_geomobject();
          break;
        case ScenePack::Scene::kLightFieldNumber:
          message = scene.add_light();
          break;
        case ScenePack::Scene::kCameraFieldNumber:
          message = scene.add_camera();
          break;
        }
      }
      if (!message)
      {
        if (!WireFormatLite::SkipField(&coded, tag, &othersOut))
          return false;
        continue;
      }
      if (!MergeNested(coded, message))
        return false;
      if (object)
        objectParsed(object);
    }
  }
  if (!others.empty())
  {
    CodedInputStream rest((const uint8_t *)others.data(), (int)others.size());
    if (!scene.MergePartialFromCodedStream(&rest) || !rest.ConsumedEntireMessage())
      return false;
  }
  return true;
}
