// MakeScene.cpp
//
// make_scene OUTDIR FONTDIR: models the clock scene and writes
//   orvane.sss        the scene package (one ScenePack::Scene message),
//   preview.jpg       the module's 152 x 112 preview picture,
//   ContentSheet.png  a contact sheet of the package's textures, the label
//                     pictures and two renderings of the scene.
#include <cstdio>
#include <string>

#include "ImageFiles.h"
#include "Scene.pb.h"
#include "SceneModel.h"
#include "SoftRenderer.h"

namespace
{
void SetColour(ScenePack::Color *out, const Colour &c)
{
  out->set_r(c.r);
  out->set_g(c.g);
  out->set_b(c.b);
  out->set_a(c.a);
}

// Writes all 16 values in the order of Mat4::m, with the translation in the fourth row.
void SetMatrix(ScenePack::Matrix *out, const Mat4 &m)
{
  for (float v : m.m)
    out->add_values(v);
}

// The parent name is set only when given, and the animation range only when end is after start, so
// static callers passing 0, 0 leave both unset; one MatrixFrame is added per frame description.
void SetObject(ScenePack::ObjectProperties *out, const std::string &name, const std::string &parent,
               const std::vector<FrameDesc> &frames, int animStart, int animEnd)
{
  out->set_name(name);
  if (!parent.empty())
    out->set_parentname(parent);
  if (animEnd > animStart)
  {
    out->set_animtimestart(animStart);
    out->set_animtimeend(animEnd);
  }
  for (const FrameDesc &f : frames)
  {
    ScenePack::MatrixFrame *frame = out->add_matrixframe();
    frame->set_time(f.time);
    SetMatrix(frame->mutable_matrix(), f.matrix);
  }
}

// Copies the vertex memory as is; the assertion guarantees eight packed floats per vertex,
// matching VertexFormat.
std::string VertexBytes(const std::vector<Vertex> &vertices)
{
  static_assert(sizeof(Vertex) == 32, "position, normal and one texture set, packed");
  return std::string(reinterpret_cast<const char *>(vertices.data()), vertices.size() * sizeof(Vertex));
}

// Raw copy of the 16-bit indices in host byte order.
std::string IndexBytes(const std::vector<uint16_t> &indices)
{
  return std::string(reinterpret_cast<const char *>(indices.data()), indices.size() * sizeof(uint16_t));
}

// Fills the message with textures, materials, objects, lights and cameras, in that order. Only
// embedded textures become JPEG images. Returns false when a mesh has too many vertices or when
// required fields are still missing.
bool BuildPackage(const SceneModel &model, ScenePack::Scene &scene)
{
  for (const TextureDesc &t : model.textures)
    if (t.embedded)
    {
      ScenePack::TextureImage *image = scene.add_textureimage();
      image->set_name(t.name);
      Bytes jpeg = EncodeJpeg(t.picture, t.quality);
      image->set_data(std::string(jpeg.begin(), jpeg.end()));
    }
  for (const MaterialDesc &m : model.materials)
  {
    ScenePack::Material *mat = scene.add_material();
    mat->set_name(m.name);
    SetColour(mat->mutable_diffuse(), m.diffuse);
    SetColour(mat->mutable_ambient(), m.ambient);
    SetColour(mat->mutable_specular(), m.specular);
    SetColour(mat->mutable_emissive(), m.emissive);
    mat->set_power(m.power);
    mat->set_twosided(m.twoSided);
    mat->set_alpharef(m.alphaRef);
    for (const MapDesc &map : m.maps)
    {
      ScenePack::TextureMap *tm = mat->add_texturemap();
      tm->set_typename_(map.type);
      tm->set_addressmodes(map.addressModes);
      // Every vertex carries one texture coordinate set, so every map uses channel 0.
      tm->set_texcoordchannel(0);
      tm->set_width(map.width);
      tm->set_height(map.height);
      tm->add_texture(map.texture);
    }
  }
  for (const ObjectDesc &o : model.objects)
  {
    ScenePack::GeomObject *geom = scene.add_geomobject();
    SetObject(geom->mutable_object(), o.name, o.parent, o.frames, o.animStart, o.animEnd);
    // An object without meshes still gets its name, parent and frames, but no MeshFrame.
    if (o.meshes.empty())
      continue;
    ScenePack::MeshFrame *frame = geom->add_meshframe();
    frame->set_time(0);
    for (const MeshData &md : o.meshes)
    {
      // Indices are 16-bit, so a mesh with more than 65535 vertices fails the whole package.
      if (md.vertices.size() > 65535)
      {
        fprintf(stderr, "%s: too many vertices\n", o.name.c_str());
        return false;
      }
      ScenePack::Mesh *mesh = frame->add_mesh();
      mesh->set_materialname(md.material);
      mesh->set_vertexformat(VertexFormat);
      mesh->set_numvertices(int(md.vertices.size()));
      mesh->set_vertices(VertexBytes(md.vertices));
      mesh->set_numindices(int(md.indices.size()));
      mesh->set_indices(IndexBytes(md.indices));
    }
  }
  for (const LightDesc &l : model.lights)
  {
    ScenePack::Light *light = scene.add_light();
    // Lights and cameras get one frame at time 0, no parent and no animation range.
    SetObject(light->mutable_object(), l.name, "", {{0, l.matrix}}, 0, 0);
    light->set_type(ScenePack::Light::Type(l.type));
    SetColour(light->mutable_diffuse(), l.diffuse);
    SetColour(light->mutable_specular(), l.specular);
    SetColour(light->mutable_ambient(), l.ambient);
    // Lights of type 2 leave range and attenuation unset.
    if (l.type != 2)
    {
      light->set_range(l.range);
      light->set_attenconst(l.attenConst);
      light->set_attenlinear(l.attenLinear);
      light->set_attenquad(l.attenQuad);
    }
  }
  for (const CameraDesc &c : model.cameras)
  {
    ScenePack::Camera *camera = scene.add_camera();
    SetObject(camera->mutable_object(), c.name, "", {{0, c.matrix}}, 0, 0);
    SetMatrix(camera->mutable_projectionmatrix(), c.projection);
  }
  SetColour(scene.mutable_environment()->mutable_ambient(), model.ambient);
  scene.set_metadata("Orvane Clock scene, made by make_scene");
  // IsInitialized is false when any required field is unset; main then prints which ones.
  return scene.IsInitialized();
}

// A contact sheet: every texture as a captioned thumbnail, the label
// pictures, and the scene from its first two cameras.
Raster ContactSheet(const SceneModel &model, const Fonts &fonts)
{
  // Fixed sheet width; each cell is a 200-pixel square with a 22-pixel caption below it and 16
  // pixels of gap around it.
  const int width = 1680, cell = 200, gap = 16, caption = 22;
  std::vector<std::pair<std::string, Raster>> items;
  for (const TextureDesc &t : model.textures)
    if (t.embedded)
      items.push_back({t.name, t.picture});
  for (int d = 0; d < 7; ++d)
    items.push_back({"DAY_" + std::to_string(d) + ".JPG", DrawDayLabel(fonts, d)});
  for (int d : {1, 8, 15, 24, 31})
  {
    char name[16];
    snprintf(name, sizeof name, "DATE%02d.JPG", d);
    items.push_back({name, DrawDateLabel(fonts, d)});
  }
  // (1680 - 16) / 216 gives 7 thumbnails per row; the row count rounds up, so 12 items take 2
  // rows.
  int perRow = (width - gap) / (cell + gap);
  int rows = int((items.size() + perRow - 1) / perRow);
  int renderH = 480;
  // Height covers the thumbnail rows, one 480-pixel rendering strip and the gaps: with 2 rows it
  // is 16 + 476 + 480 + 32 = 1004.
  Raster sheet(width, gap + rows * (cell + caption + gap) + renderH + 2 * gap, Colour(0.12f, 0.12f, 0.14f));
  for (size_t i = 0; i < items.size(); ++i)
  {
    int cx = gap + int(i % perRow) * (cell + gap), cy = gap + int(i / perRow) * (cell + caption + gap);
    const Raster &pic = items[i].second;
    // Scales to fit the cell and keeps the aspect ratio: a 512 x 256 picture becomes 200 x 100,
    // centred with 50 pixels above and below.
    float k = std::min(float(cell) / pic.Width(), float(cell) / pic.Height());
    Raster thumb = pic.Resized(std::max(1, int(pic.Width() * k)), std::max(1, int(pic.Height() * k)));
    sheet.Blit(thumb, cx + (cell - thumb.Width()) / 2, cy + (cell - thumb.Height()) / 2);
    // The caption is centred under its cell, and a glow radius of 0 draws plain text.
    DrawGlowText(sheet, fonts.sans, items[i].first, 13, cx + cell * 0.5f, cy + cell + caption * 0.5f,
                 Colour(0.85f, 0.85f, 0.85f), Colour(0, 0, 0), 0);
  }
  int ry = gap + rows * (cell + caption + gap);
  ClockMoment moment;
  // Camera 0 at the default moment on the left; camera 1 at a changed moment goes to its right, at
  // x = 672.
  sheet.Blit(RenderScene(model, moment, 0, 640, 480), gap, ry);
  moment.pendulumMs = 1500;
  moment.signIndex = 9;
  sheet.Blit(RenderScene(model, moment, 1, 640, 480), gap * 2 + 640, ry);
  return sheet;
}
}

int main(int argc, char **argv)
{
  // Aborts if the linked protobuf library does not match the headers the generated code was built
  // with.
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  if (argc != 3)
  {
    fprintf(stderr, "usage: make_scene OUTDIR FONTDIR\n");
    return 2;
  }
  std::string out = argv[1];
  Fonts fonts;
  if (!fonts.Open(argv[2]))
    return 1;
  SceneModel model = BuildClockScene(fonts);

  ScenePack::Scene scene;
  if (!BuildPackage(model, scene))
  {
    fprintf(stderr, "the scene package misses required fields: %s\n", scene.InitializationErrorString().c_str());
    return 1;
  }
  std::string bytes;
  if (!scene.SerializeToString(&bytes))
  {
    fprintf(stderr, "cannot serialize the scene package\n");
    return 1;
  }
  // Every later write is written as call && ok, so each file is still attempted after an earlier
  // failure.
  bool ok = WriteBytes(out + "/orvane.sss", Bytes(bytes.begin(), bytes.end()));

  // The preview: rendered large and reduced, so that it stays smooth.
  ClockMoment moment;
  // Rendered at four times the preview size on each axis, then reduced to 152 x 112.
  Raster big = RenderScene(model, moment, 0, 608, 448);
  ok = WriteBytes(out + "/preview.jpg", EncodeJpeg(big.Resized(152, 112), 92)) && ok;
  ok = WriteBytes(out + "/ContentSheet.png", EncodePng(ContactSheet(model, fonts), false)) && ok;
  printf("scene package: %zu bytes, %d images, %d materials, %d objects, %d lights, %d cameras\n", bytes.size(),
         scene.textureimage_size(), scene.material_size(), scene.geomobject_size(), scene.light_size(),
         scene.camera_size());
  return ok ? 0 : 1;
}
