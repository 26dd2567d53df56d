// Tests of the clock's bindings on the built-in scene package, loaded
// through the scene graph without a device, with the built-in tuning
// values; and of a package that lacks objects the clock binds.
#include "support/GTest.h"
#include "support/LogCapture.h"
#include "support/ScopedRestore.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <map>
#include <regex>
#include <set>

#include "ClockMaterials.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Materials/Material.h"
#include "Engine/Scene/RotationModifier.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/TuningControl.h"
#include "Engine/Materials/MaterialEffectBinding.h"
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Graphics/StateManager.h"
#include "OrvaneClockApp.h"
#include "OrvaneClockScene.h"
#include "Engine/Materials/ScenePack.h"
#include "Engine/Framework/DisplayDevice.h"

namespace
{
  std::string ReadUnixFile(const std::string &path)
  {
    return TestSupport::ReadFileBytes(path);
  }

  SYSTEMTIME Time(int month, int day, int h, int m, int s, int ms)
  {
    SYSTEMTIME t = {};
    t.wYear = 2023;
    t.wMonth = (WORD)month;
    t.wDay = (WORD)day;
    t.wHour = (WORD)h;
    t.wMinute = (WORD)m;
    t.wSecond = (WORD)s;
    t.wMilliseconds = (WORD)ms;
    return t;
  }

  class ClockScene : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      m_generated.SetRootPath(TestSupport::WindowsPath(TestSupport::BuildDir() + "/generated").c_str());
      m_temp.SetRootPath(TestSupport::TempDir().c_str());
      Storage::GetMainStorage()->AddStorage(&m_generated, true);
      Storage::GetMainStorage()->AddStorage(&m_temp, true);
      std::string text = ReadUnixFile(TestSupport::SourceDir() + "/clock/TuningDefaults.txt");
      ASSERT_FALSE(text.empty());
      m_tuning.ParseText(text, 2);
    }
    void TearDown() override
    {
      m_clock.reset();
      m_scene.reset();
      Storage::GetMainStorage()->RemoveStorage(&m_temp);
      Storage::GetMainStorage()->RemoveStorage(&m_generated);
    }

    // Loads a package and binds the clock to it.
    void LoadAndBind(const std::string &package)
    {
      m_scene.reset(new Scene(nullptr));
      ASSERT_GT(m_scene->ParseSceneFile(package), 0);
      ASSERT_TRUE(m_scene->Load(package, nullptr));
      m_clock.reset(new COrvaneClockScene);
      m_clock->Bind(m_scene.get(), &m_tuning);
    }

    GeomObject *Geom(const std::string &name) { return m_scene->FindGeomObject(name); }
    int Opacity(const std::string &name) { return GetObjectOpacity(Geom(name)); }
    void Set(const std::string &path, float value)
    {
      *m_tuning.GetValue(path) = value;
      m_tuning.SetValue(path, value);
    }
    static bool IsAdditive(GeomObject *object)
    {
      return object->HasSourceBlendOverride() && object->GetSourceBlendOverride() == D3DBLEND_SRCALPHA &&
             object->HasDestBlendOverride() && object->GetDestBlendOverride() == D3DBLEND_ONE;
    }
    std::string LogOf(const std::function<void()> &fn)
    {
      TestSupport::CLogMark mark;
      fn();
      return mark.Text();
    }

    Storage::CDiskStorage m_generated;
    Storage::CDiskStorage m_temp;
    TuningControl m_tuning;
    std::unique_ptr<Scene> m_scene;
    std::unique_ptr<COrvaneClockScene> m_clock;
  };

  const char *const kSigns[12][2] = {{"vodoley", "aquarius"}, {"ryby", "pisces"},    {"oven", "aries"},
                                     {"teletc", "taurus"},    {"bliznecy", "gemini"}, {"rak", "cancer"},
                                     {"lev", "leo"},          {"deva", "virgo"},      {"vesy", "libra"},
                                     {"scorpion", "scorpio"}, {"streletc", "sagittarius"},
                                     {"kozerog", "capricorn"}};
}

TEST_F(ClockScene, AdditiveObjectsTurningObjectsAndPendulum)
{
  LoadAndBind("orvane.SSS");
  const std::regex additive(COrvaneClockScene::kAdditivePattern);
  m_scene->ForEachGeomObject([&](GeomObject *object) {
    const std::string &name = object->GetObjectName();
    bool expected = std::regex_match(name, additive) || name == "Arrow_sec01" || name == "Sun_crown01" ||
                    name == "Sun_crown02" || name == "Moon_crown01";
    EXPECT_EQ(IsAdditive(object), expected) << name;
  });
  EXPECT_FALSE(IsAdditive(Geom("Earth01")));
  EXPECT_FALSE(IsAdditive(Geom("Arrow_hour01")));

  struct
  {
    const char *name;
    float speed;
  } turning[] = {{"Sun_crown01", 0.4f}, {"Sun_crown02", -0.2f}, {"Moon_crown01", -0.4f}, {"Earth01", -0.040001f}};
  ASSERT_EQ(m_clock->GetModifiers().size(), 4u);
  for (const auto &t : turning)
  {
    GeomObject *object = Geom(t.name);
    ASSERT_EQ(object->GetModifierCount(), 1) << t.name;
    CRotationModifier *modifier = static_cast<CRotationModifier *>(object->GetModifier(0));
    EXPECT_FLOAT_EQ(modifier->GetSpeed(), t.speed) << t.name;
    EXPECT_EQ(modifier->GetMode(), ROTATION_MODE_OBJECT);
    EXPECT_GE(modifier->GetAngle(), 0.0f);
    EXPECT_LE(modifier->GetAngle(), 6.2831855f);
  }
  Set("Rotation.Earth01.Speed", 1.5f);
  EXPECT_FLOAT_EQ(static_cast<CRotationModifier *>(Geom("Earth01")->GetModifier(0))->GetSpeed(), 1.5f);

  // The pendulum plays its key range endlessly, one pass in 2 s.
  GeomObject *pendulum = Geom("B_pendium01");
  EXPECT_TRUE(pendulum->IsAnimationPlaying());
  float range = (pendulum->GetAnimTimeEnd() - pendulum->GetAnimTimeStart()) / 1000.0f;
  EXPECT_FLOAT_EQ(pendulum->GetAnimationSpeed(), range * 0.5f);

  // The background scrolls at the tuning speeds, restarting on a change.
  Material *background = m_scene->FindMaterial("Background 01");
  ASSERT_NE(background, nullptr);
  TextureTransformationParameters p = GetTransformAnimation(background);
  EXPECT_FLOAT_EQ(p.scrollSpeedU, 0.006f);
  EXPECT_FLOAT_EQ(p.scrollSpeedV, 0.0065f);
  EXPECT_FLOAT_EQ(p.scaleU, 1.0f);
  Set("Background.TextureAnimation.X", 0.01f);
  EXPECT_FLOAT_EQ(GetTransformAnimation(background).scrollSpeedU, 0.01f);
  EXPECT_FLOAT_EQ(GetTransformAnimation(background).scrollSpeedV, 0.0065f);
}

TEST_F(ClockScene, ConstellationAndSignOpacitiesFollowTheirSets)
{
  LoadAndBind("orvane.SSS");
  EXPECT_EQ(Opacity("Z2_bigfish01"), 70);
  EXPECT_EQ(Opacity("Z2_microscope01"), 100);
  Set("Alpha_Z2.Z2_bigfish01", 300.0f);  // low 8 bits
  EXPECT_EQ(Opacity("Z2_bigfish01"), 300 & 0xFF);

  // Selector 2 at start: the "Z_" objects show set 2.
  EXPECT_EQ(Opacity("Z_deva01"), 54);
  EXPECT_EQ(Opacity("Z_athmosphere01"), 0);
  Set("Alpha_Z.Selector", 1.0f);
  EXPECT_EQ(Opacity("Z_deva01"), 255);
  Set("Alpha_Z.Selector", 2.0f);
  EXPECT_EQ(Opacity("Z_deva01"), 54);
  // Both sets keep reaching the objects when edited.
  Set("Alpha_Z.1.Z_deva01", 200.0f);
  EXPECT_EQ(Opacity("Z_deva01"), 200);
  Set("Alpha_Z.2.Z_deva01", 40.0f);
  EXPECT_EQ(Opacity("Z_deva01"), 40);

}

TEST_F(ClockScene, TheCurrentSignIsLitAndTheWheelKeepsItNextToTheSecondHand)
{
  LoadAndBind("orvane.SSS");
  EXPECT_EQ(Opacity("bb2_Name_leo01"), 93);
  // 20 January: vodoley is current.
  m_clock->UpdateFrame(Time(1, 20, 10, 0, 30, 0));
  EXPECT_EQ(Opacity("Z_vodoley01"), 255);
  EXPECT_EQ(Opacity("bb2_Name_aquarius01"), 255);
  EXPECT_EQ(Opacity("Z_kozerog01"), 60);
  EXPECT_EQ(Opacity("bb2_Name_capricorn01"), 93);

  // The wheel: RotationY(shift + second angle - sign angle) x its bind matrix.
  COrvaneControl &wheel = m_clock->GetSignWheel();
  ASSERT_NE(wheel.GetWheelObject(), nullptr);
  float input = 5.799999f + 30.0f * 0.10466667f;
  EXPECT_FLOAT_EQ(wheel.m_fSignAngleInput, input);
  D3DXMATRIX rotation, expected;
  D3DXMatrixRotationY(&rotation, input - 4.299998f);
  D3DXMatrixMultiply(&expected, &rotation, &wheel.GetWheelMatrix());
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(((const float *)wheel.GetWheelObject()->GetLocalMatrix())[i], ((const float *)expected)[i], 1e-5f) << i;

  // An edited date: kozerog becomes current, vodoley goes back to the dim set.
  Set("Orvane.EditDate", 1.0f);
  m_clock->UpdateFrame(Time(1, 20, 10, 0, 31, 0));
  EXPECT_EQ(Opacity("Z_kozerog01"), 255);
  EXPECT_EQ(Opacity("bb2_Name_capricorn01"), 255);
  EXPECT_EQ(Opacity("Z_vodoley01"), 65);
  EXPECT_EQ(Opacity("bb2_Name_aquarius01"), 93);
  Set("Orvane.EditDate", 0.0f);
  m_clock->UpdateFrame(Time(1, 20, 10, 0, 32, 0));
  EXPECT_EQ(Opacity("Z_vodoley01"), 255);
  EXPECT_EQ(Opacity("Z_kozerog01"), 60);

  // Selector 1: the current figure takes set 2, the one that stops being
  // current set 1.
  Set("Alpha_Z.Selector", 1.0f);
  m_clock->UpdateFrame(Time(2, 21, 10, 0, 0, 0));
  EXPECT_EQ(Opacity("Z_ryby01"), 70);
  EXPECT_EQ(Opacity("Z_vodoley01"), 255);

  // A new angle of the current sign moves the wheel in the next frame.
  Set("Orvane.Angles.ryby", 1.0f);
  m_clock->UpdateFrame(Time(2, 21, 10, 0, 0, 0));
  D3DXMatrixRotationY(&rotation, 5.799999f - 1.0f);
  D3DXMatrixMultiply(&expected, &rotation, &wheel.GetWheelMatrix());
  EXPECT_NEAR(wheel.GetWheelObject()->GetLocalMatrix()._11, expected._11, 1e-5f);
  EXPECT_NEAR(wheel.GetWheelObject()->GetLocalMatrix()._13, expected._13, 1e-5f);
}

TEST_F(ClockScene, CameraChoiceDebugLabelsAndBumpMaps)
{
  LoadAndBind("orvane.SSS");
  std::vector<Camera *> cameras;
  m_scene->ForEachCamera([&](Camera *camera) { cameras.push_back(camera); });
  ASSERT_GE(cameras.size(), 3u);
  struct
  {
    float cameraNo;
    int expected;  // index into cameras
  } cases[] = {{0, 0}, {1, 1}, {5, 1}, {-1, 1}, {2.9f, 2}};
  for (const auto &c : cases)
  {
    Set("CameraNo", c.cameraNo);
    m_clock->UpdateCamera();
    EXPECT_EQ(m_scene->GetActiveCamera(), cameras[c.expected]) << c.cameraNo;
  }

  // The free camera while it is enabled; the package camera again after.
  Camera freeCamera("free");
  m_clock->SetFreeCamera(&freeCamera);
  Set("ControlledCamera.Enable", 1.0f);
  m_clock->UpdateCamera();
  EXPECT_EQ(m_scene->GetActiveCamera(), &freeCamera);
  EXPECT_FLOAT_EQ(freeCamera.GetFieldOfView(), 1.011221f);
  EXPECT_FLOAT_EQ(freeCamera.GetFarPlane(), 10000.0f);
  Set("ControlledCamera.Enable", 0.0f);
  Set("CameraNo", 0.0f);
  m_clock->UpdateCamera();
  EXPECT_EQ(m_scene->GetActiveCamera(), cameras[0]);

  // A free camera that is gone is not drawn through: the package's is.
  std::unique_ptr<Camera> gone(new Camera("gone"));
  m_clock->SetFreeCamera(gone.get());
  gone.reset();
  Set("ControlledCamera.Enable", 1.0f);
  m_clock->UpdateCamera();
  EXPECT_EQ(m_scene->GetActiveCamera(), cameras[0]);
  Set("ControlledCamera.Enable", 0.0f);

  m_clock->SetDebugLabels(true);
  EXPECT_EQ(Geom("Earth01")->GetDebugDrawFlags() & 9u, 9u);
  m_clock->SetDebugLabels(false);
  EXPECT_EQ(Geom("Earth01")->GetDebugDrawFlags() & 9u, 0u);

  // Bump maps are switched off on every geometry part's material.
  Material *earth = Geom("Earth01")->GetMesh(0)->GetMaterial();
  earth->SetMapPresent(MAP_BUMP, true);
  earth->m_dirty = false;
  std::string log = LogOf([&] { m_clock->DisableBumpMaps(m_scene.get()); });
  EXPECT_NE(log.find("Disable bump \n"), std::string::npos);
  EXPECT_FALSE(earth->IsMapPresent(MAP_BUMP));
  EXPECT_TRUE(earth->m_dirty);
}

TEST_F(ClockScene, LabelsWithoutPicturesAreHiddenAndTriedOncePerDate)
{
  // No device: no picture can be made; the labels stay hidden, the failure
  // is logged once per date, not every frame.
  LoadAndBind("orvane.SSS");
  std::string log = LogOf([&] {
    for (int i = 0; i < 5; ++i)
      m_clock->UpdateFrame(Time(3, 5, 12, 0, i, 0));
  });
  EXPECT_EQ(Opacity("Day01"), 0);
  EXPECT_EQ(Opacity("bb2_Date01"), 0);
  size_t first = log.find("FAILED to load label picture: Date05.jpg\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("FAILED to load label picture: Date05.jpg\n", first + 1), std::string::npos);
  EXPECT_FALSE(Geom("Day01")->GetZWriteEnable());

  log = LogOf([&] { m_clock->UpdateFrame(Time(3, 6, 0, 0, 1, 0)); });
  EXPECT_NE(log.find("Date06.jpg"), std::string::npos);
}

TEST_F(ClockScene, LabelsShowTheirPicturesWithADevice)
{
  IDirect3DDevice9 *device = TestSupport::CreateTestDevice(64, 64, WS_POPUP, "labels");
  ASSERT_NE(device, nullptr);
  GetStateManager()->SetDevice(device);
  LoadAndBind("orvane.SSS");
  CClockLabels &labels = m_clock->GetLabels();
  // What the texture budget holds beside the labels; each label adds what
  // its picture's texture holds, and gives it back when it changes.
  const CTextureBudget &budget = GetStateManager()->GetTextureBudget();
  const uint64_t sceneHeld = budget.GetHeld();
  auto labelBytes = [&]() {
    uint64_t bytes = 0;
    for (IDirect3DTexture9 *texture : {labels.GetDayTexture(), labels.GetDateTexture()})
    {
      D3DSURFACE_DESC level;
      if (texture && SUCCEEDED(texture->GetLevelDesc(0, &level)))
        bytes += TextureBytes(level.Format, level.Width, level.Height, texture->GetLevelCount(), 1);
    }
    return bytes;
  };

  // Sunday 5 March at noon: Day_0 and Date05, fully opaque.
  std::string log = LogOf([&] { m_clock->UpdateFrame(Time(3, 5, 12, 0, 0, 0)); });
  EXPECT_EQ(log.find("FAILED to load label picture"), std::string::npos) << log;
  ASSERT_NE(labels.GetDayTexture(), nullptr);
  ASSERT_NE(labels.GetDateTexture(), nullptr);
  EXPECT_EQ(Opacity("Day01"), 255);
  EXPECT_EQ(Opacity("bb2_Date01"), 255);
  for (const char *name : {"Day01", "bb2_Date01"})
  {
    Material *material = GetFirstPartMaterial(Geom(name));
    ASSERT_NE(material, nullptr) << name;
    EXPECT_TRUE(material->IsMapPresent(MAP_DIFFUSE_ALPHA)) << name;
    EXPECT_EQ(material->GetBinding().GetMap(MAP_DIFFUSE_ALPHA)->GetTexture(0),
              std::string(name) == "Day01" ? labels.GetDayTexture() : labels.GetDateTexture());
  }

  // The picture's brightness is its opacity: alpha is the mean of the
  // colour channels, and the picture is not one flat colour.
  D3DLOCKED_RECT locked;
  D3DSURFACE_DESC desc;
  IDirect3DTexture9 *date = labels.GetDateTexture();
  ASSERT_EQ(date->GetLevelDesc(0, &desc), D3D_OK);
  ASSERT_EQ(date->LockRect(0, &locked, NULL, D3DLOCK_READONLY), D3D_OK);
  int worst = 0, lowest = 255, highest = 0;
  for (UINT y = 0; y < desc.Height; ++y)
    for (UINT x = 0; x < desc.Width; ++x)
    {
      DWORD texel = ((DWORD *)((BYTE *)locked.pBits + y * locked.Pitch))[x];
      int a = (int)(texel >> 24), r = (int)((texel >> 16) & 0xFF), g = (int)((texel >> 8) & 0xFF),
          b = (int)(texel & 0xFF);
      worst = std::max(worst, abs(a - (r + g + b) / 3));
      lowest = std::min(lowest, a);
      highest = std::max(highest, a);
    }
  date->UnlockRect(0);
  EXPECT_LE(worst, 1);
  EXPECT_LT(lowest, highest);

  // The next day brings the next pictures; the labels fade in after midnight.
  IDirect3DTexture9 *sunday = labels.GetDayTexture();
  SYSTEMTIME monday = Time(3, 6, 0, 0, 5, 0);
  monday.wDayOfWeek = 1;
  m_clock->UpdateFrame(monday);
  ASSERT_NE(labels.GetDayTexture(), nullptr);
  EXPECT_NE(labels.GetDayTexture(), sunday);
  EXPECT_EQ(sceneHeld + labelBytes(), budget.GetHeld()) << "the changed labels gave their pictures back";
  EXPECT_GT(Opacity("Day01"), 0);
  EXPECT_LT(Opacity("Day01"), 255);

  // Released with the device objects, loaded again by the next frame.
  m_clock->ReleaseLabels();
  EXPECT_EQ(labels.GetDayTexture(), nullptr);
  EXPECT_EQ(sceneHeld, budget.GetHeld());
  EXPECT_FALSE(GetFirstPartMaterial(Geom("Day01"))->GetBinding().GetMap(MAP_DIFFUSE_ALPHA)->GetTexture(0));
  m_clock->UpdateFrame(Time(3, 6, 12, 0, 0, 0));
  EXPECT_NE(labels.GetDayTexture(), nullptr);
  EXPECT_EQ(Opacity("bb2_Date01"), 255);

  m_clock->ReleaseLabels();
  m_clock.reset();
  m_scene.reset();
  GetStateManager()->SetDevice(nullptr);
  device->Release();
}

namespace
{
  // Noon of a date, with its day of the week.
  SYSTEMTIME NoonOf(int year, int month, int day)
  {
    SYSTEMTIME t = {};
    t.wYear = (WORD)year;
    t.wMonth = (WORD)month;
    t.wDay = (WORD)day;
    t.wHour = 12;
    FILETIME file;
    SystemTimeToFileTime(&t, &file);
    FileTimeToSystemTime(&file, &t);
    return t;
  }

  // Whether two pictures have the same size and colours (alpha left out:
  // the labels make theirs from the colours).
  bool SameColours(IDirect3DTexture9 *a, IDirect3DTexture9 *b)
  {
    D3DSURFACE_DESC descA, descB;
    if (!a || !b || FAILED(a->GetLevelDesc(0, &descA)) || FAILED(b->GetLevelDesc(0, &descB)) ||
        descA.Width != descB.Width || descA.Height != descB.Height)
      return false;
    D3DLOCKED_RECT lockedA, lockedB;
    if (FAILED(a->LockRect(0, &lockedA, NULL, D3DLOCK_READONLY)))
      return false;
    if (FAILED(b->LockRect(0, &lockedB, NULL, D3DLOCK_READONLY)))
    {
      a->UnlockRect(0);
      return false;
    }
    bool same = true;
    for (UINT y = 0; y < descA.Height && same; ++y)
    {
      const DWORD *rowA = (const DWORD *)((const BYTE *)lockedA.pBits + y * lockedA.Pitch);
      const DWORD *rowB = (const DWORD *)((const BYTE *)lockedB.pBits + y * lockedB.Pitch);
      for (UINT x = 0; x < descA.Width && same; ++x)
        same = (rowA[x] & 0xFFFFFF) == (rowB[x] & 0xFFFFFF);
    }
    a->UnlockRect(0);
    b->UnlockRect(0);
    return same;
  }
}

// A jump to the same day of another month or year (a resume from a long
// suspend, a changed clock) is a new date: the day of the week changes with
// it, and the date label shows the new day.
TEST_F(ClockScene, LabelsFollowAJumpToTheSameDayOfAnotherMonthOrYear)
{
  IDirect3DDevice9 *device = TestSupport::CreateTestDevice(64, 64, WS_POPUP, "labeljump");
  ASSERT_NE(device, nullptr);
  GetStateManager()->SetDevice(device);
  LoadAndBind("orvane.SSS");
  CClockLabels &labels = m_clock->GetLabels();

  // The pictures as the storage holds them, loaded once each.
  std::map<std::string, IDirect3DTexture9 *> pictures;
  auto picture = [&](const std::string &name) {
    IDirect3DTexture9 *&texture = pictures[name];
    if (!texture)
      texture = DXUtil::CreateTextureFromStorage(name.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_A8R8G8B8, NULL);
    return texture;
  };

  struct
  {
    SYSTEMTIME from, to;
  } cases[] = {
    {NoonOf(2023, 3, 5), NoonOf(2023, 4, 5)},     // Sunday, Wednesday: the next month
    {NoonOf(2022, 12, 31), NoonOf(2023, 1, 31)},  // Saturday, Tuesday: into the next year
    {NoonOf(2022, 8, 1), NoonOf(2023, 8, 1)},     // Monday, Tuesday: the same date a year on
    {NoonOf(2023, 1, 31), NoonOf(2023, 3, 31)},   // Tuesday, Friday: over a month without it
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.from.wDay) + "." + std::to_string(c.from.wMonth) + "." +
                 std::to_string(c.from.wYear) + " to " + std::to_string(c.to.wDay) + "." +
                 std::to_string(c.to.wMonth) + "." + std::to_string(c.to.wYear));
    IDirect3DTexture9 *dayBefore = picture(DayLabelFileName(c.from.wDayOfWeek));
    IDirect3DTexture9 *dayAfter = picture(DayLabelFileName(c.to.wDayOfWeek));
    IDirect3DTexture9 *date = picture(DateLabelFileName(c.to.wDay));
    ASSERT_NE(dayBefore, nullptr);
    ASSERT_NE(dayAfter, nullptr);
    ASSERT_NE(date, nullptr);
    ASSERT_FALSE(SameColours(dayBefore, dayAfter)) << "two days of the week with one picture";

    // The labels start afresh at the first date.
    m_clock->ReleaseLabels();
    m_clock->UpdateFrame(c.from);
    ASSERT_TRUE(SameColours(labels.GetDayTexture(), dayBefore));
    ASSERT_TRUE(SameColours(labels.GetDateTexture(), date));

    m_clock->UpdateFrame(c.to);
    EXPECT_TRUE(SameColours(labels.GetDayTexture(), dayAfter)) << "the day of the week before the jump is shown";
    EXPECT_TRUE(SameColours(labels.GetDateTexture(), date));
    EXPECT_EQ(Opacity("Day01"), 255);
  }

  for (auto &entry : pictures)
    if (entry.second)
      entry.second->Release();
  m_clock->ReleaseLabels();
  m_clock.reset();
  m_scene.reset();
  GetStateManager()->SetDevice(nullptr);
  device->Release();
}

// The scene load's hardware decisions: pixel shaders below 1.4 (or shaders
// switched off) turn bump maps off, fewer than two texture stages turn
// light maps off for the materials the load makes.
TEST_F(ClockScene, LoadSceneTurnsOffWhatTheHardwareCannotShow)
{
  struct
  {
    DWORD pixelShader;
    DWORD textures;
    int enableShaders;
    bool shaders;
    bool lightMaps;
  } cases[] = {
    {D3DPS_VERSION(1, 4), 8, 1, true, true},
    {D3DPS_VERSION(1, 3), 8, 1, false, true},
    {D3DPS_VERSION(3, 0), 8, 0, false, true},
    {D3DPS_VERSION(2, 0), 1, 1, true, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "ps " << D3DSHADER_VERSION_MAJOR(c.pixelShader) << "."
                                    << D3DSHADER_VERSION_MINOR(c.pixelShader) << ", " << c.textures
                                    << " textures, EnableShaders " << c.enableShaders);
    // The load may turn light maps off; on again for the next case and the
    // other tests, also when an assertion leaves early.
    TestSupport::CScopedRestore lightMaps(SetLightMapsEnabled, true, true);
    COrvaneClockApp app("");
    app.GetSound().SetWanted(false, false);
    D3DCAPS9 caps = app.Device().GetCaps();
    caps.PixelShaderVersion = c.pixelShader;
    caps.MaxSimultaneousTextures = c.textures;
    app.Device().SetCaps(caps);
    app.SetSetting("EnableShaders", NodeValue(c.enableShaders));
    app.SetSetting("HighQualityTextures", NodeValue(1));
    app.SetAspectRatio(1.6f);

    std::string log = LogOf([&] { EXPECT_EQ(app.LoadScene(), S_OK); });
    EXPECT_EQ(app.m_bShadersEnabled, c.shaders);
    EXPECT_EQ(log.find("Disable bump \n") != std::string::npos, !c.shaders) << log;
    EXPECT_EQ(GetLightMapsEnabled(), c.lightMaps);
    EXPECT_EQ(log.find("Fewer than two simultaneous textures") != std::string::npos, !c.lightMaps);

    // The scene is loaded, bound and its cameras take the aspect ratio.
    ASSERT_NE(app.GetMainScene(), nullptr);
    EXPECT_NE(app.GetMainScene()->FindGeomObject("Arrow_sec01"), nullptr);
    EXPECT_GT(app.GetLoadingScreen().GetTotal(), 0);
    int cameras = 0;
    app.GetMainScene()->ForEachCamera([&](Camera *camera) {
      ++cameras;
      EXPECT_FLOAT_EQ(camera->GetAspectRatio(), 1.6f);
    });
    EXPECT_GT(cameras, 0);
    EXPECT_EQ(app.GetClock()->GetModifiers().size(), 4u);

    app.ReleaseAppResources();
    app.SetMainScene(nullptr);
  }
}

TEST_F(ClockScene, APackageWithoutTheBoundObjectsIsLoggedAndRuns)
{
  // The built-in package without hands, crowns, wheel, labels, pendulum,
  // some signs and the background material.
  ScenePack::Scene package;
  std::string bytes = ReadUnixFile(TestSupport::BuildDir() + "/generated/orvane.sss");
  ASSERT_TRUE(package.ParseFromString(bytes));
  const std::regex dropped("Arrow_sec01|Arrow_hour01|Sun_crown01|Moon_crown01|Earth01|Dummy_z_turn01|Day01|"
                           "bb2_Date01|B_pendium01|Z_vodoley01|bb2_Name_capricorn01");
  auto *objects = package.mutable_geomobject();
  for (int i = objects->size() - 1; i >= 0; --i)
    if (std::regex_match(objects->Get(i).object().name(), dropped))
      objects->DeleteSubrange(i, 1);
  auto *materials = package.mutable_material();
  for (int i = materials->size() - 1; i >= 0; --i)
    if (materials->Get(i).name() == "Background 01")
      materials->DeleteSubrange(i, 1);
  std::string out;
  ASSERT_TRUE(package.SerializeToString(&out));
  HANDLE file = CreateFileA((TestSupport::TempDir() + "\\partial.sss").c_str(), GENERIC_WRITE, 0, NULL,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, out.data(), (DWORD)out.size(), &written, NULL);
  CloseHandle(file);

  std::string log = LogOf([&] { LoadAndBind("partial.sss"); });
  for (const char *name : {"Arrow_sec01", "Sun_crown01", "B_pendium01", "Z_vodoley01", "bb2_Name_capricorn01"})
    EXPECT_NE(log.find(std::string("\"") + name + "\""), std::string::npos) << name;
  EXPECT_NE(log.find("\"Dummy_z_turn01\""), std::string::npos);
  EXPECT_NE(log.find("\"Background 01\""), std::string::npos);
  EXPECT_EQ(m_clock->GetModifiers().size(), 1u);  // Sun_crown02 alone
  EXPECT_EQ(m_clock->GetHands().GetHands().size(), 3u);

  // Frames across the change from kozerog (no label) to vodoley (no figure)
  // and its midnight fade run, and the labels that exist are still set.
  log = LogOf([&] {
    m_clock->UpdateFrame(Time(1, 19, 23, 59, 59, 0));
    m_clock->UpdateFrame(Time(1, 20, 0, 0, 1, 0));
    m_clock->UpdateFrame(Time(1, 20, 12, 0, 0, 0));
  });
  EXPECT_NE(log.find("\"Day01\""), std::string::npos);
  EXPECT_EQ(Opacity("Z_kozerog01"), 60);
  EXPECT_EQ(Opacity("bb2_Name_aquarius01"), 255);
  EXPECT_FLOAT_EQ(m_clock->GetSignWheel().m_fFade, 1.0f);
}

// The clock's handlers go with the clock object that bound them: a reload
// (clock and scene made again) leaves one handler per path, driving the new
// scene, and nothing runs on the old one.
TEST_F(ClockScene, AReloadedClockLeavesNoHandlerOnTheOldScene)
{
  const char *const paths[] = {"Rotation.Earth01.Speed", "Background.TextureAnimation.X", "Alpha_Z.Selector",
                               "Orvane.LabelAlpha"};
  LoadAndBind("orvane.SSS");
  for (const char *path : paths)
    EXPECT_EQ(1u, m_tuning.GetHandlerCount(path)) << path;

  m_clock.reset();
  for (const char *path : paths)
    EXPECT_EQ(0u, m_tuning.GetHandlerCount(path)) << "clock gone: " << path;
  m_scene.reset();
  m_tuning.CallAllHandlers();

  LoadAndBind("orvane.SSS");
  for (const char *path : paths)
    EXPECT_EQ(1u, m_tuning.GetHandlerCount(path)) << "bound again: " << path;
  Set("Rotation.Earth01.Speed", 2.5f);
  EXPECT_FLOAT_EQ(static_cast<CRotationModifier *>(Geom("Earth01")->GetModifier(0))->GetSpeed(), 2.5f);
}
