// FaultPlace.h: what the test kit and the fuzz harness say of a crash: which
// exception codes are faults of the program, and where one happened.
#pragma once

#include <windows.h>

#include <stdio.h>
#if defined(__WINE__)
#include <dlfcn.h>
#endif

namespace TestSupport
{
  // A bad access, a bad instruction, a division by zero, a stack overflow,
  // or Wine's code for a signal such as SIGABRT.
  inline bool IsFaultCode(DWORD code)
  {
    switch (code)
    {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
    case 0x80000101:
      return true;
    default:
      return false;
    }
  }

  // The module an address lies in ("?" when none is known), its base (null
  // then) and, in Linux code, the nearest symbol (null when none). In a
  // Winelib program the Linux file comes first (addr2line reads it and the
  // offset); Windows modules, Wine's own among them, are no Linux files.
  struct TFaultPlace
  {
    char module[MAX_PATH] = "?";
    const char *base = nullptr;
    const char *symbol = nullptr;

    unsigned long long OffsetOf(const void *address) const
    {
      return (unsigned long long)((const char *)address - base);
    }
  };

  inline TFaultPlace FindFaultPlace(const void *address)
  {
    TFaultPlace place;
#if defined(__WINE__)
    Dl_info found = {};
    if (dladdr(address, &found) && found.dli_fname)
    {
      snprintf(place.module, sizeof(place.module), "%s", found.dli_fname);
      place.base = (const char *)found.dli_fbase;
      place.symbol = found.dli_sname;
      return place;
    }
#endif
    HMODULE module = NULL;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (LPCSTR)address, &module) &&
        GetModuleFileNameA(module, place.module, sizeof(place.module)) > 0)
      place.base = (const char *)module;
    else
      snprintf(place.module, sizeof(place.module), "?");
    return place;
  }
}
