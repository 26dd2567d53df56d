// The device-object registry and the device reset.
#include "FakeRenderFixture.h"

#include "Engine/Graphics/DeviceObject.h"

#include <vector>

namespace
{
  // Ids appended by each OnDeviceLost call, in call order; SetUp empties it so every test starts
  // from nothing.
  std::vector<int> s_notified;

  // Records its id on every device-loss notification, so a test can see which objects a reset
  // reached and in which order.
  class CountingObject : public CDeviceObject
  {
  public:
    explicit CountingObject(int id) : m_id(id) {}
    void OnDeviceLost() override { s_notified.push_back(m_id); }

  private:
    int m_id;
  };
}

class DeviceObjectTest : public FakeRenderTest
{
protected:
  void SetUp() override
  {
    FakeRenderTest::SetUp();
    s_notified.clear();
  }
};

TEST_F(DeviceObjectTest, ResetNotifiesLiveObjectsInConstructionOrderThenReattaches)
{
  CountingObject first(1);
  // Built between the two others and destroyed before the reset: the expected list {1, 3} shows a
  // destroyed object is no longer notified and the survivors keep their construction order.
  CountingObject *gone = new CountingObject(2);
  CountingObject third(3);
  delete gone;

  states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.BackBufferWidth = 320;
  parameters.BackBufferHeight = 200;
  ASSERT_TRUE(states->ResetDevice(&parameters));
  EXPECT_EQ(std::vector<int>({ 1, 3 }), s_notified);
  EXPECT_EQ(1, device.Count("Reset"));
  // The cache holds the reset values again, whatever was set before.
  EXPECT_EQ((DWORD)D3DCULL_CCW, states->GetRenderState(D3DRS_CULLMODE));
  // The fake's back buffer takes the width passed in the parameters.
  EXPECT_EQ(320u, device.backBuffer->desc.Width);
}

TEST_F(DeviceObjectTest, FailedResetsAreLoggedAndLeaveTheCacheAlone)
{
  CountingObject object(7);
  states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Every Reset on the fake now fails with device lost.
  device.resetResult = D3DERR_DEVICELOST;

  EXPECT_FALSE(states->ResetDevice(NULL));
  EXPECT_FALSE(states->ResetDevice(NULL));
  // Objects are notified before each attempt, failed or not: two resets give the one object two
  // entries.
  EXPECT_EQ(std::vector<int>({ 7, 7 }), s_notified);
  EXPECT_EQ((DWORD)D3DCULL_NONE, states->GetRenderState(D3DRS_CULLMODE));
  EXPECT_NE(std::string::npos, NewLog().find("FAILED to reset device: D3DERR_DEVICELOST\n"));
}

TEST_F(DeviceObjectTest, ResetWithNoObjectsOnlyResetsTheDevice)
{
  ASSERT_TRUE(states->GetDeviceObjects().empty());
  EXPECT_TRUE(states->ResetDevice(NULL));
  EXPECT_EQ(1, device.Count("Reset"));
}
