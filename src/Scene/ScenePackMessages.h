// ScenePackMessages.h: the generated scene package messages, read with the
// Windows platform macros hidden from the protobuf headers.
#pragma once

#include "Engine/NativeBegin.h"
#include "Scene.pb.h"
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include "Engine/NativeEnd.h"
