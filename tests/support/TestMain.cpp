// TestMain.cpp: the entry point of every test program.
#include "support/GTest.h"

#ifndef __MINGW32__
// The Winelib build: a sanitizer build's runtime is present.
#include <windows.h>
#include <winternl.h>

extern "C" void __sanitizer_start_switch_fiber(void **fakeStackSave, const void *bottom, size_t size)
  __attribute__((weak));
extern "C" void __sanitizer_finish_switch_fiber(void *fakeStackSave, const void **bottomOld, size_t *sizeOld)
  __attribute__((weak));
#endif

int main(int argc, char **argv)
{
#ifndef __MINGW32__
  // The program runs on the stack Wine made for its thread, which the
  // address sanitizer does not know: told nothing, it cannot clean the stack
  // when an exception leaves frames, and reports the remains as overflows.
  if (__sanitizer_start_switch_fiber && __sanitizer_finish_switch_fiber)
  {
    TEB *teb = NtCurrentTeb();
    char *bottom = (char *)teb->DeallocationStack, *top = (char *)teb->Tib.StackBase;
    if (bottom && top > bottom)
    {
      __sanitizer_start_switch_fiber(NULL, bottom, (size_t)(top - bottom));
      __sanitizer_finish_switch_fiber(NULL, NULL, NULL);
    }
  }
#endif
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
