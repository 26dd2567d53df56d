// SoftRenderer.cpp
#include "SoftRenderer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

namespace
{
// An object of the model with its world matrix for this moment; the pointer is into the SceneModel
// given to RenderScene.
struct Placed
{
  const ObjectDesc *object;
  Mat4 world;
};

// A corner after the world-view-projection transform, before the divide by w.
struct ClipVertex
{
  float x, y, z, w;  // clip space
  float u, v;
  float light;
};

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// The four named objects turn about local y before their first key frame; other objects with
// several key frames take the one nearest pendulumMs; the rest keep frame 0, or identity when they
// have none.
Mat4 LocalMatrix(const ObjectDesc &o, const ClockMoment &t)
{
  Mat4 bind = o.frames.empty() ? Mat4::Identity() : o.frames[0].matrix;
  // The hour angle grows by 0.5233334 per hour, with minutes and seconds as fractions of an hour:
  // 10:08:37 gives a factor of about 10.1436.
  const float hourAngle = (t.minute / 60.0f + t.hour + t.second / 3600.0f) * 0.5233334f;
  const float minuteAngle = (t.second / 60.0f + t.minute) * 0.10466667f;
  const float secondAngle = t.second * 0.10466667f;
  if (o.name == "Arrow_hour01")
    return Mat4::RotationY(hourAngle) * bind;
  if (o.name == "Arrow_min01")
    return Mat4::RotationY(minuteAngle) * bind;
  if (o.name == "Arrow_sec01")
    return Mat4::RotationY(secondAngle) * bind;
  if (o.name == "Dummy_z_turn01")
    return Mat4::RotationY(5.799999f + secondAngle - Signs[t.signIndex].angle) * bind;
  if (o.frames.size() > 1)
  {
    // Nearest key frame is enough for a still picture.
    const FrameDesc *best = &o.frames[0];
    for (const FrameDesc &f : o.frames)
      if (std::fabs(f.time - t.pendulumMs) < std::fabs(best->time - t.pendulumMs))
        best = &f;
    return best->matrix;
  }
  return bind;
}

// The "bb2_" rule: keep position and scale, face the camera with local +y,
// local z along the camera's up vector.
Mat4 Billboard(const Mat4 &world, const float camPos[3], const float camUp[3])
{
  float p[3] = {world.At(3, 0), world.At(3, 1), world.At(3, 2)};
  float f[3] = {camPos[0] - p[0], camPos[1] - p[1], camPos[2] - p[2]};
  auto norm = [](float v[3]) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i)
      v[i] /= l;
  };
  auto cross = [](const float a[3], const float b[3], float r[3]) {
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
  };
  norm(f);
  float r[3], n[3];
  cross(f, camUp, r);
  norm(r);
  cross(r, f, n);
  norm(n);
  float sc[3];
  // Each scale is the length of column c of the world matrix's 3x3 block; the rotation itself is
  // discarded.
  for (int c = 0; c < 3; ++c)
    sc[c] = std::sqrt(world.At(0, c) * world.At(0, c) + world.At(1, c) * world.At(1, c) + world.At(2, c) * world.At(2, c));
  const float origin[3] = {0, 0, 0};
  Mat4 rb = Mat4::Rows(r, f, n, origin);
  Mat4 s = Mat4::Identity();
  s.At(0, 0) = sc[0];
  s.At(1, 1) = sc[1];
  s.At(2, 2) = sc[2];
  // Rows r, f, n send local x to the right, local y toward the camera and local z toward the
  // camera's up; the scale and then the original position are applied after.
  return rb * s * Mat4::Translation(p[0], p[1], p[2]);
}

void DrawTriangle(Raster &target, std::vector<float> &depth, const ClipVertex in[3], const Raster &texture,
                  bool additive, float opacity, bool depthWrite)
{
  int w = target.Width(), h = target.Height();
  float sx[3], sy[3], sz[3], iw[3];
  for (int i = 0; i < 3; ++i)
  {
    // A w at or below 1 drops the whole triangle; corners with w between 1 and the near plane
    // still project, and their pixels fail the z < 0 test below.
    if (in[i].w <= 1.0f)
      return;  // crosses the near plane: nothing in this scene comes that close
    iw[i] = 1.0f / in[i].w;
    // y is flipped because raster rows grow downward, so NDC (0, 0) lands at (w/2, h/2).
    sx[i] = (in[i].x * iw[i] * 0.5f + 0.5f) * w;
    sy[i] = (0.5f - in[i].y * iw[i] * 0.5f) * h;
    sz[i] = in[i].z * iw[i];
  }
  // Twice the signed area; dividing the weights by it lets both windings through, so no back faces
  // are culled.
  float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
  if (std::fabs(area) < 1e-6f)
    return;
  int x0 = std::max(0, int(std::floor(std::min({sx[0], sx[1], sx[2]}))));
  int x1 = std::min(w - 1, int(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
  int y0 = std::max(0, int(std::floor(std::min({sy[0], sy[1], sy[2]}))));
  int y1 = std::min(h - 1, int(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
    {
      float px = x + 0.5f, py = y + 0.5f;
      float b0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
      float b1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
      float b2 = 1 - b0 - b1;
      if (b0 < 0 || b1 < 0 || b2 < 0)
        continue;
      float z = b0 * sz[0] + b1 * sz[1] + b2 * sz[2];
      if (z < 0 || z > 1)
        continue;
      float &d = depth[size_t(y) * w + x];
      // Smaller is nearer and the buffer starts at 1.0; an equal depth passes, so a later coplanar
      // surface wins.
      if (z > d)
        continue;
      // Perspective-correct: attributes are interpolated as value/w, then divided by the
      // interpolated 1/w.
      float q = b0 * iw[0] + b1 * iw[1] + b2 * iw[2];
      float u = (b0 * in[0].u * iw[0] + b1 * in[1].u * iw[1] + b2 * in[2].u * iw[2]) / q;
      float v = (b0 * in[0].v * iw[0] + b1 * in[1].v * iw[1] + b2 * in[2].v * iw[2]) / q;
      float light = (b0 * in[0].light * iw[0] + b1 * in[1].light * iw[1] + b2 * in[2].light * iw[2]) / q;
      Colour t = texture.Sample(u, v, true);
      Colour &dst = target.At(x, y);
      if (additive)
      {
        // The weight is the texel's mean brightness times opacity, so black adds nothing and the
        // sum is not clamped; the opaque path below instead replaces the pixel and ignores texel
        // alpha.
        float a = Clamp01((t.r + t.g + t.b) / 3.0f) * opacity;
        dst.r += t.r * a;
        dst.g += t.g * a;
        dst.b += t.b * a;
      }
      else
        dst = Colour(t.r * light, t.g * light, t.b * light);
      // RenderScene asks for depth writes only on opaque draws, so additive surfaces never hide
      // each other.
      if (depthWrite)
        d = z;
    }
}
}

bool IsAdditiveObject(const std::string &name)
{
  // regex_match needs the whole name, so with the trailing .* each alternative acts as a prefix; Z
  // covers both Z_ and Z2_ names.
  static const std::regex additive("(Z|Numeral_|bb2_Name|bb2_Date01|Day01).*");
  return std::regex_match(name, additive) || name == "Arrow_sec01" || name == "Sun_crown01" ||
         name == "Sun_crown02" || name == "Moon_crown01";
}

int DefaultOpacity(const std::string &name, int currentSign)
{
  static const std::map<std::string, int> defaults = {
      {"Z2_andromeda01", 90}, {"Z2_andromeda02", 90}, {"Z2_bear01", 85},     {"Z2_bigfish01", 70},
      {"Z2_canis01", 90},     {"Z2_cetus01", 80},     {"Z2_hydra01", 90},    {"Z2_lupus01", 70},
      {"Z2_pegas01", 80},     {"Z2_telescope01", 90}, {"Z2_triangle01", 95}, {"Z2_voin01", 90},
      {"Z2_voron01", 80},     {"Z2_microscope01", 100},
      {"Z_bliznecy01", 75},   {"Z_deva01", 54},       {"Z_kozerog01", 60},   {"Z_lev01", 55},
      {"Z_microscope01", 126}, {"Z_oven01", 60},      {"Z_rak01", 75},       {"Z_ryby01", 70},
      {"Z_scorpion01", 55},   {"Z_streletc01", 70},   {"Z_teletc01", 60},    {"Z_vesy01", 65},
      {"Z_vodoley01", 65},    {"Z_athmosphere01", 0}, {"Z_numeral_XII_01", 0},
  };
  const SignInfo &sign = Signs[currentSign];
  // Today's sign and its name billboard get 255 even when the table lists them, so this test must
  // come before the lookup; other bb2_Name_ billboards get 93 and unlisted names 255.
  if (name == std::string("Z_") + sign.sceneName + "01" || name == std::string("bb2_Name_") + sign.englishName + "01")
    return 255;
  if (name.compare(0, 9, "bb2_Name_") == 0)
    return 93;
  auto it = defaults.find(name);
  return it == defaults.end() ? 255 : it->second;
}

Raster RenderScene(const SceneModel &scene, const ClockMoment &moment, int cameraIndex, int width, int height)
{
  // World matrices, parents first (the model lists parents before children).
  std::map<std::string, Mat4> world;
  std::vector<Placed> placed;
  for (const ObjectDesc &o : scene.objects)
  {
    // A parent that is empty, unknown or listed after its child is not in the map yet, so the
    // object is placed directly in world space.
    Mat4 parent = Mat4::Identity();
    auto it = world.find(o.parent);
    if (it != world.end())
      parent = it->second;
    Mat4 w = LocalMatrix(o, moment) * parent;
    world[o.name] = w;
    placed.push_back({&o, w});
  }
  // An index past the end falls back to the last camera.
  const CameraDesc &cam = scene.cameras[std::min<size_t>(cameraIndex, scene.cameras.size() - 1)];
  Mat4 m = cam.matrix;
  // The camera looks along its local -z while a left-handed view looks along +z, so row 2 is
  // negated before inverting.
  for (int c = 0; c < 3; ++c)
    m.At(2, c) = -m.At(2, c);
  Mat4 view = m.Inverse();
  // A FovLH projection stores cot(fovY/2) at [1][1]; the aspect comes from the output size, with
  // near 10 and far 5000.
  float fov = 2 * std::atan(1.0f / cam.projection.At(1, 1));
  Mat4 proj = PerspectiveFovLH(fov, float(width) / height, 10, 5000);
  Mat4 viewProj = view * proj;
  float camPos[3] = {cam.matrix.At(3, 0), cam.matrix.At(3, 1), cam.matrix.At(3, 2)};
  // For a rigid camera matrix the view rotation is its transpose, so column 1 is the camera's
  // local y in world space.
  float camUp[3] = {view.At(0, 1), view.At(1, 1), view.At(2, 1)};
  float lightDir[3] = {0.4f, 0.7f, -0.55f};  // toward the light
  {
    // The light direction is row 2 of the first light's matrix; the model needs at least one
    // light.
    const LightDesc &key = scene.lights[0];
    lightDir[0] = key.matrix.At(2, 0);
    lightDir[1] = key.matrix.At(2, 1);
    lightDir[2] = key.matrix.At(2, 2);
  }

  Raster target(width, height, Colour(0, 0, 0));
  std::vector<float> depth(size_t(width) * height, 1.0f);
  struct Pending
  {
    const Placed *p;
    float distance;
  };
  std::vector<Pending> additive;
  auto draw = [&](const Placed &p, bool isAdditive) {
    Mat4 w = p.world;
    if (p.object->name.compare(0, 4, "bb2_") == 0)
      w = Billboard(w, camPos, camUp);
    Mat4 wvp = w * viewProj;
    float opacity = DefaultOpacity(p.object->name, moment.signIndex) / 255.0f;
    for (const MeshData &mesh : p.object->meshes)
    {
      const MaterialDesc *mat = scene.FindMaterial(mesh.material);
      // Only the first map's texture is drawn; a mesh whose material or texture is not found is
      // skipped.
      const TextureDesc *tex = mat && !mat->maps.empty() ? scene.FindTexture(mat->maps[0].texture) : nullptr;
      if (!tex)
        continue;
      float emissive = mat->emissive.r;
      for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
      {
        ClipVertex cv[3];
        for (int k = 0; k < 3; ++k)
        {
          const Vertex &v = mesh.vertices[mesh.indices[i + k]];
          float pos[4] = {v.x, v.y, v.z, 1};
          float out[4];
          for (int j = 0; j < 4; ++j)
            out[j] = pos[0] * wvp.At(0, j) + pos[1] * wvp.At(1, j) + pos[2] * wvp.At(2, j) + wvp.At(3, j);
          float n[3] = {v.nx, v.ny, v.nz}, wn[3];
          TransformNormal(w, n, wn);
          // fabs lights both faces alike; with ambient 0.25, no emissive and lambert 1 the factor
          // is 1.1, under the 1.3 cap.
          float lambert = std::fabs(wn[0] * lightDir[0] + wn[1] * lightDir[1] + wn[2] * lightDir[2]);
          cv[k] = {out[0], out[1], out[2], out[3], v.u, v.v,
                   std::min(1.3f, scene.ambient.r + emissive + 0.85f * lambert)};
        }
        DrawTriangle(target, depth, cv, tex->picture, isAdditive, opacity, !isAdditive);
      }
    }
  };
  for (const Placed &p : placed)
  {
    if (p.object->meshes.empty())
      continue;
    const MaterialDesc *mat = scene.FindMaterial(p.object->meshes[0].material);
    // The first mesh's material decides for the whole object: a DiffuseAlpha first map or an
    // additive name defers it.
    bool alpha = mat && !mat->maps.empty() && mat->maps[0].type == "DiffuseAlpha";
    if (alpha || IsAdditiveObject(p.object->name))
    {
      float dx = p.world.At(3, 0) - camPos[0], dy = p.world.At(3, 1) - camPos[1], dz = p.world.At(3, 2) - camPos[2];
      additive.push_back({&p, std::sqrt(dx * dx + dy * dy + dz * dz)});
    }
    else
      draw(p, false);
  }
  // Far to near by the distance of each object's origin; the stable sort keeps model order on
  // ties. Pending points into placed, which no longer grows.
  std::stable_sort(additive.begin(), additive.end(),
                   [](const Pending &a, const Pending &b) { return a.distance > b.distance; });
  for (const Pending &p : additive)
    draw(*p.p, true);
  return target;
}
