// ProtoMutator.cpp: edits of protobuf messages through reflection.
#include "core/ProtoMutator.h"

#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace
{
  // The messages of the tree, the root first.
  void Collect(Message &message, std::vector<Message *> &out, int depth)
  {
    // The message is listed even at the depth limit; only its children are skipped once depth
    // passes 16, so messages down to 17 levels below the root can still be picked.
    out.push_back(&message);
    if (depth > 16)
      return;
    const Reflection *reflection = message.GetReflection();
    std::vector<const FieldDescriptor *> fields;
    // ListFields reports only singular fields that are set and repeated fields that have entries,
    // so the walk never creates an absent sub-message.
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor *field : fields)
    {
      if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
        continue;
      if (field->is_repeated())
        for (int i = 0; i < reflection->FieldSize(message, field); ++i)
          Collect(*reflection->MutableRepeatedMessage(&message, field, i), out, depth + 1);
      else
        Collect(*reflection->MutableMessage(&message, field), out, depth + 1);
    }
  }

  // One call in four returns an arbitrary 32-bit pattern reinterpreted as a float, which can be a
  // subnormal or a NaN with any payload; otherwise it returns one of the thirteen listed values,
  // which include both signed zeros, both infinities and NaN.
  float EdgeFloat(CFuzzRandom &random)
  {
    static const float kValues[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-45f, 1e38f, -1e38f, 3.4e38f,
                                    214749.0f, 1e10f, NAN, INFINITY, -INFINITY};
    if (random.OneIn(4))
    {
      uint32_t bits = (uint32_t)random.Next();
      float value;
      memcpy(&value, &bits, 4);
      return value;
    }
    return kValues[random.Below(sizeof(kValues) / sizeof(kValues[0]))];
  }

  std::string EditBytes(std::string bytes, CFuzzRandom &random)
  {
    switch (random.Below(4))
    {
    case 0:
      // Truncates to a length from 0 up to the current size, so an empty string stays empty.
      bytes.resize(random.Below(bytes.size() + 1));
      break;
    case 1:
      // Grows by 1 to 64 copies of one random byte.
      bytes.resize(bytes.size() + 1 + random.Below(64), (char)random.Next());
      break;
    case 2:
      return random.HostileText();
    default:
      MutateBytes(bytes, std::string(), random);
      break;
    }
    return bytes;
  }

  // Sets a singular field (or entry 'index' of a repeated one) to an edge value.
  void EditValue(Message &message, const FieldDescriptor *field, int index, CFuzzRandom &random)
  {
    const Reflection *r = message.GetReflection();
    const bool repeated = field->is_repeated();
    // One interesting value is drawn for every case, and each integer type keeps only what its
    // cast keeps: 0xFFFFFFFF becomes -1 as an INT32.
    const uint64_t v = random.Interesting();
    switch (field->cpp_type())
    {
    case FieldDescriptor::CPPTYPE_INT32:
      repeated ? r->SetRepeatedInt32(&message, field, index, (int32_t)v) : r->SetInt32(&message, field, (int32_t)v);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      repeated ? r->SetRepeatedInt64(&message, field, index, (int64_t)v) : r->SetInt64(&message, field, (int64_t)v);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      repeated ? r->SetRepeatedUInt32(&message, field, index, (uint32_t)v) : r->SetUInt32(&message, field, (uint32_t)v);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      repeated ? r->SetRepeatedUInt64(&message, field, index, v) : r->SetUInt64(&message, field, v);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
    {
      float f = EdgeFloat(random);
      repeated ? r->SetRepeatedFloat(&message, field, index, f) : r->SetFloat(&message, field, f);
      break;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE:
    {
      // A double gets a float edge value widened, so its magnitudes stay within float range apart
      // from the infinities.
      double d = EdgeFloat(random);
      repeated ? r->SetRepeatedDouble(&message, field, index, d) : r->SetDouble(&message, field, d);
      break;
    }
    case FieldDescriptor::CPPTYPE_BOOL:
      // Only the lowest bit decides the bool.
      repeated ? r->SetRepeatedBool(&message, field, index, v & 1) : r->SetBool(&message, field, v & 1);
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      repeated ? r->SetRepeatedEnumValue(&message, field, index, (int)v)
               : r->SetEnumValue(&message, field, (int)v);
      break;
    case FieldDescriptor::CPPTYPE_STRING:
    {
      std::string old = repeated ? r->GetRepeatedString(message, field, index) : r->GetString(message, field);
      std::string text = EditBytes(old, random);
      repeated ? r->SetRepeatedString(&message, field, index, text) : r->SetString(&message, field, text);
      break;
    }
    // A message field is emptied rather than edited; for a singular field, MutableMessage makes it
    // present if it was absent.
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (repeated)
        r->MutableRepeatedMessage(&message, field, index)->Clear();
      else
        r->MutableMessage(&message, field)->Clear();
      break;
    }
  }

  void EditRepeated(Message &message, const FieldDescriptor *field, CFuzzRandom &random)
  {
    const Reflection *r = message.GetReflection();
    const int size = r->FieldSize(message, field);
    // An empty repeated field can only grow, because the other three cases need an existing index.
    switch (size ? random.Below(4) : 3)
    {
    case 0: // drop one
      // Dropping moves a random entry to the end and removes the last one, so the order of the
      // rest may change: with [a,b,c] and pick 0, the swap gives [c,b,a] and the removal leaves
      // [c,b].
      r->SwapElements(&message, field, (int)random.Below(size), size - 1);
      r->RemoveLast(&message, field);
      break;
    case 1: // swap two
      // Both indexes may be equal, which leaves the field unchanged.
      r->SwapElements(&message, field, (int)random.Below(size), (int)random.Below(size));
      break;
    case 2: // edit one
      EditValue(message, field, (int)random.Below(size), random);
      break;
    default: // add one: a copy of an entry or a fresh one
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
      {
        // AddMessage appends first, but the copy source is drawn among the original 'size'
        // entries, so the source is never the new empty one.
        Message *added = r->AddMessage(&message, field);
        if (size)
          added->CopyFrom(r->GetRepeatedMessage(message, field, (int)random.Below(size)));
      }
      else if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING)
        r->AddString(&message, field, size ? r->GetRepeatedString(message, field, 0) : random.HostileText());
      else if (field->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT)
        r->AddFloat(&message, field, EdgeFloat(random));
      else if (field->cpp_type() == FieldDescriptor::CPPTYPE_INT32)
        r->AddInt32(&message, field, (int32_t)random.Interesting());
      // Repeated fields of the remaining scalar types gain no entry in this case.
      break;
    }
  }
}

void MutateMessage(Message &message, CFuzzRandom &random)
{
  std::vector<Message *> messages;
  Collect(message, messages, 0);
  // Every collected message is equally likely to be edited, however deep it sits.
  Message &target = *messages[random.Below(messages.size())];
  const google::protobuf::Descriptor *descriptor = target.GetDescriptor();
  if (descriptor->field_count() == 0)
    return;
  // Any declared field may be chosen, set or not, so an edit can make an absent field present.
  const FieldDescriptor *field = descriptor->field((int)random.Below(descriptor->field_count()));
  const Reflection *r = target.GetReflection();
  if (random.OneIn(8))
  {
    // Clearing removes a singular value or every entry of a repeated field.
    r->ClearField(&target, field);
    return;
  }
  if (field->is_repeated())
    EditRepeated(target, field, random);
  else
    EditValue(target, field, 0, random);
}

bool MutateMessageBytes(const Message &prototype, std::string &input, CFuzzRandom &random)
{
  // A partial parse accepts bytes that lack required fields; when parsing fails, 'input' is left
  // as it was.
  std::unique_ptr<Message> message(prototype.New());
  if (!message->ParsePartialFromString(input))
    return false;
  // Between one and three edits, each applied to a freshly collected tree.
  const int edits = 1 + (int)random.Below(3);
  for (int e = 0; e < edits; ++e)
    MutateMessage(*message, random);
  input = message->SerializePartialAsString();
  return true;
}
