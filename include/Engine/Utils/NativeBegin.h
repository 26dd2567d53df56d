// NativeBegin.h / NativeEnd.h
//
// Native (Linux) library headers that test _WIN32 take their Windows branch
// when compiled by wineg++ and fail. Such headers (GoogleTest, the generated
// protobuf code) are always included between these two files, which hide the
// Windows platform macros while they are read:
//
//   #include "Engine/Utils/NativeBegin.h"
//   #include <gtest/gtest.h>
//   #include "Engine/Utils/NativeEnd.h"
//
// The Windows build compiles them as they are: there the Windows branch is
// the right one, and both files do nothing.
//
// No include guard: each inclusion pushes or pops once.
#if defined(__WINE__)
#pragma push_macro("_WIN32")
#pragma push_macro("WIN32")
#pragma push_macro("_WIN64")
#pragma push_macro("WIN64")
#pragma push_macro("__WIN32__")
#pragma push_macro("__WIN64__")
#pragma push_macro("__WIN32")
#pragma push_macro("__WIN64")
#undef _WIN32
#undef WIN32
#undef _WIN64
#undef WIN64
#undef __WIN32__
#undef __WIN64__
#undef __WIN32
#undef __WIN64
#endif
