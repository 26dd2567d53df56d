// BitmapFont.cpp
#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/DeviceMemory.h"
#include "Engine/Graphics/ImageFileCheck.h"
#include "Engine/Graphics/PictureTexture.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Graphics/StateManager.h"

#include <string.h>

namespace
{
  // Assembles a signed 32-bit value from four little-endian bytes, whatever the host byte order;
  // for example, the bytes 01 02 00 00 give 0x0201, which is 513.
  int32_t ReadInt32(const BYTE *p)
  {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                     ((uint32_t)p[3] << 24));
  }

  // Assembles an unsigned 16-bit value from two little-endian bytes; the bytes 41 00 give 65.
  uint16_t ReadUInt16(const BYTE *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

  // One UTF-16 code unit to one byte of the ANSI code page (its default
  // character when the code page cannot represent it).
  unsigned char AnsiByteOf(uint16_t codeUnit)
  {
    WCHAR wide = (WCHAR)codeUnit;
    // If the conversion call fails, the caller still gets '?'.
    char narrow = '?';
    if (WideCharToMultiByte(CP_ACP, 0, &wide, 1, &narrow, 1, NULL, NULL) != 1)
      narrow = '?';
    return (unsigned char)narrow;
  }

  // Logs the reason and returns false, so that each header check can end with a single `return
  // Refuse(...)`.
  bool Refuse(const char *reason)
  {
    LogPrintf(MainLog, "BitmapFont: font data refused: %s\n", reason);
    return false;
  }

  // Where the parts of an "fnt0" image lie, read from its header.
  struct TFontLayout
  {
    // Set when the byte after the "fnt0" tag is '1'. Glyph and pair records then carry UTF-16 code
    // units, which are mapped to ANSI bytes as they are read.
    bool wideCodes;
    int32_t lineHeight;
    int32_t textureWidth, textureHeight;
    int32_t imageSize;
    int32_t glyphCount, pairCount;
    // These are byte offsets from the start of the data. They are 64-bit so that a count times a
    // record size cannot wrap before it is compared with the data size.
    uint64_t glyphsAt, pairsAt, imageAt;
  };

  // The counts and the image size must describe exactly what the data holds
  // (trailing bytes are tolerated).
  bool ReadLayout(const BYTE *bytes, uint32_t size, const char *name, TFontLayout &layout)
  {
    // The header fields are read at fixed offsets up to byte 31, so this check must pass before
    // any of them is read.
    if (size < BitmapFont::kHeaderSize)
      return Refuse("shorter than its header");
    if (memcmp(bytes, "fnt0", 4) != 0)
      return Refuse("not an fnt0 font");

    layout.wideCodes = bytes[4] == '1';
    layout.lineHeight = ReadInt32(bytes + 8);
    layout.textureWidth = ReadInt32(bytes + 12);
    layout.textureHeight = ReadInt32(bytes + 16);
    layout.imageSize = ReadInt32(bytes + 20);
    layout.glyphCount = ReadInt32(bytes + 24);
    layout.pairCount = ReadInt32(bytes + 28);

    // Counts are signed in the data; a negative count would otherwise turn into a huge 64-bit
    // product below.
    if (layout.glyphCount < 0 || layout.pairCount < 0 || layout.imageSize <= 0)
      return Refuse("negative count or no image");
    if (layout.textureWidth <= 0 || layout.textureHeight <= 0)
      return Refuse("texture size not positive");
    // The glyph records follow the header, the kerning pairs follow the glyphs, and the page image
    // follows the pairs. Each offset is the one before it plus that section's count times its
    // record size.
    layout.glyphsAt = BitmapFont::kHeaderSize;
    layout.pairsAt = layout.glyphsAt + (uint64_t)layout.glyphCount * BitmapFont::kGlyphRecordSize;
    layout.imageAt = layout.pairsAt + (uint64_t)layout.pairCount * BitmapFont::kPairRecordSize;
    // A glyph count that overstates its records pushes imageAt past the end of the data, so this
    // one test catches all three sections.
    if (layout.imageAt + (uint64_t)layout.imageSize > size)
      return Refuse("counts or image size larger than the data");
    // The picture check has logged why (its header, its size, its kind);
    // this line says only what became of the font.
    if (!CheckImageFile(bytes + layout.imageAt, (size_t)layout.imageSize, (std::string(name) + " page").c_str()))
      return Refuse("its page was refused by the picture check");
    return true;
  }
}

BitmapFont::TGlyph::TGlyph()
  : valid(false), width(0), height(0), texWidth(0), texHeight(0), xOffset(0), yOffset(0), advance(0)
{
}

BitmapFont::BitmapFont() : m_pTexture(NULL), m_Glyphs(256), m_nLineHeight(0)
{
}

BitmapFont::~BitmapFont()
{
  ReleasePageTexture();
}

void BitmapFont::ReleasePageTexture()
{
  // Releasing twice, or with no texture loaded, does nothing.
  if (!m_pTexture)
    return;
  // The state cache may already be gone (for example at shutdown). The budget is then skipped, but
  // the texture reference is still released.
  if (CStateManager *cache = PeekStateManager())
    cache->GetTextureBudget().GiveBack(m_pTexture);
  m_pTexture->Release();
  m_pTexture = NULL;
}

int32_t BitmapFont::GetKerning(char first, char second) const
{
  // The kerning table lives on the glyph of the first character and is keyed by the second one.
  const std::map<char, int32_t> &kerning = GetGlyph(first).kerning;
  std::map<char, int32_t>::const_iterator it = kerning.find(second);
  // An unlisted pair has no kerning adjustment.
  return it == kerning.end() ? 0 : it->second;
}

bool BitmapFont::Load(const void *data, uint32_t size, const char *name)
{
  const BYTE *bytes = (const BYTE *)data;
  if (!bytes)
    return false;
  TFontLayout layout;
  // Validation runs before anything is released, so a refused font keeps its previous glyphs,
  // pairs and texture.
  if (!ReadLayout(bytes, size, name ? name : "bitmap font", layout))
    return false;

  // A usable header: the font is rebuilt from it.
  ReleasePageTexture();
  // All 256 slots are reset, indexed by 8-bit character code, so glyphs from an earlier font
  // cannot survive into this one.
  m_Glyphs.assign(256, TGlyph());
  m_Pairs.clear();
  m_nLineHeight = layout.lineHeight;

  ReadGlyphs(bytes + layout.glyphsAt, layout.glyphCount, layout.wideCodes, (float)layout.textureWidth,
             (float)layout.textureHeight);
  ReadKerningPairs(bytes + layout.pairsAt, layout.pairCount, layout.wideCodes);
  // If the texture cannot be made, the glyphs and pairs stay loaded but the font has no page
  // texture and Load reports failure.
  return CreatePageTexture(bytes + layout.imageAt, layout.imageSize, std::string(name ? name : "bitmap font") + " page");
}

void BitmapFont::ReadGlyphs(const BYTE *records, int32_t count, bool wideCodes, float texW, float texH)
{
  for (int32_t i = 0; i < count; ++i)
  {
    const BYTE *record = records + (uint64_t)i * kGlyphRecordSize;
    // Wide codes that the code page cannot represent all land in the '?' slot. Duplicate codes
    // overwrite one another, and the last record wins.
    const unsigned char code = wideCodes ? AnsiByteOf(ReadUInt16(record)) : record[0];
    TGlyph &glyph = m_Glyphs[code];
    const float x = (float)ReadInt32(record + 12), y = (float)ReadInt32(record + 16);
    glyph.xOffset = (float)ReadInt32(record + 4);
    glyph.yOffset = (float)ReadInt32(record + 8);
    glyph.width = (float)ReadInt32(record + 20);
    glyph.height = (float)ReadInt32(record + 24);
    glyph.advance = (float)ReadInt32(record + 28);
    // Pixel sizes become fractions of the page. For example, with a 256-wide page, x = 64 and
    // width = 16 give u from 0.25 to 0.3125.
    glyph.texWidth = glyph.width / texW;
    glyph.texHeight = glyph.height / texH;
    const float uLeft = x / texW, vTop = y / texH;
    const float uRight = uLeft + glyph.texWidth, vBottom = vTop + glyph.texHeight;
    // The corners go top-left, top-right, bottom-right, bottom-left, which is the order in which
    // CachedText::Build places its quad vertices.
    glyph.texCoords.clear();
    glyph.texCoords.push_back(D3DXVECTOR2(uLeft, vTop));
    glyph.texCoords.push_back(D3DXVECTOR2(uRight, vTop));
    glyph.texCoords.push_back(D3DXVECTOR2(uRight, vBottom));
    glyph.texCoords.push_back(D3DXVECTOR2(uLeft, vBottom));
    glyph.valid = true;
  }
}

void BitmapFont::ReadKerningPairs(const BYTE *records, int32_t count, bool wideCodes)
{
  for (int32_t i = 0; i < count; ++i)
  {
    const BYTE *record = records + (uint64_t)i * kPairRecordSize;
    TKerningPair pair = {ReadUInt16(record), ReadUInt16(record + 2), ReadInt32(record + 4)};
    // The raw pair is kept even when the 8-bit mapping below skips it.
    m_Pairs.push_back(pair);
    // Version 1 pairs hold UTF-16 code units; the others hold the 8-bit codes
    // themselves, and a value beyond a byte names no character of the font.
    unsigned char first, second;
    if (wideCodes)
    {
      first = AnsiByteOf(pair.first);
      second = AnsiByteOf(pair.second);
    }
    else
    {
      if (pair.first > 0xFF || pair.second > 0xFF)
        continue;
      first = (unsigned char)pair.first;
      second = (unsigned char)pair.second;
    }
    // The key is cast to char to match GetKerning's signature. A repeated pair overwrites the
    // earlier amount.
    m_Glyphs[first].kerning[(char)second] = pair.amount;
  }
}

bool BitmapFont::CreatePageTexture(const BYTE *image, int32_t size, const std::string &name)
{
  CStateManager *stateManager = GetStateManager();
  IDirect3DDevice9 *device = stateManager->GetDevice();
  if (!device)
  {
    LogPrintf(MainLog, "BitmapFont: no device for the font texture\n");
    return false;
  }
  TTextureOrder order;
  order.name = name.c_str();
  // With D3DX_DEFAULT, D3DX takes the texture size from the image file itself.
  order.width = order.height = D3DX_DEFAULT;
  order.filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
  order.mipFilter = D3DX_FILTER_BOX;
  IDirect3DTexture9 *texture =
      static_cast<IDirect3DTexture9 *>(MakePictureTexture(device, order, image, (uint32_t)size));
  if (!texture)
  {
    LogPrintf(MainLog, "BitmapFont: FAILED to create the font texture\n");
    return false;
  }
  m_pTexture = texture;
  // The texture's bytes are added to the state cache's loaded-texture count.
  stateManager->AddLoadedTextureBytes(GetTextureByteSize(texture));
  return true;
}

bool BitmapFont::LoadFromFile(const char *path)
{
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER length;
  bool result = false;
  // The size limit keeps the length within the later DWORD, uint32_t and int32_t casts. A failed
  // size query leaves result false.
  if (GetFileSizeEx(file, &length) && length.QuadPart < 0x7FFFFFFF)
  {
    std::vector<BYTE> data((size_t)length.QuadPart);
    DWORD read = 0;
    // An empty file skips ReadFile and goes to Load with size 0, where the header checks decide. A
    // short read counts as a failure.
    if (data.empty() ||
        (ReadFile(file, data.data(), (DWORD)data.size(), &read, NULL) && read == data.size()))
      result = Load(data.data(), (uint32_t)data.size(), path);
    else
      LogPrintf(MainLog, "BitmapFont: FAILED to read %s\n", EscapeAnsiText(path).c_str());
  }
  // The handle is closed on every path that opened it.
  CloseHandle(file);
  return result;
}

bool BitmapFont::LoadFromResource(const std::string &name)
{
  // The resource is looked up in the executable's own module, as RT_RCDATA, under the given name.
  HMODULE module = GetModuleHandleA(NULL);
  HRSRC resource = FindResourceA(module, name.c_str(), (LPCSTR)RT_RCDATA);
  if (!resource)
    return false;
  HGLOBAL loaded = LoadResource(module, resource);
  const void *data = loaded ? LockResource(loaded) : NULL;
  if (!data)
    return false;
  // The resource's own data decides: a resource that does not parse is a failure.
  return Load(data, SizeofResource(module, resource), name.c_str());
}
