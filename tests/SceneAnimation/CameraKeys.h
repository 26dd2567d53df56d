// CameraKeys.h: the rule both controlled cameras keep with the application.
// The application lets a key end the screensaver unless IsControlKey claims
// it for the camera: every key that changes what the camera does, alone or
// beside a digit, Ctrl or an arrow, must be claimed, and no other key but
// the unmapped code 255.
#pragma once

#include "support/GTest.h"

#include <functional>
#include <set>
#include <string>

#include "Engine/Scene/ControlledCamera.h"

// stateAfter: what a camera of its own is after input with these keys held;
// claims: the camera's IsControlKey.
inline void ExpectClaimsExactlyTheKeysThatSteer(const std::function<std::string(const std::set<int> &)> &stateAfter,
                                                const std::function<bool(int)> &claims)
{
  const std::set<int> besides[] = {{}, {'5'}, {VK_CONTROL}, {VK_UP}};
  for (int key = 1; key < kVkNoMapping; ++key)
  {
    bool steers = false;
    for (const std::set<int> &base : besides)
    {
      std::set<int> with = base;
      with.insert(key);
      steers = steers || stateAfter(with) != stateAfter(base);
    }
    EXPECT_EQ(steers, claims(key)) << "key " << key;
  }
  EXPECT_TRUE(claims(kVkNoMapping));
}
