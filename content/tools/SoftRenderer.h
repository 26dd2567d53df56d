// SoftRenderer.h
//
// A small software renderer of the scene model: it places the hands, the
// sign wheel and the pendulum for a given time and date the way the clock
// does, turns the "bb2_" billboards to the camera, and draws the opaque
// parts with a depth buffer and the additive parts (the clock's additive
// objects, alpha from the texture's mean colour) after them, far to near.
// It makes the module's preview picture and the contact sheet, and shows at
// build time that the package's objects end up where they should.
#pragma once

#include "SceneModel.h"

struct ClockMoment
{
  int hour = 10, minute = 8, second = 37;
  int signIndex = 6;     // index into Signs: the sign of the date shown
  float pendulumMs = 500;
};

Raster RenderScene(const SceneModel &scene, const ClockMoment &moment, int cameraIndex, int width, int height);

// The opacity (0..255) the clock gives an object with the built-in tuning
// defaults while `currentSign` is today's sign.
int DefaultOpacity(const std::string &objectName, int currentSign);
// True for the objects the clock draws additively.
bool IsAdditiveObject(const std::string &objectName);
