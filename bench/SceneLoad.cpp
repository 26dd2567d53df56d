// SceneLoad.cpp: time and peak memory of loading a large scene package.
//
// Generates a package of about 200 MB of meshes, writes it to a file, then
// (1) loads it through the scene loader (parse through the storage stream,
// meshes with their pooled system-memory buffers, optimisation included)
// and (2) parses the same bytes with a bare protobuf parse. Prints both
// times, their ratio and the loader's peak memory against the file size.
// Goals: load within 1.3 x the bare parse, peak under 2.5 x the file size.
#include <windows.h>
#include <d3dx9.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/DiskStorage.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/Storage.h"
#include "Scene/ScenePack.h"

namespace
{
  // Resident set of the process and its high-water mark, in bytes.
  void ReadMemory(size_t *current, size_t *peak)
  {
    *current = *peak = 0;
    FILE *status = fopen("/proc/self/status", "r");
    if (!status)
      return;
    char line[256];
    while (fgets(line, sizeof(line), status))
    {
      unsigned long kb;
      if (sscanf(line, "VmRSS: %lu kB", &kb) == 1)
        *current = (size_t)kb * 1024;
      else if (sscanf(line, "VmHWM: %lu kB", &kb) == 1)
        *peak = (size_t)kb * 1024;
    }
    fclose(status);
  }

  // Clears the high-water mark so the next phase is measured alone.
  void ResetPeak()
  {
    FILE *clear = fopen("/proc/self/clear_refs", "w");
    if (clear)
    {
      fputs("5", clear);
      fclose(clear);
    }
  }

  double Now()
  {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return (double)count.QuadPart / (double)frequency.QuadPart;
  }

  void AddColor(ScenePack::Color *c, float v)
  {
    c->set_r(v);
    c->set_g(v);
    c->set_b(v);
    c->set_a(1);
  }

  // A grid mesh of side x side vertices: position, normal, one texture set.
  void FillGrid(ScenePack::Mesh *mesh, int side, float offset)
  {
    struct Vertex
    {
      float x, y, z, nx, ny, nz, u, v;
    };
    std::string vertices((size_t)side * side * sizeof(Vertex), '\0');
    Vertex *v = (Vertex *)&vertices[0];
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
      {
        Vertex &out = v[y * side + x];
        out = {x + offset, (float)y, (float)((x * 7 + y * 3) % 5), 0, 0, 1,
               x / (float)side, y / (float)side};
      }
    std::string indices((size_t)(side - 1) * (side - 1) * 6 * 2, '\0');
    uint16_t *i = (uint16_t *)&indices[0];
    for (int y = 0; y + 1 < side; ++y)
      for (int x = 0; x + 1 < side; ++x)
      {
        uint16_t a = (uint16_t)(y * side + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + side),
                 d = (uint16_t)(c + 1);
        *i++ = a; *i++ = c; *i++ = b;
        *i++ = b; *i++ = c; *i++ = d;
      }
    mesh->set_materialname("Grid");
    mesh->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    mesh->set_numvertices(side * side);
    mesh->set_vertices(vertices);
    mesh->set_numindices((side - 1) * (side - 1) * 6);
    mesh->set_indices(indices);
  }

  std::string GeneratePackage(size_t targetBytes)
  {
    ScenePack::Scene scene;
    ScenePack::Material *material = scene.add_material();
    material->set_name("Grid");
    AddColor(material->mutable_diffuse(), 1);
    AddColor(material->mutable_ambient(), 1);
    AddColor(material->mutable_specular(), 0);
    AddColor(material->mutable_emissive(), 0);
    material->set_power(1);
    material->set_twosided(false);
    const int side = 150; // 22,500 vertices, 44,402 triangles: about 0.98 MB a mesh
    size_t bytes = 0;
    for (int n = 0; bytes < targetBytes; ++n)
    {
      ScenePack::GeomObject *object = scene.add_geomobject();
      object->mutable_object()->set_name("Grid" + std::to_string(n));
      ScenePack::MatrixFrame *frame = object->mutable_object()->add_matrixframe();
      frame->set_time(0);
      D3DXMATRIX m;
      D3DXMatrixTranslation(&m, (float)n, 0, 0);
      for (int k = 0; k < 16; ++k)
        frame->mutable_matrix()->add_values(((float *)m)[k]);
      ScenePack::MeshFrame *meshFrame = object->add_meshframe();
      meshFrame->set_time(0);
      FillGrid(meshFrame->add_mesh(), side, (float)n);
      bytes += object->meshframe(0).mesh(0).vertices().size() +
               object->meshframe(0).mesh(0).indices().size();
    }
    std::string out;
    scene.SerializeToString(&out);
    return out;
  }

  bool WriteFileBytes(const std::string &path, const std::string &bytes)
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
    return ok && written == bytes.size();
  }

  std::string ReadFileBytes(const std::string &path)
  {
    std::string bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return bytes;
    bytes.resize(GetFileSize(file, NULL));
    DWORD read = 0;
    ReadFile(file, &bytes[0], (DWORD)bytes.size(), &read, NULL);
    CloseHandle(file);
    return bytes;
  }
}

int main(int argc, char **argv)
{
  // "noopt" loads without the vertex-cache optimisation, for comparison.
  bool optimise = !(argc > 1 && strcmp(argv[1], "noopt") == 0);
  char folder[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, folder);
  std::string root = std::string(folder) + "\\";
  const std::string fileName = "bench_scene.sss";
  size_t fileSize;
  {
    std::string package = GeneratePackage(200u << 20);
    fileSize = package.size();
    if (!WriteFileBytes(root + fileName, package))
    {
      printf("cannot write %s\n", (root + fileName).c_str());
      return 1;
    }
  }
  malloc_trim(0); // the generated copy's memory goes back before measuring
  printf("package: %.1f MB\n", fileSize / 1048576.0);

  Storage::CDiskStorage disk;
  disk.SetRootPath(root.c_str());
  Storage::GetMainStorage()->AddStorage(&disk, true);

  // The scene loader (no device: the pooled buffers keep their system
  // copies). Best of three runs; memory from the first.
  size_t before = 0, unused, peak = 0, after = 0;
  double loadSeconds = 1e9, readSeconds = 0, buildSeconds = 0;
  size_t objects = 0;
  for (int run = 0; run < 3; ++run)
  {
    malloc_trim(0);
    ResetPeak();
    size_t runBefore, runAfter, runPeak;
    ReadMemory(&runBefore, &unused);
    double start = Now();
    Scene scene(nullptr);
    SetMeshOptimization(optimise);
    scene.ParseSceneFile(fileName);
    double parsed = Now();
    scene.Load(fileName, nullptr);
    double done = Now();
    ReadMemory(&runAfter, &runPeak);
    if (run == 0)
    {
      before = runBefore;
      after = runAfter;
      peak = runPeak;
      objects = scene.GetObjects().size();
    }
    if (done - start < loadSeconds)
    {
      loadSeconds = done - start;
      readSeconds = parsed - start;
      buildSeconds = done - parsed;
    }
  }
  printf("scene load: %.3f s (%zu objects; reading and parsing %.3f s, building %.3f s)\n",
         loadSeconds, objects, readSeconds, buildSeconds);
  printf("  resident before %.1f MB, after %.1f MB, peak %.1f MB\n", before / 1048576.0,
         after / 1048576.0, peak / 1048576.0);

  // The bare parse of the same bytes, from memory and from the file.
  double parseSeconds = 1e9, fileParseSeconds = 1e9;
  for (int run = 0; run < 3; ++run)
  {
    double fileStart = Now();
    std::string bytes = ReadFileBytes(root + fileName);
    double parseStart = Now();
    {
      ScenePack::Scene message;
      message.ParseFromString(bytes);
      parseSeconds = std::min(parseSeconds, Now() - parseStart);
    }
    fileParseSeconds = std::min(fileParseSeconds, Now() - fileStart);
  }
  printf("bare protobuf parse of the bytes in memory: %.3f s\n", parseSeconds);
  printf("bare read of the file and parse: %.3f s; load / that: %.2f\n", fileParseSeconds,
         loadSeconds / fileParseSeconds);
  printf("load / parse: %.2f (goal: at most 1.30)\n", loadSeconds / parseSeconds);
  printf("loader peak memory: %.1f MB = %.2f x the file (goal: under 2.50); after load %.2f x\n",
         (peak - before) / 1048576.0, (double)(peak - before) / fileSize,
         (double)(after - before) / fileSize);
  Storage::GetMainStorage()->RemoveStorage(&disk);
  DeleteFileA((root + fileName).c_str());
  return 0;
}
