// EffectVariable.h
//
// EffectVariable: one named, typed value slot that feeds a pass at draw time
// (material parameters, matrices, light values, map textures, tuning values
// and the literals of the effect file). Variables are always held by
// std::shared_ptr, so one write reaches every pass entry that shares it.
//
// The first typed write fixes the type for good; a later scalar write of
// another type is ignored. The array setters are not type-locked and clip to
// the capacity the effect file declared. Texture and array memory belongs to
// the writer.
//
// Render thread only; no locks.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <stdint.h>
#include <memory>
#include <string>

// Four floats x, y, z, w.
typedef D3DXVECTOR4 EffectFloat4;

enum EffectVariableType
{
  TVUndefined = 0,
  TVDWORD = 1,
  TVVector = 2,
  TVMatrix = 3,
  TVTexture = 4,
  TVMatrixArray = 5,
  TVVectorArray = 6
};

class EffectVariable
{
public:
  EffectVariable(const std::string &name, const std::string &effectName);

  // Type-locked setters, chained form.
  EffectVariable &SetDWORD(uint32_t value);
  EffectVariable &SetVector(const EffectFloat4 &value);
  EffectVariable &SetMatrix(const D3DXMATRIX &value);
  EffectVariable &SetTexture(IDirect3DBaseTexture9 *const &texture);
  // The same, without a result.
  void PutDWORD(uint32_t value) { SetDWORD(value); }
  void PutVector(const EffectFloat4 &value) { SetVector(value); }
  void PutMatrix(const D3DXMATRIX &value) { SetMatrix(value); }
  void PutTexture(IDirect3DBaseTexture9 *const &texture) { SetTexture(texture); }

  // Array setters: the data stays the caller's; a count above the capacity
  // is logged and clipped.
  void SetMatrixArray(const D3DXMATRIX *data, uint32_t count);
  void SetVectorArray(const EffectFloat4 *data, uint32_t count);

  EffectVariableType GetType() const { return m_type; }
  std::string GetName() const { return m_name; }
  const std::string &GetEffectName() const { return m_effectName; }
  const uint32_t *GetDWORD() const { return &m_dword; }
  const EffectFloat4 *GetVector() const { return &m_vector; }
  const D3DXMATRIX *GetMatrix() const { return &m_matrix; }
  IDirect3DBaseTexture9 *const *GetTexture() const { return &m_texture; }
  const D3DXMATRIX *GetMatrixArray() const { return m_matrixArray; }
  uint32_t GetMatrixArrayCount() const { return m_matrixArrayCount; }
  const EffectFloat4 *GetVectorArray() const { return m_vectorArray; }
  uint32_t GetVectorArrayCount() const { return m_vectorArrayCount; }
  uint32_t GetArrayCapacity() const { return m_arrayCapacity; }

  void SetArrayCapacity(uint32_t capacity) { m_arrayCapacity = capacity; }
  void SetEffectName(const char *name) { m_effectName = name ? name : ""; }

  // Writes the value to the main log (no line break at the end).
  void Dump() const;

private:
  uint32_t m_dword;
  EffectFloat4 m_vector;
  D3DXMATRIX m_matrix;
  IDirect3DBaseTexture9 *m_texture;
  EffectVariableType m_type;
  std::string m_name;
  std::string m_effectName;
  const D3DXMATRIX *m_matrixArray;
  uint32_t m_matrixArrayCount;
  const EffectFloat4 *m_vectorArray;
  uint32_t m_vectorArrayCount;
  uint32_t m_arrayCapacity;
};

typedef std::shared_ptr<EffectVariable> EffectVariablePtr;
