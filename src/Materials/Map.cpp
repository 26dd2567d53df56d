// Map.cpp: the texture-map base: frames, animation, texture transform,
// loading through the scene's texture cache, and the texture loader.
#include "Engine/Materials/Map.h"

#include <math.h>
#include <string.h>

#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Utils/IntRange.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Graphics/ResourceManager.h"
#include "Engine/Materials/MaterialScene.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Graphics/PictureTexture.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Graphics/TextureImageDecoder.h"
#include "Engine/Materials/ScenePack.h"

namespace
{
  // Process-wide load settings shared by every map: the filter D3DX uses when it scales a picture
  // to the texture, and one mip-level count per map kind, each changed only through the Map
  // setters below.
  DWORD s_loadFilter = D3DX_FILTER_TRIANGLE;
  uint32_t s_diffuseMipLevels = 1;
  uint32_t s_alphaMipLevels = 1;
  uint32_t s_diffuseAlphaMipLevels = 1;
  uint32_t s_lightMipLevels = 1;

  // Bytes before the first level in a DDS file: the four-byte magic and the header.
  const uint32_t kDdsHeaderSize = 128;

  // Reads through memcpy, so an unaligned offset into the file bytes is fine; the value keeps the
  // machine's byte order.
  uint32_t ReadU32(const BYTE *p)
  {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }

  void WriteU32(BYTE *p, uint32_t v)
  {
    memcpy(p, &v, 4);
  }

  // Loads the file bytes through D3DX into a managed texture at the given size, levels and format;
  // on failure the HRESULT is left in *hr and NULL is returned, so callers can log or retry.
  IDirect3DTexture9 *Decode(IDirect3DDevice9 *device, const void *data, uint32_t size, UINT width, UINT height,
                            uint32_t mipLevels, D3DFORMAT format, HRESULT *hr)
  {
    IDirect3DTexture9 *texture = NULL;
    D3DXIMAGE_INFO info;
    *hr = D3DXCreateTextureFromFileInMemoryEx(device, data, size, width, height, mipLevels, 0, format,
                                              D3DPOOL_MANAGED, s_loadFilter, D3DX_DEFAULT, 0, &info, NULL,
                                              &texture);
    if (FAILED(*hr))
      return NULL;
    return texture;
  }

  // The texture the file decoder would make, from pixels decoded ahead on the
  // workers: the same size and format choice, the same filter to the top
  // level and the same mip filter below it. NULL when there are no such
  // pixels or a step fails (the file bytes are decoded then, as before).
  IDirect3DTexture9 *FromDecodedPixels(IDirect3DDevice9 *device, const void *data, uint32_t size, UINT width,
                                       UINT height, uint32_t mipLevels, D3DFORMAT format)
  {
    CTextureImageDecoder *decoder = CTextureImageDecoder::Current();
    const TDecodedImage *image = decoder ? decoder->Find(data, size) : NULL;
    // A size or format left to the file is worked out by the file decoder.
    if (!image || format == D3DFMT_UNKNOWN || width == 0 || height == 0 || width >= D3DX_DEFAULT_NONPOW2 ||
        height >= D3DX_DEFAULT_NONPOW2)
      return NULL;
    IDirect3DTexture9 *texture = NULL;
    // From here the texture belongs to this function and is released on any failed step, so a NULL
    // result leaves nothing behind.
    if (FAILED(D3DXCreateTexture(device, width, height, mipLevels, 0, format, D3DPOOL_MANAGED, &texture)))
      return NULL;
    IDirect3DSurface9 *top = NULL;
    RECT source = {0, 0, (LONG)image->width, (LONG)image->height};
    // The decoded pixels are three bytes each with a pitch of width * 3; the whole picture is the
    // source, and the load filter scales it to the top level when sizes differ, e.g. 1024 x 512
    // pixels into a 512 x 256 texture.
    bool ok = SUCCEEDED(texture->GetSurfaceLevel(0, &top)) &&
              SUCCEEDED(D3DXLoadSurfaceFromMemory(top, NULL, NULL, image->pixels.get(), D3DFMT_R8G8B8,
                                                  image->width * 3, NULL, &source, s_loadFilter, 0));
    if (top)
      top->Release();
    // Only level 0 was loaded, so every level below it is filled from that one here.
    ok = ok && SUCCEEDED(D3DXFilterTexture(texture, NULL, 0, D3DX_DEFAULT));
    if (!ok)
    {
      texture->Release();
      return NULL;
    }
    return texture;
  }

  // Halves size the given number of times; a shift of 32 or more is undefined in C++, so those
  // counts give 0. Example: 1024 halved 2 times gives 256.
  uint32_t HalveTimes(uint32_t size, uint32_t times)
  {
    return times < 32 ? size >> times : 0;
  }

  // Adds the texture's bytes to the loaded total and registers it by name with the resource
  // manager.
  void CountTexture(CStateManager *cache, const std::string &name, IDirect3DTexture9 *texture)
  {
    cache->AddLoadedTextureBytes(GetTextureByteSize(texture));
    CResourceManager::Instance()->AddTexture(name.c_str(), texture);
  }
}

// Only the three speeds scale; centres and scale factors are kept, so factor 2 makes a map turn
// and scroll twice as fast around the same point.
TextureTransformationParameters TextureTransformationParameters::Scaled(float factor) const
{
  TextureTransformationParameters p = *this;
  p.rotationSpeed *= factor;
  p.scrollSpeedU *= factor;
  p.scrollSpeedV *= factor;
  return p;
}

// --- Process-wide settings ----------------------------------------------------

DWORD Map::SetLoadFilter(DWORD filter)
{
  // Returns the filter it replaces, so a caller can set one for a load and put the old one back
  // afterwards.
  DWORD previous = s_loadFilter;
  s_loadFilter = filter;
  return previous;
}
DWORD Map::GetLoadFilter() { return s_loadFilter; }
void Map::SetDiffuseMipLevels(uint32_t levels) { s_diffuseMipLevels = levels; }
void Map::SetAlphaMipLevels(uint32_t levels) { s_alphaMipLevels = levels; }
void Map::SetDiffuseAlphaMipLevels(uint32_t levels) { s_diffuseAlphaMipLevels = levels; }
void Map::SetLightMipLevels(uint32_t levels) { s_lightMipLevels = levels; }
uint32_t Map::GetDiffuseMipLevels() { return s_diffuseMipLevels; }
uint32_t Map::GetAlphaMipLevels() { return s_alphaMipLevels; }
uint32_t Map::GetDiffuseAlphaMipLevels() { return s_diffuseAlphaMipLevels; }
uint32_t Map::GetLightMipLevels() { return s_lightMipLevels; }

// --- Construction ---------------------------------------------------------------

Map::Map()
  : m_texCoordChannel(0), m_frameTimer(1.0f, 0.0f, GetGlobalTimer()), m_frameRate(0), m_addressModeBits(0),
    m_addressU(D3DTADDRESS_WRAP), m_addressV(D3DTADDRESS_WRAP), m_transformTimer(1.0f, 0.0f, GetGlobalTimer()),
    m_transformAnimated(false), m_matrixParametersSet(false), m_translationU(0), m_translationV(0),
    m_scaleFactorU(1), m_scaleFactorV(1), m_loadedHere(false), m_changed(false), m_frameOffset(0),
    m_fixedFrame(-1)
{
  // Zeroed so the parameters have defined contents until SetTransformMatrix stores real ones.
  memset(&m_matrixParameters, 0, sizeof(m_matrixParameters));
  D3DXMatrixIdentity(&m_textureMatrix);
}

// The timers are built from the other map's first; the assignment below then copies every field,
// the timers included.
Map::Map(const Map &other)
  : m_frameTimer(other.m_frameTimer), m_transformTimer(other.m_transformTimer)
{
  *this = other;
}

Map &Map::operator=(const Map &other)
{
  // Self-assignment returns at once without touching any field.
  if (this == &other)
    return *this;
  m_name = other.m_name;
  m_texCoordChannel = other.m_texCoordChannel;
  m_textures = other.m_textures;
  m_frameTimer = other.m_frameTimer;
  m_frameRate = other.m_frameRate;
  m_addressModeBits = other.m_addressModeBits;
  m_addressU = other.m_addressU;
  m_addressV = other.m_addressV;
  m_transformTimer = other.m_transformTimer;
  m_transformAnimated = other.m_transformAnimated;
  m_matrixParametersSet = other.m_matrixParametersSet;
  m_transformParameters = other.m_transformParameters;
  m_matrixParameters = other.m_matrixParameters;
  m_currentTransform = other.m_currentTransform;
  m_translationU = other.m_translationU;
  m_translationV = other.m_translationV;
  m_scaleFactorU = other.m_scaleFactorU;
  m_scaleFactorV = other.m_scaleFactorV;
  m_textureMatrix = other.m_textureMatrix;
  m_loadedHere = other.m_loadedHere;
  m_changed = other.m_changed;
  m_frameOffset = other.m_frameOffset;
  m_fixedFrame = other.m_fixedFrame;
  return *this;
}

Map::~Map()
{
}

// --- Frames and animation --------------------------------------------------------

int32_t Map::GetFrameIndex()
{
  // A fixed frame of 0 or more wins over the animation; the -1 set by the constructor means
  // animate.
  if (m_fixedFrame >= 0)
    return m_fixedFrame;
  // No rate or no textures shows frame 0.
  if (m_frameRate <= 0 || m_textures.empty())
    return 0;
  double t = m_frameTimer.GetTime();
  // The rate and offset come from the package: held, not cast, past an int.
  int32_t i = TruncateToInt((double)m_frameRate * t + (double)m_frameOffset);
  // The frame count since the timer started wraps over the textures: rate 10, time 2.35 s and
  // offset 0 give 23, which with 4 textures is frame 3. A negative count is taken as unsigned, so
  // -1 with 4 textures gives 3.
  return (int32_t)((uint32_t)i % (uint32_t)m_textures.size());
}

IDirect3DBaseTexture9 *Map::GetCurrentTexture()
{
  int32_t i = GetFrameIndex();
  // A fixed frame past the last texture gives NULL rather than reading out of range.
  if (i < 0 || (size_t)i >= m_textures.size())
    return NULL;
  return m_textures[i];
}

void Map::ResetAnimation(float fps)
{
  m_frameOffset = 0;
  // Starts from frame 0 at the new rate; frames counted at the old rate are dropped, unlike in
  // SetFrameRate.
  m_frameTimer.SetTime(0);
  m_frameRate = fps;
}

void Map::SetTimeOffset(float seconds)
{
  // The timer starts at minus the given seconds, so the frame count stays negative until that much
  // time has passed.
  m_frameTimer.SetTime(-seconds);
}

void Map::SetFrameRate(float fps)
{
  // Folds the frames already shown into the offset before the timer restarts, so the index carries
  // on where it was: rate 10 after 1.5 s with offset 0 leaves offset 15, and the new rate counts
  // on from frame 15.
  m_frameOffset = (float)((double)m_frameRate * m_frameTimer.GetTime() + (double)m_frameOffset);
  m_frameTimer.SetTime(0);
  m_frameRate = fps;
}

void Map::SetTransformAnimation(const TextureTransformationParameters &parameters, float startTime)
{
  m_transformAnimated = true;
  // The animation restarts at the given time; the matrix goes back to identity until the next
  // UpdateTransform builds it from the new parameters.
  m_transformTimer.SetTime(startTime);
  m_transformParameters = parameters;
  m_currentTransform = TextureTransformationParameters();
  D3DXMatrixIdentity(&m_textureMatrix);
  m_changed = true;
}

TextureTransformationParameters Map::GetTransformAnimation() const
{
  return m_transformParameters;
}

void Map::SetTransformMatrix(const TextureMatrixParameters &parameters)
{
  // Only stored and flagged here; UpdateTransform does not read these parameters.
  m_matrixParametersSet = true;
  m_matrixParameters = parameters;
}

void Map::AddTexture(IDirect3DTexture9 *texture)
{
  m_textures.push_back(texture);
  m_changed = true;
}

uint32_t Map::GetTexCoordIndex() const
{
  return m_texCoordChannel;
}

uint32_t Map::GetTransformFlags() const
{
  // Coordinates go through the matrix only for an animated transform on a map that has textures,
  // and then with two components.
  return !m_textures.empty() && m_transformAnimated ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE;
}

bool Map::NeedsUpdate()
{
  // A frame-animated map changes every frame, so it always needs updating; otherwise the changed
  // flag decides.
  if (HasFrameAnimation())
    return true;
  return TakeChanged();
}

void Map::ClearTextures()
{
  m_textures.clear();
  m_changed = true;
}

void Map::SetAddressModes(uint32_t u, uint32_t v)
{
  m_addressU = u;
  m_addressV = v;
  m_changed = true;
}

void Map::ResetTexCoordIndex(uint32_t)
{
  // The argument is not used; the channel always goes back to 0.
  m_texCoordChannel = 0;
  m_changed = true;
}

void Map::UpdateTransform(int, int)
{
  // A map without textures or without a transform animation keeps its matrix as it is.
  if (m_textures.empty() || !m_transformAnimated)
    return;
  const TextureTransformationParameters &p = m_transformParameters;
  // The current transform holds accumulated amounts in its speed fields: after 2 s a scroll speed
  // of 0.25 gives an offset of 0.5, and a rotation speed of 1 gives an angle of 2.
  float t = (float)m_transformTimer.GetTime();
  TextureTransformationParameters &c = m_currentTransform;
  c.rotationSpeed = t * p.rotationSpeed;
  c.rotationCenterU = p.rotationCenterU;
  c.rotationCenterV = p.rotationCenterV;
  c.scrollSpeedU = t * p.scrollSpeedU;
  c.scrollSpeedV = t * p.scrollSpeedV;
  c.scaleU = p.scaleU;
  c.scaleV = p.scaleV;

  D3DXVECTOR3 translation(m_translationU + c.scrollSpeedU, m_translationV + c.scrollSpeedV, 0);
  double half = (double)c.rotationSpeed * 0.5;
  // A rotation about the z axis by the accumulated angle, as a unit quaternion built from half
  // that angle.
  D3DXQUATERNION rotation(0, 0, (float)sin(half), (float)cos(half));
  D3DXVECTOR3 centre(c.rotationCenterU, c.rotationCenterV, 0);
  // The map's own scale factors multiply the animated scale, just as the translation above adds
  // the map's own offset to the scrolled amount.
  D3DXVECTOR3 scaling(m_scaleFactorU * c.scaleU, m_scaleFactorV * c.scaleV, 0);
  D3DXMatrixTransformation(&m_textureMatrix, NULL, NULL, &scaling, &centre, &rotation, &translation);
  // Two-component texture coordinates take their translation from row 3.
  m_textureMatrix._31 = m_textureMatrix._41;
  m_textureMatrix._32 = m_textureMatrix._42;
  m_changed = true;
}

// --- Loading ------------------------------------------------------------------------

int32_t MipLevelsToSkip(uint32_t packageWidth, uint32_t wantedWidth)
{
  // No wanted width skips nothing.
  if (wantedWidth == 0)
    return 0;
  uint32_t ratio = packageWidth / wantedWidth;
  // A wanted width larger than the package's gives a ratio of 0 and skips nothing.
  if (ratio == 0)
    return 0;
  // log10 times log2(10) is the base-2 log of the ratio, truncated: ratio 3 gives about 1.58 and
  // so 1 level, ratio 5 about 2.32 and so 2.
  float levels = log10f((float)ratio) * 3.321928f;
  return (int32_t)levels;
}

void Map::LoadTextures(const ScenePack::TextureMap &source, const TextureImages &images, MaterialTextureCache *scene,
                       const std::string &prefix)
{
  m_changed = true;
  const int n = source.texture_size();
  // The map's name is the prefix plus its first texture, or "Unloaded" when the source has none.
  m_name = n >= 1 ? prefix + source.texture(0) : std::string("Unloaded");
  const int32_t id = GetMapId();
  // Address modes sit in the low 16 bits: bits 2-3 give U and bits 4-5 give V, each 0-3 plus one,
  // so that 0 becomes D3DTADDRESS_WRAP, whose value is 1.
  m_addressModeBits = (uint16_t)(source.addressmodes() & 0xFFFF);
  m_addressU = ((m_addressModeBits >> 2) & 3) + 1;
  m_addressV = ((m_addressModeBits >> 4) & 3) + 1;
  m_texCoordChannel = (uint16_t)(source.texcoordchannel() & 0xFFFF);
  // The settings above are kept even when there is nothing to load.
  if (n == 0)
    return;
  if (!scene)
  {
    // Textures belong to a scene's cache; without one they would be lost.
    LogPrintf(MainLog, "ERROR: texture map %s loaded without a scene\n", EscapeAnsiText(m_name).c_str());
    return;
  }

  // The scene's size shift halves the package's sizes for every texture, e.g. a shift of 1 loads a
  // 1024 x 1024 picture at 512 x 512.
  const uint32_t shift = scene->GetTextureLoadOptions().sizeShift;
  for (int i = 0; i < n; ++i)
  {
    const std::string &textureName = source.texture(i);
    const std::string key = prefix + textureName;
    uint32_t width = HalveTimes((uint32_t)source.width(), shift);
    uint32_t height = HalveTimes((uint32_t)source.height(), shift);

    // The scene cache is keyed by the prefixed name and this map's id, so a picture loads once per
    // key and id; a hit clears m_loadedHere.
    IDirect3DTexture9 *result = scene->FindTexture(key, id);
    if (result)
      m_loadedHere = false;
    else
    {
      TextureLoadRequest request;
      request.width = width;
      request.height = height;
      request.name = textureName;
      request.textureCount = n;
      request.textureIndex = i;
      // Skips top DDS levels by the ratio of package width to shifted width, so the file's own
      // smaller levels serve the smaller size.
      request.skipMipLevels = MipLevelsToSkip((uint32_t)source.width(), width);

      const void *bytes = NULL;
      uint32_t size = 0;
      Storage::IStorage *storage = NULL;
      Storage::IStorageFile *file = NULL;
      // Picture bytes carried with the scene come first; the main storage is opened only when the
      // images hold none under this name.
      TextureImages::const_iterator image = images.find(textureName);
      if (image != images.end() && image->second)
      {
        const std::string &data = image->second->data();
        bytes = data.data();
        size = (uint32_t)data.size();
      }
      else
      {
        storage = Storage::GetMainStorage();
        file = storage ? storage->OpenFile(textureName.c_str()) : NULL;
        if (file)
        {
          int fileSize = file->GetSize();
          if (fileSize > 0)
          {
            bytes = file->GetData(fileSize);
            // A file whose data can't be read counts as empty and is not loaded.
            size = bytes ? (uint32_t)fileSize : 0;
          }
        }
        else
          LogPrintf(MainLog, "FAILED to find and load texture: %s\n", EscapeAnsiText(textureName).c_str());
      }
      if (size != 0)
      {
        // The file bytes are released just after Load, so Load must make all it needs from them
        // before it returns; m_loadedHere is set whenever bytes were found, whatever Load returns.
        result = Load(scene->GetDevice(), bytes, size, request);
        if (result)
          scene->AddTexture(key, id, result);
        m_loadedHere = true;
      }
      if (file)
      {
        file->ReleaseData();
        storage->CloseFile(file);
      }
    }
    if (result)
      m_textures.push_back(result);
    // For the first texture of maps whose id is 4 or 10, a cube already registered under the key
    // ends the loop; the base version below always answers false, so only kinds that override it
    // stop here.
    if (i == 0 && (id == 4 || id == 10) && TakeRegisteredCube(key))
      return;
  }
}

bool Map::TakeRegisteredCube(const std::string &)
{
  return false;
}

// --- Texture loader ---------------------------------------------------------------

const BYTE *SkipDdsMipLevels(const BYTE *data, uint32_t size, int32_t count, uint32_t *newSize)
{
  *newSize = size;
  // Anything but a DXT-compressed DDS longer than its header comes back as it came, with the size
  // unchanged.
  if (!data || size <= kDdsHeaderSize || memcmp(data, "DDS ", 4) != 0 || memcmp(data + 84, "DXT", 3) != 0)
    return data;
  // Header fields at their DDS offsets from the start of the file: height, width and mip count,
  // and the character after "DXT" choosing the block size.
  uint32_t height = ReadU32(data + 12);
  uint32_t width = ReadU32(data + 16);
  uint32_t mipCount = ReadU32(data + 28);
  const bool dxt1 = data[87] == '1';
  uint64_t dropped = 0;
  // A level is dropped only while more than one remains, so the file keeps at least its last
  // level: asking 5 of a 3-level file drops 2.
  for (int32_t level = 0; level < count && mipCount > 1; ++level)
  {
    // A level takes whole 4 x 4 blocks, however small it is.
    dropped += (((uint64_t)width + 3) / 4) * (((uint64_t)height + 3) / 4) * (dxt1 ? 8 : 16);
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    --mipCount;
  }
  // A header that claims more than the file holds keeps the file whole.
  if (dropped == 0 || dropped + kDdsHeaderSize >= size)
    return data;
  // Example: a 1024 x 1024 DXT1 file losing one level drops 256 * 256 blocks of 8 bytes, 524288
  // bytes, and its header is rewritten to 512 x 512 with one level fewer.
  uint32_t reduced = size - (uint32_t)dropped;
  // The new buffer comes from new[] and belongs to the caller, who must delete[] it when it
  // differs from data; CRequestBytes does this.
  BYTE *copy = new BYTE[reduced];
  memcpy(copy, data, kDdsHeaderSize);
  WriteU32(copy + 12, height);
  WriteU32(copy + 16, width);
  WriteU32(copy + 28, mipCount);
  memcpy(copy + kDdsHeaderSize, data + kDdsHeaderSize + dropped, reduced - kDdsHeaderSize);
  *newSize = reduced;
  return copy;
}

namespace
{
  // The top levels a request drops, gone before the picture is checked and
  // charged: what D3DX is handed is what it decodes.
  class CRequestBytes
  {
  public:
    CRequestBytes(const void *data, uint32_t size, int32_t skipMipLevels)
      : m_data((const BYTE *)data), m_bytes(m_data), m_size(size)
    {
      // Without levels to skip the bytes given are used as they are and nothing is copied.
      if (skipMipLevels > 0)
        m_bytes = SkipDdsMipLevels(m_data, size, skipMipLevels, &m_size);
    }
    ~CRequestBytes()
    {
      // Only a copy made by SkipDdsMipLevels is freed; the caller's bytes are never deleted here.
      if (m_bytes != m_data)
        delete[] m_bytes;
    }
    // Copying is refused so the same buffer can't be freed twice.
    CRequestBytes(const CRequestBytes &) = delete;
    CRequestBytes &operator=(const CRequestBytes &) = delete;
    const BYTE *Data() const { return m_bytes; }
    uint32_t Size() const { return m_size; }

  private:
    const BYTE *m_data;
    const BYTE *m_bytes;
    uint32_t m_size;
  };

  // What the door made, counted as a loaded texture (the budget holds it
  // already).
  IDirect3DTexture9 *Counted(CStateManager *cache, const std::string &name, IDirect3DBaseTexture9 *texture)
  {
    // The base pointer is taken as a plain texture, then its bytes are counted and it is named in
    // the resource manager.
    IDirect3DTexture9 *made = static_cast<IDirect3DTexture9 *>(texture);
    CountTexture(cache, name, made);
    return made;
  }

  // The texture of a plan: from the pixels decoded ahead when there are
  // some, else from the file's bytes.
  HRESULT MakeMapTexture(IDirect3DDevice9 *device, const void *data, uint32_t size, const TTexturePlan &plan,
                         IDirect3DBaseTexture9 **made)
  {
    // S_OK stays when the pixels decoded ahead give the texture, since that path reports no
    // HRESULT; otherwise Decode's failure code is returned.
    HRESULT hr = S_OK;
    IDirect3DTexture9 *texture =
        FromDecodedPixels(device, data, size, plan.width, plan.height, plan.levels, plan.MakeFormat());
    if (!texture)
      texture = Decode(device, data, size, plan.width, plan.height, plan.levels, plan.MakeFormat(), &hr);
    *made = texture;
    return texture ? S_OK : hr;
  }

  TTextureOrder MapOrder(const TextureLoadRequest &request, UINT width, UINT height, uint32_t mipLevels,
                         D3DFORMAT format)
  {
    TTextureOrder order;
    // The order points into request.name, so it is good only while the request lives.
    order.name = request.name.c_str();
    order.width = width;
    order.height = height;
    order.mipLevels = mipLevels;
    order.format = format;
    // The order's maker turns a plan into the texture; this one tries the pixels decoded ahead
    // before the file bytes.
    order.maker = MakeMapTexture;
    return order;
  }

  // A request D3DX refused: once more at half the size it was asked, when
  // the request is 2048 or more either way (the request decides, not the
  // size its picture or the budget made of it).
  IDirect3DTexture9 *RetryHalfSize(CStateManager *cache, const CRequestBytes &bytes, const TextureLoadRequest &request,
                                   const TTextureOutcome &first, uint32_t mipLevels, D3DFORMAT format)
  {
    LogPrintf(MainLog, "Error loading texture %s: %s\n", EscapeAnsiText(request.name).c_str(),
              GetDXErrorName(first.hr));
    if (request.width < 2048 && request.height < 2048)
      return NULL;
    TTextureOutcome half;
    // Halves the plan D3DX was last asked for, not the request: a 4096 request planned at 2048 is
    // retried at 1024.
    const TTextureOrder order = MapOrder(request, first.plan.width >> 1, first.plan.height >> 1, mipLevels, format);
    IDirect3DBaseTexture9 *texture = MakePictureTexture(cache->GetDevice(), order, bytes.Data(), bytes.Size(), &half);
    LogPrintf(MainLog, "Trying to load half sized texture: %s\n", texture ? "SUCCEEDED" : "FAILED");
    if (!texture)
    {
      // A failure of the maker reports its own code; a refusal at any other step is logged as
      // E_OUTOFMEMORY.
      LogPrintf(MainLog, "Error: %s\n", GetDXErrorName(half.step == TEXTURE_MAKER_FAILED ? half.hr : E_OUTOFMEMORY));
      return NULL;
    }
    return Counted(cache, request.name, texture);
  }
}

IDirect3DTexture9 *LoadTextureFromMemory(const void *data, uint32_t size, const TextureLoadRequest &request,
                                         uint32_t mipLevels, D3DFORMAT format)
{
  CStateManager *cache = GetStateManager();
  // The trimmed bytes live until this function returns, so the retry below reads the same trimmed
  // file.
  const CRequestBytes bytes(data, size, request.skipMipLevels);
  TTextureOutcome outcome;
  IDirect3DBaseTexture9 *texture =
      MakePictureTexture(cache->GetDevice(), MapOrder(request, request.width, request.height, mipLevels, format),
                         bytes.Data(), bytes.Size(), &outcome);
  if (texture)
    return Counted(cache, request.name, texture);
  // A picture refused or left out is named already; only D3DX's own
  // failures are retried.
  if (outcome.step != TEXTURE_MAKER_FAILED)
    return NULL;
  // Only a failure of the maker gets here, and its HRESULT is the first error the retry logs.
  return RetryHalfSize(cache, bytes, request, outcome, mipLevels, format);
}
