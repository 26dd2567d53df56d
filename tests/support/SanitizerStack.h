// SanitizerStack.h
//
// Tells the address sanitizer which stack the main thread runs on: the
// test programs and the fuzz harness call it first thing in main. A Winelib
// program runs on the stack Wine made for its thread, which the sanitizer
// does not know: told nothing, it cannot clean the stack when an exception
// leaves frames, and reports the remains as overflows. Without a sanitizer
// (or in the Windows build) it does nothing.
#pragma once

#ifndef __MINGW32__
#include <windows.h>
#include <winternl.h>

// Present only in a sanitizer build.
extern "C" void __sanitizer_start_switch_fiber(void **fakeStackSave, const void *bottom, size_t size)
  __attribute__((weak));
extern "C" void __sanitizer_finish_switch_fiber(void *fakeStackSave, const void **bottomOld, size_t *sizeOld)
  __attribute__((weak));
#endif

inline void DeclareThreadStackToSanitizer()
{
#ifndef __MINGW32__
  if (!__sanitizer_start_switch_fiber || !__sanitizer_finish_switch_fiber)
    return;
  TEB *teb = NtCurrentTeb();
  char *bottom = (char *)teb->DeallocationStack, *top = (char *)teb->Tib.StackBase;
  if (bottom && top > bottom)
  {
    __sanitizer_start_switch_fiber(NULL, bottom, (size_t)(top - bottom));
    __sanitizer_finish_switch_fiber(NULL, NULL, NULL);
  }
#endif
}
