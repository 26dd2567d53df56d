// ScreensaverHooks.h
//
// What the screensaver layer asks of the materials, the effect manager, the
// free camera and the on-screen tuning panel, gathered behind small
// functions, defined by those parts.
#pragma once

#include <windows.h>

#include <string>

class Camera;
class CachedText;
class CScreensaverApp;
class TuningControl;

// The mip-level count that the diffuse, diffuse-alpha, light and alpha maps
// ask for when they create textures.
void SetTextureMapMipLevels(int count);
int GetTextureMapMipLevels();
// The depth bias of the materials' multipass drawing.
void SetMultipassDepthBias(float bias);
float GetMultipassDepthBias();
// The process-wide texture-size modifier of texture loading (null: sizes
// unchanged); texture loading calls the application's ModifySize.
void SetTextureSizeModifier(CScreensaverApp *modifier);
CScreensaverApp *GetTextureSizeModifier();
// Destroys the effect singleton (shutdown).
void DestroyEffectManager();

// The free camera: whether a key (or mouse-key flags) steers it, and the
// camera made the active one from the camera that was active.
bool IsControlledCameraKey(int key);
Camera *GetControlledCamera(Camera *active);

// The on-screen tuning panel: draws it into the batch with the panel style
// read from the "Tuning" values (font scale times textScale), and passes a
// key to it.
void DrawTuningPanel(TuningControl &tuning, CachedText &text, float textScale);
void TuningPanelKeyDown(TuningControl &tuning, WPARAM key);
