// TextFormatTest.cpp: formatting into a string that grows to fit.
#include "support/GTest.h"
#include "Engine/Utils/TextFormat.h"

#include <string>

// Lengths around the first try's buffer and far past it come out whole.
TEST(TextFormat, TextOfAnyLengthComesOutWhole)
{
  for (size_t length : {0u, 1u, 254u, 255u, 256u, 257u, 100000u})
  {
    SCOPED_TRACE(length);
    std::string name(length, 'n');
    std::string text = FormatText("<%s|%d>", name.c_str(), 42);
    EXPECT_EQ("<" + name + "|42>", text);
  }
  EXPECT_EQ("", FormatText("%s", ""));
}
