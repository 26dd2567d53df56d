// The scene's name patterns over object names from a package: names of any
// length are selected like short ones.
#include "support/FakeDevice.h"
#include "support/GTest.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Utils/Log.h"
#include "Engine/Scene/Scene.h"

TEST(SceneNamePatterns, SelectObjectsWithVeryLongNames)
{
  TestSupport::FakeDevice device;
  Scene scene(&device);
  const std::string tail(100000, 'q');
  const std::string z = "Z_" + tail, z2 = "Z2_" + tail, numeral = "Numeral_" + tail;
  for (const std::string &name : {z, z2, numeral})
    scene.AddObject(new GeomObject(name.c_str()));

  struct Case
  {
    const char *pattern;
    std::vector<std::string> names;  // in name order
  } cases[] = {
    {"Z_.*", {z}},
    {"Z2?_q*", {z2, z}},
    {"(Z|Numeral_|bb2_Name|bb2_Date01|Day01).*", {numeral, z2, z}},
    {"Z_", {}},
    {"(", {}},
  };
  for (const Case &c : cases)
  {
    std::vector<std::string> names;
    scene.ForEachObjectMatching(c.pattern, [&names](Object *object) { names.push_back(object->GetObjectName()); });
    EXPECT_TRUE(names == c.names) << c.pattern << ": " << names.size() << " names";
  }
  EXPECT_NE(std::string::npos, MainLog.GetText().find("ERROR: bad name pattern \"(\""));

  // The smoothed-normal choice of a mesh and the load hooks read names the same way.
  EXPECT_FALSE(scene.MatchesNamePattern(z2));
  scene.AddNamePattern("Z2_.*");
  EXPECT_TRUE(scene.MatchesNamePattern(z2));
  EXPECT_FALSE(scene.MatchesNamePattern(z));
  int calls = 0;
  scene.SetLoadHook("Z_q*", [&calls](bool) { ++calls; });
  scene.RunLoadHooks(z, true);
  scene.RunLoadHooks(z2, true);
  EXPECT_EQ(1, calls);
}
