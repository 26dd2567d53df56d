// DebugInfo.cpp
#include "Engine/Graphics/DebugInfo.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Utils/Log.h"
#include "Engine/Graphics/StateManager.h"
#include "Engine/Graphics/ColourPack.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <memory>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

namespace
{
  // Made by the first Instance call; lives until the program's statics are destroyed.
  std::unique_ptr<CDebugInfo> s_pInstance;
  // One buffer shared by every Printf call.
  char s_PrintfBuffer[CDebugInfo::kPrintfBufferSize];

  D3DCOLOR Pack(const D3DXVECTOR4 &c) { return PackColour(c.x, c.y, c.z, c.w); }

  TColouredVertex Vertex(const D3DXVECTOR3 &p, D3DCOLOR colour)
  {
    TColouredVertex v = {p.x, p.y, p.z, colour};
    return v;
  }

  D3DXVECTOR3 Normalised(const D3DXVECTOR3 &v)
  {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    return n;
  }

  D3DXVECTOR3 Cross(const D3DXVECTOR3 &a, const D3DXVECTOR3 &b)
  {
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &a, &b);
    return c;
  }

  // Two unit vectors perpendicular to the direction and to each other.
  void Perpendiculars(const D3DXVECTOR3 &d, D3DXVECTOR3 &s, D3DXVECTOR3 &t)
  {
    // The helper axis switches to y when |d.z| is at least 0.99, since a nearly parallel axis
    // would leave a cross product too short to normalise well.
    const D3DXVECTOR3 axis = fabsf(d.z) >= 0.99f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1);
    s = Normalised(Cross(d, axis));
    t = Normalised(Cross(d, s));
  }
}

CDebugInfo *CDebugInfo::Instance()
{
  if (!s_pInstance)
    s_pInstance.reset(new CDebugInfo());
  return s_pInstance.get();
}

// The device is looked up later, in Render, so only the state manager is needed here.
CDebugInfo::CDebugInfo()
  : m_pStateManager(GetStateManager()), m_pDevice(NULL), m_nConsoleX(0), m_nConsoleY(0),
    m_nConsoleWidth(0), m_nConsoleLineHeight(0), m_nConsoleCursorY(0),
    m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
  if (!m_Font.LoadFromFile("SmallFont.fnt") && !m_Font.LoadFromFile("NewFont.fnt"))
    LogPrintf(MainLog, "CDebugInfo: FAILED to find any fonts\n");
  // The three text caches share the one font, each with linear filtering off.
  CachedText *texts[3] = {&m_QueuedText, &m_ImmediateText, &m_LabelText};
  for (CachedText *text : texts)
  {
    text->SetFont(&m_Font);
    text->SetLinearFilter(false);
  }
}

CDebugInfo::~CDebugInfo()
{
}

// Each endpoint gets its own vertex and index, two entries per line with nothing shared.
void CDebugInfo::AddLine(const D3DXVECTOR3 &from, const D3DXVECTOR3 &to, const D3DXVECTOR4 &colour)
{
  const D3DCOLOR c = Pack(colour);
  m_Lines.AddIndex(m_Lines.AddVertex(Vertex(from, c)));
  m_Lines.AddIndex(m_Lines.AddVertex(Vertex(to, c)));
}

// Pre-transformed pixel positions at z 0 with rhw 1.
void CDebugInfo::AddScreenLine(const D3DXVECTOR2 &from, const D3DXVECTOR2 &to, const D3DXVECTOR4 &colour)
{
  const D3DCOLOR c = Pack(colour);
  const TScreenVertex a = {from.x, from.y, 0.0f, 1.0f, c}, b = {to.x, to.y, 0.0f, 1.0f, c};
  m_ScreenLines.AddIndex(m_ScreenLines.AddVertex(a));
  m_ScreenLines.AddIndex(m_ScreenLines.AddVertex(b));
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3 &a, const D3DXVECTOR3 &b, const D3DXVECTOR3 &c,
                             const D3DXVECTOR4 &colour)
{
  const D3DCOLOR packed = Pack(colour);
  m_Triangles.AddIndex(m_Triangles.AddVertex(Vertex(a, packed)));
  m_Triangles.AddIndex(m_Triangles.AddVertex(Vertex(b, packed)));
  m_Triangles.AddIndex(m_Triangles.AddVertex(Vertex(c, packed)));
}

// Corners 0-3 and 4-7 are two rings in matching order: each i adds a ring edge on both and the
// edge from i to 4 + i, twelve lines in all.
void CDebugInfo::AddBoxCorners(const D3DXVECTOR3 corners[8], const D3DXVECTOR4 &colour)
{
  for (int i = 0; i < 4; ++i)
  {
    AddLine(corners[i], corners[(i + 1) % 4], colour);
    AddLine(corners[4 + i], corners[4 + (i + 1) % 4], colour);
    AddLine(corners[i], corners[4 + i], colour);
  }
}

void CDebugInfo::AddBox(const D3DXVECTOR3 &centre, const D3DXVECTOR3 &size,
                        const D3DXMATRIX &orientation, const D3DXVECTOR4 &colour)
{
  // Corners 0-3 the -z face, 4-7 the +z face, both counter-clockwise.
  static const float kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  D3DXVECTOR3 corners[8];
  for (int face = 0; face < 2; ++face)
    for (int i = 0; i < 4; ++i)
    {
      const D3DXVECTOR3 local(kSigns[i][0] * size.x * 0.5f, kSigns[i][1] * size.y * 0.5f,
                              (face ? 1.0f : -1.0f) * size.z * 0.5f);
      D3DXVECTOR3 turned;
      // TransformNormal applies rotation and scale but not the matrix's translation; centre is
      // added after.
      D3DXVec3TransformNormal(&turned, &local, &orientation);
      corners[face * 4 + i] = turned + centre;
    }
  AddBoxCorners(corners, colour);
}

// Example: minimum (0,0,0) and maximum (2,4,6) give centre (1,2,3) and size (2,4,6).
void CDebugInfo::AddAxisAlignedBox(const D3DXVECTOR3 &minimum, const D3DXVECTOR3 &maximum,
                                   const D3DXVECTOR4 &colour)
{
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  AddBox((minimum + maximum) * 0.5f, maximum - minimum, identity, colour);
}

// The shaft is two crossed ribbons along s and t, the head two crossed triangles whose tip lies
// one unit past to; widths are fixed in world units whatever the arrow's length.
void CDebugInfo::AddArrow(const D3DXVECTOR3 &from, const D3DXVECTOR3 &to, const D3DXVECTOR4 &colour)
{
  const D3DXVECTOR3 d = Normalised(to - from);
  D3DXVECTOR3 s, t;
  Perpendiculars(d, s, t);
  const float shaft = 0.099999994f, head = 0.5f;
  const D3DXVECTOR3 sides[2] = {s, t};
  for (const D3DXVECTOR3 &side : sides)
  {
    AddTriangle(from - side * shaft, from + side * shaft, to + side * shaft, colour);
    AddTriangle(from - side * shaft, to + side * shaft, to - side * shaft, colour);
  }
  for (const D3DXVECTOR3 &side : sides)
    AddTriangle(to - side * head, to + side * head, to + d, colour);
}

// Lies in the plane z = centre.z with cells + 1 lines each way: cellSize 1 and cells 4 give half 2
// and lines at -2 to 2.
void CDebugInfo::AddGrid(const D3DXVECTOR3 &centre, float cellSize, int cells, const D3DXVECTOR4 &colour)
{
  const float half = cellSize * cells * 0.5f;
  for (int i = 0; i <= cells; ++i)
  {
    const float offset = -half + i * cellSize;
    AddLine(centre + D3DXVECTOR3(offset, -half, 0), centre + D3DXVECTOR3(offset, half, 0), colour);
    AddLine(centre + D3DXVECTOR3(-half, offset, 0), centre + D3DXVECTOR3(half, offset, 0), colour);
  }
}

void CDebugInfo::AddAxisCircles(const D3DXVECTOR3 &centre, float radius, const D3DXVECTOR4 &colour)
{
  const int kSegments = 40;
  for (int axis = 0; axis < 3; ++axis)
    for (int i = 0; i < kSegments; ++i)
    {
      const float a0 = 2.0f * D3DX_PI * i / kSegments, a1 = 2.0f * D3DX_PI * (i + 1) / kSegments;
      float p0[3] = {0, 0, 0}, p1[3] = {0, 0, 0};
      // Axis 0 draws in the y-z plane, 1 in z-x and 2 in x-y, each ring around its axis.
      p0[(axis + 1) % 3] = cosf(a0) * radius;
      p0[(axis + 2) % 3] = sinf(a0) * radius;
      p1[(axis + 1) % 3] = cosf(a1) * radius;
      p1[(axis + 2) % 3] = sinf(a1) * radius;
      AddLine(centre + D3DXVECTOR3(p0), centre + D3DXVECTOR3(p1), colour);
    }
}

void CDebugInfo::AddOctahedron(const D3DXVECTOR3 &centre, float radius, const D3DXVECTOR4 &colour)
{
  // Tips pair as opposites at 0-1, 2-3 and 4-5, so a ^ 1 is a's opposite; fifteen pairs minus
  // three leave twelve edges.
  const D3DXVECTOR3 tips[6] = {D3DXVECTOR3(radius, 0, 0),  D3DXVECTOR3(-radius, 0, 0),
                               D3DXVECTOR3(0, radius, 0),  D3DXVECTOR3(0, -radius, 0),
                               D3DXVECTOR3(0, 0, radius),  D3DXVECTOR3(0, 0, -radius)};
  // Every tip joins the four tips that are not its opposite.
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b)
      if (b != (a ^ 1))
        AddLine(centre + tips[a], centre + tips[b], colour);
}

void CDebugInfo::AddCircle(const D3DXVECTOR3 &centre, const D3DXVECTOR3 &normal, float radius,
                           const D3DXVECTOR4 &colour)
{
  D3DXVECTOR3 s, t;
  Perpendiculars(Normalised(normal), s, t);
  // Twenty-one points make twenty segments; the last angle, 2 pi, closes on the start.
  const int kPoints = 21;
  D3DXVECTOR3 previous = centre + s * radius;
  for (int i = 1; i < kPoints; ++i)
  {
    const float angle = 2.0f * D3DX_PI * i / (kPoints - 1);
    const D3DXVECTOR3 point = centre + (s * cosf(angle) + t * sinf(angle)) * radius;
    AddLine(previous, point, colour);
    previous = point;
  }
}

// The base circle sits length along the normalised direction, joined to the apex by four lines
// toward the ends of s and t.
void CDebugInfo::AddCone(const D3DXVECTOR3 &apex, const D3DXVECTOR3 &direction, float length,
                         float radius, const D3DXVECTOR4 &colour)
{
  const D3DXVECTOR3 d = Normalised(direction);
  const D3DXVECTOR3 baseCentre = apex + d * length;
  AddCircle(baseCentre, d, radius, colour);
  D3DXVECTOR3 s, t;
  Perpendiculars(d, s, t);
  const D3DXVECTOR3 rim[4] = {s, t, -s, -t};
  for (const D3DXVECTOR3 &r : rim)
    AddLine(apex, baseCentre + r * radius, colour);
}

// Immediate text is drawn at once through its own cache, cleared first so nothing earlier repeats;
// queued text waits for Render. NULL text becomes empty.
void CDebugInfo::AddText(uint32_t x, uint32_t y, const char *text, const D3DXVECTOR4 &colour,
                         bool immediate)
{
  const std::string line(text ? text : "");
  if (immediate)
  {
    m_ImmediateText.Clear();
    m_ImmediateText.AddText(line, D3DXVECTOR2((float)x, (float)y), colour, 1.0f);
    m_ImmediateText.Draw();
  }
  else
    m_QueuedText.AddText(line, D3DXVECTOR2((float)x, (float)y), colour, 1.0f);
}

void CDebugInfo::AddTextAligned(uint32_t x, uint32_t y, float alignX, float alignY, const char *text,
                                const D3DXVECTOR4 &colour, bool immediate)
{
  const D3DXVECTOR2 position((float)x, (float)y), alignment(alignX, alignY);
  if (immediate)
  {
    m_ImmediateText.Clear();
    m_ImmediateText.AddTextAligned(text, position, alignment, colour, 1.0f);
    m_ImmediateText.Draw();
  }
  else
    m_QueuedText.AddTextAligned(text, position, alignment, colour, 1.0f);
}

// Measured with the queued cache's font at scale 1.
int32_t CDebugInfo::MeasureText(const char *text) const
{
  return (int32_t)m_QueuedText.MeasureText(text, 1.0f);
}

// Cleared, then filled with at most kPrintfBufferSize - 2 characters and a terminator; the copy
// kept in m_PrintfLines is emptied by Clear.
void CDebugInfo::Printf(const char *format, ...)
{
  memset(s_PrintfBuffer, 0, sizeof(s_PrintfBuffer));
  va_list args;
  va_start(args, format);
  vsnprintf(s_PrintfBuffer, kPrintfBufferSize - 1, format, args);
  va_end(args);
  m_PrintfLines.push_back(s_PrintfBuffer);
}

void CDebugInfo::AddLabel(const D3DXVECTOR3 &position, const std::string &text,
                          const D3DXVECTOR4 &colour, float scale)
{
  TLabel label = {position, text, colour, scale};
  m_Labels.push_back(label);
}

// Formats in two passes: a copy of the arguments measures, since a va_list is spent by one use,
// then the text is written into a string of that exact length. seconds is counted down in Render.
void CDebugInfo::AddTimedMessage(float seconds, const char *format, ...)
{
  va_list args, copy;
  va_start(args, format);
  va_copy(copy, args);
  const int length = vsnprintf(NULL, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? (size_t)length : 0, '\0');
  if (length > 0)
    vsnprintf(&text[0], (size_t)length + 1, format, args);
  va_end(args);
  m_TimedMessages.push_back(std::make_pair(seconds, text));
}

// Values accumulate per name; neither this nor Clear trims them.
void CDebugInfo::AddGraphValue(float value, const std::string &name)
{
  m_Graphs[name].push_back(value);
}

// Bars rise from the middle row, newest at column x + width - 2 and each older one a pixel left,
// down to column x + 1; positive values go up since screen y grows down. Example: x 10, y 0, width
// 50, height 20 put the middle at row 10 and show up to 48 values.
void CDebugInfo::DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height,
                           const std::string &name, float scale, const D3DXVECTOR4 &textColour,
                           const D3DXVECTOR4 &lineColour)
{
  m_QueuedText.AddText(name, D3DXVECTOR2((float)(x + 1), (float)(y + 1)), textColour, 1.0f);
  const float middle = (float)(y + 1 + (height - 2) / 2);
  std::map<std::string, std::vector<float>>::const_iterator graph = m_Graphs.find(name);
  if (graph != m_Graphs.end())
  {
    const std::vector<float> &values = graph->second;
    int32_t column = x + width - 2;
    for (size_t i = values.size(); i > 0 && column > x + width - 2 - (width - 2); --i, --column)
      AddScreenLine(D3DXVECTOR2((float)column, middle),
                    D3DXVECTOR2((float)column, middle - values[i - 1] * scale), lineColour);
  }
  const float left = (float)x, top = (float)y, right = (float)(x + width), bottom = (float)(y + height);
  AddScreenLine(D3DXVECTOR2(left, top), D3DXVECTOR2(right, top), lineColour);
  AddScreenLine(D3DXVECTOR2(right, top), D3DXVECTOR2(right, bottom), lineColour);
  AddScreenLine(D3DXVECTOR2(right, bottom), D3DXVECTOR2(left, bottom), lineColour);
  AddScreenLine(D3DXVECTOR2(left, bottom), D3DXVECTOR2(left, top), lineColour);
}

// Also moves the console cursor back to the top.
void CDebugInfo::SetConsoleArea(int32_t x, int32_t y, int32_t lineHeight)
{
  m_nConsoleX = x;
  m_nConsoleY = y;
  m_nConsoleLineHeight = lineHeight;
  m_nConsoleCursorY = y;
}

// Resets what is queued for one frame; timed messages, graph values, the console width and the
// immediate cache carry over.
void CDebugInfo::Clear()
{
  m_Lines.Clear();
  m_ScreenLines.Clear();
  m_Triangles.Clear();
  m_QueuedText.Clear();
  m_Labels.clear();
  m_nConsoleCursorY = m_nConsoleY;
  m_PrintfLines.clear();
}

// m_nConsoleWidth keeps the widest line seen, which sizes the backdrop in Render.
void CDebugInfo::AddConsoleLine(const std::string &text)
{
  const int32_t width = m_QueuedText.AddText(text, D3DXVECTOR2((float)m_nConsoleX, (float)m_nConsoleCursorY),
                                             D3DXVECTOR4(1, 1, 1, 1), 1.0f);
  m_nConsoleCursorY += m_nConsoleLineHeight;
  if (width > m_nConsoleWidth)
    m_nConsoleWidth = width;
}

// Draws the queues in order: lines and screen lines depth-tested without blending, blended
// triangles with culling off, labels, the console backdrop, then queued text on top. With no
// device nothing is drawn and the queues are kept; the PushStates/PopStates pair undoes the
// state-manager changes.
void CDebugInfo::Render()
{
  CStateManager *sm = m_pStateManager;
  if (!m_pDevice)
    m_pDevice = sm->GetDevice();
  if (!m_pDevice)
    return;
  sm->PushStates();
  IDirect3DDevice9 *device = m_pDevice;

  device->SetPixelShader(NULL);
  sm->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  sm->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  sm->SetRenderState(D3DRS_FOGENABLE, FALSE);
  sm->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  sm->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  sm->SetRenderState(D3DRS_LIGHTING, FALSE);
  sm->SetRenderState(D3DRS_LASTPIXEL, TRUE);
  sm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  sm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  sm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  sm->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTexture(0, NULL);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  sm->SetTransform(D3DTS_WORLD, &identity);
  sm->SetRenderState(D3DRS_ZENABLE, TRUE);

  m_Lines.Draw();
  m_ScreenLines.Draw();

  sm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  sm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  sm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTexture(0, NULL);
  device->SetTexture(1, NULL);
  m_Triangles.Draw();

  // Each message's remaining seconds drop by the frame's elapsed time; one still above zero adds a
  // console line, otherwise it is erased and i stays put. Example: 2.0 with 0.5 elapsed leaves
  // 1.5.
  const float elapsed = (float)m_Timer.GetElapsed();
  for (size_t i = 0; i < m_TimedMessages.size();)
  {
    m_TimedMessages[i].first -= elapsed;
    if (m_TimedMessages[i].first > 0.0f)
    {
      AddConsoleLine(m_TimedMessages[i].second);
      ++i;
    }
    else
      m_TimedMessages.erase(m_TimedMessages.begin() + i);
  }

  m_LabelText.Clear();
  for (const TLabel &label : m_Labels)
  {
    D3DXVECTOR3 screen;
    DXUtil::WorldToScreen(&screen, &label.position);
    // Skips labels whose clip z is not above zero, NaN included.
    if (!(screen.z > 0.0f))
      continue;
    std::vector<std::string> parts;
    // Each newline starts a row one console line height lower, from the label's pixel-floored
    // position.
    boost::algorithm::split(parts, label.text, boost::algorithm::is_any_of("\n"));
    for (size_t k = 0; k < parts.size(); ++k)
      m_LabelText.AddText(parts[k],
                          D3DXVECTOR2(floorf(screen.x), floorf(screen.y) + (float)(k * m_nConsoleLineHeight)),
                          label.colour, label.scale);
  }
  m_LabelText.Draw();

  // The backdrop appears only when console lines were added since the last Clear or
  // SetConsoleArea.
  if (m_nConsoleCursorY != m_nConsoleY)
  {
    // Padding of 5 pixels left, above and right, and 3 below the last line.
    const RECT area = {m_nConsoleX - 5, m_nConsoleY - 5, m_nConsoleX + m_nConsoleWidth + 5, m_nConsoleCursorY + 3};
    DXUtil::DrawTexturedQuad(device, &area, NULL, 128, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true,
                             D3DCOLOR_ARGB(128, 0, 0, 0));
  }

  // Queued text is drawn last so it sits over the backdrop.
  m_QueuedText.Draw();
  sm->PopStates();
}
