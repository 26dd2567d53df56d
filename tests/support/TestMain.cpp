// TestMain.cpp: the entry point of every test program.
#include "support/GTest.h"

int main(int argc, char **argv)
{
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
