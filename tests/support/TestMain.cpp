// TestMain.cpp: the entry point of every test program.
#include "support/GTest.h"
#include "support/SanitizerStack.h"

int main(int argc, char **argv)
{
  DeclareThreadStackToSanitizer();
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
