// PictureTexture.cpp: the one door of the textures made from pictures:
// planned from the picture's header, fitted into the texture budget, made
// and held.
#include "Engine/Graphics/PictureTexture.h"

#include <d3dx9.h>
#include <string.h>

#include <algorithm>

#include "Engine/Graphics/StateManager.h"
#include "Engine/Platform/DXErrorText.h"
#include "Engine/Graphics/TextureBudget.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"

namespace
{
  const uint32_t kDdsHeaderBytes = 128;

  uint32_t HalfSide(uint32_t side) { return side > 1 ? side / 2 : 1; }
  uint32_t Shifted(uint32_t side, uint32_t times) { return times < 32 && (side >> times) > 0 ? side >> times : 1; }

  UINT PowerOfTwoAtLeast(UINT side)
  {
    UINT power = 1;
    while (power < side && power < 0x80000000u)
      power <<= 1;
    return power;
  }

  // A side as D3DX resolves what it is asked: the picture's own, rounded up
  // to a power of two, or the side asked (D3DX scales the picture to it).
  UINT ResolveSide(UINT asked, UINT picture)
  {
    if (asked == 0 || asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE)
      return picture;
    if (asked == D3DX_DEFAULT)
      return PowerOfTwoAtLeast(picture);
    return asked;
  }

  UINT ResolveLevels(UINT asked, const TImageFileInfo &picture)
  {
    if (asked == D3DX_DEFAULT)
      return 0;
    return asked == D3DX_FROM_FILE ? picture.levels : asked;
  }

  bool IsDropped(const TTexturePlan &plan)
  {
    return plan.picture.kind == IMAGE_FILE_DDS && plan.shape != TEXTURE_FACE_CUBE && plan.picture.depth == 1;
  }

  // The top levels of the DDS that lie wholly above the plan's sides: the
  // level D3DX starts from is the smallest the file holds that still covers
  // them, so that it copies instead of scaling wherever the file allows.
  uint32_t LevelsToDrop(const TImageFileInfo &picture, UINT width, UINT height)
  {
    uint32_t drop = 0;
    while (drop + 1 < picture.levels && Shifted(picture.width, drop + 1) >= width &&
           Shifted(picture.height, drop + 1) >= height)
      ++drop;
    return drop;
  }

  // What D3DX holds beside the texture while it makes it. A picture of a
  // decoded kind: what the check says decoding it takes. A DDS: its data
  // from the first level it keeps, and where D3DX cannot copy it (another
  // format or size, levels the file lacks) the 32-bit copies it converts
  // through: a compressed source decompressed whole, a compressed target
  // made whole before it is compressed, and to make each missing level of
  // a compressed texture the level above and the new one, decompressed.
  uint64_t DecodeBytesOf(const TTexturePlan &plan)
  {
    const TImageFileInfo &picture = plan.picture;
    if (!IsDropped(plan))
      return picture.decodeBytes;
    const uint32_t fileWidth = Shifted(picture.width, plan.dropLevels);
    const uint32_t fileHeight = Shifted(picture.height, plan.dropLevels);
    const uint32_t fileLevels = picture.levels - plan.dropLevels;
    const uint64_t file = plan.dropLevels == 0
                              ? picture.decodeBytes
                              : TextureBytes(picture.format, fileWidth, fileHeight, fileLevels, picture.faces);
    const uint64_t texels = (uint64_t)plan.width * plan.height;
    uint64_t work = 0;
    if (plan.format != picture.format || plan.width != fileWidth || plan.height != fileHeight)
      work = (IsBlockFormat(picture.format) ? (uint64_t)fileWidth * fileHeight * 4 : 0) +
             (IsBlockFormat(plan.format) ? texels * 4 : 0);
    if (plan.levels > fileLevels && IsBlockFormat(plan.format))
      work = std::max(work, texels * 5);
    return file + work;
  }

  bool ConvertsDds(const TTexturePlan &plan)
  {
    if (!IsDropped(plan))
      return false;
    const TImageFileInfo &picture = plan.picture;
    return plan.format != picture.format || plan.width != Shifted(picture.width, plan.dropLevels) ||
           plan.height != Shifted(picture.height, plan.dropLevels) ||
           plan.levels > picture.levels - plan.dropLevels;
  }

  uint64_t Cost(const TTexturePlan &plan)
  {
    return plan.decodeBytes + plan.TextureBytes();
  }

  // The sides, levels and format the device makes of the plan's request,
  // the DDS levels dropped before D3DX runs, and what D3DX holds then.
  bool ResolvePlan(IDirect3DDevice9 *device, TTexturePlan *plan)
  {
    const TImageFileInfo &picture = plan->picture;
    UINT levels = plan->askedLevels;
    plan->format = plan->askedFormat == D3DFMT_UNKNOWN ? picture.format : plan->askedFormat;
    if (plan->fileLevelsOnly)
    {
      // The file as it is from the first level that covers the sides.
      const uint32_t drop = LevelsToDrop(picture, plan->width, plan->height);
      plan->width = Shifted(picture.width, drop);
      plan->height = Shifted(picture.height, drop);
      levels = picture.levels - drop;
      plan->format = picture.format;
    }
    HRESULT hr;
    if (plan->shape == TEXTURE_PICTURE)
      hr = D3DXCheckTextureRequirements(device, &plan->width, &plan->height, &levels, 0, &plan->format,
                                        D3DPOOL_MANAGED);
    else
    {
      hr = D3DXCheckCubeTextureRequirements(device, &plan->width, &levels, 0, &plan->format, D3DPOOL_MANAGED);
      plan->height = plan->width;
    }
    plan->levels = levels;
    if (FAILED(hr) || plan->width == 0 || plan->height == 0 || levels == 0)
      return false;
    plan->dropLevels = IsDropped(*plan) ? LevelsToDrop(picture, plan->width, plan->height) : 0;
    plan->decodeBytes = DecodeBytesOf(*plan);
    return true;
  }

  std::string Shown(const char *name)
  {
    return EscapeAnsiText(name ? name : "");
  }

  void LogLeftOut(const char *name, const TTexturePlan &plan, const CTextureBudget &budget)
  {
    LogPrintf(MainLog,
              "Texture %s left out: it would take %s (%s to decode, %s as a %u x %u texture), more than the %s left "
              "of the %s texture budget\n",
              Shown(name).c_str(), BudgetFigure(Cost(plan), true).c_str(), BudgetFigure(plan.decodeBytes, true).c_str(),
              BudgetFigure(plan.TextureBytes(), true).c_str(), plan.width, plan.height,
              BudgetFigure(budget.GetLeft(), false).c_str(), BudgetFigure(budget.GetLimit(), false).c_str());
  }

  void LogMadeSmaller(const char *name, const TTexturePlan &asked, const TTexturePlan &made,
                      const CTextureBudget &budget)
  {
    const std::string left = BudgetFigure(budget.GetLeft(), false), limit = BudgetFigure(budget.GetLimit(), false);
    const std::string texture = BudgetFigure(asked.TextureBytes(), true);
    const std::string decode = BudgetFigure(asked.decodeBytes, true);
    if (made.fileLevelsOnly && made.width == asked.width && made.height == asked.height)
      LogPrintf(MainLog,
                "Texture %s made in its file's own format and mip levels (%u): as asked it would take %s beside %s "
                "to decode, more than the %s left of the %s texture budget\n",
                Shown(name).c_str(), made.levels, texture.c_str(), decode.c_str(), left.c_str(), limit.c_str());
    else
      LogPrintf(MainLog,
                "Texture %s made at %u x %u: at %u x %u it would take %s beside %s to decode, more than the %s left "
                "of the %s texture budget\n",
                Shown(name).c_str(), made.width, made.height, asked.width, asked.height, texture.c_str(),
                decode.c_str(), left.c_str(), limit.c_str());
  }

  // The plan at half its sides; false when it is one texel already or
  // costs no less there.
  bool HalvedPlan(IDirect3DDevice9 *device, const TTexturePlan &plan, TTexturePlan *next)
  {
    *next = plan;
    next->width = HalfSide(plan.width);
    next->height = plan.shape == TEXTURE_PICTURE ? HalfSide(plan.height) : next->width;
    if (next->width == plan.width && next->height == plan.height)
      return false;
    return ResolvePlan(device, next) && Cost(*next) < Cost(plan);
  }

  // The next plan to try when one does not fit: a DDS that converts keeps
  // its own format and levels first; then the sides are halved. False when
  // no step costs less.
  bool SmallerPlan(IDirect3DDevice9 *device, const TTexturePlan &plan, bool *ownTried, TTexturePlan *next)
  {
    if (!*ownTried && ConvertsDds(plan))
    {
      *ownTried = true;
      *next = plan;
      next->fileLevelsOnly = true;
      if (ResolvePlan(device, next) && Cost(*next) < Cost(plan))
        return true;
    }
    return HalvedPlan(device, plan, next);
  }

  // Halves the plan until it fits beside what the budget holds, at every
  // size down to one texel; false (logged) when it fits at none.
  bool FitPlan(IDirect3DDevice9 *device, const char *name, TTexturePlan *plan)
  {
    CTextureBudget &budget = GetStateManager()->GetTextureBudget();
    const TTexturePlan asked = *plan;
    bool ownTried = false;
    while (!budget.Fits(plan->decodeBytes, plan->TextureBytes()))
    {
      TTexturePlan next;
      if (!SmallerPlan(device, *plan, &ownTried, &next))
      {
        LogLeftOut(name, *plan, budget);
        return false;
      }
      *plan = next;
    }
    if (plan->width != asked.width || plan->height != asked.height || plan->fileLevelsOnly)
      LogMadeSmaller(name, asked, *plan, budget);
    return true;
  }

  HRESULT MakeWithD3DX(IDirect3DDevice9 *device, const void *data, uint32_t size, const TTexturePlan &plan,
                       DWORD filter, DWORD mipFilter, IDirect3DBaseTexture9 **texture)
  {
    HRESULT hr = E_FAIL;
    if (plan.shape == TEXTURE_PICTURE)
    {
      IDirect3DTexture9 *made = NULL;
      hr = D3DXCreateTextureFromFileInMemoryEx(device, data, size, plan.width, plan.height, plan.levels, 0,
                                               plan.MakeFormat(), D3DPOOL_MANAGED, filter, mipFilter, 0, NULL, NULL,
                                               &made);
      *texture = made;
    }
    else if (plan.shape == TEXTURE_CUBE_FILE)
    {
      IDirect3DCubeTexture9 *made = NULL;
      hr = D3DXCreateCubeTextureFromFileInMemoryEx(device, data, size, plan.width, plan.levels, 0, plan.MakeFormat(),
                                                   D3DPOOL_MANAGED, filter, mipFilter, 0, NULL, NULL, &made);
      *texture = made;
    }
    else
    {
      IDirect3DCubeTexture9 *made = NULL;
      hr = D3DXCreateCubeTexture(device, plan.width, plan.levels, 0, plan.format, D3DPOOL_MANAGED, &made);
      *texture = made;
    }
    return hr;
  }

  // Step 1 of the door from what the check read of the picture.
  bool PlanFromPicture(IDirect3DDevice9 *device, const TTextureOrder &order, const TImageFileInfo &picture,
                       TTexturePlan *plan)
  {
    *plan = TTexturePlan();
    plan->picture = picture;
    if (!device || picture.kind == IMAGE_FILE_UNKNOWN)
      return false;
    plan->shape = order.shape;
    plan->width = ResolveSide(order.width, picture.width);
    plan->height = order.shape == TEXTURE_PICTURE ? ResolveSide(order.height, picture.height) : plan->width;
    plan->askedLevels = ResolveLevels(order.mipLevels, picture);
    plan->askedFormat = order.format == (D3DFORMAT)D3DX_DEFAULT ? D3DFMT_UNKNOWN : order.format;
    return ResolvePlan(device, plan);
  }

  bool IsOutOfMemory(HRESULT hr) { return hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY; }

  // The texture of the plan from the order's maker, the DDS without its
  // dropped levels; null with *hr set when the maker fails.
  IDirect3DBaseTexture9 *MakePlanned(IDirect3DDevice9 *device, const TTextureOrder &order, const void *data,
                                     uint32_t size, const TTexturePlan &plan, HRESULT *hr)
  {
    std::unique_ptr<BYTE[]> copy;
    uint32_t madeSize = size;
    const BYTE *bytes = DropDdsLevels(plan.picture, (const BYTE *)data, size, plan.dropLevels, &madeSize, &copy);
    IDirect3DBaseTexture9 *texture = NULL;
    *hr = order.maker ? order.maker(device, bytes, madeSize, plan, &texture)
                      : MakeWithD3DX(device, bytes, madeSize, plan, order.filter, order.mipFilter, &texture);
    if (SUCCEEDED(*hr) && texture)
      return texture;
    if (texture)
      texture->Release();
    if (SUCCEEDED(*hr))
      *hr = E_FAIL;
    return NULL;
  }
}

uint64_t TTexturePlan::TextureBytes() const
{
  return ::TextureBytes(format, width, height, levels, Faces());
}

D3DFORMAT TTexturePlan::MakeFormat() const
{
  return fileLevelsOnly || askedFormat == D3DFMT_UNKNOWN ? D3DFMT_UNKNOWN : format;
}

bool PlanPictureTexture(IDirect3DDevice9 *device, const TTextureOrder &order, const void *data, uint32_t size,
                        TTexturePlan *plan)
{
  TImageFileInfo picture;
  if (!ReadImageFileInfo(data, size, &picture))
  {
    *plan = TTexturePlan();
    return false;
  }
  return PlanFromPicture(device, order, picture, plan);
}

IDirect3DBaseTexture9 *MakePictureTexture(IDirect3DDevice9 *device, const TTextureOrder &order, const void *data,
                                          uint32_t size, TTextureOutcome *outcome)
{
  TTextureOutcome own;
  TTextureOutcome &result = outcome ? *outcome : own;
  result = TTextureOutcome();
  // The check names a picture it refuses; a picture it reads but the
  // device takes at no size is named here.
  TImageFileInfo picture;
  if (!CheckImageFile(data, size, order.name, &picture) || !device)
    return NULL;
  if (!PlanFromPicture(device, order, picture, &result.plan))
  {
    LogPrintf(MainLog, "Texture %s not made: the device takes no texture of it as asked\n", Shown(order.name).c_str());
    return NULL;
  }
  result.step = TEXTURE_LEFT_OUT;
  if (!FitPlan(device, order.name, &result.plan))
    return NULL;
  result.step = TEXTURE_MAKER_FAILED;
  IDirect3DBaseTexture9 *texture = NULL;
  const TTexturePlan fitted = result.plan;
  // A device without memory for the texture (the adapter's, or the
  // system's behind the managed pool) gets it at half size, and again,
  // rather than not at all.
  HRESULT refusal = S_OK;
  while (!(texture = MakePlanned(device, order, data, size, result.plan, &result.hr)) && IsOutOfMemory(result.hr))
  {
    refusal = result.hr;
    TTexturePlan next;
    if (!HalvedPlan(device, result.plan, &next))
      break;
    result.plan = next;
  }
  if (!texture)
    return NULL;
  if (result.plan.width != fitted.width || result.plan.height != fitted.height)
    LogPrintf(MainLog, "Texture %s made at %u x %u: the device had no memory for it at %u x %u (%s)\n",
              Shown(order.name).c_str(), result.plan.width, result.plan.height, fitted.width, fitted.height,
              GetDXErrorName(refusal));
  GetStateManager()->GetTextureBudget().Hold(texture, MadeTextureBytes(texture));
  result.step = TEXTURE_MADE;
  return texture;
}

const BYTE *DropDdsLevels(const TImageFileInfo &info, const BYTE *data, uint32_t size, uint32_t count,
                          uint32_t *newSize, std::unique_ptr<BYTE[]> *copy)
{
  *newSize = size;
  if (count == 0 || info.kind != IMAGE_FILE_DDS || info.depth != 1 || count >= info.levels)
    return data;
  uint64_t dropped = 0, kept = 0;
  for (uint32_t level = 0; level < info.levels; ++level)
  {
    const uint64_t bytes = DdsFileLevelBytes(data, Shifted(info.width, level), Shifted(info.height, level));
    (level < count ? dropped : kept) += bytes;
  }
  if (dropped == 0 || kDdsHeaderBytes + (dropped + kept) * info.faces > size)
    return data;
  const uint64_t total = kDdsHeaderBytes + kept * info.faces;
  copy->reset(new BYTE[total]);
  BYTE *out = copy->get();
  memcpy(out, data, kDdsHeaderBytes);
  const uint32_t width = Shifted(info.width, count), height = Shifted(info.height, count);
  const uint32_t levels = info.levels - count;
  const uint32_t topBytes = (uint32_t)DdsFileLevelBytes(data, width, height);
  memcpy(out + 12, &height, 4);
  memcpy(out + 16, &width, 4);
  uint32_t flags;
  memcpy(&flags, data + 8, 4);
  const uint32_t pitchOrSize = (flags & 0x8) ? topBytes / height : topBytes; // a row's pitch, or the level's size
  memcpy(out + 20, &pitchOrSize, 4);
  memcpy(out + 28, &levels, 4);
  for (uint32_t face = 0; face < info.faces; ++face)
    memcpy(out + kDdsHeaderBytes + face * kept, data + kDdsHeaderBytes + face * (dropped + kept) + dropped, kept);
  *newSize = (uint32_t)total;
  return out;
}
