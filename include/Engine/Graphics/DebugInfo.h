// DebugInfo.h
//
// CDebugInfo: the process-wide collector of debug drawing. Scene code queues
// 3D lines, boxes, arrows, triangles, screen lines, texts, 3D labels, console
// messages, printf lines and value graphs; texts added with the immediate
// flag are drawn at once, everything else waits for Render. Queued contents
// live from one Clear to the next (the clock clears once a frame); timed
// messages and graphs survive a Clear.
//
// The overlay's font is "SmallFont.fnt", else "NewFont.fnt", from the
// current folder; without either it logs once and draws glyph-less quads.
//
// Render thread only.
#pragma once

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/CachedText.h"
#include "Engine/Graphics/SimpleMesh.h"
#include "Engine/Utils/Timer.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <stdint.h>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CStateManager;

class CDebugInfo
{
public:
  struct TLabel
  {
    D3DXVECTOR3 position;
    std::string text;   // may hold "\n"
    D3DXVECTOR4 colour;
    float scale;
  };

  static const size_t kPrintfBufferSize = 2048;

  // The overlay, created (and its font loaded) on first use; destroyed at exit.
  static CDebugInfo *Instance();

  CDebugInfo();
  ~CDebugInfo();

  void AddLine(const D3DXVECTOR3 &from, const D3DXVECTOR3 &to, const D3DXVECTOR4 &colour);
  // size: full edge lengths; orientation rotates and scales (no translation).
  void AddBox(const D3DXVECTOR3 &centre, const D3DXVECTOR3 &size, const D3DXMATRIX &orientation,
              const D3DXVECTOR4 &colour);
  void AddArrow(const D3DXVECTOR3 &from, const D3DXVECTOR3 &to, const D3DXVECTOR4 &colour);
  void AddTriangle(const D3DXVECTOR3 &a, const D3DXVECTOR3 &b, const D3DXVECTOR3 &c,
                   const D3DXVECTOR4 &colour);
  void AddScreenLine(const D3DXVECTOR2 &from, const D3DXVECTOR2 &to, const D3DXVECTOR4 &colour);

  // Further shapes, as lines.
  void AddAxisAlignedBox(const D3DXVECTOR3 &minimum, const D3DXVECTOR3 &maximum, const D3DXVECTOR4 &colour);
  // A grid in the z = centre.z plane: cells x cells squares of the cell size.
  void AddGrid(const D3DXVECTOR3 &centre, float cellSize, int cells, const D3DXVECTOR4 &colour);
  // Three circles of 40 segments around the x, y and z axes.
  void AddAxisCircles(const D3DXVECTOR3 &centre, float radius, const D3DXVECTOR4 &colour);
  void AddOctahedron(const D3DXVECTOR3 &centre, float radius, const D3DXVECTOR4 &colour);
  // Corners 0-3 one face, 4-7 the other, in the same order.
  void AddBoxCorners(const D3DXVECTOR3 corners[8], const D3DXVECTOR4 &colour);
  // A circle of 21 points (20 segments) around the normal.
  void AddCircle(const D3DXVECTOR3 &centre, const D3DXVECTOR3 &normal, float radius,
                 const D3DXVECTOR4 &colour);
  // A cone from the apex along the direction, its base a circle of the radius.
  void AddCone(const D3DXVECTOR3 &apex, const D3DXVECTOR3 &direction, float length, float radius,
               const D3DXVECTOR4 &colour);

  void AddText(uint32_t x, uint32_t y, const char *text, const D3DXVECTOR4 &colour, bool immediate);
  void AddTextAligned(uint32_t x, uint32_t y, float alignX, float alignY, const char *text,
                      const D3DXVECTOR4 &colour, bool immediate);
  int32_t MeasureText(const char *text) const;
  void Printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void AddLabel(const D3DXVECTOR3 &position, const std::string &text, const D3DXVECTOR4 &colour,
                float scale);
  void AddTimedMessage(float seconds, const char *format, ...) __attribute__((format(printf, 3, 4)));
  void AddGraphValue(float value, const std::string &name);
  void DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height, const std::string &name,
                 float scale, const D3DXVECTOR4 &textColour, const D3DXVECTOR4 &lineColour);

  void SetConsoleArea(int32_t x, int32_t y, int32_t lineHeight);
  void Clear();
  void Render();

  int32_t GetLineHeight() const { return m_Font.GetLineHeight(); }
  bool HasPrintfLines() const { return !m_PrintfLines.empty(); }

  // Read access for tools and tests.
  const CLineMesh &GetLines() const { return m_Lines; }
  const CScreenLineMesh &GetScreenLines() const { return m_ScreenLines; }
  const CTriangleMesh &GetTriangles() const { return m_Triangles; }
  const CachedText &GetQueuedText() const { return m_QueuedText; }
  const CachedText &GetImmediateText() const { return m_ImmediateText; }
  const std::list<std::string> &GetPrintfLines() const { return m_PrintfLines; }
  const std::vector<TLabel> &GetLabels() const { return m_Labels; }
  const std::vector<std::pair<float, std::string>> &GetTimedMessages() const { return m_TimedMessages; }
  const std::map<std::string, std::vector<float>> &GetGraphs() const { return m_Graphs; }
  const BitmapFont &GetFont() const { return m_Font; }
  int32_t GetConsoleCursorY() const { return m_nConsoleCursorY; }

private:
  CDebugInfo(const CDebugInfo &);
  CDebugInfo &operator=(const CDebugInfo &);

  void AddConsoleLine(const std::string &text);

  CStateManager *m_pStateManager;
  IDirect3DDevice9 *m_pDevice;
  CLineMesh m_Lines;
  CScreenLineMesh m_ScreenLines;
  CTriangleMesh m_Triangles;
  BitmapFont m_Font;
  CachedText m_QueuedText;
  CachedText m_ImmediateText;
  CachedText m_LabelText;
  std::vector<TLabel> m_Labels;
  std::map<std::string, std::vector<float>> m_Graphs;
  int32_t m_nConsoleX, m_nConsoleY;
  int32_t m_nConsoleWidth;
  int32_t m_nConsoleLineHeight;
  int32_t m_nConsoleCursorY;
  std::list<std::string> m_PrintfLines;
  std::vector<std::pair<float, std::string>> m_TimedMessages;
  CLocalTimer m_Timer;
};
