// ClockMaterials.h
//
// The few material operations of the clock in one place: the opacity of a
// scene object, the picture of a label, switching off bump maps and the
// background's texture scroll. Opacity is a byte 0..255 on the material of
// the object's first part; tuning values become opacities by truncation
// toward zero, keeping the low 8 bits.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include "Engine/Materials/Map.h"

class GeomObject;
class Material;

TextureTransformationParameters DefaultTextureTransformation();

// (int)value & 0xFF.
int OpacityFromTuning(float value);

// The material of the object's first part, or none.
Material *GetFirstPartMaterial(GeomObject *object);

// Sets the opacity of the object's first part's material; false when the
// object has no such material.
bool SetObjectOpacity(GeomObject *object, int opacity);
// The opacity last set (255 when never set); -1 without a material.
int GetObjectOpacity(GeomObject *object);

// Makes the label's diffuse-alpha map show exactly this picture (none: no
// picture). The material keeps its own reference.
void SetLabelPicture(GeomObject *object, IDirect3DTexture9 *texture);
IDirect3DTexture9 *GetLabelPicture(GeomObject *object);

// Switches the material's bump map off (it then draws without bump
// mapping); false when it had none.
bool DisableBumpMap(Material *material);

// The background's diffuse map: stores the scroll speed in the parameters
// and restarts the map's transform animation from its origin.
void SetTextureScrollSpeedU(float value, Material *material, TextureTransformationParameters &parameters);
void SetTextureScrollSpeedV(float value, Material *material, TextureTransformationParameters &parameters);
// The transform animation last given to the material's diffuse map (the
// defaults when none).
TextureTransformationParameters GetTransformAnimation(Material *material);
