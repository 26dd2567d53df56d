// ProtoMutator.h
//
// Structure-aware edits of a protobuf message through its reflection: a
// field anywhere in the message tree is given an edge value, a hostile text,
// cut or grown bytes, or its repeated entries are dropped, doubled or
// swapped, or a required field is cleared. The result is serialized
// partially, so it may lack required fields, as a damaged file would.
#pragma once

#include <string>

#include "core/Fuzz.h"

#include "Engine/Utils/NativeBegin.h"
#include <google/protobuf/message.h>
#include "Engine/Utils/NativeEnd.h"

// Parses 'input' into a fresh message of the prototype's type, edits it and
// serializes it back into 'input'; false when the input does not parse.
bool MutateMessageBytes(const google::protobuf::Message &prototype, std::string &input,
                        CFuzzRandom &random);

// One edit somewhere in the message tree.
void MutateMessage(google::protobuf::Message &message, CFuzzRandom &random);
