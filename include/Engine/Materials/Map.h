// Map.h
//
// Map: one texture slot of a material. It holds the frames of one package
// texture map (one texture, or several played as an animation), the mesh's
// texture-coordinate channel, the address modes and a texture transform that
// can scroll, rotate and scale over time. The material binding owns eleven
// maps (MapClasses.h has the concrete kinds), loads them once from the scene
// package with LoadTextures, moves their transforms every frame with
// UpdateTransform and reads the current texture, channel, matrix and flags
// into effect variables.
//
// Textures are shared through the scene's texture cache (MaterialScene.h) by (prefix + name,
// map id); the cache owns them, the map only points at them.
//
// Also here: the texture loader every map kind decodes through (with a
// half-size retry for very large textures) and the dropping of top mip
// levels of compressed DDS files.
//
// Render thread only; the process-wide settings are unguarded.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/Utils/Timer.h"

namespace ScenePack
{
  class TextureMap;
  class TextureImage;
}
class MaterialTextureCache;

// The animation of a texture transform.
struct TextureTransformationParameters
{
  TextureTransformationParameters()
    : rotationSpeed(0), rotationCenterU(0), rotationCenterV(0), scrollSpeedU(0), scrollSpeedV(0),
      scaleU(1), scaleV(1)
  {
  }
  // Speeds multiplied by the factor, the rest copied.
  TextureTransformationParameters Scaled(float factor) const;

  float rotationSpeed; // radians per second about z
  float rotationCenterU;
  float rotationCenterV;
  float scrollSpeedU; // per second
  float scrollSpeedV;
  float scaleU;
  float scaleV;
};

// Stored by SetTransformMatrix; nothing reads them.
struct TextureMatrixParameters
{
  uint32_t values[11];
};

// What LoadTextures hands to Load for one texture.
struct TextureLoadRequest
{
  TextureLoadRequest() : width(0), height(0), textureCount(1), textureIndex(0), skipMipLevels(0) {}
  uint32_t width;
  uint32_t height;
  std::string name;      // as the package names it
  int32_t textureCount;  // textures of the package map
  int32_t textureIndex;  // this one's index among them
  int32_t skipMipLevels; // top levels to drop from a compressed DDS file
};

class Map
{
public:
  typedef std::map<std::string, const ScenePack::TextureImage *> TextureImages;

  Map();
  Map(const Map &other);
  Map &operator=(const Map &other);

  // Arguments unused (callers pass 0, 0).
  virtual void UpdateTransform(int, int);
  // Decodes one texture; null on failure.
  virtual IDirect3DTexture9 *Load(IDirect3DDevice9 *device, const void *data, uint32_t size,
                                  const TextureLoadRequest &request) = 0;
  virtual int32_t GetMapId() const = 0;
  virtual int32_t GetFrameIndex();
  virtual void ResetAnimation(float fps);
  virtual void SetTimeOffset(float seconds);
  virtual void SetTransformAnimation(const TextureTransformationParameters &parameters, float startTime);
  virtual TextureTransformationParameters GetTransformAnimation() const;
  virtual void SetTransformMatrix(const TextureMatrixParameters &parameters);
  virtual void AddTexture(IDirect3DTexture9 *texture);
  virtual uint32_t GetTexCoordIndex() const;
  virtual ~Map();
  virtual uint32_t GetTransformFlags() const;
  // Null when the frame index is outside the frames.
  virtual IDirect3DBaseTexture9 *GetCurrentTexture();

  // Loads the package map's textures: through the scene's cache, else from
  // the package's images, else from the main storage, each at the package's
  // size reduced by the cache's load options.
  void LoadTextures(const ScenePack::TextureMap &source, const TextureImages &images, MaterialTextureCache *scene,
                    const std::string &prefix);

  // Animated maps always; static ones once per change (the flag is cleared).
  bool NeedsUpdate();
  bool HasFrameAnimation() const { return (m_frameRate > 0 || m_fixedFrame >= 0) && !m_textures.empty(); }
  bool TakeChanged()
  {
    bool changed = m_changed;
    m_changed = false;
    return changed;
  }

  void ClearTextures();
  void SetAddressModes(uint32_t u, uint32_t v);
  void SetFixedFrame(int32_t index) { m_fixedFrame = index; }
  void SetTranslation(float u, float v)
  {
    m_translationU = u;
    m_translationV = v;
  }
  void SetScale(float u, float v)
  {
    m_scaleFactorU = u;
    m_scaleFactorV = v;
  }
  // Keeps the current frame: the elapsed frames go into the offset.
  void SetFrameRate(float fps);
  // Back to channel 0 (the argument is not used).
  void ResetTexCoordIndex(uint32_t ignored);

  std::string GetName() const { return m_name; }
  uint32_t GetAddressU() const { return m_addressU; }
  uint32_t GetAddressV() const { return m_addressV; }
  uint16_t GetAddressModeBits() const { return m_addressModeBits; }
  const D3DXMATRIX *GetTextureMatrix() const { return &m_textureMatrix; }
  IDirect3DTexture9 *const *GetTextures() const { return m_textures.empty() ? NULL : &m_textures[0]; }
  size_t GetTextureCount() const { return m_textures.size(); }
  IDirect3DTexture9 *GetTexture(size_t index) const { return index < m_textures.size() ? m_textures[index] : NULL; }
  bool IsLoadedHere() const { return m_loadedHere; }
  float GetFrameRate() const { return m_frameRate; }

  // Process-wide settings.
  // Returns the previous filter.
  static DWORD SetLoadFilter(DWORD filter);
  static DWORD GetLoadFilter();
  static void SetDiffuseMipLevels(uint32_t levels);
  static void SetAlphaMipLevels(uint32_t levels);
  static void SetDiffuseAlphaMipLevels(uint32_t levels);
  static void SetLightMipLevels(uint32_t levels);
  static uint32_t GetDiffuseMipLevels();
  static uint32_t GetAlphaMipLevels();
  static uint32_t GetDiffuseAlphaMipLevels();
  static uint32_t GetLightMipLevels();

protected:
  // Step of LoadTextures for environment kinds: takes a finished cube
  // registered under the key; true stops the loading.
  virtual bool TakeRegisteredCube(const std::string &key);

  std::string m_name;
  uint16_t m_texCoordChannel;
  std::vector<IDirect3DTexture9 *> m_textures; // not owned
  CLocalTimer m_frameTimer;
  float m_frameRate;
  uint16_t m_addressModeBits;
  uint32_t m_addressU;
  uint32_t m_addressV;
  CLocalTimer m_transformTimer;
  bool m_transformAnimated;
  bool m_matrixParametersSet;
  TextureTransformationParameters m_transformParameters;
  TextureMatrixParameters m_matrixParameters;
  TextureTransformationParameters m_currentTransform;
  float m_translationU, m_translationV;
  float m_scaleFactorU, m_scaleFactorV;
  D3DXMATRIX m_textureMatrix;
  bool m_loadedHere;
  bool m_changed;
  float m_frameOffset;
  int32_t m_fixedFrame;
};

// The texture loader: D3DX decoding into the managed pool with the map
// family's load filter, counted in the state cache's memory counters and the
// resource manager; a request of 2048 or more in either direction that fails
// is tried once more at half size. Null on failure (logged).
IDirect3DTexture9 *LoadTextureFromMemory(const void *data, uint32_t size, const TextureLoadRequest &request,
                                         uint32_t mipLevels, D3DFORMAT format);

// Drops the count largest levels of a DXT-compressed DDS image. Returns the
// data unchanged (and *newSize = size) when it is no such image or too
// little would remain; otherwise a new buffer (delete[] by the caller).
const BYTE *SkipDdsMipLevels(const BYTE *data, uint32_t size, int32_t count, uint32_t *newSize);

// The number of top levels to drop when a texture the package made width
// wide is wanted wantedWidth wide: log2 of the ratio, truncated; 0 when
// either width is 0.
int32_t MipLevelsToSkip(uint32_t packageWidth, uint32_t wantedWidth);
