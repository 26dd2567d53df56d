// DirectShowFailureTest.cpp: a DirectShow track whose graph aborts or whose
// wait for completion fails is left not playing, so the music player moves on
// to the next track; opened and played again, it is stopped again. A track's
// graph renders the file the user named, as the user named it. The graphs are
// the test's own, made through the object's graph seam.
#include "support/FakeClock.h"
#include "support/GTest.h"
#include "support/LogCapture.h"
#include "support/ScopedRestore.h"
#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Log.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/Timer.h"
#include "Sound/DirectShowObject.h"

#include <evcode.h>
#include <string>
#include <vector>

namespace
{
  // IUnknown and IDispatch of a fake interface; the test owns every object.
  template <class I>
  class TStub : public I
  {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
      *out = NULL;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
  };

  template <class I>
  class TDispatchStub : public TStub<I>
  {
  public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override
    {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *,
                                     EXCEPINFO *, UINT *) override
    {
      return E_NOTIMPL;
    }
  };

  // How a graph ends once it runs, chosen by the file it renders.
  enum TEnding
  {
    kPlaysOn,    // "good...": runs until the test ends it
    kAborts,     // "abort...": EC_ERRORABORT, as after a decode error
    kWaitFails,  // "waitfails...": WaitForCompletion itself fails
  };

  struct TGraphState
  {
    std::string file;
    std::u16string wideFile;  // as RenderFile was given it
    TEnding ending = kPlaysOn;
    volatile bool running = false;
    volatile bool complete = false;
    volatile LONG runs = 0;
    volatile LONG stops = 0;
  };

  class CFakeControl : public TDispatchStub<IMediaControl>
  {
  public:
    explicit CFakeControl(TGraphState &state) : m_State(state) {}
    HRESULT STDMETHODCALLTYPE Run() override
    {
      InterlockedIncrement(&m_State.runs);
      m_State.complete = false;
      m_State.running = true;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stop() override
    {
      InterlockedIncrement(&m_State.stops);
      m_State.running = false;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState *state) override
    {
      *state = m_State.running ? State_Running : State_Stopped;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override { return Stop(); }

  private:
    TGraphState &m_State;
  };

  class CFakeEvent : public TDispatchStub<IMediaEvent>
  {
  public:
    explicit CFakeEvent(TGraphState &state) : m_State(state) {}
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetEvent(LONG *, LONG_PTR *, LONG_PTR *, LONG) override
    {
      return E_ABORT;
    }
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG timeout, LONG *code) override
    {
      *code = 0;
      if (m_State.running && m_State.ending == kAborts)
      {
        *code = EC_ERRORABORT;
        return S_OK;
      }
      if (m_State.running && m_State.ending == kWaitFails)
        return E_FAIL;
      if (m_State.running && m_State.complete)
      {
        m_State.complete = false;
        *code = EC_COMPLETE;
        return S_OK;
      }
      Sleep(timeout < 20 ? timeout : 20);
      return E_ABORT;
    }
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  private:
    TGraphState &m_State;
  };

  // The graph: offers control and events only (no position, no audio).
  class CFakeGraph : public TStub<IGraphBuilder>
  {
  public:
    CFakeGraph() : m_Control(m_State), m_Event(m_State) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
      *out = NULL;
      // The DirectShow interface ids share everything but their first part.
      static const GUID kControl = {0x56a868b1, 0x0ad4, 0x11ce,
                                    {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
      GUID event = kControl;
      event.Data1 = 0x56a868b6;
      if (IsEqualGUID(iid, kControl))
        *out = static_cast<IMediaControl *>(&m_Control);
      else if (IsEqualGUID(iid, event))
        *out = static_cast<IMediaEvent *>(&m_Event);
      return *out ? S_OK : E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter *, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin *, IPin *, const AM_MEDIA_TYPE *) override
    {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Connect(IPin *, IPin *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Render(IPin *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR) override
    {
      m_State.wideFile = (const char16_t *)file;
      char name[MAX_PATH] = "";
      WideCharToMultiByte(CP_ACP, 0, file, -1, name, sizeof(name), NULL, NULL);
      m_State.file = name;
      if (m_State.file.compare(0, 5, "abort") == 0)
        m_State.ending = kAborts;
      else if (m_State.file.compare(0, 9, "waitfails") == 0)
        m_State.ending = kWaitFails;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter **) override
    {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Abort() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return S_OK; }

    TGraphState m_State;

  private:
    CFakeControl m_Control;
    CFakeEvent m_Event;
  };

  // The graphs the seam hands out, in order.
  std::vector<CFakeGraph *> g_Graphs;
  size_t g_nNextGraph = 0;

  HRESULT MakeFakeGraph(IGraphBuilder **graph)
  {
    if (g_nNextGraph >= g_Graphs.size())
    {
      *graph = NULL;
      return E_OUTOFMEMORY;
    }
    *graph = g_Graphs[g_nNextGraph++];
    return S_OK;
  }

  class DirectShowFailureTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      g_Graphs.clear();
      g_nNextGraph = 0;
    }

    TestSupport::CScopedRestore m_graphs{DirectShowObject::SetGraphFactory, MakeFakeGraph, NULL};

    // Runs the player's frames until the condition holds (at most 5 s).
    template <class F>
    bool UpdateUntil(CMusicPlayer &player, F condition)
    {
      for (int frame = 0; frame < 500; ++frame)
      {
        player.Update();
        if (condition())
          return true;
        Sleep(10);
      }
      return false;
    }
  };
}

TEST_F(DirectShowFailureTest, FailedTrackIsLeftStoppedAndTheNextOnePlays)
{
  struct
  {
    const char *failing;
    const char *logged;
  } cases[] = {
    {"abort.mp3", "the graph ended with event 3; the track is stopped"},
    {"waitfails.mp3", "m_pMediaEvent->WaitForCompletion FAILED: 80004005"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.failing);
    CFakeGraph failing, good;
    // A track is opened when its turn comes and closed when another one
    // plays: every turn builds its graph anew.
    g_Graphs = {&failing, &good, &failing, &good};
    g_nNextGraph = 0;
    TestSupport::CLogMark logMark;
    {
      TestSupport::CFakeClock clock;  // stands at 0
      CMusicPlayer player(NULL, &clock);
      ASSERT_TRUE(player.AddTrack(c.failing, 2, 0, 100));
      ASSERT_TRUE(player.AddTrack("good.mp3", 2, 0, 100));
      player.Play(false, false);
      EXPECT_EQ(0, player.GetCurrentIndex());

      // The failing track stops by itself and the good one plays.
      ASSERT_TRUE(UpdateUntil(player, [&] {
        return player.GetCurrentIndex() == 1 && player.GetTrack(1)->IsPlaying();
      }));
      EXPECT_FALSE(player.GetTrack(0)->IsPlaying());
      EXPECT_EQ(1, failing.m_State.runs);
      EXPECT_EQ(1, failing.m_State.stops);
      EXPECT_FALSE(failing.m_State.running);
      EXPECT_EQ(1, good.m_State.runs);
      EXPECT_TRUE(good.m_State.running);

      // The good track ends; the failing one is opened and tried again,
      // stopped again, and the good one plays again.
      good.m_State.complete = true;
      ASSERT_TRUE(UpdateUntil(player, [&] { return good.m_State.runs == 2; }));
      EXPECT_EQ(2, failing.m_State.runs);
      EXPECT_EQ(2, failing.m_State.stops);
      EXPECT_TRUE(player.GetTrack(1)->IsPlaying());
    }
    EXPECT_NE(std::string::npos, logMark.Text().find(c.logged));
  }
}

// The graph is asked for the very file of the track: a letter of the code
// page, the backslashes of a folder and of a network path as they are.
TEST_F(DirectShowFailureTest, TheGraphRendersTheFileTheTrackNames)
{
  struct
  {
    const char *track;  // in the system's code page
    const char16_t *rendered;
    bool codePage1252;
  } cases[] = {
    {"C:\\Musique\\\xc9t\xe9.mp3", u"C:\\Musique\\\u00c9t\u00e9.mp3", true},
    {"\\\\server\\music\\a.mp3", u"\\\\server\\music\\a.mp3", false},
  };
  for (const auto &c : cases)
  {
    if (c.codePage1252 && GetACP() != 1252)
      continue;
    SCOPED_TRACE(c.track);
    CFakeGraph graph;
    g_Graphs = {&graph};
    g_nNextGraph = 0;
    TestSupport::CFakeClock clock;
    CMusicPlayer player(NULL, &clock);
    ASSERT_TRUE(player.AddTrack(c.track, 2, 0, 100));
    player.Play(false, false);
    ASSERT_TRUE(UpdateUntil(player, [&] { return graph.m_State.runs > 0; }));
    EXPECT_EQ(WideToUtf8(c.rendered), WideToUtf8(graph.m_State.wideFile));
    EXPECT_EQ(0, player.GetCurrentIndex());
  }
}
