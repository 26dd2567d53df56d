// Raster.cpp
#include "Raster.h"

#include <algorithm>
#include <cmath>

// Linear interpolation of all four channels, alpha included; t outside 0..1 extrapolates.
Colour Mix(const Colour &a, const Colour &b, float t)
{
  return Colour(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t);
}

static float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Pixel (px, py) is sampled at exactly integer coordinates, with no half-pixel offset. Neighbours
// outside the mask count as 0, so values fade toward the border.
float Mask::Sample(float x, float y) const
{
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  float fx = x - x0, fy = y - y0;
  auto get = [&](int px, int py) -> float {
    if (px < 0 || py < 0 || px >= m_width || py >= m_height)
      return 0.0f;
    return At(px, py);
  };
  float a = get(x0, y0) * (1 - fx) + get(x0 + 1, y0) * fx;
  float b = get(x0, y0 + 1) * (1 - fx) + get(x0 + 1, y0 + 1) * fx;
  return a * (1 - fy) + b * fy;
}

// Running-sum box filter of width 2r+1 along rows or columns. The window sum is seeded with taps
// -r..r, then each step adds the entering sample and drops the leaving one. Samples beyond the
// edge count as zero while the divisor stays 2r+1, so edges darken: with r = 1, out[0] = (d0 + d1)
// / 3.
static void BoxPass(std::vector<float> &data, int w, int h, int r, bool horizontal)
{
  if (r <= 0)
    return;
  std::vector<float> out(data.size());
  int len = horizontal ? w : h, lines = horizontal ? h : w;
  float norm = 1.0f / float(2 * r + 1);
  for (int line = 0; line < lines; ++line)
  {
    auto idx = [&](int i) { return horizontal ? size_t(line) * w + i : size_t(i) * w + line; };
    float sum = 0;
    for (int i = -r; i <= r; ++i)
      if (i >= 0 && i < len)
        sum += data[idx(i)];
    for (int i = 0; i < len; ++i)
    {
      out[idx(i)] = sum * norm;
      int add = i + r + 1, drop = i - r;
      if (add < len)
        sum += data[idx(add)];
      if (drop >= 0)
        sum -= data[idx(drop)];
    }
  }
  // The input is only read while out is written, so the sliding sums never see filtered values;
  // the result then replaces data.
  data.swap(out);
}

void Mask::Blur(float radius)
{
  // Three box passes of radius r approximate a Gaussian. r is radius / 1.7, rounded and at least
  // 1: radius 5 gives r = 3.
  int r = std::max(1, int(radius / 1.7f + 0.5f));
  for (int pass = 0; pass < 3; ++pass)
  {
    BoxPass(m_data, m_width, m_height, r, true);
    BoxPass(m_data, m_width, m_height, r, false);
  }
}

void Mask::Scale(float k)
{
  for (float &v : m_data)
    v *= k;
}

float Mask::Max() const
{
  // m starts at 0, so an empty or all-negative mask reports 0.
  float m = 0;
  for (float v : m_data)
    m = std::max(m, v);
  return m;
}

Raster::Raster(int w, int h, const Colour &fill) : m_width(w), m_height(h), m_data(size_t(w) * h, fill) {}

Colour Raster::Sample(float u, float v, bool wrap) const
{
  // u = 0 and u = 1 map to the outer edges of the first and last pixels; the -0.5 places pixel
  // centres at integer positions.
  float x = u * m_width - 0.5f, y = v * m_height - 0.5f;
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  float fx = x - x0, fy = y - y0;
  auto get = [&](int px, int py) -> Colour {
    // wrap tiles the picture; otherwise the edge pixels repeat.
    if (wrap)
    {
      px = ((px % m_width) + m_width) % m_width;
      py = ((py % m_height) + m_height) % m_height;
    }
    else
    {
      px = std::clamp(px, 0, m_width - 1);
      py = std::clamp(py, 0, m_height - 1);
    }
    return At(px, py);
  };
  Colour a = Mix(get(x0, y0), get(x0 + 1, y0), fx);
  Colour b = Mix(get(x0, y0 + 1), get(x0 + 1, y0 + 1), fx);
  return Mix(a, b, fy);
}

void Raster::Fill(const Colour &c) { std::fill(m_data.begin(), m_data.end(), c); }

void Raster::Over(const Mask &m, int x0, int y0, const Colour &c)
{
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x)
    {
      int px = x0 + x, py = y0 + y;
      if (px < 0 || py < 0 || px >= m_width || py >= m_height)
        continue;
      // Coverage is clamped to 0..1 and scaled by c.a, then each channel moves that fraction
      // toward c. The destination alpha is left unchanged.
      float k = Clamp01(m.At(x, y)) * c.a;
      if (k <= 0)
        continue;
      Colour &d = At(px, py);
      d.r += (c.r - d.r) * k;
      d.g += (c.g - d.g) * k;
      d.b += (c.b - d.b) * k;
    }
}

void Raster::Add(const Mask &m, int x0, int y0, const Colour &c, float k)
{
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x)
    {
      int px = x0 + x, py = y0 + y;
      if (px < 0 || py < 0 || px >= m_width || py >= m_height)
        continue;
      // Adds c weighted by coverage times k without clamping, so repeated adds can exceed 1 until
      // the picture is converted to bytes.
      float v = m.At(x, y) * k;
      if (v <= 0)
        continue;
      Colour &d = At(px, py);
      d.r += c.r * v;
      d.g += c.g * v;
      d.b += c.b * v;
    }
}

// Copies every channel, alpha included, and clips to the destination.
void Raster::Blit(const Raster &src, int x0, int y0)
{
  for (int y = 0; y < src.Height(); ++y)
    for (int x = 0; x < src.Width(); ++x)
    {
      int px = x0 + x, py = y0 + y;
      if (px >= 0 && py >= 0 && px < m_width && py < m_height)
        At(px, py) = src.At(x, y);
    }
}

Raster Raster::Resized(int w, int h) const
{
  Raster out(w, h);
  // Each output pixel averages an nx by ny grid of bilinear samples spread evenly over its source
  // footprint. Shrinking 1024 to 256 gives sx = 4 and 16 samples, while enlarging gives a single
  // plain bilinear sample. Edges are clamped.
  float sx = float(m_width) / w, sy = float(m_height) / h;
  int nx = std::max(1, int(std::ceil(sx))), ny = std::max(1, int(std::ceil(sy)));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
    {
      Colour sum(0, 0, 0, 0);
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
        {
          float u = (x * sx + (i + 0.5f) * sx / nx) / m_width;
          float v = (y * sy + (j + 0.5f) * sy / ny) / m_height;
          sum = sum + Sample(u, v, false);
        }
      out.At(x, y) = sum * (1.0f / float(nx * ny));
    }
  return out;
}

// Coverage ramps linearly over softness pixels centred on the rim: 0.5 at d = radius and 1 at
// radius - softness/2, measured from pixel centres. max merges the result with what the mask
// already holds, so shapes form a union. The scanned box is clipped to the mask.
void Raster::DiscCoverage(Mask &m, float cx, float cy, float radius, float softness)
{
  int x0 = std::max(0, int(cx - radius - softness - 1)), x1 = std::min(m.Width() - 1, int(cx + radius + softness + 1));
  int y0 = std::max(0, int(cy - radius - softness - 1)), y1 = std::min(m.Height() - 1, int(cy + radius + softness + 1));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
    {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      float v = Clamp01((radius - d) / softness + 0.5f);
      m.At(x, y) = std::max(m.At(x, y), v);
    }
}

void Raster::RingCoverage(Mask &m, float cx, float cy, float r0, float r1, float softness)
{
  int x0 = std::max(0, int(cx - r1 - softness - 1)), x1 = std::min(m.Width() - 1, int(cx + r1 + softness + 1));
  int y0 = std::max(0, int(cy - r1 - softness - 1)), y1 = std::min(m.Height() - 1, int(cy + r1 + softness + 1));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
    {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      // The minimum of an outer edge at r1 and an inner edge at r0, each using the disc's ramp.
      float v = std::min(Clamp01((r1 - d) / softness + 0.5f), Clamp01((d - r0) / softness + 0.5f));
      m.At(x, y) = std::max(m.At(x, y), v);
    }
}

void Raster::LineCoverage(Mask &m, float x0, float y0, float x1, float y1, float width)
{
  float half = width * 0.5f;
  int bx0 = std::max(0, int(std::min(x0, x1) - half - 2)), bx1 = std::min(m.Width() - 1, int(std::max(x0, x1) + half + 2));
  int by0 = std::max(0, int(std::min(y0, y1) - half - 2)), by1 = std::min(m.Height() - 1, int(std::max(y0, y1) + half + 2));
  float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  for (int y = by0; y <= by1; ++y)
    for (int x = bx0; x <= bx1; ++x)
    {
      float px = x + 0.5f - x0, py = y + 0.5f - y0;
      // Projecting onto the segment, clamped to its ends, gives the distance to the nearest point,
      // so the ends are round. A zero-length segment draws a dot around (x0, y0).
      float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
      float d = std::hypot(px - t * dx, py - t * dy);
      // A one-pixel ramp: full coverage within half - 0.5 of the line, none beyond half + 0.5.
      float v = Clamp01(half - d + 0.5f);
      m.At(x, y) = std::max(m.At(x, y), v);
    }
}

void Raster::PolygonCoverage(Mask &m, const std::vector<float> &xy)
{
  // 4x4 supersampled even-odd fill.
  size_t n = xy.size() / 2;
  // Fewer than three points (pairs in xy) draws nothing, and an odd trailing value is ignored.
  if (n < 3)
    return;
  float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
  for (size_t i = 0; i < n; ++i)
  {
    minx = std::min(minx, xy[2 * i]);
    maxx = std::max(maxx, xy[2 * i]);
    miny = std::min(miny, xy[2 * i + 1]);
    maxy = std::max(maxy, xy[2 * i + 1]);
  }
  int x0 = std::max(0, int(minx) - 1), x1 = std::min(m.Width() - 1, int(maxx) + 1);
  int y0 = std::max(0, int(miny) - 1), y1 = std::min(m.Height() - 1, int(maxy) + 1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
    {
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
        {
          float px = x + (sx + 0.5f) / 4, py = y + (sy + 0.5f) / 4;
          bool in = false;
          for (size_t i = 0, j = n - 1; i < n; j = i++)
          {
            float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
            // Even-odd crossing test: toggles for each edge that straddles the sample's y and
            // crosses it to the right. Horizontal edges fail the first test, so the division never
            // sees yj == yi.
            if (((yi > py) != (yj > py)) && (px < (xj - xi) * (py - yi) / (yj - yi) + xi))
              in = !in;
          }
          inside += in;
        }
      // Coverage is the fraction of the 16 samples inside; 12 samples give 0.75.
      m.At(x, y) = std::max(m.At(x, y), inside / 16.0f);
    }
}

std::vector<uint8_t> Raster::ToRGB8() const
{
  // Pixels follow m_data order, row by row from y = 0, and alpha is dropped.
  std::vector<uint8_t> out(size_t(m_width) * m_height * 3);
  for (size_t i = 0; i < m_data.size(); ++i)
  {
    // Each channel is clamped, then rounded to the nearest byte: 0.5 becomes 128.
    out[3 * i + 0] = uint8_t(Clamp01(m_data[i].r) * 255.0f + 0.5f);
    out[3 * i + 1] = uint8_t(Clamp01(m_data[i].g) * 255.0f + 0.5f);
    out[3 * i + 2] = uint8_t(Clamp01(m_data[i].b) * 255.0f + 0.5f);
  }
  return out;
}

std::vector<uint8_t> Raster::ToRGBA8() const
{
  std::vector<uint8_t> out(size_t(m_width) * m_height * 4);
  for (size_t i = 0; i < m_data.size(); ++i)
  {
    out[4 * i + 0] = uint8_t(Clamp01(m_data[i].r) * 255.0f + 0.5f);
    out[4 * i + 1] = uint8_t(Clamp01(m_data[i].g) * 255.0f + 0.5f);
    out[4 * i + 2] = uint8_t(Clamp01(m_data[i].b) * 255.0f + 0.5f);
    out[4 * i + 3] = uint8_t(Clamp01(m_data[i].a) * 255.0f + 0.5f);
  }
  return out;
}
