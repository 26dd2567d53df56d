// The state cache on the recording fake device: redundant sets, state levels,
// attach and reset values, and the ranges it does not cache.
#include "FakeRenderFixture.h"

#include "Engine/Graphics/DeviceObject.h"

using TestSupport::FakeCall;

namespace
{
  // One setter per state family, so each rule is checked for all three.
  struct TFamily
  {
    const char *name;
    const char *deviceCall;
    void (*set)(CStateManager *, DWORD value);
    DWORD (*get)(CStateManager *);
  };

  const TFamily kFamilies[] = {
    { "render", "SetRenderState",
      [](CStateManager *s, DWORD v) { s->SetRenderState(D3DRS_ALPHAREF, v); },
      [](CStateManager *s) { return s->GetRenderState(D3DRS_ALPHAREF); } },
    { "texture stage", "SetTextureStageState",
      [](CStateManager *s, DWORD v) { s->SetTextureStageState(3, D3DTSS_COLORARG1, v); },
      [](CStateManager *s) { return s->GetTextureStageState(3, D3DTSS_COLORARG1); } },
    { "sampler", "SetSamplerState",
      [](CStateManager *s, DWORD v) { s->SetSamplerState(7, D3DSAMP_MAXMIPLEVEL, v); },
      [](CStateManager *s) { return s->GetSamplerState(7, D3DSAMP_MAXMIPLEVEL); } },
  };
}

class StateCacheTest : public FakeRenderTest
{
};

TEST_F(StateCacheTest, RedundantSetsNeverReachTheDevice)
{
  for (const TFamily &family : kFamilies)
  {
    SCOPED_TRACE(family.name);
    device.ClearCalls();
    family.set(states, 5);
    family.set(states, 5);
    family.set(states, 6);
    family.set(states, 6);
    EXPECT_EQ(2, device.Count(family.deviceCall));
    EXPECT_EQ(6u, family.get(states));
  }
}

TEST_F(StateCacheTest, PopRestoresExactlyTheValuesBeforeThePush)
{
  for (const TFamily &family : kFamilies)
  {
    SCOPED_TRACE(family.name);
    family.set(states, 1);  // level 0
    device.ClearCalls();

    // A push followed at once by a pop makes no device call.
    states->PushStates();
    states->PopStates();
    EXPECT_TRUE(device.calls.empty());

    // Three changes in one level: the pop writes the first saved value once.
    states->PushStates();
    family.set(states, 2);
    family.set(states, 3);
    family.set(states, 4);
    device.ClearCalls();
    states->PopStates();
    ASSERT_EQ(1, device.Count(family.deviceCall));
    EXPECT_EQ(1u, family.get(states));

    // Nested: level 2 restores level 1's value, level 1 restores level 0's.
    states->PushStates();
    family.set(states, 10);
    states->PushStates();
    family.set(states, 20);
    states->PopStates();
    EXPECT_EQ(10u, family.get(states));
    states->PopStates();
    EXPECT_EQ(1u, family.get(states));

    // Set back by hand inside the level: the pop has nothing to write.
    states->PushStates();
    family.set(states, 7);
    family.set(states, 1);
    device.ClearCalls();
    states->PopStates();
    EXPECT_EQ(0, device.Count(family.deviceCall));
    EXPECT_EQ(0, states->GetStateLevel());
  }
  // What the device holds matches the cache after all of it.
  EXPECT_EQ(1u, device.renderStates[D3DRS_ALPHAREF]);
  EXPECT_EQ(1u, device.stageStates[3][D3DTSS_COLORARG1]);
  EXPECT_EQ(1u, device.samplerStates[7][D3DSAMP_MAXMIPLEVEL]);
}

TEST_F(StateCacheTest, LevelLimitsAreKeptWithoutLeavingTheArrays)
{
  // A pop at level 0 is refused; level-0 changes stay.
  states->SetRenderState(D3DRS_ALPHAREF, 9);
  states->PopStates();
  EXPECT_EQ(0, states->GetStateLevel());
  EXPECT_EQ(9u, states->GetRenderState(D3DRS_ALPHAREF));

  // Twelve pushes: the two beyond the deepest level are refused, and so are
  // their pops, so the pairs stay matched.
  for (int i = 0; i < 12; ++i)
    states->PushStates();
  EXPECT_EQ(CStateManager::kLevelCount - 1, states->GetStateLevel());
  states->SetRenderState(D3DRS_ALPHAREF, 50);
  for (int i = 0; i < 12; ++i)
    states->PopStates();
  EXPECT_EQ(0, states->GetStateLevel());
  EXPECT_EQ(9u, states->GetRenderState(D3DRS_ALPHAREF));
  EXPECT_EQ(9u, device.renderStates[D3DRS_ALPHAREF]);
  EXPECT_NE(std::string::npos, NewLog().find("push ignored"));
}

TEST_F(StateCacheTest, AttachValuesMatchAFreshDevice)
{
  // The fake starts with the documented device defaults; every state the
  // cache is sure of must agree with them, or a set would be wrongly skipped.
  TestSupport::FakeDevice fresh;
  for (DWORD state = 0; state < CStateManager::kRenderStateCount; ++state)
  {
    if (state == D3DRS_POINTSIZE_MAX)
      continue;  // adapter-dependent: always sent, checked below
    SCOPED_TRACE(state);
    EXPECT_EQ(fresh.renderStates[state], states->GetRenderState((D3DRENDERSTATETYPE)state));
  }
  for (DWORD stage = 0; stage < CStateManager::kStageCount; ++stage)
    for (DWORD type = 1; type < D3DTSS_CONSTANT; ++type)
      EXPECT_EQ(fresh.stageStates[stage][type], states->GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)type))
        << "stage " << stage << " type " << type;
  // The cache takes the anisotropy's reset value as the pattern of 1.0.
  EXPECT_EQ(0x3F800000u, states->GetSamplerState(0, D3DSAMP_MAXANISOTROPY));

  struct TCase
  {
    D3DRENDERSTATETYPE state;
    DWORD value;
    int expectedCalls;
  };
  const TCase cases[] = {
    { D3DRS_FOGSTART, FloatBits(0.0f), 0 },      // the device resets fog start to 0.0
    { D3DRS_FOGSTART, FloatBits(1.0f), 1 },
    { D3DRS_FOGEND, FloatBits(1.0f), 0 },
    { D3DRS_POINTSIZE_MAX, 0, 1 },                // not known for sure: sent
    { D3DRS_SCISSORTESTENABLE, 0, 1 },            // outside the reset table: sent once
    { D3DRS_SCISSORTESTENABLE, 0, 0 },
  };
  for (const TCase &c : cases)
  {
    device.ClearCalls();
    states->SetRenderState(c.state, c.value);
    EXPECT_EQ(c.expectedCalls, device.Count("SetRenderState")) << "state " << c.state;
  }

  // The anisotropy's reset value is not sure (the device's default is the
  // integer 1): the first set after an attach reaches the device whatever
  // its value, a repeated one does not.
  struct TSamplerCase
  {
    DWORD sampler;
    DWORD value;
    int expectedCalls;
  };
  const TSamplerCase samplerCases[] = {
    { 2, 0x3F800000, 1 }, { 2, 1, 1 }, { 2, 1, 0 }, { 3, 1, 1 }, { 3, 1, 0 },
  };
  for (const TSamplerCase &c : samplerCases)
  {
    device.ClearCalls();
    states->SetSamplerState(c.sampler, D3DSAMP_MAXANISOTROPY, c.value);
    EXPECT_EQ(c.expectedCalls, device.Count("SetSamplerState")) << "sampler " << c.sampler << " value " << c.value;
  }
  EXPECT_TRUE(device.Calls("SetRenderState").empty());
}

TEST_F(StateCacheTest, AfterAResetNoCachedValueSuppressesASet)
{
  // States outside the reset table, set before the reset.
  states->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  states->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA);
  states->SetTextureStageState(1, D3DTSS_CONSTANT, 0x12345678);
  // States inside it.
  states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  states->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);

  D3DPRESENT_PARAMETERS parameters = {};
  ASSERT_TRUE(states->ResetDevice(&parameters));
  device.ClearCalls();

  // The device holds its defaults again, so every value set before must
  // reach it once more.
  states->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  states->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA);
  states->SetTextureStageState(1, D3DTSS_CONSTANT, 0x12345678);
  states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  states->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  EXPECT_EQ(3, device.Count("SetRenderState"));
  EXPECT_EQ(1, device.Count("SetTextureStageState"));
  EXPECT_EQ(1, device.Count("SetSamplerState"));
  EXPECT_EQ(TRUE, device.renderStates[D3DRS_SCISSORTESTENABLE]);
  EXPECT_EQ(0x12345678u, device.stageStates[1][D3DTSS_CONSTANT]);

  // And the cache follows again from there.
  device.ClearCalls();
  states->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  EXPECT_EQ(0, device.Count("SetRenderState"));
}

TEST_F(StateCacheTest, AStateSetBeforeAResetAndRestoredByAPopIsNotLost)
{
  // A default restored by a pop after a reset must be the device's value.
  ASSERT_TRUE(states->ResetDevice(NULL));
  states->PushStates();
  states->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA);
  states->PopStates();
  EXPECT_EQ((DWORD)D3DBLEND_ONE, device.renderStates[D3DRS_SRCBLENDALPHA]);
}

TEST_F(StateCacheTest, StagesAndSamplersBeyondTheCacheGoStraightToTheDevice)
{
  const DWORD before = states->GetSamplerState(0, D3DSAMP_ADDRESSU);
  for (int i = 0; i < 2; ++i)
  {
    states->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    states->SetSamplerState(D3DDMAPSAMPLER, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    states->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD);
    states->SetRenderState((D3DRENDERSTATETYPE)230, 1);
  }
  EXPECT_EQ(4, device.Count("SetSamplerState"));
  EXPECT_EQ(2, device.Count("SetTextureStageState"));
  EXPECT_EQ(2, device.Count("SetRenderState"));
  EXPECT_EQ((DWORD)D3DTEXF_LINEAR, device.samplerStates[17][D3DSAMP_MAGFILTER]);
  EXPECT_EQ(before, states->GetSamplerState(0, D3DSAMP_ADDRESSU));
  EXPECT_EQ(0u, states->GetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER));
}

TEST_F(StateCacheTest, ConsistencyCheckFindsNoDifferenceOnAnHonestDevice)
{
  states->VerifyStates(50, 500);
  EXPECT_EQ(0, states->GetStateLevel());
  EXPECT_EQ(std::string::npos, NewLog().find("not equal"));

  // A device that does not take the values it is given is reported, the
  // state by its name and the values in decimal.
  device.stuckRenderState = D3DRS_FILLMODE;
  device.renderStates[D3DRS_FILLMODE] = 99;
  states->VerifyStates(100, 500);
  EXPECT_NE(std::string::npos, NewLog().find("Error: RenderState values not equal(State: FillMode; ManagerValue: "));
  EXPECT_NE(std::string::npos, NewLog().find("; DeviceValue: 99)\n"));
}

TEST_F(StateCacheTest, DeviceIsNotCalledBeforeAttach)
{
  SetStateManager(new CStateManager());
  CStateManager *detached = GetStateManager();
  detached->SetRenderState(D3DRS_ALPHAREF, 3);
  detached->PushStates();
  detached->PopStates();
  EXPECT_EQ(NULL, detached->GetDevice());
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(StateCacheTest, PopAfterTheDeviceWentClosesTheLevelWithoutCallingIt)
{
  // Drawing code that pushed and set states on a device that is then taken
  // away (released at shutdown) still pops its level.
  states->PushStates();
  for (const TFamily &family : kFamilies)
    family.set(states, 9);
  states->SetDevice(NULL);
  device.ClearCalls();
  states->PopStates();
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(std::string::npos, NewLog().find("popped without a push"));

  // The level was closed: one more pop is the unmatched one.
  states->PopStates();
  EXPECT_NE(std::string::npos, NewLog().find("ERROR: state level popped without a push, ignored\n"));
}
