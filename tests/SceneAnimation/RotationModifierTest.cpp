// Tests of the rotation modifier on objects of a small tree, driven by the
// fixed-step global clock.
#include "support/GTest.h"

#include <d3dx9.h>

#include "Engine/Scene/Object.h"
#include "Engine/Scene/RotationModifier.h"
#include "Engine/Utils/Timer.h"

namespace
{
  class RotationModifierTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // Fixed-step time at speed 0.02 makes each Step advance the clock by exactly 0.02, so each
      // step adds speed * 0.02 to the angle.
      EnableFixedStepTime();
      GetGlobalTimer()->SetSpeed(0.02f);
    }
    // Puts the global timer speed back to 0.04 so later tests do not run at this test's step.
    void TearDown() override { GetGlobalTimer()->SetSpeed(0.04f); }
    // One frame of the global clock, then the modifier.
    void Step(CRotationModifier &modifier, Object &object)
    {
      GetGlobalTimer()->Update();
      modifier.Update(&object);
    }
  };

  D3DXVECTOR3 Origin(const D3DXMATRIX &m)
  {
    return D3DXVECTOR3(m._41, m._42, m._43);
  }
}

TEST_F(RotationModifierTest, AngleGrowsBySpeedTimesFrameTimeAndStopsWithTheClock)
{
  Object object("spinner");
  CRotationModifier modifier;
  EXPECT_EQ(modifier.GetAxis(), ROTATION_AXIS_Z);
  EXPECT_EQ(modifier.GetMode(), ROTATION_MODE_WORLD);
  modifier.SetSpeed(0.4f);
  // At speed 0.4 a step adds 0.4 * 0.02 = 0.008, giving 0.016 after two steps. Speed -0.2 then
  // subtracts 0.004, leaving 0.012.
  Step(modifier, object);
  EXPECT_FLOAT_EQ(modifier.GetAngle(), 0.008f);
  Step(modifier, object);
  EXPECT_FLOAT_EQ(modifier.GetAngle(), 0.016f);

  // A new speed goes on from the current angle.
  modifier.SetSpeed(-0.2f);
  Step(modifier, object);
  EXPECT_FLOAT_EQ(modifier.GetAngle(), 0.012f);

  // With the clock speed at 0 the frame time is 0, so the angle does not change.
  GetGlobalTimer()->SetSpeed(0.0f);
  Step(modifier, object);
  EXPECT_FLOAT_EQ(modifier.GetAngle(), 0.012f);
}

TEST_F(RotationModifierTest, ObjectModeTurnsInPlaceWorldModeSwingsAboutTheOrigin)
{
  struct
  {
    RotationMode mode;
    D3DXVECTOR3 origin;   // where the object's origin ends up
    D3DXVECTOR3 xAxis;    // where its x axis points
  } cases[] = {
      {ROTATION_MODE_OBJECT, D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 1, 0)},
      {ROTATION_MODE_WORLD, D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(0, 1, 0)},
  };
  for (const auto &c : cases)
  {
    Object object("offset");
    D3DXMATRIX offset;
    D3DXMatrixTranslation(&offset, 10, 0, 0);
    object.SetWorldMatrix(offset);
    object.SetLocalMatrix(offset);
    CRotationModifier modifier;
    modifier.SetMode(c.mode);
    // One step at speed 0.4 adds 0.008, so the angle lands exactly on pi / 2. Object mode turns
    // about the object's own origin, which stays at (10, 0, 0). World mode swings that origin
    // about the world origin to (0, 10, 0).
    modifier.SetAngle(D3DX_PI / 2 - 0.4f * 0.02f);
    modifier.SetSpeed(0.4f);
    Step(modifier, object);
    D3DXVECTOR3 origin = Origin(object.GetWorldMatrix());
    EXPECT_NEAR(origin.x, c.origin.x, 1e-4f) << c.mode;
    EXPECT_NEAR(origin.y, c.origin.y, 1e-4f) << c.mode;
    EXPECT_NEAR(object.GetWorldMatrix()._11, c.xAxis.x, 1e-5f) << c.mode;
    EXPECT_NEAR(object.GetWorldMatrix()._12, c.xAxis.y, 1e-5f) << c.mode;
  }
}

TEST_F(RotationModifierTest, ParentModeTurnsAboutTheParentAndInvalidatesTheSubtree)
{
  Object parent("parent");
  Object *child = new Object("child");
  Object *grandChild = new Object("grandchild");
  parent.AddChild(child);
  child->AddChild(grandChild);
  D3DXMATRIX raised, offset;
  D3DXMatrixTranslation(&raised, 0, 0, 5);
  parent.SetWorldMatrix(raised);
  D3DXMatrixTranslation(&offset, 3, 0, 0);
  child->SetLocalMatrix(offset);
  child->SetFrozen(true);
  grandChild->SetFrozen(true);

  CRotationModifier modifier;
  modifier.SetMode(ROTATION_MODE_PARENT);
  modifier.SetAxis(ROTATION_AXIS_Z);
  // A turn of pi about z around the parent at (0, 0, 5) carries the child's local x offset of 3 to
  // -3, keeping z at 5.
  modifier.SetAngle(D3DX_PI);
  Step(modifier, *child);
  D3DXVECTOR3 origin = Origin(child->GetWorldMatrix());
  EXPECT_NEAR(origin.x, -3.0f, 1e-5f);
  EXPECT_NEAR(origin.z, 5.0f, 1e-5f);
  // The update clears the frozen flag of the child and of its grandchild too.
  EXPECT_FALSE(child->IsFrozen());
  EXPECT_FALSE(grandChild->IsFrozen());

  // An unknown mode changes nothing.
  D3DXMATRIX before = child->GetWorldMatrix();
  // Mode 7 is not one of the named modes, and the world matrix must stay bit-for-bit the same.
  modifier.SetMode((RotationMode)7);
  Step(modifier, *child);
  EXPECT_EQ(memcmp(&before, &child->GetWorldMatrix(), sizeof(before)), 0);
}
