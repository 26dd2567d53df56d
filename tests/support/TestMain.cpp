// TestMain.cpp: the entry point of every test program.
#include "support/GTest.h"
#include "support/FaultPlace.h"
#include "support/SanitizerStack.h"

#include <stdio.h>
#include <windows.h>
#if defined(__WINE__)
#include <dlfcn.h>
#include <unistd.h>
#endif

// A crash no test handles ends the program at once, with a line that names
// it. Left to Wine, an unhandled exception starts Wine's debugger, which here
// never finishes attaching, and a crash of a Winelib program's main thread
// ended that thread alone: either way the program stayed, crashed, until
// CTest's timeout (for good when sound was playing: DirectSound's threads
// kept the process). Nothing of the program's runs on the way out.
namespace
{
  // The module and offset of the crash, and the test that was running. In a
  // Winelib program the Linux file and offset come first (addr2line reads
  // them); Windows modules are no Linux files.
  void ReportCrash(const EXCEPTION_RECORD *record)
  {
    const TestSupport::TFaultPlace place = TestSupport::FindFaultPlace(record->ExceptionAddress);
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    fflush(stdout);
    fprintf(stderr, "CRASH: unhandled exception 0x%08lX at %s+0x%llx on thread %lu, in %s%s%s\n",
            (unsigned long)record->ExceptionCode, place.module, place.OffsetOf(record->ExceptionAddress),
            (unsigned long)GetCurrentThreadId(), test ? test->test_suite_name() : "no test",
            test ? "." : "", test ? test->name() : "");
    fflush(stderr);
  }

  // Ends the process. A Winelib program ends through the C library, which
  // ends all its threads together: Wine's own end of a process can leave it
  // behind, its last thread waiting for an answer of Wine's server that never
  // comes. The Windows build has only Wine's; tests/wine-run.sh kills what
  // stays.
  void EndProcess()
  {
#if defined(__WINE__)
    _exit(3);
#else
    TerminateProcess(GetCurrentProcess(), 3);
#endif
  }

  LONG WINAPI EndOnUnhandledException(EXCEPTION_POINTERS *info)
  {
    ReportCrash(info->ExceptionRecord);
    EndProcess();
    return EXCEPTION_EXECUTE_HANDLER;
  }

#if defined(__WINE__)
  // Whether Wine would take the exception into Linux-compiled code (the
  // program's own, the C++ runtime, a Linux library) before it meets a
  // Windows handler: walks the Windows frames from where it was raised.
  bool ReachesLinuxCode(CONTEXT context)
  {
    for (int depth = 0; depth < 256 && context.Rip; ++depth)
    {
      // Only what the Linux loader loaded is known to dladdr.
      Dl_info place = {};
      if (dladdr((void *)context.Rip, &place) && place.dli_fname)
        return true;
      DWORD64 base = 0;
      RUNTIME_FUNCTION *function = RtlLookupFunctionEntry(context.Rip, &base, NULL);
      if (!function)
      {
        // A leaf function: the return address is on top of the stack.
        context.Rip = *(const DWORD64 *)context.Rsp;
        context.Rsp += sizeof(DWORD64);
        continue;
      }
      void *handlerData = NULL;
      DWORD64 frame = 0;
      if (RtlVirtualUnwind(UNW_FLAG_EHANDLER, base, context.Rip, function, &context, &handlerData, &frame, NULL))
        return false;
    }
    return false;
  }

  // An exception that would reach Linux-compiled code is a crash, seen
  // before Wine looks for a handler: nothing there handles one, and Wine
  // calls the C++ runtime's unwinding routines there as if they were
  // Windows handlers, which fault in turn until the thread is gone (a crash
  // on the main thread, under a test's try blocks, never reached the
  // unhandled-exception filter). One that meets a Windows handler first
  // (Wine's own DLLs probe memory under handlers of their own) is left to
  // Wine and the filter.
  LONG CALLBACK EndOnExceptionBoundForLinuxCode(EXCEPTION_POINTERS *info)
  {
    if (TestSupport::IsFaultCode(info->ExceptionRecord->ExceptionCode) && ReachesLinuxCode(*info->ContextRecord))
      EndOnUnhandledException(info);
    return EXCEPTION_CONTINUE_SEARCH;
  }
#endif
}

int main(int argc, char **argv)
{
  DeclareThreadStackToSanitizer();
  SetUnhandledExceptionFilter(EndOnUnhandledException);
#if defined(__WINE__)
  AddVectoredExceptionHandler(0, EndOnExceptionBoundForLinuxCode);
#endif
  testing::InitGoogleMock(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // The status, said before the way out: under load Wine's server may kill
  // the process (KILL) while the C library's exit handlers still run, a
  // second after its last Windows thread ended; tests/wine-run.sh then
  // takes the status from this line.
  printf("test-main: ends with status %d\n", status);
  fflush(stdout);
  return status;
}
