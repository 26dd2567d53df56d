// EffectVariable.cpp: the typed value slot of effects.
#include "Engine/Effects/EffectVariable.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"

// Every variable starts as TVUndefined with an identity matrix and empty arrays; the first scalar
// setter that is called fixes the type.
EffectVariable::EffectVariable(const std::string &name, const std::string &effectName)
  : m_dword(0), m_vector(0.0f, 0.0f, 0.0f, 0.0f), m_texture(NULL), m_type(TVUndefined), m_name(name),
    m_effectName(effectName), m_matrixArray(NULL), m_matrixArrayCount(0), m_vectorArray(NULL),
    m_vectorArrayCount(0), m_arrayCapacity(0)
{
  D3DXMatrixIdentity(&m_matrix);
}

EffectVariable &EffectVariable::SetDWORD(uint32_t value)
{
  // A set of another scalar type is ignored. For example, SetDWORD(5) followed by SetVector(v)
  // leaves the type TVDWORD and m_vector unchanged. Chained calls still return *this.
  if (m_type == TVUndefined)
    m_type = TVDWORD;
  if (m_type == TVDWORD)
    m_dword = value;
  return *this;
}

EffectVariable &EffectVariable::SetVector(const EffectFloat4 &value)
{
  if (m_type == TVUndefined)
    m_type = TVVector;
  if (m_type == TVVector)
    m_vector = value;
  return *this;
}

EffectVariable &EffectVariable::SetMatrix(const D3DXMATRIX &value)
{
  if (m_type == TVUndefined)
    m_type = TVMatrix;
  if (m_type == TVMatrix)
    m_matrix = value;
  return *this;
}

EffectVariable &EffectVariable::SetTexture(IDirect3DBaseTexture9 *const &texture)
{
  if (m_type == TVUndefined)
    m_type = TVTexture;
  if (m_type == TVTexture)
    m_texture = texture;
  return *this;
}

void EffectVariable::SetMatrixArray(const D3DXMATRIX *data, uint32_t count)
{
  // An oversized count is only logged; the call still goes on with a clamped count.
  if (count > m_arrayCapacity)
    LogPrintf(MainLog, "Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n", count,
              m_arrayCapacity, EscapeControlCharacters(m_effectName).c_str(), EscapeControlCharacters(m_name).c_str());
  // Only the pointer is kept, not the elements, so the caller's data must stay alive while this
  // variable is read.
  m_matrixArray = data;
  // Unlike the scalar setters, the array setters take over whatever type was set before.
  m_type = TVMatrixArray;
  // The count is clamped to the capacity. For example, count 10 with capacity 8 stores 8. With the
  // constructor's capacity of 0, every count stores 0.
  m_matrixArrayCount = count < m_arrayCapacity ? count : m_arrayCapacity;
}

void EffectVariable::SetVectorArray(const EffectFloat4 *data, uint32_t count)
{
  if (count > m_arrayCapacity)
    LogPrintf(MainLog, "Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count,
              m_arrayCapacity, EscapeControlCharacters(m_effectName).c_str(), EscapeControlCharacters(m_name).c_str());
  m_vectorArray = data;
  m_type = TVVectorArray;
  m_vectorArrayCount = count < m_arrayCapacity ? count : m_arrayCapacity;
}

namespace
{
  // Prints the head before the first row and the indent before each later row, so the columns line
  // up under the head. It writes no final newline.
  void DumpMatrix(const char *head, const D3DXMATRIX &m, const char *indent)
  {
    LogPrintf(MainLog, "%s(%f, %f, %f, %f\n", head, m._11, m._12, m._13, m._14);
    LogPrintf(MainLog, "%s%f, %f, %f, %f\n", indent, m._21, m._22, m._23, m._24);
    LogPrintf(MainLog, "%s%f, %f, %f, %f\n", indent, m._31, m._32, m._33, m._34);
    LogPrintf(MainLog, "%s%f, %f, %f, %f)", indent, m._41, m._42, m._43, m._44);
  }
}

void EffectVariable::Dump() const
{
  switch (m_type)
  {
  case TVUndefined:
    LogPrintf(MainLog, "TVUndefined:?;");
    break;
  case TVDWORD:
    LogPrintf(MainLog, "TVDWORD:%i", (int)m_dword);
    break;
  case TVVector:
    LogPrintf(MainLog, "TVVector:(%f, %f, %f, %f)", m_vector.x, m_vector.y, m_vector.z, m_vector.w);
    break;
  case TVMatrix:
    DumpMatrix("TVMatrix:", m_matrix, "          ");
    break;
  case TVTexture:
    LogPrintf(MainLog, "TVTexture:(-----)");
    break;
  case TVVectorArray:
    // A null array prints nothing, whatever the count.
    for (uint32_t i = 0; m_vectorArray && i < m_vectorArrayCount; ++i)
    {
      const EffectFloat4 &v = m_vectorArray[i];
      LogPrintf(MainLog, "TVVectorArray[%i]:(%f, %f, %f, %f)", (int)i, v.x, v.y, v.z, v.w);
    }
    break;
  case TVMatrixArray:
    for (uint32_t i = 0; m_matrixArray && i < m_matrixArrayCount; ++i)
    {
      char head[48];
      // snprintf cuts the label to fit the 48-byte buffer.
      snprintf(head, sizeof(head), "TVMatrixArray[%i]:", (int)i);
      DumpMatrix(head, m_matrixArray[i], "                  ");
    }
    break;
  }
}
