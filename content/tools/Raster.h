// Raster.h
//
// A floating-point RGBA picture with the few drawing operations the content
// tools need: soft discs and rings, anti-aliased thick lines, gradients,
// blurs, additive and "over" compositing of coverage masks. Colours are
// 0..1 per channel; nothing is clamped until the picture is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Colour
{
  float r = 0, g = 0, b = 0, a = 1;
  Colour() {}
  Colour(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  Colour operator*(float k) const { return Colour(r * k, g * k, b * k, a * k); }
  Colour operator+(const Colour &o) const { return Colour(r + o.r, g + o.g, b + o.b, a + o.a); }
};

Colour Mix(const Colour &a, const Colour &b, float t);

// One channel of coverage (0..1) per pixel.
class Mask
{
public:
  Mask() {}
  Mask(int w, int h) : m_width(w), m_height(h), m_data(size_t(w) * h, 0.0f) {}
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  float &At(int x, int y) { return m_data[size_t(y) * m_width + x]; }
  float At(int x, int y) const { return m_data[size_t(y) * m_width + x]; }
  float Sample(float x, float y) const;  // bilinear, 0 outside
  void Blur(float radius);               // three box passes, about Gaussian
  void Scale(float k);
  float Max() const;

private:
  int m_width = 0, m_height = 0;
  std::vector<float> m_data;
};

class Raster
{
public:
  Raster() {}
  Raster(int w, int h, const Colour &fill = Colour(0, 0, 0, 1));

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  Colour &At(int x, int y) { return m_data[size_t(y) * m_width + x]; }
  const Colour &At(int x, int y) const { return m_data[size_t(y) * m_width + x]; }
  Colour Sample(float u, float v, bool wrap) const;  // u, v in 0..1, bilinear

  void Fill(const Colour &c);
  // Composites colour c through coverage m at (x0, y0): "over" or added.
  void Over(const Mask &m, int x0, int y0, const Colour &c);
  void Add(const Mask &m, int x0, int y0, const Colour &c, float k = 1.0f);
  void Blit(const Raster &src, int x0, int y0);
  Raster Resized(int w, int h) const;  // box/bilinear resampling

  // Coverage helpers, all anti-aliased over about one pixel.
  static void DiscCoverage(Mask &m, float cx, float cy, float radius, float softness = 1.0f);
  static void RingCoverage(Mask &m, float cx, float cy, float r0, float r1, float softness = 1.0f);
  static void LineCoverage(Mask &m, float x0, float y0, float x1, float y1, float width);
  static void PolygonCoverage(Mask &m, const std::vector<float> &xy);

  // 8-bit RGB(A) rows, top row first, clamped and rounded.
  std::vector<uint8_t> ToRGB8() const;
  std::vector<uint8_t> ToRGBA8() const;

private:
  int m_width = 0, m_height = 0;
  std::vector<Colour> m_data;
};
