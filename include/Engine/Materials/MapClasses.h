// MapClasses.h
//
// The six kinds of texture map a material slot can hold. They differ in the
// map id they report, in how one texture is decoded (format for the display
// and the file type, mip levels, an alpha channel computed from colour for
// alpha images without one) and, for the environment and projection maps,
// in their texture transform and texture-coordinate generation.
//
// DiffuseAlphaMap can also merge a separately loaded alpha texture with the
// material's diffuse texture. EnvironmentMap builds a cube texture either
// from a DDS cube file or face by face from six (or seven) package textures,
// and shares finished cubes with later maps of the same texture name.
//
// Also here: the format choosers, the pixel-format descriptions and the
// alpha-from-colour pass used by the alpha maps.
//
// Render thread only; the process-wide state is unguarded.
#pragma once

#include "Engine/Materials/Map.h"

class MaterialCamera;

class DiffuseMap : public Map
{
public:
  DiffuseMap() : m_flag(255) {}
  IDirect3DTexture9 *Load(IDirect3DDevice9 *device, const void *data, uint32_t size,
                          const TextureLoadRequest &request) override;
  int32_t GetMapId() const override { return 0; }
  // The alpha of the material's "TextureFactor".
  virtual void SetFlag(uint8_t flag) { m_flag = flag; }
  virtual uint8_t GetFlag() const { return m_flag; }

protected:
  uint8_t m_flag;
};

class DiffuseAlphaMap : public DiffuseMap
{
public:
  IDirect3DTexture9 *Load(IDirect3DDevice9 *device, const void *data, uint32_t size,
                          const TextureLoadRequest &request) override;
  int32_t GetMapId() const override { return 7; }

  // With a diffuse map: the textures are keyed by the diffuse map's name
  // followed by the alpha texture's name and merged with the diffuse colour.
  void LoadFrom(const ScenePack::TextureMap &source, const TextureImages &images, MaterialTextureCache *scene,
                DiffuseMap *diffuse);
  void CombineTextures(DiffuseMap *diffuse);
};

class AlphaMap : public Map
{
public:
  explicit AlphaMap(int32_t mapId = 5) : m_mapId(mapId) {}
  IDirect3DTexture9 *Load(IDirect3DDevice9 *device, const void *data, uint32_t size,
                          const TextureLoadRequest &request) override;
  int32_t GetMapId() const override { return m_mapId; }

private:
  int32_t m_mapId;
};

class LightMap : public Map
{
public:
  IDirect3DTexture9 *Load(IDirect3DDevice9 *device, const void *data, uint32_t size,
                          const TextureLoadRequest &request) override;
  int32_t GetMapId() const override { return 6; }
};

class EnvironmentMap : public Map
{
public:
  EnvironmentMap() : m_cubeTexture(NULL), m_cubeComplete(false) {}
  EnvironmentMap(const EnvironmentMap &other);
  EnvironmentMap &operator=(const EnvironmentMap &other);
  ~EnvironmentMap() override;

  void UpdateTransform(int, int) override;
  IDirect3DTexture9 *Load(IDirect3DDevice9 *device, const void *data, uint32_t size,
                          const TextureLoadRequest &request) override;
  int32_t GetMapId() const override { return 4; }
  uint32_t GetTexCoordIndex() const override;
  uint32_t GetTransformFlags() const override;
  IDirect3DBaseTexture9 *GetCurrentTexture() override;

  // Keeps a reference of its own; the cube counts as complete.
  void SetCubeTexture(IDirect3DCubeTexture9 *cube);
  IDirect3DCubeTexture9 *GetCubeTexture() const { return m_cubeTexture; }
  bool IsCubeComplete() const { return m_cubeComplete; }

protected:
  bool TakeRegisteredCube(const std::string &key) override;

private:
  void ReleaseCube();
  void Register();
  // Loads the request's face picture into its face of the cube; the sixth
  // completes the cube.
  void LoadFace(const void *data, uint32_t size, const TextureLoadRequest &request);

  IDirect3DCubeTexture9 *m_cubeTexture;
  bool m_cubeComplete;
};

class ProjectionMap : public DiffuseMap
{
public:
  ProjectionMap() : m_projectionWidth(1024), m_projectionHeight(768) {}
  void UpdateTransform(int, int) override;
  int32_t GetMapId() const override { return 9; }
  void SetProjectionSize(float width, float height)
  {
    m_projectionWidth = width;
    m_projectionHeight = height;
  }

  // The projector; none in this program.
  static void SetProjectorCamera(MaterialCamera *camera);

private:
  float m_projectionWidth;
  float m_projectionHeight;
};

// The cube the registry holds for a name, or null.
IDirect3DCubeTexture9 *FindCubeTexture(const std::string &name);

// --- Texture formats ------------------------------------------------------------

struct PixelFormatInfo
{
  uint32_t bitsPerPixel; // 0: not supported
  uint32_t alphaMask, alphaShift;
  uint32_t redMask, redShift;
  uint32_t greenMask, greenShift;
  uint32_t blueMask, blueShift;
};

PixelFormatInfo GetPixelFormatInfo(D3DFORMAT format);
// CheckDeviceFormat for a texture on adapter 0 against the kept display
// format (taken on the first call and when refresh is set).
bool IsTextureFormatSupported(IDirect3DDevice9 *device, D3DFORMAT format, bool refresh);
// First supported format of each list (D3DFMT_UNKNOWN when none is).
D3DFORMAT ChooseAlphaFormat(IDirect3DDevice9 *device);
D3DFORMAT ChooseDiffuseAlphaFormat(IDirect3DDevice9 *device);
D3DFORMAT ChooseOpaqueFormat(IDirect3DDevice9 *device);
D3DFORMAT ChooseLightMapFormat(IDirect3DDevice9 *device);
// Forgets the kept display format (the next query takes it again).
void ReleaseTextureFormatCache();

// Alpha of every texel of every level = the raw mean of its colour
// channels; with threshold: 0 below 5, else full.
void ApplyAlphaFromColor(IDirect3DTexture9 *texture, bool threshold);
// Diffuse colour into the alpha texture, keeping its alpha; both textures'
// levels must be of equal size.
void CopyColorKeepAlpha(const std::string &diffuseName, const std::string &alphaName, IDirect3DTexture9 *alpha,
                        IDirect3DTexture9 *diffuse);
