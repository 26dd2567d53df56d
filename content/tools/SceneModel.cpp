// SceneModel.cpp
//
// Layout (units: the dial has radius 100). The clock stands in the x-z plane
// at the origin, facing the camera at -y; z is up. From back to front: the
// sky (y = 420), the constellations on the sign wheel (y = 150), the
// pendulum (y = 12), the dial (y = 0), numerals and labels, the sun's crowns,
// the hands (y = -5 to -13) and the sun at the pivot. The sign wheel turns
// about the y axis like the hands; its figures stand at radius 140, their
// name labels (billboards) at 174. The moon stands upper left, the earth
// lower right, the pendulum's bob swings below the dial.
#include "SceneModel.h"

#include <cmath>

namespace
{
const float Pi = 3.14159265f;

const TextureDesc *FindIn(const std::vector<TextureDesc> &v, const std::string &n)
{
  for (const TextureDesc &t : v)
    if (t.name == n)
      return &t;
  return nullptr;
}

MaterialDesc Material(const std::string &name, const std::string &type, const std::string &texture,
                      const Raster &picture)
{
  MaterialDesc m;
  m.name = name;
  MapDesc map;
  map.type = type;
  map.texture = texture;
  map.width = picture.Width();
  map.height = picture.Height();
  m.maps.push_back(map);
  return m;
}

ObjectDesc Object(const std::string &name, const std::string &parent, const Mat4 &local)
{
  ObjectDesc o;
  o.name = name;
  o.parent = parent;
  o.frames.push_back({0, local});
  return o;
}

// Local x-y plane turned to face the camera: x stays, y becomes z (up),
// z becomes -y (toward the camera).
Mat4 FacingCamera(float x, float y, float z)
{
  const float rx[3] = {1, 0, 0}, ry[3] = {0, 0, 1}, rz[3] = {0, -1, 0}, t[3] = {x, y, z};
  return Mat4::Rows(rx, ry, rz, t);
}
}

const TextureDesc *SceneModel::FindTexture(const std::string &name) const { return FindIn(textures, name); }

const MaterialDesc *SceneModel::FindMaterial(const std::string &name) const
{
  for (const MaterialDesc &m : materials)
    if (m.name == name)
      return &m;
  return nullptr;
}

const ObjectDesc *SceneModel::FindObject(const std::string &name) const
{
  for (const ObjectDesc &o : objects)
    if (o.name == name)
      return &o;
  return nullptr;
}

Mat4 PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
  Mat4 p{};
  float ys = 1.0f / std::tan(fovY * 0.5f);
  p.At(0, 0) = ys / aspect;
  p.At(1, 1) = ys;
  p.At(2, 2) = zFar / (zFar - zNear);
  p.At(2, 3) = 1;
  p.At(3, 2) = -zNear * zFar / (zFar - zNear);
  return p;
}

Mat4 CameraLookAt(const float eye[3], const float at[3])
{
  float f[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
  float lf = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  for (float &v : f)
    v /= lf;
  // right = f x z, up = right x f, the camera's z axis points back.
  float r[3] = {f[1], -f[0], 0};
  float lr = std::sqrt(r[0] * r[0] + r[1] * r[1]);
  r[0] /= lr;
  r[1] /= lr;
  float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  float back[3] = {-f[0], -f[1], -f[2]};
  return Mat4::Rows(r, u, back, eye);
}

SceneModel BuildClockScene(const Fonts &fonts)
{
  SceneModel s;
  auto texture = [&](const std::string &name, Raster picture, int quality = 90) -> const Raster & {
    s.textures.push_back({name, std::move(picture), quality, true});
    return s.textures.back().picture;
  };
  s.textures.reserve(32);

  // --- Textures -----------------------------------------------------------
  const Raster &sky = texture("Sky01.jpg", DrawSky(1024), 88);
  const Raster &dial = texture("Dial01.jpg", DrawDial(fonts, 1024), 90);
  const Raster &gold = texture("Gold01.jpg", DrawGold(256), 90);
  const Raster &numerals = texture("Numerals01.jpg", DrawNumerals(fonts, 512), 92);
  const Raster &signs = texture("Signs01.jpg", DrawSignFigures(fonts, 1024), 92);
  const Raster &names = texture("SignNames01.jpg", DrawSignNames(fonts, 512), 92);
  const Raster &stars = texture("Constellations01.jpg", DrawConstellations(1024), 90);
  const Raster &crown1 = texture("SunCrown01.jpg", DrawSunCrown(512, 16, 0.0f, 3), 90);
  const Raster &crown2 = texture("SunCrown02.jpg", DrawSunCrown(512, 11, 0.9f, 7), 90);
  const Raster &sun = texture("SunSurface01.jpg", DrawSunSurface(128), 90);
  const Raster &moonCrown = texture("MoonCrown01.jpg", DrawMoonCrown(256), 90);
  const Raster &moon = texture("Moon01.jpg", DrawMoonSurface(256), 90);
  const Raster &earth = texture("Earth01.jpg", DrawEarth(512), 90);
  const Raster &atmosphere = texture("Atmosphere01.jpg", DrawRing(256), 90);
  const Raster &glow = texture("Glow01.jpg", DrawGlow(128, Colour(1.0f, 0.8f, 0.4f)), 90);
  const Raster &second = texture("SecondHand01.jpg", DrawSecondHand(64, 512), 92);
  // The day and date labels start with Sunday and the 1st; the clock puts
  // today's pictures in every frame. They are the program's own resources,
  // so the package only names them.
  s.textures.push_back({"Day_0.jpg", DrawDayLabel(fonts, 0), 92, false});
  const Raster &dayLabel = s.textures.back().picture;
  s.textures.push_back({"Date01.jpg", DrawDateLabel(fonts, 1), 92, false});
  const Raster &dateLabel = s.textures.back().picture;

  // --- Materials ----------------------------------------------------------
  MaterialDesc background = Material("Background 01", "Diffuse", "Sky01.jpg", sky);
  background.emissive = Colour(0.6f, 0.6f, 0.6f, 1);
  s.materials.push_back(background);
  MaterialDesc dialMat = Material("Dial", "Diffuse", "Dial01.jpg", dial);
  dialMat.emissive = Colour(0.2f, 0.2f, 0.2f, 1);
  s.materials.push_back(dialMat);
  MaterialDesc goldMat = Material("Gold", "Diffuse", "Gold01.jpg", gold);
  goldMat.specular = Colour(1.0f, 0.9f, 0.6f, 1);
  goldMat.power = 24;
  s.materials.push_back(goldMat);
  s.materials.push_back(Material("Numerals", "DiffuseAlpha", "Numerals01.jpg", numerals));
  s.materials.push_back(Material("Second hand", "DiffuseAlpha", "SecondHand01.jpg", second));
  for (const SignInfo &sign : Signs)
  {
    s.materials.push_back(Material(std::string("Sign ") + sign.sceneName, "DiffuseAlpha", "Signs01.jpg", signs));
    s.materials.push_back(Material(std::string("Name ") + sign.englishName, "DiffuseAlpha", "SignNames01.jpg", names));
  }
  for (const char *name : ConstellationNames)
    s.materials.push_back(Material(std::string("Figure ") + name, "DiffuseAlpha", "Constellations01.jpg", stars));
  s.materials.push_back(Material("Sun crown 1", "DiffuseAlpha", "SunCrown01.jpg", crown1));
  s.materials.push_back(Material("Sun crown 2", "DiffuseAlpha", "SunCrown02.jpg", crown2));
  s.materials.push_back(Material("Moon crown", "DiffuseAlpha", "MoonCrown01.jpg", moonCrown));
  MaterialDesc sunMat = Material("Sun", "Diffuse", "SunSurface01.jpg", sun);
  sunMat.emissive = Colour(1, 1, 1, 1);
  s.materials.push_back(sunMat);
  s.materials.push_back(Material("Moon", "Diffuse", "Moon01.jpg", moon));
  MaterialDesc earthMat = Material("Earth", "Diffuse", "Earth01.jpg", earth);
  earthMat.twoSided = false;
  s.materials.push_back(earthMat);
  s.materials.push_back(Material("Atmosphere", "DiffuseAlpha", "Atmosphere01.jpg", atmosphere));
  s.materials.push_back(Material("Numeral glow", "DiffuseAlpha", "Glow01.jpg", glow));
  s.materials.push_back(Material("Day label", "DiffuseAlpha", "Day_0.jpg", dayLabel));
  s.materials.push_back(Material("Date label", "DiffuseAlpha", "Date01.jpg", dateLabel));

  const UvRect full{0, 0, 1, 1};

  // --- Sky ----------------------------------------------------------------
  {
    ObjectDesc o = Object("Background01", "", Mat4::Identity());
    MeshData m;
    m.material = "Background 01";
    AddQuadXZ(m, 0, 420, 0, 2200, 1300, UvRect{0, 0, 2.2f, 1.3f});
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }

  // --- The clock ------------------------------------------------------------
  s.objects.push_back(Object("Clock01", "", Mat4::Identity()));
  {
    ObjectDesc o = Object("Clock_face01", "Clock01", Mat4::Identity());
    MeshData m;
    m.material = "Dial";
    AddDisc(m, 100, 0, 96);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  {
    ObjectDesc o = Object("Clock_rim01", "Clock01", Mat4::Identity());
    MeshData m;
    m.material = "Gold";
    std::vector<float> profile = {98, 0.5f, 99, -3, 102, -6.5f, 106, -7.5f, 110, -6, 112.5f, -2, 113, 4};
    AddLathe(m, profile, 128);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  for (int i = 0; i < 12; ++i)
  {
    char name[32];
    snprintf(name, sizeof name, "Numeral_%02d", i + 1);
    float a = (i + 1) * Pi / 6;
    ObjectDesc o = Object(name, "Clock01", Mat4::Identity());
    MeshData m;
    m.material = "Numerals";
    AddQuadXZ(m, 76 * std::sin(a), -1.0f, 76 * std::cos(a), 24, 24, AtlasCell(4, 4, i));
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  {
    ObjectDesc o = Object("Z_numeral_XII_01", "Clock01", Mat4::Identity());
    MeshData m;
    m.material = "Numeral glow";
    AddQuadXZ(m, 0, -1.5f, 76, 44, 44, full);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  {
    ObjectDesc o = Object("Day01", "Clock01", Mat4::Identity());
    MeshData m;
    m.material = "Day label";
    AddQuadXZ(m, 0, -1.2f, -42, 48, 12, full);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  {
    // A billboard: its local x axis points to the viewer's left.
    ObjectDesc o = Object("bb2_Date01", "Clock01", Mat4::Translation(44, -1.2f, 0));
    MeshData m;
    m.material = "Date label";
    AddQuadXZ(m, 0, 0, 0, 22, 11, full, true);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }

  // The sun at the pivot with its two crowns, which spin about their own z.
  {
    ObjectDesc o = Object("Sun_crown01", "Clock01", FacingCamera(0, -2.0f, 0));
    MeshData m;
    m.material = "Sun crown 1";
    AddQuadXY(m, 92, full);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  {
    ObjectDesc o = Object("Sun_crown02", "Clock01", FacingCamera(0, -2.5f, 0));
    MeshData m;
    m.material = "Sun crown 2";
    AddQuadXY(m, 70, full);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  {
    ObjectDesc o = Object("Sun01", "Clock01", Mat4::Translation(0, -13, 0));
    MeshData m;
    m.material = "Sun";
    AddSphere(m, 5.5f, 24, 12);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }

  // Hands: drawn pointing at twelve (+z), pivot at the origin; the clock
  // turns them about their y axis.
  {
    ObjectDesc o = Object("Arrow_hour01", "Clock01", Mat4::Translation(0, -5, 0));
    MeshData m;
    m.material = "Gold";
    std::vector<float> outline = {0, 58, -4.5f, 40, -3.5f, 6, -2.5f, -14, 2.5f, -14, 3.5f, 6, 4.5f, 40};
    // Listed clockwise seen from the camera; the extrusion needs one order.
    AddExtrudedPolygon(m, outline, 0, -2.0f);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  {
    ObjectDesc o = Object("Arrow_min01", "Clock01", Mat4::Translation(0, -8, 0));
    MeshData m;
    m.material = "Gold";
    std::vector<float> outline = {0, 86, -3.2f, 66, -2.6f, 6, -2.0f, -18, 2.0f, -18, 2.6f, 6, 3.2f, 66};
    AddExtrudedPolygon(m, outline, 0, -1.6f);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  {
    ObjectDesc o = Object("Arrow_sec01", "Clock01", Mat4::Translation(0, -11, 0));
    MeshData m;
    m.material = "Second hand";
    // The picture's disc (at 86 % of its height) sits on the pivot.
    AddQuadXZ(m, 0, 0, 92 * 0.5f - 92 * 0.36f, 11.5f, 92 + 22, full);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }

  // --- Sound scale: two markers one metre apart (a metre is the dial's
  // radius) give the listener its distance factor.
  s.objects.push_back(Object("Dummy_meter01", "", Mat4::Identity()));
  s.objects.push_back(Object("Dummy_meter02", "", Mat4::Translation(100, 0, 0)));

  // --- The sign wheel -----------------------------------------------------
  s.objects.push_back(Object("Dummy_z_turn01", "", Mat4::Identity()));
  for (int i = 0; i < 12; ++i)
  {
    const SignInfo &sign = Signs[i];
    float a = SignWheelAngle(i);
    ObjectDesc figure = Object(std::string("Z_") + sign.sceneName + "01", "Dummy_z_turn01", Mat4::Identity());
    MeshData m;
    m.material = std::string("Sign ") + sign.sceneName;
    AddQuadXZRotated(m, 140 * std::sin(a), 0, 140 * std::cos(a), 38, 38, a, AtlasCell(4, 4, i));
    figure.meshes.push_back(m);
    s.objects.push_back(figure);

    ObjectDesc label = Object(std::string("bb2_Name_") + sign.englishName + "01", "Dummy_z_turn01",
                              Mat4::Translation(175 * std::sin(a), -2, 175 * std::cos(a)));
    MeshData l;
    l.material = std::string("Name ") + sign.englishName;
    AddQuadXZ(l, 0, 0, 0, 56, 14, AtlasCell(2, 8, i), true);
    label.meshes.push_back(l);
    s.objects.push_back(label);
  }
  for (int i = 0; i < 15; ++i)
  {
    // Spread round the wheel between the sign figures, far behind the dial.
    float a = (i + 0.5f) * 2 * Pi / 15;
    float radius = (i % 2) ? 300.0f : 265.0f, y = 150, size = (i % 3) ? 95.0f : 110.0f;
    if (std::string(ConstellationNames[i]) == "Z_microscope01")
    {
      radius = 228;
      y = 100;
      size = 70;
    }
    ObjectDesc o = Object(ConstellationNames[i], "Dummy_z_turn01", Mat4::Identity());
    MeshData m;
    m.material = std::string("Figure ") + ConstellationNames[i];
    AddQuadXZRotated(m, radius * std::sin(a), y, radius * std::cos(a), size, size, a * 0.5f, AtlasCell(4, 4, i));
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }

  // --- Moon and earth ---------------------------------------------------------
  {
    ObjectDesc o = Object("Moon01", "", Mat4::RotationZ(-0.6f) * Mat4::Translation(-238, 40, 150));
    MeshData m;
    m.material = "Moon";
    AddSphere(m, 20, 32, 16);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  {
    ObjectDesc o = Object("Moon_crown01", "", FacingCamera(-238, 62, 150));
    MeshData m;
    m.material = "Moon crown";
    AddQuadXY(m, 86, full);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  s.objects.push_back(Object("Earth_group01", "", Mat4::Translation(238, 40, -145)));
  {
    // Tilted toward the camera so that it turns like a globe.
    ObjectDesc o = Object("Earth01", "Earth_group01", Mat4::RotationX(-0.41f));
    MeshData m;
    m.material = "Earth";
    AddSphere(m, 26, 40, 20);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }
  {
    ObjectDesc o = Object("Z_athmosphere01", "Earth_group01", Mat4::Translation(0, 30, 0));
    MeshData m;
    m.material = "Atmosphere";
    AddQuadXZ(m, 0, 0, 0, 72, 72, full);
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }

  // --- The pendulum: 51 key frames over two seconds, one swing there and back.
  {
    ObjectDesc o;
    o.name = "B_pendium01";
    o.parent = "Clock01";
    o.animStart = 0;
    o.animEnd = 1999;
    for (int i = 0; i <= 50; ++i)
    {
      int t = int(std::lround(i * 1999.0 / 50.0));
      float angle = 0.17f * std::sin(2 * Pi * t / 2000.0f);
      o.frames.push_back({t, Mat4::RotationY(angle) * Mat4::Translation(0, 12, 0)});
    }
    MeshData m;
    m.material = "Gold";
    AddCylinderZ(m, 0, 0, -120, 0, 1.6f, 12);
    MeshData bob;
    std::vector<float> profile = {0, -3.5f, 8, -3.2f, 13, -1.5f, 14.5f, 0, 13, 1.5f, 8, 3.2f, 0, 3.5f};
    AddLathe(bob, profile, 40);
    for (Vertex &v : bob.vertices)
      v.z -= 128;
    uint16_t base = uint16_t(m.vertices.size());
    m.vertices.insert(m.vertices.end(), bob.vertices.begin(), bob.vertices.end());
    for (uint16_t i : bob.indices)
      m.indices.push_back(uint16_t(base + i));
    o.meshes.push_back(m);
    s.objects.push_back(o);
  }

  // --- Lights -----------------------------------------------------------------
  {
    LightDesc key;
    key.name = "Light01";
    key.type = 2;
    key.diffuse = Colour(1.0f, 0.95f, 0.85f, 1);
    key.specular = Colour(1, 1, 1, 1);
    // The light shines along minus the local z axis: down, right, into the scene.
    const float eye[3] = {-300, -500, 400}, at[3] = {0, 0, 0};
    key.matrix = CameraLookAt(eye, at);
    s.lights.push_back(key);
  }
  {
    LightDesc fill;
    fill.name = "Light02";
    fill.type = 0;
    fill.diffuse = Colour(0.45f, 0.5f, 0.7f, 1);
    fill.specular = Colour(0.3f, 0.3f, 0.4f, 1);
    fill.range = 3000;
    fill.attenConst = 1;
    fill.matrix = Mat4::Translation(250, -400, -150);
    s.lights.push_back(fill);
  }

  // --- Cameras ----------------------------------------------------------------
  {
    const float eye[3] = {0, -560, 0}, at[3] = {0, 0, 0};
    s.cameras.push_back({"Camera01", CameraLookAt(eye, at), PerspectiveFovLH(0.69f, 4.0f / 3.0f, 10, 5000)});
  }
  {
    const float eye[3] = {170, -520, -110}, at[3] = {0, 0, -10};
    s.cameras.push_back({"Camera02", CameraLookAt(eye, at), PerspectiveFovLH(0.72f, 4.0f / 3.0f, 10, 5000)});
  }
  {
    const float eye[3] = {0, -330, 10}, at[3] = {0, 0, 10};
    s.cameras.push_back({"Camera03", CameraLookAt(eye, at), PerspectiveFovLH(0.78f, 4.0f / 3.0f, 10, 5000)});
  }
  return s;
}
