// Artwork.cpp
#include "Artwork.h"

#include <algorithm>
#include <cmath>

#include "Noise.h"

namespace
{
const float Pi = 3.14159265f;
const Colour Gold(1.0f, 0.84f, 0.55f);
const Colour GoldGlow(0.85f, 0.5f, 0.12f);
const Colour Ice(0.75f, 0.88f, 1.0f);
const Colour IceGlow(0.25f, 0.45f, 0.9f);

// Encodes a code point as one, two or three UTF-8 bytes. The sign symbols U+2648..U+2653 take the
// three-byte branch, so 0x2648 becomes E2 99 88.
std::string Utf8(unsigned cp)
{
  std::string s;
  if (cp < 0x80)
    s += char(cp);
  else if (cp < 0x800)
  {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  }
  else
  {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
}

// Each face is opened before its result joins ok, so one failure does not stop the later faces
// being tried and reported. The result is true only if all four opened.
bool Fonts::Open(const std::string &folder)
{
  bool ok = sans.Open(folder + "/DejaVuSans.ttf");
  ok = sansBold.Open(folder + "/DejaVuSans-Bold.ttf") && ok;
  ok = serif.Open(folder + "/DejaVuSerif.ttf") && ok;
  ok = serifBold.Open(folder + "/DejaVuSerif-Bold.ttf") && ok;
  return ok;
}

// The angles fall by Pi / 6 on average from sign to sign and wrap from Libra's 0.1 to Scorpio's
// 6.2, so SignWheelAngle averages them as unit vectors.
const SignInfo Signs[12] = {
    {"vodoley", "aquarius", "AQUARIUS", 0x2652, 4.299998f},
    {"ryby", "pisces", "PISCES", 0x2653, 3.97f},
    {"oven", "aries", "ARIES", 0x2648, 3.7f},
    {"teletc", "taurus", "TAURUS", 0x2649, 3.21f},
    {"bliznecy", "gemini", "GEMINI", 0x264A, 2.66f},
    {"rak", "cancer", "CANCER", 0x264B, 1.91f},
    {"lev", "leo", "LEO", 0x264C, 1.48f},
    {"deva", "virgo", "VIRGO", 0x264D, 0.76f},
    {"vesy", "libra", "LIBRA", 0x264E, 0.1f},
    {"scorpion", "scorpio", "SCORPIO", 0x264F, 6.2f},
    {"streletc", "sagittarius", "SAGITTARIUS", 0x2650, 5.179993f},
    {"kozerog", "capricorn", "CAPRICORN", 0x2651, 4.789998f},
};

// The fifteen names fill cells 0 to 14 of the 4 x 4 constellation atlas, in this order.
const char *const ConstellationNames[15] = {
    "Z2_andromeda01", "Z2_andromeda02", "Z2_bear01",      "Z2_bigfish01", "Z2_canis01",
    "Z2_cetus01",     "Z2_hydra01",     "Z2_lupus01",     "Z2_pegas01",   "Z2_telescope01",
    "Z2_triangle01",  "Z2_voin01",      "Z2_voron01",     "Z2_microscope01", "Z_microscope01",
};

float SignWheelAngle(int index)
{
  // The circular mean of (default angle + i * 30 degrees) is the start angle
  // that keeps every sign nearest its default place.
  float sx = 0, sy = 0;
  for (int i = 0; i < 12; ++i)
  {
    // Adding i * Pi / 6 turns each default angle into the start angle that sign alone would ask
    // for. Summing cosines and sines keeps angles near 0 and near 2 Pi from pulling the mean to
    // the wrong side.
    float a = Signs[i].angle + i * Pi / 6;
    sx += std::cos(a);
    sy += std::sin(a);
  }
  float base = std::atan2(sy, sx);
  // Each sign sits 30 degrees before the previous one. The loop lifts a negative result by whole
  // turns, so -0.4 becomes about 5.88.
  float a = base - index * Pi / 6;
  while (a < 0)
    a += 2 * Pi;
  return a;
}

// Cells are numbered row by row from the top left. With 4 x 4, index 5 is column 1, row 1, giving
// u 0.25..0.5 and v 0.25..0.5. With 2 x 8, index 3 gives u 0.5..1 and v 0.125..0.25.
UvRect AtlasCell(int columns, int rows, int index)
{
  int cx = index % columns, cy = index / columns;
  return UvRect{float(cx) / columns, float(cy) / rows, float(cx + 1) / columns, float(cy + 1) / rows};
}

const char *DayLabelText(int dayOfWeek)
{
  static const char *const names[7] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};
  // The double modulo maps any integer into 0..6, so -1 gives SATURDAY and 8 gives MONDAY.
  return names[((dayOfWeek % 7) + 7) % 7];
}

Raster DrawDayLabel(const Fonts &fonts, int dayOfWeek)
{
  Raster r(256, 64);
  // Text 34 pixels tall, which DrawGlowText shrinks if its ink is wider than 236 of the 256
  // pixels.
  DrawGlowText(r, fonts.serifBold, DayLabelText(dayOfWeek), 34, 128, 32, Gold, GoldGlow * 0.9f, 5, 2.0f, 236);
  return r;
}

Raster DrawDateLabel(const Fonts &fonts, int dayOfMonth)
{
  Raster r(128, 64);
  char text[8];
  // Two digits with a leading zero, so 5 prints as 05.
  snprintf(text, sizeof text, "%02d", dayOfMonth);
  DrawGlowText(r, fonts.serifBold, text, 44, 64, 32, Gold, GoldGlow * 0.9f, 5, 3.0f);
  return r;
}

Raster DrawLogo(const Fonts &fonts)
{
  Raster r(960, 540);
  // A ring of the twelve signs round a small clock, the name beneath.
  float cx = 480, cy = 200;
  Mask ring(960, 540);
  // The symbols sit at radius 102, between the outer ring (118..121) and the inner ring (84..86).
  // The ticks lie at 62..76, inside both.
  Raster::RingCoverage(ring, cx, cy, 118, 121, 1.2f);
  Raster::RingCoverage(ring, cx, cy, 84, 86, 1.2f);
  Mask ringGlow = ring;
  // The blurred copy goes down first, so the sharp ring drawn next sits on its halo.
  ringGlow.Blur(8);
  r.Add(ringGlow, 0, 0, GoldGlow, 1.5f);
  r.Add(ring, 0, 0, Gold);
  for (int i = 0; i < 12; ++i)
  {
    // Sign i lies i * 30 degrees clockwise from the top, so Aquarius is at twelve o'clock.
    float a = i * Pi / 6;
    DrawGlowText(r, fonts.sans, Utf8(Signs[i].symbol), 26, cx + 102 * std::sin(a), cy - 102 * std::cos(a), Gold,
                 GoldGlow, 4);
    Mask tick(960, 540);
    Raster::LineCoverage(tick, cx + 62 * std::sin(a), cy - 62 * std::cos(a), cx + 76 * std::sin(a),
                         cy - 76 * std::cos(a), 3);
    r.Add(tick, 0, 0, Gold);
  }
  Mask hands(960, 540);
  // The wide hour hand points to the upper left. The thinner minute hand points nearly straight
  // up, about 59 pixels long.
  Raster::LineCoverage(hands, cx, cy, cx - 30, cy - 30, 5);
  Raster::LineCoverage(hands, cx, cy, cx + 10, cy - 58, 3.5f);
  Raster::DiscCoverage(hands, cx, cy, 6);
  r.Add(hands, 0, 0, Gold);
  DrawGlowText(r, fonts.serifBold, "ORVANE CLOCK", 64, 480, 388, Gold, GoldGlow, 10, 6.0f);
  DrawGlowText(r, fonts.sans, "3D SCREENSAVER", 26, 480, 452, Ice * 0.9f, IceGlow, 6, 9.0f);
  return r;
}

static Raster DrawIcon(const Fonts &fonts, int size)
{
  // Starts fully transparent, so the corners outside the disc stay empty.
  Raster r(size, size, Colour(0, 0, 0, 0));
  float c = size * 0.5f, rad = size * 0.47f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      // d is the distance of the pixel centre from the middle, in units of the disc radius (0.47
      // of the size).
      float d = std::hypot(x + 0.5f - c, y + 0.5f - c) / rad;
      // (1 - d) * rad counts the pixels inside the rim. Coverage therefore ramps from 0 half a
      // pixel outside the rim to 1 half a pixel inside, and is 0.5 exactly on it.
      float cover = Clamp01((1 - d) * rad + 0.5f);
      Colour face = Mix(Colour(0.16f, 0.22f, 0.55f), Colour(0.03f, 0.04f, 0.16f), Clamp01(d));
      // The outer 14 percent of the radius becomes a gold bezel, darkening as d runs from 0.86 to
      // 1.
      if (d > 0.86f)
        face = Mix(Gold, Colour(0.6f, 0.4f, 0.12f), Clamp01((d - 0.86f) / 0.14f));
      face.a = cover;
      r.At(x, y) = face;
    }
  Mask marks(size, size);
  for (int i = 0; i < 12; ++i)
  {
    // Ticks at 12, 3, 6 and 9 start at 0.62 instead of 0.7 of the radius, so they are longer.
    float a = i * Pi / 6, r0 = rad * (i % 3 == 0 ? 0.62f : 0.7f), r1 = rad * 0.8f;
    Raster::LineCoverage(marks, c + r0 * std::sin(a), c - r0 * std::cos(a), c + r1 * std::sin(a),
                         c - r1 * std::cos(a), std::max(1.0f, size / 40.0f));
  }
  // Widths scale with size but keep a floor, such as 1.5 pixels for the hour hand.
  Raster::LineCoverage(marks, c, c, c - rad * 0.32f, c - rad * 0.32f, std::max(1.5f, size / 16.0f));
  Raster::LineCoverage(marks, c, c, c + rad * 0.12f, c - rad * 0.62f, std::max(1.2f, size / 24.0f));
  Raster::DiscCoverage(marks, c, c, std::max(1.0f, size / 20.0f));
  r.Over(marks, 0, 0, Gold);
  (void)fonts;
  return r;
}

std::vector<Raster> DrawIcons(const Fonts &fonts)
{
  std::vector<Raster> icons;
  for (int size : {16, 32, 48, 256})
  {
    // Drawn large and reduced, so that the small sizes stay smooth.
    Raster big = DrawIcon(fonts, size * 4);
    icons.push_back(big.Resized(size, size));
  }
  return icons;
}

Raster DrawKeyColourBitmap()
{
  // Red 16, green 0, blue 16: the overlay's key colour 0x100010.
  return Raster(64, 64, Colour(16 / 255.0f, 0, 16 / 255.0f));
}

Raster DrawSky(int size)
{
  Raster r(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      float u = float(x) / size * 4, v = float(y) / size * 4;
      float n1 = PeriodicNoise(u, v, 4, 6, 11);
      float n2 = PeriodicNoise(u + 1.7f, v + 3.1f, 4, 5, 23);
      // Cloud is zero below noise 0.45 and full near 0.905, and squaring it keeps thin edges
      // faint. Dust runs from 0.5 to 0.9 the same way.
      float cloud = Clamp01((n1 - 0.45f) * 2.2f);
      float dust = Clamp01((n2 - 0.5f) * 2.5f);
      Colour c(0.010f, 0.014f, 0.045f);
      c = c + Colour(0.10f, 0.05f, 0.22f) * (cloud * cloud);
      c = c + Colour(0.02f, 0.09f, 0.20f) * (dust * 0.8f);
      r.At(x, y) = c;
    }
  Random rnd(1234);
  // One star per 900 pixels, so size 1024 gives 1165 stars.
  int stars = size * size / 900;
  for (int i = 0; i < stars; ++i)
  {
    float x = rnd.Range(0, float(size)), y = rnd.Range(0, float(size));
    // Cubing a uniform value makes most stars faint: half get b below 0.125.
    float b = std::pow(rnd.Uniform(), 3.0f);
    float rad = 0.5f + b * 1.6f;
    Colour tint = Mix(Colour(0.7f, 0.8f, 1.0f), Colour(1.0f, 0.9f, 0.7f), rnd.Uniform());
    // The box spans three radii plus three pixels. Radius 0.5 gives a 9 x 9 patch and radius 2.1 a
    // 19 x 19 patch.
    int box = int(rad * 3 + 3);
    for (int dy = -box; dy <= box; ++dy)
      for (int dx = -box; dx <= box; ++dx)
      {
        // Wrapping lets a star near one edge continue on the opposite side, keeping the texture
        // tileable. The distance below is measured before wrapping.
        int px = ((int(x) + dx) % size + size) % size, py = ((int(y) + dy) % size + size) % size;
        float d = std::hypot(int(x) + dx + 0.5f - x, int(y) + dy + 0.5f - y);
        // Gaussian falloff in units of rad, with peak brightness from 0.25 to 1.15. The light is
        // added, so overlapping stars brighten.
        float v = std::exp(-d * d / (rad * rad)) * (0.25f + 0.9f * b);
        r.At(px, py) = r.At(px, py) + tint * v;
      }
  }
  return r;
}

Raster DrawDial(const Fonts &fonts, int size)
{
  Raster r(size, size);
  float c = size * 0.5f, rad = size * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      float dx = x + 0.5f - c, dy = y + 0.5f - c, d = std::hypot(dx, dy) / rad;
      float ang = std::atan2(dy, dx);
      // Deep blue enamel with a guilloché of fine rings and rays.
      Colour base = Mix(Colour(0.10f, 0.16f, 0.42f), Colour(0.02f, 0.03f, 0.12f), Clamp01(d * 1.1f));
      // sin(d * 140) draws fine rings, and sin(ang * 24) bends them into 24 waves. The factor 1 -
      // 1.3 d removes the pattern beyond about 0.77 of the radius.
      float guilloche = 0.5f + 0.5f * std::sin(d * 140.0f + 3.0f * std::sin(ang * 24.0f));
      base = base + Colour(0.03f, 0.04f, 0.08f) * (guilloche * Clamp01(1.0f - d * 1.3f));
      r.At(x, y) = base;
    }
  Mask lines(size, size);
  // Widths and blur are set for a 1024-pixel texture, so at 2048 the lines are twice as wide.
  float s = size / 1024.0f;
  Raster::RingCoverage(lines, c, c, rad * 0.965f, rad * 0.975f, 1.2f);
  Raster::RingCoverage(lines, c, c, rad * 0.80f, rad * 0.805f, 1.2f);
  Raster::RingCoverage(lines, c, c, rad * 0.30f, rad * 0.303f, 1.2f);
  for (int i = 0; i < 60; ++i)
  {
    float a = i * Pi / 30;
    // Every fifth tick marks an hour: it starts at 0.86 of the radius instead of 0.905, and is 7
    // units wide instead of 2.5.
    bool hour = i % 5 == 0;
    float r0 = rad * (hour ? 0.86f : 0.905f), r1 = rad * 0.955f;
    Raster::LineCoverage(lines, c + r0 * std::sin(a), c - r0 * std::cos(a), c + r1 * std::sin(a), c - r1 * std::cos(a),
                         (hour ? 7.0f : 2.5f) * s);
  }
  Mask glow = lines;
  glow.Blur(6 * s);
  r.Add(glow, 0, 0, GoldGlow, 0.6f);
  r.Over(lines, 0, 0, Gold);
  // Small stars scattered over the enamel.
  Random rnd(77);
  for (int i = 0; i < 160; ++i)
  {
    // The square root spreads stars evenly by area over 0.32..0.79 of the radius, inside the ring
    // at 0.80.
    float a = rnd.Range(0, 2 * Pi), d = rad * std::sqrt(rnd.Range(0.1f, 0.62f));
    Mask star(size, size);
    Raster::DiscCoverage(star, c + d * std::sin(a), c + d * std::cos(a), rnd.Range(0.6f, 1.8f) * s, 1.0f);
    r.Add(star, 0, 0, Colour(0.8f, 0.85f, 1.0f), rnd.Range(0.3f, 0.9f));
  }
  DrawGlowText(r, fonts.serif, "ORVANE", int(30 * s), c, c - rad * 0.42f, Gold * 0.9f, GoldGlow * 0.4f, 3, 4 * s);
  return r;
}

Raster DrawGold(int size)
{
  Raster r(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      // The fine noise changes 32 times faster across x than down y, stretching it into vertical
      // brush strokes.
      float brush = PeriodicNoise(float(x) / size * 64, float(y) / size * 2, 64, 3, 5);
      float broad = PeriodicNoise(float(x) / size * 4, float(y) / size * 4, 4, 3, 9);
      float k = 0.72f + 0.18f * brush + 0.18f * broad;
      r.At(x, y) = Colour(0.95f * k, 0.72f * k, 0.34f * k);
    }
  return r;
}

Raster DrawNumerals(const Fonts &fonts, int size)
{
  // The numerals fill the first three rows of a 4 x 4 grid, with four written IIII.
  static const char *const numerals[12] = {"I", "II", "III", "IIII", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};
  Raster r(size, size);
  int cell = size / 4;
  for (int i = 0; i < 12; ++i)
  {
    // Centres match AtlasCell(4, 4, i). For VI (i = 5), both coordinates are 1.5 cells.
    float cx = (i % 4 + 0.5f) * cell, cy = (i / 4 + 0.5f) * cell;
    // Glyphs are 0.62 of a cell tall and shrink if wider than 0.88 of a cell.
    DrawGlowText(r, fonts.serifBold, numerals[i], int(cell * 0.62f), cx, cy, Gold, GoldGlow, cell * 0.05f, 0.0f,
                 cell * 0.88f);
  }
  return r;
}

Raster DrawSignFigures(const Fonts &fonts, int size)
{
  Raster r(size, size);
  int cell = size / 4;
  for (int i = 0; i < 12; ++i)
  {
    UvRect uv = AtlasCell(4, 4, i);
    float cx = (uv.u0 + uv.u1) * 0.5f * size, cy = (uv.v0 + uv.v1) * 0.5f * size;
    // A medallion: a faint disc and two rings round the symbol.
    Mask medal(size, size);
    Raster::RingCoverage(medal, cx, cy, cell * 0.40f, cell * 0.415f, 1.2f);
    Raster::RingCoverage(medal, cx, cy, cell * 0.445f, cell * 0.45f, 1.2f);
    Mask disc(size, size);
    Raster::DiscCoverage(disc, cx, cy, cell * 0.40f, 2.0f);
    r.Add(disc, 0, 0, Colour(0.05f, 0.07f, 0.18f));
    Mask glow = medal;
    glow.Blur(cell * 0.02f);
    r.Add(glow, 0, 0, IceGlow, 0.8f);
    r.Add(medal, 0, 0, Ice * 0.8f);
    std::string glyph = Utf8(Signs[i].symbol);
    // Without a glyph for the symbol, the first two letters of the label stand in, such as AQ.
    if (fonts.sans.HasGlyph(Signs[i].symbol))
      DrawGlowText(r, fonts.sans, glyph, int(cell * 0.5f), cx, cy, Ice, IceGlow, cell * 0.05f);
    else
      DrawGlowText(r, fonts.sansBold, std::string(Signs[i].label).substr(0, 2), int(cell * 0.3f), cx, cy, Ice, IceGlow,
                   cell * 0.05f);
  }
  return r;
}

Raster DrawSignNames(const Fonts &fonts, int size)
{
  Raster r(size, size);
  for (int i = 0; i < 12; ++i)
  {
    // A 2 x 8 grid gives each name a wide cell, and the twelve names fill rows 0 to 5.
    UvRect uv = AtlasCell(2, 8, i);
    float cx = (uv.u0 + uv.u1) * 0.5f * size, cy = (uv.v0 + uv.v1) * 0.5f * size;
    float w = (uv.u1 - uv.u0) * size, h = (uv.v1 - uv.v0) * size;
    // At size 512 a cell is 256 x 64, giving text 32 pixels tall that shrinks past about 230
    // pixels wide.
    DrawGlowText(r, fonts.sansBold, Signs[i].label, int(h * 0.5f), cx, cy, Ice, IceGlow, h * 0.06f, h * 0.08f,
                 w * 0.9f);
  }
  return r;
}

Raster DrawConstellations(int size)
{
  Raster r(size, size);
  int cell = size / 4;
  for (int i = 0; i < 15; ++i)
  {
    UvRect uv = AtlasCell(4, 4, i);
    float x0 = uv.u0 * size, y0 = uv.v0 * size;
    // A fixed seed per figure gives the same stars on every run.
    Random rnd(1000 + i * 7919);
    // Five to eight stars, kept between 14 and 86 percent of the cell, away from its borders.
    int n = 5 + int(rnd.Uniform() * 4);
    std::vector<float> sx(n), sy(n), sb(n);
    for (int k = 0; k < n; ++k)
    {
      sx[k] = x0 + rnd.Range(0.14f, 0.86f) * cell;
      sy[k] = y0 + rnd.Range(0.14f, 0.86f) * cell;
      sb[k] = rnd.Range(0.4f, 1.0f);
    }
    // Lines: a minimum spanning tree of the stars, as star charts draw them.
    Mask lines(size, size);
    std::vector<bool> in(n, false);
    in[0] = true;
    // Prim's method: each round joins the closest pair with one star in the tree and one outside,
    // so n stars give n - 1 lines. Such a pair always exists while any star is outside, so a and b
    // are set.
    for (int added = 1; added < n; ++added)
    {
      float best = 1e9f;
      int a = -1, b = -1;
      for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
          if (in[p] && !in[q])
          {
            float d = std::hypot(sx[p] - sx[q], sy[p] - sy[q]);
            if (d < best)
            {
              best = d;
              a = p;
              b = q;
            }
          }
      in[b] = true;
      // Width grows with the cell: 1.6 pixels for a 128-pixel cell.
      Raster::LineCoverage(lines, sx[a], sy[a], sx[b], sy[b], cell / 128.0f + 0.6f);
    }
    r.Add(lines, 0, 0, Colour(0.35f, 0.5f, 0.9f), 0.55f);
    for (int k = 0; k < n; ++k)
    {
      Mask star(size, size);
      // Brighter stars get bigger discs, 1.4 to 2 times 0.012 of a cell, and stronger glows.
      Raster::DiscCoverage(star, sx[k], sy[k], cell * 0.012f * (1 + sb[k]), 1.0f);
      Mask glow = star;
      glow.Blur(cell * 0.03f);
      r.Add(glow, 0, 0, IceGlow, 2.0f * sb[k]);
      r.Add(star, 0, 0, Colour(0.9f, 0.95f, 1.0f), sb[k]);
    }
  }
  return r;
}

Raster DrawSunCrown(int size, int rays, float twist, uint32_t seed)
{
  Raster r(size, size);
  float c = size * 0.5f;
  Random rnd(seed);
  std::vector<float> length(rays), width(rays);
  for (int i = 0; i < rays; ++i)
  {
    length[i] = rnd.Range(0.55f, 1.0f);
    width[i] = rnd.Range(0.5f, 1.0f);
  }
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      float dx = x + 0.5f - c, dy = y + 0.5f - c, d = std::hypot(dx, dy) / c;
      // Pixels outside the circle keep the raster's initial colour.
      if (d >= 1.0f)
        continue;
      // twist * d turns the angle more with distance, curving the rays into a spiral.
      float a = std::atan2(dy, dx) + twist * d;
      // With 12 rays, angle 0 gives pos 12, which wraps to ray 0 with f = 0.
      float pos = (a / (2 * Pi) + 1.0f) * rays;
      int i = int(std::floor(pos)) % rays;
      float f = pos - std::floor(pos);
      // The cosine is 1 mid-sector and 0 at the sector borders. Width 0.5 gives exponent 12, a
      // thinner ray than width 1 with exponent 6.
      float ray = std::pow(std::max(0.0f, std::cos((f - 0.5f) * Pi)), 6.0f / width[i]);
      float fall = Clamp01(1.0f - d / length[i]);
      // Each ray fades to nothing at its own length, and fades in between 0.12 and about 0.29 of
      // the radius.
      float v = ray * fall * fall * Clamp01((d - 0.12f) * 6.0f);
      float core = std::exp(-d * d * 18.0f) * 0.6f;
      r.At(x, y) = Colour(1.0f, 0.72f, 0.30f) * (v * 0.9f) + Colour(1.0f, 0.85f, 0.5f) * core;
    }
  return r;
}

Raster DrawSunSurface(int size)
{
  Raster r(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      float n = PeriodicNoise(float(x) / size * 8, float(y) / size * 8, 8, 5, 31);
      r.At(x, y) = Mix(Colour(1.0f, 0.55f, 0.10f), Colour(1.0f, 0.92f, 0.55f), n);
    }
  return r;
}

Raster DrawMoonCrown(int size)
{
  Raster r(size, size);
  float c = size * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      float dx = x + 0.5f - c, dy = y + 0.5f - c, d = std::hypot(dx, dy) / c;
      float a = std::atan2(dy, dx);
      // A Gaussian band at 0.55 of the radius, its brightness varying by 30 percent over nine
      // lobes.
      float halo = std::exp(-std::pow((d - 0.55f) / 0.16f, 2.0f)) * (0.7f + 0.3f * std::sin(a * 9.0f));
      // The power leaves 16 thin spikes. They ramp up from 0.4 to 0.65 of the radius and fade to
      // zero at the rim.
      float rays = std::pow(std::max(0.0f, std::cos(a * 16.0f)), 20.0f) * Clamp01(1 - d) * Clamp01((d - 0.4f) * 4);
      // The last factor fades everything to zero between 0.8 of the radius and the edge.
      float v = Clamp01(halo * 0.8f + rays * 0.6f) * Clamp01((1 - d) * 5);
      r.At(x, y) = Colour(0.55f, 0.70f, 1.0f) * v;
    }
  return r;
}

Raster DrawMoonSurface(int size)
{
  Raster r(size, size);
  Random rnd(4242);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      float n = PeriodicNoise(float(x) / size * 6, float(y) / size * 6, 6, 5, 51);
      // Maria begin where the coarse noise passes 0.45 and are full at 0.7, lowering k by up to
      // 0.22.
      float maria = Clamp01((PeriodicNoise(float(x) / size * 3, float(y) / size * 3, 3, 3, 61) - 0.45f) * 4);
      float k = 0.62f + 0.25f * n - 0.22f * maria;
      r.At(x, y) = Colour(k * 0.95f, k * 0.95f, k);
    }
  for (int i = 0; i < 60; ++i)
  {
    float cx = rnd.Range(0, float(size)), cy = rnd.Range(0, float(size)), rad = rnd.Range(2.0f, size / 20.0f);
    Mask rim(size, size), pit(size, size);
    Raster::RingCoverage(rim, cx, cy, rad * 0.85f, rad * 1.05f, 1.5f);
    Raster::DiscCoverage(pit, cx, cy, rad * 0.85f, 1.5f);
    // The rim is brightened and the pit is darkened by adding a negative colour, so each crater
    // shows a raised edge around a hollow.
    r.Add(rim, 0, 0, Colour(0.15f, 0.15f, 0.15f));
    r.Add(pit, 0, 0, Colour(-0.12f, -0.12f, -0.12f));
  }
  return r;
}

Raster DrawEarth(int width)
{
  // lat runs from +Pi/2 on the top row to nearly -Pi/2 on the bottom row.
  int height = width / 2;
  Raster r(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
    {
      float u = float(x) / width, v = float(y) / height;
      float lat = (0.5f - v) * Pi;
      float land = PeriodicNoise(u * 6, v * 3, 6, 6, 71);
      float cloud = PeriodicNoise(u * 8 + 3, v * 4, 8, 5, 91);
      // Ice starts beyond 1.2 radians of latitude and is full from 1.45.
      float polar = Clamp01((std::fabs(lat) - 1.2f) * 4);
      Colour c;
      // Noise above 0.53 is land, shading from green to brown. Below it, the sea grows lighter
      // toward the coast.
      if (land > 0.53f)
      {
        float h = Clamp01((land - 0.53f) * 5);
        c = Mix(Colour(0.18f, 0.42f, 0.14f), Colour(0.55f, 0.45f, 0.25f), h);
      }
      else
        c = Mix(Colour(0.02f, 0.10f, 0.35f), Colour(0.05f, 0.25f, 0.55f), land / 0.53f);
      c = Mix(c, Colour(0.95f, 0.97f, 1.0f), polar);
      // Clouds run from 0.55 to about 0.88, covering at most 80 percent.
      c = Mix(c, Colour(1, 1, 1), Clamp01((cloud - 0.55f) * 3) * 0.8f);
      r.At(x, y) = c;
    }
  return r;
}

Raster DrawGlow(int size, const Colour &colour)
{
  Raster r(size, size);
  float c = size * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      float d = std::hypot(x + 0.5f - c, y + 0.5f - c) / c;
      // Halfway out the glow is 0.125 of the colour, and it is zero at the edge.
      float v = Clamp01(1 - d);
      r.At(x, y) = colour * (v * v * v);
    }
  return r;
}

Raster DrawSecondHand(int width, int height)
{
  Raster r(width, height);
  Mask needle(width, height);
  float c = width * 0.5f;
  // Tip at the top, the counterweight disc near the bottom.
  Raster::LineCoverage(needle, c, height * 0.03f, c, height * 0.86f, width * 0.12f);
  Raster::DiscCoverage(needle, c, height * 0.86f, width * 0.28f, 1.5f);
  Raster::DiscCoverage(needle, c, height * 0.75f, width * 0.16f, 1.5f);
  Mask glow = needle;
  glow.Blur(width * 0.12f);
  r.Add(glow, 0, 0, Colour(1.0f, 0.25f, 0.08f), 1.2f);
  r.Add(needle, 0, 0, Colour(1.0f, 0.55f, 0.35f));
  return r;
}

Raster DrawRing(int size)
{
  Raster r(size, size);
  float c = size * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      float d = std::hypot(x + 0.5f - c, y + 0.5f - c) / c;
      // A Gaussian band at 0.78 of the radius plus a faint fill from 0.6 out. At d = 0.78 the sum
      // is about 1.07, clamped to 1.
      float v = std::exp(-std::pow((d - 0.78f) / 0.08f, 2.0f)) + 0.35f * Clamp01(1 - d) * Clamp01((d - 0.6f) * 5);
      r.At(x, y) = Colour(0.35f, 0.6f, 1.0f) * Clamp01(v);
    }
  return r;
}
