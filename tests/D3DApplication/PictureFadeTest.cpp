// The fade over the picture on the recording fake device: the splash
// target's picture covers the frame while the picture fades in, and the
// target goes with its texture once the picture is shown.
#include "support/StateCacheFixture.h"

#include "Engine/Framework/PictureFade.h"
#include "Engine/Graphics/RenderToTexture.h"

class PictureFadeTest : public TestSupport::FakeStateCacheTest
{
};

TEST_F(PictureFadeTest, SplashTargetCoversTheFadeAndIsFreedOnceThePictureShows)
{
  const int before = device->liveObjects;
  CPictureFade fade;
  CRenderToTexture *target = new CRenderToTexture();
  ASSERT_EQ(S_OK, target->Create(device, 64, 64));
  fade.SetSplashTarget(target);

  fade.SetFade(0.5f);
  fade.Draw(device, 64.0f, 64.0f);
  EXPECT_EQ(target, fade.GetSplashTarget());
  ASSERT_TRUE(target->GetTexture() != nullptr);
  EXPECT_GT(device->liveObjects, before) << "the splash texture was not made";
  EXPECT_LE(1, device->Count("DrawPrimitiveUP") + device->Count("DrawIndexedPrimitiveUP"));

  // Shown: the target and its texture are gone; later frames draw nothing.
  fade.SetFade(1.0f);
  fade.Draw(device, 64.0f, 64.0f);
  EXPECT_TRUE(fade.GetSplashTarget() == nullptr);
  EXPECT_EQ(before, device->liveObjects) << "the splash target or its texture was kept";
  device->ClearCalls();
  fade.Draw(device, 64.0f, 64.0f);
  EXPECT_TRUE(device->calls.empty());
}
