// SceneLoad.cpp: time and peak memory of loading a large scene package.
//
// Generates a package of about 200 MB of meshes, writes it to a file, then
// (1) loads it through the scene loader (parse through the storage stream,
// with the meshes checked, reordered and measured on worker threads
// meanwhile; then the objects and meshes with their pooled system-memory
// buffers),
// (2) reads the same file and parses its bytes with a bare protobuf parse,
// both whole and streamed: what a loader that did nothing but read and parse
// would cost, and
// (3) parses bytes already in memory, and streams it in the loader's own
// 10 MiB pieces, for reference.
// Goals: load within 1.3 x the faster bare read and parse (2), peak memory under
// 2.5 x the file size. Every time is the best of five runs (the machine's
// other work makes single runs vary by a fifth).
#include <windows.h>
#include <d3dx9.h>
#include <limits.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Storage/DiskStorage.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Materials/ScenePack.h"
#include "Scene/StorageFileInputStream.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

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

  // The whole file in one read, into memory that is not cleared first.
  std::unique_ptr<char[]> ReadFileBytes(const std::string &path, size_t *size)
  {
    *size = 0;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return nullptr;
    DWORD length = GetFileSize(file, NULL);
    std::unique_ptr<char[]> bytes(new char[length]);
    DWORD read = 0;
    if (ReadFile(file, bytes.get(), length, &read, NULL))
      *size = read;
    CloseHandle(file);
    return bytes;
  }

  // A file handle as protobuf's copying stream, for the streamed bare parse.
  class HandleStream : public google::protobuf::io::CopyingInputStream
  {
  public:
    explicit HandleStream(HANDLE file) : m_file(file) {}
    int Read(void *buffer, int size) override
    {
      DWORD read = 0;
      if (!ReadFile(m_file, buffer, (DWORD)size, &read, NULL))
        return -1;
      return (int)read;
    }

  private:
    HANDLE m_file;
  };

  // Reads and parses the file in pieces of this size, as a plain streaming
  // loader would.
  bool StreamParse(const std::string &path, int pieceBytes)
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    bool parsed;
    {
      HandleStream source(file);
      google::protobuf::io::CopyingInputStreamAdaptor stream(&source, pieceBytes);
      google::protobuf::io::CodedInputStream coded(&stream);
      coded.SetTotalBytesLimit(INT_MAX);
      ScenePack::Scene message;
      parsed = message.ParseFromCodedStream(&coded);
    }
    CloseHandle(file);
    return parsed;
  }
}

int main(int argc, char **argv)
{
  const int kRuns = 5;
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

  // Each run loads the package through the scene loader (no device: the
  // pooled buffers keep their system copies), then parses it the bare ways,
  // so a change in the machine's load affects both alike. Memory from the
  // first load.
  size_t before = 0, unused, peak = 0, after = 0;
  double loadSeconds = 1e9, readSeconds = 0, buildSeconds = 0;
  size_t objects = 0;
  double parseSeconds = 1e9, fileParseSeconds = 1e9, readOnlySeconds = 1e9, streamSeconds = 1e9,
         largePieceSeconds = 1e9;
  bool bareParsed = true;
  for (int run = 0; run < kRuns; ++run)
  {
    malloc_trim(0);
    ResetPeak();
    {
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
        objects = scene.GetObjectCount();
      }
      if (done - start < loadSeconds)
      {
        loadSeconds = done - start;
        readSeconds = parsed - start;
        buildSeconds = done - parsed;
      }
    }

    // The bare ways: read the whole file, then parse (and the parse alone
    // of the bytes in memory); read and parse in pieces.
    malloc_trim(0);
    double fileStart = Now();
    size_t size = 0;
    std::unique_ptr<char[]> bytes = ReadFileBytes(root + fileName, &size);
    double parseStart = Now();
    {
      ScenePack::Scene message;
      bareParsed = bareParsed && message.ParseFromArray(bytes.get(), (int)size);
      parseSeconds = std::min(parseSeconds, Now() - parseStart);
    }
    fileParseSeconds = std::min(fileParseSeconds, Now() - fileStart);
    readOnlySeconds = std::min(readOnlySeconds, parseStart - fileStart);
    bytes.reset();
    malloc_trim(0);
    double streamStart = Now();
    bareParsed = StreamParse(root + fileName, 1 << 20) && bareParsed;
    streamSeconds = std::min(streamSeconds, Now() - streamStart);
    malloc_trim(0);
    streamStart = Now();
    bareParsed = StreamParse(root + fileName, StorageFileInputStream::kBufferSize) && bareParsed;
    largePieceSeconds = std::min(largePieceSeconds, Now() - streamStart);
  }
  // The goal is measured against the faster of the two plain ways.
  double bareSeconds = std::min(fileParseSeconds, streamSeconds);
  if (!bareParsed)
    printf("the bare parse FAILED\n");

  printf("scene load:                         %.3f s (%zu objects; reading and parsing %.3f s, "
         "building %.3f s)\n",
         loadSeconds, objects, readSeconds, buildSeconds);
  printf("bare read of the whole file, then parse: %.3f s (read %.3f s)\n", fileParseSeconds,
         readOnlySeconds);
  printf("bare streamed read and parse (1 MiB pieces): %.3f s\n", streamSeconds);
  printf("bare parse of bytes already in memory: %.3f s (reference only)\n", parseSeconds);
  printf("bare streamed read and parse in the loader's 10 MiB pieces: %.3f s (reference only)\n",
         largePieceSeconds);
  printf("load / bare read and parse (the faster of the two above): %.2f (goal: at most 1.30)\n",
         loadSeconds / bareSeconds);
  printf("load / in-memory parse: %.2f (reference only, not the goal)\n",
         loadSeconds / parseSeconds);
  printf("load / bare read and parse in 10 MiB pieces: %.2f (reference only, not the goal)\n",
         loadSeconds / largePieceSeconds);
  printf("loader memory: resident before %.1f MB, after %.1f MB, peak %.1f MB\n",
         before / 1048576.0, after / 1048576.0, peak / 1048576.0);
  printf("loader peak memory: %.1f MB = %.2f x the file (goal: under 2.50); after load %.2f x\n",
         (peak - before) / 1048576.0, (double)(peak - before) / fileSize,
         (double)(after - before) / fileSize);
  Storage::GetMainStorage()->RemoveStorage(&disk);
  DeleteFileA((root + fileName).c_str());
  return 0;
}
