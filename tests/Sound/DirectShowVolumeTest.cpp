// DirectShowVolumeTest.cpp: mute and volume of DirectShow playback against a
// graph audio interface of the test's own.
#include "support/GTest.h"
#include "Engine/Sound/DirectSoundLayer.h"
#include "Sound/DirectShowObject.h"

namespace
{
  // Records the volumes set; reading fails when asked to.
  class CFakeBasicAudio : public IBasicAudio
  {
  public:
    // The last volume put, read back by get_Volume; IBasicAudio volumes run from -10000 (silence)
    // to 0 (full).
    LONG m_nVolume = 0;
    // When set, get_Volume fails with E_FAIL and leaves its output untouched.
    bool m_bReadFails = false;
    std::vector<LONG> m_Set;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
      *out = NULL;
      return E_NOINTERFACE;
    }
    // AddRef and Release return constants because the test owns the object on its stack, so no
    // count ever frees it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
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
    // Keeps the value for get_Volume and records every write in m_Set.
    HRESULT STDMETHODCALLTYPE put_Volume(LONG volume) override
    {
      m_nVolume = volume;
      m_Set.push_back(volume);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Volume(LONG *volume) override
    {
      if (m_bReadFails)
        return E_FAIL;
      *volume = m_nVolume;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Balance(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Balance(LONG *balance) override
    {
      *balance = 0;
      return S_OK;
    }
  };
}

TEST(DirectShowVolumeTest, UnreadableVolumeIsNotUnmutedToFull)
{
  struct
  {
    bool readFails;
    LONG restored;
  } cases[] = {{false, -1505}, {true, -1505}};
  for (const auto &c : cases)
  {
    CFakeBasicAudio audio;
    DirectShowObject player;
    player.m_pBasicAudio = &audio;
    ASSERT_TRUE(player.SetVolume(50));
    audio.m_bReadFails = c.readFails;
    player.ToggleMute();
    // Muting writes the silent end of the range.
    EXPECT_EQ(-10000, audio.m_nVolume);
    player.ToggleMute();
    // A failing read must not leave the second toggle to write 0, full volume.
    EXPECT_EQ(c.restored, audio.m_nVolume) << (c.readFails ? "read fails" : "read works");
    // Cleared before the player and the fake leave scope at the end of this iteration, so the
    // player holds no pointer to a destroyed object.
    player.m_pBasicAudio = NULL;
  }
}

// A player with no audio interface and a path that cannot be opened reports failure or zero from
// every call instead of acting.
TEST(DirectShowVolumeTest, WithoutAGraphNothingHappens)
{
  DirectShowObject player;
  EXPECT_FALSE(player.Open("Z:\\any.mp3"));
  EXPECT_FALSE(player.Play(false));
  EXPECT_FALSE(player.Stop());
  EXPECT_FALSE(player.SetVolume(10));
  EXPECT_EQ(0, player.GetVolume());
  EXPECT_EQ(0.0f, player.GetPosition());
  EXPECT_FALSE(player.IsPlaying());
}
