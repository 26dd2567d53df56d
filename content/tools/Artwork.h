// Artwork.h
//
// The drawings of the built-in content: the day and date label pictures,
// the loading-screen logo, the program icon, and every texture of the clock
// scene (dial, metals, numerals, sign figures and names, constellations,
// sun, moon and earth, the sky). All are drawn from code with the DejaVu
// fonts, so each build makes the same pictures.
#pragma once

#include <string>
#include <vector>

#include "GlyphRenderer.h"
#include "Raster.h"

// The four faces of fonts-dejavu-core that the drawings use.
struct Fonts
{
  GlyphRenderer sans, sansBold, serif, serifBold;
  bool Open(const std::string &folder);
};

// The twelve signs in wheel order (Aquarius first), with the names the clock
// finds their objects by and the Unicode symbol of each.
struct SignInfo
{
  const char *sceneName;    // "vodoley": object "Z_vodoley01"
  const char *englishName;  // "aquarius": object "bb2_Name_aquarius01"
  const char *label;        // text of the name label
  unsigned symbol;          // U+2648 .. U+2653
  float angle;              // default wheel angle of the sign, radians
};
extern const SignInfo Signs[12];

// The constellation figures behind the wheel ("Z2_" objects) and the extra
// figure among the signs ("Z_microscope01"), in atlas order.
extern const char *const ConstellationNames[15];
// Wheel angle of sign i: the twelve evenly spaced, placed as near as even
// spacing allows to the default angles of the signs.
float SignWheelAngle(int index);

const char *DayLabelText(int dayOfWeek);  // 0 Sunday

Raster DrawDayLabel(const Fonts &fonts, int dayOfWeek);   // 256 x 64
Raster DrawDateLabel(const Fonts &fonts, int dayOfMonth);  // 128 x 64
Raster DrawLogo(const Fonts &fonts);                       // 960 x 540
std::vector<Raster> DrawIcons(const Fonts &fonts);         // 16, 32, 48, 256 pixels
Raster DrawKeyColourBitmap();                              // the wallpaper key colour

// Scene textures.
Raster DrawSky(int size);                              // tileable night sky
Raster DrawDial(const Fonts &fonts, int size);         // the clock face
Raster DrawGold(int size);                             // brushed gold
Raster DrawNumerals(const Fonts &fonts, int size);     // 4 x 4 cells: I .. XII
Raster DrawSignFigures(const Fonts &fonts, int size);  // 4 x 4 cells: the twelve symbols
Raster DrawSignNames(const Fonts &fonts, int size);    // 2 x 8 cells: the twelve names
Raster DrawConstellations(int size);                   // 4 x 4 cells: the fifteen figures
Raster DrawSunCrown(int size, int rays, float twist, uint32_t seed);
Raster DrawSunSurface(int size);
Raster DrawMoonCrown(int size);
Raster DrawMoonSurface(int size);
Raster DrawEarth(int width);                           // width x width / 2, equirectangular
Raster DrawGlow(int size, const Colour &colour);       // round soft glow
Raster DrawSecondHand(int width, int height);
Raster DrawRing(int size);                             // thin glowing ring for the atmosphere

// Cell rectangles of the atlases, in texture coordinates.
struct UvRect
{
  float u0, v0, u1, v1;
};
UvRect AtlasCell(int columns, int rows, int index);
